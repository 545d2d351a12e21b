/*
 * Offers files through a FileOutbox and reads them back by id. add() resolves and checks a path
 * and returns an Offer; chunk() and source() then look the offer up, check that the file on disk
 * is still the same one, and give bytes or a path for streaming. Calls answer with a variant
 * holding the value, a Failure with a message, or a FileError with an errno code. The time is
 * passed in, so expiry is tested without waiting. An offer leaves by expiry, by remove() or
 * done(), or when its file is offered again.
 */
#include "transfer/FileOutbox.h"

#include "FileTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using Clock = FileOutbox::Clock;
using Offer = LinkProtocol::Offer;
using test::patterned;

// Later moments are written as t0 plus a duration, so a test jumps an hour ahead by adding 3600s.
const Clock::time_point t0 = Clock::time_point{} + 10'000s;
// These messages are compared word for word with what the outbox returns, so a change of wording
// there must be made here too.
const QString notAFile = QStringLiteral("Only files can be sent, not folders. Zip it first.");
const QString notOffered = QStringLiteral("That file is no longer offered. Send it again from the Mac.");
const QString badPosition = QStringLiteral("Bad file position");
const QString fileChanged = QStringLiteral("The file changed on the Mac. Send it again.");

// Gives an empty text when the result is a value or a FileError, so comparing it with an expected
// message also fails for the wrong kind of result.
template <typename T>
QString failureOf(const FileOutbox::Result<T>& result)
{
    if (const auto* failure = std::get_if<FileOutbox::Failure>(&result))
        return failure->message;
    return {};
}

// The counterpart for system errors: 0 means that the result holds no FileError.
template <typename T>
int fileErrorOf(const FileOutbox::Result<T>& result)
{
    if (const auto* error = std::get_if<FileOutbox::FileError>(&result))
        return error->code;
    return 0;
}

struct FileOutboxTest : ::testing::Test {
    // Truncates an existing file of that name. The QFile closes on return, so the bytes are on
    // disk before the path is offered.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    // For files that are expected to be accepted. A refusal is recorded with its message and code,
    // and an empty Offer is returned, because std::get on the wrong alternative would throw.
    Offer offer(const QString& path, Clock::time_point now = t0)
    {
        const FileOutbox::Result<Offer> added = outbox.add(path, now);
        EXPECT_TRUE(std::holds_alternative<Offer>(added)) << failureOf(added).toStdString() << fileErrorOf(added);
        return std::holds_alternative<Offer>(added) ? std::get<Offer>(added) : Offer{};
    }

    QTemporaryDir dir;
    FileOutbox outbox;
};

TEST_F(FileOutboxTest, OfferCarriesANewBracelessIdTheNameAndTheSize)
{
    // The space in the name must come through unchanged, and the size is the file's length in
    // bytes.
    const Offer added = offer(write("report final.pdf", patterned(1234)));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(added.id)
                    .hasMatch())
        << added.id.toStdString();
    EXPECT_EQ(added.name, "report final.pdf");
    EXPECT_EQ(added.size, 1234);
    EXPECT_EQ(outbox.list(t0), QList<Offer>({added}));
}

TEST_F(FileOutboxTest, OnlyRegularFilesCanBeOffered)
{
    const QString target = write("target.txt", "data");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_TRUE(QFile::link(target, dir.filePath("link-to-file")));
    ASSERT_TRUE(QFile::link(dir.filePath("folder"), dir.filePath("link-to-folder")));
    // Opening a pipe for reading normally waits for a writer, and none ever comes here. The outbox
    // must refuse it without waiting, or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    struct Case {
        const char* name;
        QString path;
    };
    const Case cases[] = {
        {"folder", dir.filePath("folder")},
        {"symbolic link to a folder", dir.filePath("link-to-folder")},
        {"named pipe", dir.filePath("pipe")},
        {"device", QStringLiteral("/dev/null")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(outbox.add(c.path, t0)), notAFile);
    }
    // A missing path is a system error with its errno code, not the message about folders.
    EXPECT_EQ(fileErrorOf(outbox.add(dir.filePath("missing"), t0)), ENOENT);
    // No refused path may leave an entry behind.
    EXPECT_TRUE(outbox.list(t0).isEmpty());
}

