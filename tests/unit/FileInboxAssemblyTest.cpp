/*
 * Sends chunks to a FileInbox working in a temporary folder and checks both its answers and what
 * is on disk. A transfer is announced, then decided, then fed by add, which collects the bytes in
 * a hidden partial file and moves it to its final name with the last chunk. Each answer is a
 * variant: taken, refused with a text, a file error with its errno, or a save the caller has to
 * carry out. Times are passed in, so expiry is tested without waiting. Tests that need a mount
 * skip themselves when it cannot be made.
 */
#include "transfer/FileInbox.h"
#include "transfer/ReceivedFiles.h"

#include "FileTestHelpers.h"
#include "SmallVolume.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Chunk assembly with real files: the checks of add in their order, the partial file, the move to a free
// name and what a hostile folder or a full disk cannot do to it.
namespace kovra {
namespace {

using Offer = LinkProtocol::Offer;
using test::at;
using test::contents;
using test::newId;
using test::patterned;

// The text of a refusal, or nothing for every other outcome, so a comparison with an expected text
// also fails when the chunk was taken.
std::optional<QString> failureOf(const FileInbox::AddResult& result)
{
    if (const auto* failure = std::get_if<FileInbox::Failure>(&result))
        return failure->message;
    return std::nullopt;
}

// The errno behind a file error. A refusal gives nothing here, which keeps a protocol fault apart
// from a disk fault.
std::optional<int> fileErrorOf(const FileInbox::AddResult& result)
{
    if (const auto* error = std::get_if<FileInbox::FileError>(&result))
        return error->code;
    return std::nullopt;
}

// The finished file when the chunk completed one; empty when it was taken without finishing a file.
std::optional<QString> finished(const FileInbox::AddResult& result)
{
    // Empty for a refusal or an error as well, so an empty result alone does not show that the
    // chunk was taken; isTaken checks that.
    const auto* added = std::get_if<FileInbox::Added>(&result);
    return added ? added->finishedFile : std::nullopt;
}

bool isTaken(const FileInbox::AddResult& result)
{
    return std::holds_alternative<FileInbox::Added>(result) && !finished(result);
}

class FileInboxAssemblyTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a valid folder.
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    // The folder is not created here. Tests that plant something in it make it first; the others
    // leave that to the inbox.
    QString folder() const { return QDir(root.path()).filePath(QStringLiteral("KovraLink")); }
    QString inFolder(const QString& name) const { return QDir(folder()).filePath(name); }

    // Announces and accepts one file; its transfer id.
    QString accept(const QString& name, qint64 size, std::optional<QString> destination = std::nullopt,
                   double now = 0)
    {
        // Fresh ids for each call, so one test can hold several transfers side by side.
        const QString batch = newId();
        const QString transfer = newId();
        const FileInbox::AnnounceResult result = inbox.announce(batch, {{transfer, name, size}}, at(now));
        EXPECT_TRUE(std::holds_alternative<FileInbox::Announcement>(result));
        // Without a destination the file goes to the inbox's own folder. Chunks are refused until
        // this decision has been made.
        inbox.decide(batch, true, destination, at(now));
        return transfer;
    }