TEST_F(FileOutboxTest, ALinkToAFileOffersTheFileItPointsTo)
{
    const QString target = write("holiday.jpg", "the photo");
    const QString other = write("other.jpg", "another photo");
    ASSERT_TRUE(QDir(dir.path()).mkdir("links"));
    const QString link = dir.filePath("links/latest");
    // The target is relative to the folder of the link, "links", and not to the working directory,
    // so "../holiday.jpg" leads to the file one level up.
    ASSERT_TRUE(QFile::link("../holiday.jpg", link));
    const QString chain = dir.filePath("links/chain");
    ASSERT_TRUE(QFile::link(link, chain));

    const Offer offered = offer(link);
    // Name and size come from the file behind the link: "holiday.jpg" and the 9 bytes of "the
    // photo", not "latest".
    EXPECT_EQ(offered.name, "holiday.jpg");
    EXPECT_EQ(offered.size, 9);
    EXPECT_EQ(outbox.chunk(offered.id, 0, FileOutbox::chunkLimit, t0), FileOutbox::Result<QByteArray>("the photo"));

    // Resolved once: pointing the link elsewhere later changes nothing that is sent.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(other, link));
    EXPECT_EQ(outbox.chunk(offered.id, 0, FileOutbox::chunkLimit, t0), FileOutbox::Result<QByteArray>("the photo"));
    const FileOutbox::Result<FileOutbox::Source> source = outbox.source(offered.id, t0);
    ASSERT_TRUE(std::holds_alternative<FileOutbox::Source>(source));
    // Compared with the canonical path because the temporary folder may itself be reached through
    // a link.
    EXPECT_EQ(std::get<FileOutbox::Source>(source).path, QFileInfo(target).canonicalFilePath());

    // The identity check is of the resolved file.
    ASSERT_TRUE(QFile::remove(target));
    // Same path, but a newly created file, so the offer made for the old one no longer matches.
    write("holiday.jpg", "a new file");
    EXPECT_EQ(failureOf(outbox.chunk(offered.id, 0, FileOutbox::chunkLimit, t0)), fileChanged);

    // A chain of links ends at its file, and is the same offer as that file.
    const Offer viaChain = offer(chain, t0 + 1s);
    EXPECT_EQ(viaChain.name, "other.jpg");
    const Offer direct = offer(other, t0 + 2s);
    // The two left are the holiday offer, which stays listed although its file changed, and the
    // direct offer of other.jpg. The one made through the chain was replaced, as both resolve to
    // the same file.
    EXPECT_EQ(outbox.list(t0 + 2s).size(), 2);
    EXPECT_EQ(outbox.find(viaChain.id), nullptr);
    EXPECT_NE(outbox.find(direct.id), nullptr);

    ASSERT_TRUE(QFile::link(dir.filePath("nothing-here"), dir.filePath("dangling")));
    // A link that leads nowhere gives the same error as a missing file.
    EXPECT_EQ(fileErrorOf(outbox.add(dir.filePath("dangling"), t0)), ENOENT);
}

TEST_F(FileOutboxTest, OfferingAFileAgainReplacesItsOfferWithANewIdAtTheEnd)
{
    const QString a = write("a.txt", "aaaa");
    const QString b = write("b.txt", "bb");
    const Offer first = offer(a);
    const Offer other = offer(b);
    // The same file by another spelling of its path is still the same offer.
    const Offer again = offer(dir.path() + "/./a.txt", t0 + 1s);
    EXPECT_NE(again.id, first.id);
    // The new offer does not take the old one's place: a.txt was first and now follows b.txt. Its
    // old id stops working at once, so a peer still holding it is told that the file is no longer
    // offered.
    EXPECT_EQ(outbox.list(t0 + 1s), QList<Offer>({other, again}));
    EXPECT_EQ(failureOf(outbox.chunk(first.id, 0, FileOutbox::chunkLimit, t0 + 1s)), notOffered);
}