    // Declared before inbox because folder() reads it while inbox is being initialised. It is also
    // destroyed after inbox, so the directory outlives its user.
    QTemporaryDir root;
    FileInbox inbox{folder()};
};

TEST_F(FileInboxAssemblyTest, ChunksInOrderMakeTheFile)
{
    // Patterned bytes rather than one repeated value, so halves put together in the wrong order
    // would show in the comparison.
    const QByteArray body = patterned(1'200'000);
    const QString id = accept(QStringLiteral("movie.mov"), body.size());
    EXPECT_TRUE(isTaken(inbox.add(id, 0, body.size(), body.left(600'000), at(1))));
    EXPECT_EQ(QFileInfo(inbox.partialPath(id)).size(), 600'000);
    EXPECT_TRUE(QFileInfo(inbox.partialPath(id)).isHidden());
    // The first chunk again: a duplicate, nothing written.
    EXPECT_TRUE(isTaken(inbox.add(id, 0, body.size(), body.left(600'000), at(2))));
    EXPECT_EQ(QFileInfo(inbox.partialPath(id)).size(), 600'000);

    // The second half reaches the total: 600,000 + 600,000 = 1,200,000. The same call therefore
    // moves the file to its final name.
    const FileInbox::AddResult last = inbox.add(id, 600'000, body.size(), body.mid(600'000), at(3));
    EXPECT_EQ(finished(last), inFolder(QStringLiteral("movie.mov")));
    EXPECT_EQ(contents(inFolder(QStringLiteral("movie.mov"))), body);
    EXPECT_FALSE(test::entryExists(inbox.partialPath(id)));
    // A finished transfer is no longer in progress and has no allowance. Just its size is
    // remembered, which lets the late copy below be recognised.
    EXPECT_FALSE(inbox.allowance(id));
    EXPECT_FALSE(inbox.progress(id));
    EXPECT_EQ(inbox.finishedSize(id), body.size());

    // A late copy of the last chunk changes nothing and reports nothing.
    EXPECT_TRUE(isTaken(inbox.add(id, 600'000, body.size(), body.mid(600'000), at(4))));
    // Hidden files are listed too, so a partial file made again by the late chunk would be
    // noticed.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("movie.mov")});
}

TEST_F(FileInboxAssemblyTest, RefusalsInTheirOrderWithTheirTexts)
{
    // Three transfers in different states: this one holds 600 of 1000 bytes, the next is
    // cancelled, and the last is accepted but has no bytes yet.
    const QString id = accept(QStringLiteral("a.bin"), 1000);
    ASSERT_TRUE(isTaken(inbox.add(id, 0, 1000, patterned(600), at(1))));
    const QString cancelled = accept(QStringLiteral("c.bin"), 10);
    inbox.cancel(cancelled);
    const QString unstarted = accept(QStringLiteral("u.bin"), 10);

    const QString bad = QStringLiteral("Bad file chunk");
    const QString notAccepted = QStringLiteral("Not accepted on the Mac. Update KovraLink if it never asked.");
    struct Case {
        const char* name;
        QString transfer;
        qint64 offset;
        qint64 total;
        QByteArray data;
        QString failure;
    };
    // Several rows break more than one rule and so fix the order of the checks. A total of -1 also
    // differs from the accepted 1000, yet the answer is the malformed one. 500 + 600 reaches past
    // 1000. The empty chunk at 1000 is within range but not at 600, where the next byte belongs.
    // Bytes 100 to 200 were already received, but they do not repeat the previous chunk, so they
    // are out of order and not a duplicate.
    const Case cases[] = {
        {"id not UUID text", QStringLiteral("../../x"), 0, 1000, patterned(10), bad},
        {"cancelled id not UUID text", QStringLiteral("c"), 0, 10, {}, bad},
        {"negative total", id, 0, -1, {}, bad},
        {"negative offset", id, -1, 1000, patterned(1), bad},
        {"chunk reaching past total", id, 500, 1000, patterned(600), bad},
        {"chunk past a zero total", id, 0, 0, patterned(1), bad},
        {"cancelled on the Mac", cancelled, 0, 10, patterned(10), QStringLiteral("Cancelled on the Mac")},
        {"never announced", newId(), 0, 10, patterned(10), notAccepted},
        {"total differs from the accepted size", unstarted, 0, 11, patterned(11), notAccepted},
        {"first chunk seen starts past 0", unstarted, 5, 10, patterned(5), QStringLiteral("Transfer expired. Send the file again.")},
        {"chunk past what was received", id, 1000, 1000, {}, QStringLiteral("Chunk out of order. Send the file again.")},
        {"chunk before what was received", id, 100, 1000, patterned(100),
         QStringLiteral("Chunk out of order. Send the file again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(inbox.add(c.transfer, c.offset, c.total, c.data, at(2))), c.failure);
    }
    // None of the refusals moved the count or touched the file, so the transfer could still go on
    // from 600.
    EXPECT_EQ(inbox.progress(id)->received, 600);
    EXPECT_EQ(QFileInfo(inbox.partialPath(id)).size(), 600);
    EXPECT_FALSE(test::entryExists(inbox.partialPath(unstarted)));

    // Announced as 10 bytes, sent as 11: refused before anything is written.
    const QString eleven = accept(QStringLiteral("e.bin"), 10);
    EXPECT_EQ(failureOf(inbox.add(eleven, 0, 11, patterned(11), at(3))), notAccepted);
    EXPECT_FALSE(test::entryExists(inbox.partialPath(eleven)));
}

TEST_F(FileInboxAssemblyTest, ZeroByteFileCompletesOnItsOnlyChunk)
{
    // Neither of the two directories exists yet; the inbox has to make the whole path before it
    // can move the file there.
    const QString picked = QDir(root.path()).filePath(QStringLiteral("picked/deeper"));
    const QString id = accept(QStringLiteral("empty.txt"), 0, picked);
    // The first chunk is also the last: offset 0 plus no bytes already equals the total, so an
    // empty file needs this one call to exist.
    const FileInbox::AddResult result = inbox.add(id, 0, 0, {}, at(1));
    EXPECT_EQ(finished(result), QDir(picked).filePath(QStringLiteral("empty.txt")));
    EXPECT_EQ(contents(QDir(picked).filePath(QStringLiteral("empty.txt"))), QByteArray());
    EXPECT_FALSE(test::entryExists(inbox.partialPath(id)));
}

TEST_F(FileInboxAssemblyTest, TakenNamesGetTheNextFreeName)
{
    // Two names are occupied so that one step of counting is not enough. The number goes before
    // the extension, and the search goes on past "photo 2.jpg" to "photo 3.jpg".
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(test::writeFile(inFolder(QStringLiteral("photo.jpg")), "first"));
    ASSERT_TRUE(test::writeFile(inFolder(QStringLiteral("photo 2.jpg")), "second"));
    const QString id = accept(QStringLiteral("photo.jpg"), 5);
    EXPECT_EQ(finished(inbox.add(id, 0, 5, "third", at(1))), inFolder(QStringLiteral("photo 3.jpg")));
    EXPECT_EQ(contents(inFolder(QStringLiteral("photo.jpg"))), QByteArray("first"));
    EXPECT_EQ(contents(inFolder(QStringLiteral("photo 2.jpg"))), QByteArray("second"));
    EXPECT_EQ(contents(inFolder(QStringLiteral("photo 3.jpg"))), QByteArray("third"));
}

TEST_F(FileInboxAssemblyTest, PlantedLinksAreNeverFollowed)
{
    // Lies outside the inbox folder and must keep its content throughout; any write through one of
    // the links would show here.
    const QString victim = QDir(root.path()).filePath(QStringLiteral("victim"));
    ASSERT_TRUE(test::writeFile(victim, "precious"));
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString id = accept(QStringLiteral("report.pdf"), 8);
    // The partial path is known once the file is accepted, before a byte arrives, which is what
    // lets the test put a link there first.
    const QByteArray partial = QFile::encodeName(inbox.partialPath(id));

    // A link waiting at the partial name is replaced, not written through.
    ASSERT_EQ(symlink(QFile::encodeName(victim).constData(), partial.constData()), 0);
    ASSERT_TRUE(isTaken(inbox.add(id, 0, 8, "1234", at(1))));
    EXPECT_FALSE(test::isSymlink(inbox.partialPath(id)));
    EXPECT_EQ(contents(victim), QByteArray("precious"));

    // A link swapped in between two chunks makes the write fail instead.
    ASSERT_EQ(unlink(partial.constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(victim).constData(), partial.constData()), 0);
    // ELOOP is what open reports for a symbolic link when told not to follow one. A later chunk
    // expects the file it began, so here the link is not replaced as it was for the first chunk.
    EXPECT_EQ(fileErrorOf(inbox.add(id, 4, 8, "5678", at(2))), ELOOP);
    EXPECT_EQ(contents(victim), QByteArray("precious"));
    // The failed chunk is not counted, so the transfer still waits at byte 4.
    EXPECT_EQ(inbox.progress(id)->received, 4);

    // A link at the final name counts as taken and stays as it was.
    const QString other = accept(QStringLiteral("notes.txt"), 3, std::nullopt, 3);
    ASSERT_EQ(symlink(QFile::encodeName(victim).constData(), QFile::encodeName(inFolder("notes.txt")).constData()), 0);
    EXPECT_EQ(finished(inbox.add(other, 0, 3, "new", at(4))), inFolder(QStringLiteral("notes 2.txt")));
    EXPECT_TRUE(test::isSymlink(inFolder(QStringLiteral("notes.txt"))));
    EXPECT_EQ(contents(victim), QByteArray("precious"));
}

TEST_F(FileInboxAssemblyTest, PlantedFifoFailsInsteadOfBlocking)
{
    const QString id = accept(QStringLiteral("a.bin"), 8);
    ASSERT_TRUE(isTaken(inbox.add(id, 0, 8, "1234", at(1))));
    const QByteArray partial = QFile::encodeName(inbox.partialPath(id));
    ASSERT_EQ(unlink(partial.constData()), 0);
    // Opening a FIFO for writing normally waits for a reader, and there is none. If the inbox did
    // the same, this test would hang instead of failing.
    ASSERT_EQ(mkfifo(partial.constData(), 0600), 0);
    EXPECT_TRUE(fileErrorOf(inbox.add(id, 4, 8, "5678", at(2))));
}

TEST_F(FileInboxAssemblyTest, VanishedPartialFileIsAFileError)
{
    const QString id = accept(QStringLiteral("a.bin"), 8);
    ASSERT_TRUE(isTaken(inbox.add(id, 0, 8, "1234", at(1))));
    ASSERT_TRUE(QFile::remove(inbox.partialPath(id)));
    const FileInbox::AddResult result = inbox.add(id, 4, 8, "5678", at(2));
    // A chunk after the first opens the partial file without creating it. Creating it would leave
    // a file whose first four bytes were never written.
    EXPECT_EQ(fileErrorOf(result), ENOENT);
    EXPECT_FALSE(std::get<FileInbox::FileError>(result).description.isEmpty());
    EXPECT_EQ(inbox.progress(id)->received, 4);
    EXPECT_FALSE(test::entryExists(inbox.partialPath(id))) << "never recreated behind the phone's back";
}

TEST_F(FileInboxAssemblyTest, ShortenedPartialFileMeansStartingAgain)
{
    const QString id = accept(QStringLiteral("a.bin"), 8);
    ASSERT_TRUE(isTaken(inbox.add(id, 0, 8, "1234", at(1))));
    // Two bytes on disk against four on record. Appending at 4 would leave a gap, so the sender is
    // told to start over, and with a refusal, not a file error.
    ASSERT_TRUE(QFile::resize(inbox.partialPath(id), 2));
    EXPECT_EQ(failureOf(inbox.add(id, 4, 8, "5678", at(2))), QStringLiteral("Transfer expired. Send the file again."));
}

TEST_F(FileInboxAssemblyTest, FailedMoveIsRetriedByTheRepeatedLastChunk)
{
    // The chosen folder cannot be made while a file sits where its parent should be.
    const QString blocker = QDir(root.path()).filePath(QStringLiteral("blocker"));
    // A plain file stands where a directory is needed, so making the destination fails while the
    // partial file, which lives elsewhere, can still be written.
    ASSERT_TRUE(test::writeFile(blocker, "in the way"));
    const QString destination = QDir(blocker).filePath(QStringLiteral("inside"));
    const QByteArray body = patterned(2000);
    const QString id = accept(QStringLiteral("doc.txt"), body.size(), destination);

    ASSERT_TRUE(isTaken(inbox.add(id, 0, body.size(), body.left(1000), at(1))));
    // The chunk itself is stored, and it is the move after it that fails. That is why the count
    // below is already the full 2000.
    EXPECT_TRUE(fileErrorOf(inbox.add(id, 1000, body.size(), body.mid(1000), at(2))));
    EXPECT_EQ(contents(inbox.partialPath(id)), body) << "nothing received is lost";
    EXPECT_EQ(inbox.progress(id)->received, body.size());

    ASSERT_TRUE(QFile::remove(blocker));
    // The same chunk again at offset 1000 although 2000 bytes are in. It is recognised as a repeat
    // of the last one, its bytes are not appended a second time, and the move is tried again.
    const FileInbox::AddResult retried = inbox.add(id, 1000, body.size(), body.mid(1000), at(3));
    EXPECT_EQ(finished(retried), QDir(destination).filePath(QStringLiteral("doc.txt")));
    EXPECT_EQ(contents(QDir(destination).filePath(QStringLiteral("doc.txt"))), body);
    EXPECT_FALSE(test::entryExists(inbox.partialPath(id)));
}

TEST_F(FileInboxAssemblyTest, ChunkAfterSixHundredIdleSecondsIsNotAccepted)
{
    const QString id = accept(QStringLiteral("a.bin"), 8);
    ASSERT_TRUE(isTaken(inbox.add(id, 0, 8, "1234", at(100))));
    ASSERT_TRUE(isTaken(inbox.add(id, 4, 8, "", at(700))));  // an empty chunk still counts as activity
    // Idle time runs from the last chunk, not from the start. 700 - 100 = 600 seconds was still in
    // time, 1300.5 - 700 = 600.5 is too late, and the partial file goes with the transfer.
    EXPECT_EQ(failureOf(inbox.add(id, 4, 8, "5678", at(1300.5))),
              QStringLiteral("Not accepted on the Mac. Update KovraLink if it never asked."));
    EXPECT_FALSE(test::entryExists(inbox.partialPath(id)));
}

TEST_F(FileInboxAssemblyTest, FinishedFileIsMarkedAsDownloadedWithoutExecuteBits)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // A reason when this filesystem does not keep user attributes, otherwise empty. The folder
    // must exist before it can be probed.
    const QString missing = test::missingUserAttributes(folder());
    const QString id = accept(QStringLiteral("run.sh"), 9);
    const std::optional<QString> path = finished(inbox.add(id, 0, 9, "#!/bin/sh", at(1)));
    ASSERT_TRUE(path);
    struct stat status {};
    ASSERT_EQ(stat(QFile::encodeName(*path).constData(), &status), 0);
    // 0111 covers the execute bits of owner, group and others. The name and first line are those
    // of a script, and neither may make it executable.
    EXPECT_EQ(status.st_mode & 0111, 0u);
    // Skips no earlier than here, so the permission check above also runs where attributes are not
    // supported.
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    EXPECT_EQ(test::attribute(*path, "user.xdg.origin.url"), "kovralink:" + id.toUtf8());
    EXPECT_EQ(test::attribute(*path, "user.xdg.publisher"), QByteArray("KovraLink"));
}

TEST_F(FileInboxAssemblyTest, FailedWriteIsRolledBackSoARetryGivesTheSameFile)
{
    // A file-size limit makes the write fail part-way (EFBIG), like a disk that fills up mid-chunk.
    const QByteArray body = patterned(300'000, 7);
    const QString id = accept(QStringLiteral("big.bin"), body.size());
    ASSERT_TRUE(isTaken(inbox.add(id, 0, body.size(), body.left(100'000), at(1))));

    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write return EFBIG instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Falls in the middle of the second chunk, which covers bytes 100,000 to 200,000: about half
    // can be written before the failure. Lowering just the soft limit means it can be raised again
    // without privileges.
    limited.rlim_cur = 150'000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const FileInbox::AddResult failed = inbox.add(id, 100'000, body.size(), body.mid(100'000, 100'000), at(2));
    // Limit and handler belong to the whole process, so both are put back before anything is
    // checked or written again.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(fileErrorOf(failed), EFBIG);
    // The part that did get written is cut off again. Were it left, the file would be longer than
    // the count and the retry at 100,000 would not fit it.
    EXPECT_EQ(QFileInfo(inbox.partialPath(id)).size(), 100'000);
    EXPECT_EQ(inbox.progress(id)->received, 100'000);

    // The same chunk at the same offset, exactly what a sender that heard of the error would
    // repeat.
    ASSERT_TRUE(isTaken(inbox.add(id, 100'000, body.size(), body.mid(100'000, 100'000), at(3))));
    const std::optional<QString> path = finished(inbox.add(id, 200'000, body.size(), body.mid(200'000), at(4)));
    ASSERT_TRUE(path);
    EXPECT_EQ(contents(*path), body);
}

TEST_F(FileInboxAssemblyTest, FullDiskLosesNothingAndARetryFinishesTheFile)
{
    const QString volume = QDir(root.path()).filePath(QStringLiteral("volume"));
    ASSERT_TRUE(QDir().mkpath(volume));
    // Stays mounted until the end of the test. It is declared after the fixture's root, so it is
    // gone before the temporary directory is removed.
    test::SmallVolume small(volume, "1m");
    if (!small.missing().empty())
        GTEST_SKIP() << small.missing();

    FileInbox onVolume(QDir(volume).filePath(QStringLiteral("KovraLink")));
    // Two million bytes cannot fit on the volume, so the file is refused when announced, before
    // anyone is asked about it.
    EXPECT_EQ(std::get<FileInbox::Failure>(onVolume.announce(newId(), {{newId(), "big", 2'000'000}}, at(0))).message,
              QStringLiteral("Not enough free space on this Mac"));

    // This one fits when it is announced. Space runs out later, between its two chunks, which a
    // check at the start cannot foresee.
    const QByteArray body = patterned(600'000, 3);
    const QString batch = newId();
    const QString id = newId();
    ASSERT_TRUE(std::holds_alternative<FileInbox::Announcement>(
        onVolume.announce(batch, {{id, "film.mov", body.size()}}, at(1))));
    onVolume.decide(batch, true, std::nullopt, at(2));
    ASSERT_TRUE(isTaken(onVolume.add(id, 0, body.size(), body.left(300'000), at(3))));

    // Something else fills the volume.
    const QString filler = QDir(volume).filePath(QStringLiteral("filler"));
    {
        QFile fill(filler);
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'f');
        // Flushed after every block because QFile buffers its writes, and a full disk may show up
        // only when the buffer is written out.
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    const FileInbox::AddResult full = onVolume.add(id, 300'000, body.size(), body.mid(300'000), at(4));
    EXPECT_EQ(fileErrorOf(full), ENOSPC);
    // As with the size limit, what was written of the failed chunk is taken back, and the first
    // half stays byte for byte.
    EXPECT_EQ(QFileInfo(onVolume.partialPath(id)).size(), 300'000);
    EXPECT_EQ(contents(onVolume.partialPath(id)), body.left(300'000));

    // Once there is room again, repeating the failed chunk is enough; the first half is not sent a
    // second time.
    ASSERT_TRUE(QFile::remove(filler));
    const std::optional<QString> path = finished(onVolume.add(id, 300'000, body.size(), body.mid(300'000), at(5)));
    ASSERT_TRUE(path);
    EXPECT_EQ(contents(*path), body);
}

// A FAT-family filesystem image of our own on a loop device, mounted in a private mount namespace of this
// thread: vfat through the kernel, exFAT through exfat-fuse. Needs root, the tools of dosfstools,
// exfatprogs and exfat-fuse, and for vfat a kernel with the driver; without them the test is skipped.
class FatVolume {
public:
    // Sets up in steps and stops at the first that fails, leaving the reason in m_missing. It
    // returns normally rather than throwing, so the destructor still runs and undoes the steps
    // that were reached.
    FatVolume(const QString& kind, const QString& image, const QString& where) : m_where(where)
    {
        if (kind == QLatin1String("vfat") && !contents(QStringLiteral("/proc/filesystems"))->contains("\tvfat\n")) {
            m_missing = "this kernel has no vfat driver";
            return;
        }
        // The namespace comes before the mount, so the mount is not seen by the rest of the
        // system.
        m_missing = test::enterPrivateMountNamespace("an image");
        if (!m_missing.empty())
            return;
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(16 * 1024 * 1024)) {
            m_missing = "cannot make the image";
            return;
        }
        // Closed before mkfs so that the tool finds the image at its full 16 MiB.
        file.close();
        if (!run(kind == QLatin1String("vfat") ? "mkfs.vfat" : "mkfs.exfat", {image}))
            return;
        // Prints the loop device it picked, which is needed for mounting and later for letting it
        // go.
        if (!run("losetup", {"--find", "--show", image}, &m_device))
            return;
        if (kind == QLatin1String("vfat"))
            m_mounted = run("mount", {"-t", "vfat", m_device, where});
        else
            m_mounted = run("mount.exfat-fuse", {m_device, where});
    }
    // The reverse of the setup: the mount uses the loop device, so it is taken down first. The
    // flag and the device name tell how far the constructor got.
    ~FatVolume()
    {
        if (m_mounted)
            umount2(QFile::encodeName(m_where).constData(), MNT_DETACH);
        if (!m_device.isEmpty())
            run("losetup", {"--detach", m_device});
    }
    const std::string& missing() const { return m_missing; }

private:
    // Runs a tool to its end and returns whether it succeeded. A program that is not installed
    // fails in waitForFinished and so becomes a reason to skip, like a non-zero exit or more than
    // 20 seconds.
    bool run(const QString& program, const QStringList& arguments, QString* output = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(20'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            // The first reason is kept, since later failures are often just its consequences.
            if (m_missing.empty())
                m_missing = (program + QLatin1String(" failed: ") + process.errorString() + QLatin1Char(' ')
                             + QString::fromLocal8Bit(process.readAllStandardError()))
                                .toStdString();
            return false;
        }
        // Trimmed because the tool ends its output with a newline, which would otherwise become
        // part of the device path.
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
        return true;
    }

    QString m_where;
    QString m_device;
    // Empty means the volume is mounted and usable.
    std::string m_missing;
    bool m_mounted = false;
};

// Names FAT and exFAT refuse land under a name they take, whether the file is copied onto the volume or
// the partial file already lives there.
void receivesOntoFat(const QString& kind)
{
    // Declared first so that it is destroyed last: the inboxes go, then the volume is unmounted,
    // and then the directory holding image and mount point is removed.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString volume = QDir(root.path()).filePath(QStringLiteral("stick"));
    ASSERT_TRUE(QDir().mkpath(volume));
    const FatVolume fat(kind, QDir(root.path()).filePath(QStringLiteral("stick.img")), volume);
    if (!fat.missing().empty())
        GTEST_SKIP() << fat.missing();

    // Two inboxes for two ways of finishing. This one keeps its partial files on the host, so
    // saving to the stick needs a copy between filesystems; the other has both on the stick and
    // can rename.
    FileInbox onHost(QDir(root.path()).filePath(QStringLiteral("KovraLink")));
    FileInbox onVolume(QDir(volume).filePath(QStringLiteral("KovraLink")));
    struct Case {
        const char* name;
        FileInbox* inbox;
        std::optional<QString> destination;
        QString sent;
        QString saved;
    };
    // Each refused character becomes an underscore and the trailing dots and spaces go: "<1>|*. ."
    // turns into "_1___". The second row relies on the first having saved that name already, so it
    // gets " 2" and the rows must stay in this order.
    const Case cases[] = {
        {"copied onto the volume", &onHost, volume, QStringLiteral("Plan? \"A\" <1>|*. ."),
         QStringLiteral("Plan_ _A_ _1___")},
        {"copied onto the volume, the same name again", &onHost, volume, QStringLiteral("Plan? \"A\" <1>|*. ."),
         QStringLiteral("Plan_ _A_ _1___ 2")},
        {"moved within the volume", &onVolume, std::nullopt, QStringLiteral("Q3 report?.pdf"),
         QStringLiteral("Q3 report_.pdf")},
        {"a name the volume takes stays", &onVolume, std::nullopt, QStringLiteral("photo.jpg"),
         QStringLiteral("photo.jpg")},
    };
    double now = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = patterned(300'000, 9);
        const QString batch = newId();
        const QString id = newId();
        // The clock advances with every case, so later transfers are never dated before earlier
        // ones.
        ASSERT_TRUE(std::holds_alternative<FileInbox::Announcement>(
            c.inbox->announce(batch, {{id, c.sent, body.size()}}, at(++now))));
        c.inbox->decide(batch, true, c.destination, at(now));
        FileInbox::AddResult added = c.inbox->add(id, 0, body.size(), body, at(now));
        // Onto the volume from the host: the copy the worker would make, made here.
        if (const auto* saving = std::get_if<FileInbox::Saving>(&added)) {
            // The answer carries the open source and target, and the inbox waits for the outcome.
            // finishSaving then receives the error code and completes the file.
            const int error = ReceivedFiles::copyContents(saving->job->from.get(), saving->job->to.get(),
                                                          saving->job->total, [](qint64) { return true; });
            // saving points into added, so nothing may be read through it once the assignment
            // below has replaced that value.
            const quint64 ticket = saving->ticket;
            added = c.inbox->finishSaving(id, ticket, error);
        }
        const std::optional<QString> path = finished(added);
        // The place where the file should be: the chosen destination if there was one, otherwise
        // the folder of the inbox used.
        const QString folder = c.destination.value_or(c.inbox->folder());
        ASSERT_EQ(path, QDir(folder).filePath(c.saved));
        EXPECT_EQ(contents(*path), body);
        EXPECT_FALSE(test::entryExists(c.inbox->partialPath(id)));
    }
    EXPECT_TRUE(QDir(volume).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden).isEmpty())
        << "no copy left behind";
}

TEST(FileInboxFatTest, VfatVolumeTakesWhatItRefusedUnderASafeName)
{
    // A test for each filesystem, so a missing driver or tool skips one and leaves the other
    // running. The skip returns from the helper alone, which is why nothing follows the call.
    receivesOntoFat(QStringLiteral("vfat"));
}

TEST(FileInboxFatTest, ExfatVolumeTakesWhatItRefusedUnderASafeName)
{
    receivesOntoFat(QStringLiteral("exfat"));
}

}  // namespace
}  // namespace kovra