TEST_F(FileOutboxTest, OffersExpireAfterAnHour)
{
    const Offer early = offer(write("early.txt", "e"), t0);
    const Offer late = offer(write("late.txt", "l"), t0 + 10s);
    // The early offer is exactly 3600 seconds old here and is dropped one nanosecond later. The
    // late one, made at 10 seconds, lasts until 3610, so the calls at 3611 find it gone.
    EXPECT_EQ(outbox.list(t0 + 3600s), QList<Offer>({early, late})) << "exactly an hour is still offered";
    EXPECT_EQ(outbox.list(t0 + 3600s + 1ns), QList<Offer>({late}));
    EXPECT_EQ(failureOf(outbox.chunk(late.id, 0, 10, t0 + 3611s)), notOffered);
    EXPECT_EQ(failureOf(outbox.source(late.id, t0 + 3611s)), notOffered);
    // offers() is given no time, so it cannot expire anything itself and shows what the earlier
    // calls left.
    EXPECT_TRUE(outbox.offers().isEmpty()) << "expired offers are removed, not only hidden";
}

TEST_F(FileOutboxTest, ChunksAtOffsets)
{
    const QByteArray million = patterned(1'000'000);
    const QByteArray fiveMillion = patterned(5'000'000, 7);
    const Offer small = offer(write("million.bin", million));
    const Offer large = offer(write("five-million.bin", fiveMillion));
    // The offer and the bytes are references, so small, large and both arrays have to outlive the
    // table.
    struct Case {
        const char* name;
        const Offer& offer;
        const QByteArray& bytes;
        qint64 offset;
        qint64 limit;
        qint64 expected;  // bytes returned, or -1 for "Bad file position"
    };
    // A chunk is the smallest of the asked limit, the bytes left and bulkChunkLimit. From 600,000
    // in a file of 1,000,000 there are 400,000 left, fewer than the limit. An offset equal to the
    // size is valid and gives an empty chunk, which marks the end; one byte further is a bad
    // position. A limit of a billion is cut to bulkChunkLimit.
    const Case cases[] = {
        {"first chunk", small, million, 0, FileOutbox::chunkLimit, 600'000},
        {"last partial chunk", small, million, 600'000, FileOutbox::chunkLimit, 400'000},
        {"at the end", small, million, 1'000'000, FileOutbox::chunkLimit, 0},
        {"past the end", small, million, 1'000'001, FileOutbox::chunkLimit, -1},
        {"negative offset", small, million, -1, FileOutbox::chunkLimit, -1},
        {"odd offset", small, million, 999'999, FileOutbox::chunkLimit, 1},
        {"bulk, whole small file", small, million, 0, FileOutbox::bulkChunkLimit, 1'000'000},
        {"bulk, first chunk", large, fiveMillion, 0, FileOutbox::bulkChunkLimit, 4'200'000},
        {"bulk, last chunk", large, fiveMillion, 4'200'000, FileOutbox::bulkChunkLimit, 800'000},
        {"no limit", large, fiveMillion, 0, 0, 0},
        {"limit beyond the largest reply", large, fiveMillion, 0, 1'000'000'000, FileOutbox::bulkChunkLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileOutbox::Result<QByteArray> result = outbox.chunk(c.offer.id, c.offset, c.limit, t0 + 1s);
        if (c.expected < 0) {
            EXPECT_EQ(failureOf(result), badPosition);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<QByteArray>(result)) << failureOf(result).toStdString();
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of bytes.
        EXPECT_TRUE(std::get<QByteArray>(result) == c.bytes.mid(c.offset, c.expected)) << "wrong bytes";
        EXPECT_EQ(std::get<QByteArray>(result).size(), c.expected);
    }
    EXPECT_EQ(outbox.list(t0 + 1s).size(), 2) << "reads leave the offers in place";
}

TEST_F(FileOutboxTest, AFileChangedOnDiskIsRefusedUntilOfferedAgain)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> change;
    };
    // Each change leaves something at the path but breaks the match with the offer. Several keep
    // the size of 1000 bytes, so the size alone cannot reveal them.
    const Case cases[] = {
        {"one byte appended",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("!");
         }},
        {"truncated",
         [](const QString& path) { ASSERT_TRUE(QFile::resize(path, 10)); }},
        {"rewritten in place with the same size",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.write("XXXX");
             // Closing writes out the buffered bytes. If that happened after the time was set, the
             // write would stamp the file with the current time again.
             file.close();
             // Coarse file-system clocks could keep the time: move it on explicitly.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
             // The first entry leaves the access time alone; the second sets the modification time
             // to a fixed moment in the past.
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
         }},
        {"replaced by another file of the same size",
         [this](const QString& path) {
             const QString other = write("other.bin", patterned(1000, 3));
             // rename() puts a different file under the offered path in one step, so the path is
             // never missing.
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
         }},
        {"replaced by a symbolic link to a file of the same size",
         [this](const QString& path) {
             // The linked file holds the very same bytes as the offered one, so neither size nor
             // content differs. What gives it away is that another file now stands behind the
             // path.
             const QString other = write("other.bin", patterned(1000));
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::link(other, path));
         }},
        {"replaced by a named pipe",
         [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             // As with offering, a plain open for reading would wait here for a writer.
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         }},
        {"replaced by a folder",
         [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QDir().mkdir(path));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case, so what one case leaves at its path, such as a folder or a
        // pipe, cannot disturb the next.
        const QString path = write(QUuid::createUuid().toString(QUuid::WithoutBraces), patterned(1000));
        const Offer offered = offer(path);
        c.change(path);
        EXPECT_EQ(failureOf(outbox.chunk(offered.id, 0, FileOutbox::chunkLimit, t0)), fileChanged);
        // The check is made on later chunks too, not just at offset 0. After the cut to 10 bytes,
        // offset 500 lies past the new end, yet the answer is the changed file and not a bad
        // position.
        EXPECT_EQ(failureOf(outbox.chunk(offered.id, 500, FileOutbox::chunkLimit, t0)), fileChanged);
        EXPECT_EQ(failureOf(outbox.source(offered.id, t0)), fileChanged);
        EXPECT_NE(outbox.find(offered.id), nullptr) << "the offer stays until the user offers the file again";
    }
}

TEST_F(FileOutboxTest, AVanishedFileGivesTheSystemError)
{
    const QString path = write("gone.txt", "soon gone");
    const Offer offered = offer(path);
    ASSERT_TRUE(QFile::remove(path));
    const FileOutbox::Result<QByteArray> result = outbox.chunk(offered.id, 0, FileOutbox::chunkLimit, t0);
    // A file that is gone is told apart from one that changed: the caller gets the errno code and
    // the system's text for it.
    ASSERT_TRUE(std::holds_alternative<FileOutbox::FileError>(result));
    EXPECT_EQ(std::get<FileOutbox::FileError>(result).code, ENOENT);
    EXPECT_EQ(std::get<FileOutbox::FileError>(result).description, "No such file or directory");
    EXPECT_EQ(fileErrorOf(outbox.source(offered.id, t0)), ENOENT);
}

TEST_F(FileOutboxTest, SourceNamesTheCheckedFile)
{
    const QString path = write("movie.mov", patterned(2000));
    const Offer offered = offer(path);
    const FileOutbox::Result<FileOutbox::Source> result = outbox.source(offered.id, t0);
    ASSERT_TRUE(std::holds_alternative<FileOutbox::Source>(result));
    const FileOutbox::Source& source = std::get<FileOutbox::Source>(result);
    EXPECT_EQ(source.path, path);
    EXPECT_EQ(source.size, 2000);

    // A stream opens it again on its own thread, with the same checks.
    const FileOutbox::Result<int> opened = FileOutbox::openChecked(source.path, source.identity);
    ASSERT_TRUE(std::holds_alternative<int>(opened));
    const int fd = std::get<int>(opened);
    // The descriptor comes back in blocking mode, so a reader need not handle EAGAIN, and with
    // close-on-exec set, so child programs do not inherit it. The caller owns it and has to close
    // it.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    QByteArray head(4, '\0');
    EXPECT_EQ(::read(fd, head.data(), 4), 4);
    EXPECT_EQ(head, patterned(4));
    ::close(fd);
    // An id that was never given out gets the same answer as a withdrawn one.
    EXPECT_EQ(failureOf(outbox.source("unknown", t0)), notOffered);
}

TEST_F(FileOutboxTest, RemoveAndDoneWithdrawTheOffer)
{
    const Offer a = offer(write("a.txt", "a"));
    const Offer b = offer(write("b.txt", "b"), t0 + 10s);
    // remove() returns the offer it took out, or nothing for an unknown id, and then leaves the
    // list untouched.
    EXPECT_EQ(outbox.remove("unknown"), std::nullopt);
    EXPECT_EQ(outbox.list(t0), QList<Offer>({a, b}));

    EXPECT_EQ(outbox.remove(a.id), a);
    EXPECT_EQ(failureOf(outbox.chunk(a.id, 0, 10, t0)), notOffered);
    // Removing twice is harmless: the second call finds nothing to return.
    EXPECT_EQ(outbox.remove(a.id), std::nullopt);

    // "done" first drops what expired: an expired offer is not reported as fetched.
    EXPECT_EQ(outbox.done(b.id, t0 + 3611s), std::nullopt);
    // Offered at 4000 seconds and fetched one second later, well within its hour, so done()
    // returns it and the outbox ends up empty.
    const Offer c = offer(write("c.txt", "c"), t0 + 4000s);
    EXPECT_EQ(outbox.done(c.id, t0 + 4001s), c);
    EXPECT_TRUE(outbox.offers().isEmpty());
}

TEST_F(FileOutboxTest, EveryWayAnOfferGoesIsTold)
{
    QStringList gone;
    // The callback gets the id alone, since the offer can no longer be looked up by then.
    outbox.onWithdraw = [&](const QString& id) {
        // Told after the offer left: a stream asking the outbox sees it gone.
        EXPECT_FALSE(outbox.contains(id));
        gone << id;
    };
    const QString path = write("a.txt", "a");
    const Offer first = offer(path);
    const Offer again = offer(path, t0 + 1s);
    const Offer fetched = offer(write("b.txt", "b"), t0 + 2s);
    const Offer removed = offer(write("c.txt", "c"), t0 + 3s);
    // Offering a.txt again withdraws its first offer, so that id is reported before the ones that
    // are fetched or removed later.
    EXPECT_EQ(gone, QStringList{first.id}) << "offered again";
    EXPECT_TRUE(outbox.done(fetched.id, t0 + 4s));
    EXPECT_TRUE(outbox.remove(removed.id));
    EXPECT_EQ(gone, (QStringList{first.id, fetched.id, removed.id}));
    // Offered at 1 second, so 3601 is the last moment at which it counts. One nanosecond later the
    // question itself removes the offer and triggers the callback, as the next line shows.
    EXPECT_TRUE(outbox.isOffered(again.id, t0 + 3601s));
    EXPECT_FALSE(outbox.isOffered(again.id, t0 + 3601s + 1ns)) << "expired";
    EXPECT_EQ(gone, (QStringList{first.id, fetched.id, removed.id, again.id}));
    EXPECT_EQ(outbox.remove("unknown"), std::nullopt);
    // An unknown id takes nothing out, so the callback stays silent and the count remains at four.
    EXPECT_EQ(gone.size(), 4);
}

TEST_F(FileOutboxTest, SelfCheckPassesAndCleansUp)
{
    const QStringList filter{"outbox-check-*"};
    // Counted before and after instead of expecting none, because the system's temporary folder is
    // shared and may already hold files that match the pattern.
    const qsizetype before = QDir::temp().entryList(filter, QDir::Files).size();
    EXPECT_TRUE(FileOutbox::selfCheck());
    EXPECT_EQ(QDir::temp().entryList(filter, QDir::Files).size(), before);
}

}  // namespace
}  // namespace kovra
