/*
 * Takes a FileInbox through streamed uploads against a real temporary folder, with the clock
 * passed in as seconds so that no test waits. An upload is announced and accepted, started to
 * obtain a descriptor and a ticket, written through that descriptor, and then reported on or ended
 * by the ticket. The ticket ties a later call to one particular start, so the tests also use stale
 * and made-up tickets and expect no effect. Outcomes are checked twice, in the inbox's answers and
 * on disk, where the partial file has to disappear once the upload is over.
 */
#include "transfer/FileInbox.h"

#include "FileTestHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

// The inbox's side of a bulk upload: the checks before the stream starts, the partial file it writes
// through its own descriptor, and the end of the upload by ticket.
namespace kovra {
namespace {

using test::at;
using test::contents;
using test::newId;

// Compared as whole text. Unknown ids, a size other than the accepted one, expired allowances and
// a replaced inbox all share this message, so a match alone does not tell these causes apart.
const QString notAccepted = QStringLiteral("Not accepted on the Mac. Update KovraLink if it never asked.");
const QString outOfOrder = QStringLiteral("Chunk out of order. Send the file again.");

// An empty result means the start was granted, which lets a test compare one optional with the
// expected text.
std::optional<QString> refusal(const FileInbox::StreamStart& start)
{
    if (const auto* failure = std::get_if<FileInbox::Failure>(&start))
        return failure->message;
    return std::nullopt;
}

std::optional<QString> refusal(const FileInbox::AddResult& added)
{
    if (const auto* failure = std::get_if<FileInbox::Failure>(&added))
        return failure->message;
    return std::nullopt;
}

class FileInboxStreamsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running against an unusable folder.
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QString folder() const { return QDir(root.path()).filePath(QStringLiteral("KovraLink")); }

    // Announces one file and accepts it at the same instant, 0 s, so idle time counts from 0. It
    // returns the transfer id, which the stream calls take, and not the batch id. Answering at
    // once also leaves no open question that would block the next announcement.
    QString accept(const QString& name, qint64 size)
    {
        const QString batch = newId();
        const QString transfer = newId();
        EXPECT_TRUE(std::holds_alternative<FileInbox::Announcement>(
            inbox.announce(batch, {{transfer, name, size}}, at(0))));
        inbox.decide(batch, true, std::nullopt, at(0));
        return transfer;
    }

    // Starts an upload and writes `bytes` through its descriptor, as the stream does.
    FileInbox::StreamTarget begin(const QString& transfer, const QByteArray& bytes, double now = 1)
    {
        // The total is the length of `bytes`, so the transfer must have been accepted with exactly
        // that size or the start is refused.
        FileInbox::StreamStart start = inbox.beginStream(transfer, bytes.size(), at(now));
        EXPECT_TRUE(std::holds_alternative<FileInbox::StreamTarget>(start)) << refusal(start).value_or("").toStdString();
        // EXPECT_TRUE does not leave the helper, and std::get on a failure would throw.
        if (!std::holds_alternative<FileInbox::StreamTarget>(start))
            return {};
        // Moved so that the caller keeps the file handle; a later test truncates the file through
        // it.
        FileInbox::StreamTarget target = std::move(std::get<FileInbox::StreamTarget>(start));
        EXPECT_EQ(ReceivedFiles::writeAt(target.file.get(), 0, bytes), 0);
        return target;
    }

    // Must stay above `inbox`: folder() reads it while the inbox is being initialised, and reverse
    // destruction lets the inbox go before its directory is deleted.
    QTemporaryDir root;
    FileInbox inbox{folder()};
};

TEST_F(FileInboxStreamsTest, RefusesUploadsTheUserDidNotAcceptAsAFirstChunkWould)
{
    const QString accepted = accept(QStringLiteral("a.txt"), 10);
    const QString cancelled = accept(QStringLiteral("b.txt"), 10);
    inbox.cancel(cancelled);
    const QString chunked = accept(QStringLiteral("c.txt"), 10);
    // Five of ten bytes are in, so this transfer already has chunk progress when the stream asks
    // to start.
    ASSERT_TRUE(std::holds_alternative<FileInbox::Added>(inbox.add(chunked, 0, 10, "abcde", at(1))));
    struct Case {
        const char* name;
        QString transfer;
        qint64 total;
        double now;
        QString message;
    };
    // The rows share one inbox, so order matters. The last one starts at 601 s, over 600 s after
    // the acceptance at 0 s; placed earlier, it could expire `accepted` and let the size row pass
    // for the wrong reason.
    const Case cases[] = {
        {"not UUID text", QStringLiteral("../x"), 10, 1, QStringLiteral("Bad file chunk")},
        {"never accepted", newId(), 10, 1, notAccepted},
        {"another size", accepted, 11, 1, notAccepted},
        {"cancelled", cancelled, 10, 1, QStringLiteral("Cancelled on the Mac")},
        {"chunks already in", chunked, 10, 1, outOfOrder},
        {"idle too long", accepted, 10, 601, notAccepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(inbox.beginStream(c.transfer, c.total, at(c.now))), c.message);
    }
    // A refused start must not leave even an empty partial file.
    EXPECT_FALSE(test::entryExists(inbox.partialPath(accepted)));
}

TEST_F(FileInboxStreamsTest, UploadWritesThePartialFileAndIsSavedUnderAFreeName)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(test::writeFile(QDir(folder()).filePath("song.mp3"), "taken"));
    const QByteArray body(1'000'000, 'm');
    const QString transfer = accept(QStringLiteral("song.mp3"), body.size());
    FileInbox::StreamTarget target = begin(transfer, body);
    EXPECT_TRUE(inbox.isStreaming(transfer));
    EXPECT_EQ(QFileInfo(inbox.partialPath(transfer)).size(), body.size());
    // Chunk requests for the same file would collide with the stream.
    EXPECT_EQ(std::get<FileInbox::Failure>(inbox.add(transfer, 0, body.size(), "m", at(2))).message, outOfOrder);

    EXPECT_FALSE(inbox.streamed(transfer, target.ticket + 1, 600'000, at(2)));
    // Moves the last sign of life to 500 s, so the finish at 1000 s comes after 500 idle seconds.
    // Counted from the start at 1 s it would be 999, past the limit of 600.
    EXPECT_TRUE(inbox.streamed(transfer, target.ticket, 600'000, at(500)));
    // Progress follows the reported number, although all 1,000,000 bytes are already on disk.
    EXPECT_EQ(inbox.progress(transfer)->received, 600'000);
    // Reported progress keeps the allowance alive past 600 s from its acceptance.
    const FileInbox::AddResult saved = inbox.finishStream(transfer, target.ticket, at(1000));
    // The last report was 600,000, so finishing does not require a final report of the full size.
    ASSERT_TRUE(std::holds_alternative<FileInbox::Added>(saved));
    const QString path = QDir(folder()).filePath(QStringLiteral("song 2.mp3"));
    EXPECT_EQ(std::get<FileInbox::Added>(saved).finishedFile, path);
    EXPECT_EQ(contents(path), body);
    EXPECT_FALSE(test::entryExists(inbox.partialPath(transfer)));
    EXPECT_FALSE(inbox.isStreaming(transfer));
    EXPECT_EQ(inbox.finishedSize(transfer), body.size());
}

TEST_F(FileInboxStreamsTest, TicketsOfAnEndedOrReplacedUploadDoNothing)
{
    const QString transfer = accept(QStringLiteral("a.bin"), 4);
    FileInbox::StreamTarget first = begin(transfer, "abcd");
    // An upload whose stream never began is replaced by the phone's next try.
    FileInbox::StreamTarget second = begin(transfer, "abcd");
    EXPECT_FALSE(inbox.streamed(transfer, first.ticket, 4, at(2)));
    // Otherwise the late end of a replaced connection would kill the upload that took its place.
    inbox.abortStream(transfer, first.ticket);
    EXPECT_TRUE(inbox.allowance(transfer));

    // With the current ticket an abort withdraws the acceptance too, whereas abandonStream keeps
    // it.
    inbox.abortStream(transfer, second.ticket);
    EXPECT_FALSE(inbox.allowance(transfer));
    EXPECT_FALSE(test::entryExists(inbox.partialPath(transfer)));

    // A new inbox (the link applied again) deletes the partial file and knows no ticket of the old one.
    const QString other = accept(QStringLiteral("b.bin"), 4);
    FileInbox::StreamTarget running = begin(other, "abcd");
    inbox = FileInbox(folder());
    EXPECT_FALSE(test::entryExists(inbox.partialPath(other)));
    EXPECT_FALSE(inbox.streamed(other, running.ticket, 4, at(2)));
    EXPECT_EQ(std::get<FileInbox::Failure>(inbox.finishStream(other, running.ticket, at(2))).message, notAccepted);
}

TEST_F(FileInboxStreamsTest, ChunksRefusedDuringAnUploadDoNotKeepItAlive)
{
    const QString transfer = accept(QStringLiteral("a.bin"), 4);
    const FileInbox::StreamTarget upload = begin(transfer, "abcd", 1);
    // The phone's chunks collide with the upload; they are refused and are no sign of life.
    for (const double second : {300.0, 550.0, 600.0})
        EXPECT_EQ(refusal(inbox.add(transfer, 0, 4, "ab", at(second))), outOfOrder);
    // This is 601 s after the start but only 2 s after the last refused chunk, so the upload would
    // survive if refusals counted as activity.
    inbox.expire(at(602));
    EXPECT_FALSE(inbox.allowance(transfer));
    EXPECT_FALSE(inbox.streamed(transfer, upload.ticket, 2, at(602)));
}

TEST_F(FileInboxStreamsTest, AnAbandonedUploadFreesTheTransferButKeepsItAccepted)
{
    const QString transfer = accept(QStringLiteral("a.bin"), 4);
    const FileInbox::StreamTarget upload = begin(transfer, "abcd", 1);
    // Another ticket (an older upload's) changes nothing.
    inbox.abandonStream(transfer, upload.ticket + 1000);
    EXPECT_TRUE(inbox.isStreaming(transfer));

    inbox.abandonStream(transfer, upload.ticket);
    EXPECT_FALSE(inbox.isStreaming(transfer));
    EXPECT_FALSE(test::entryExists(inbox.partialPath(transfer)));
    EXPECT_TRUE(inbox.allowance(transfer));
    // The whole file goes through as a chunk, which would be out of order if the transfer still
    // counted as streaming.
    EXPECT_FALSE(refusal(inbox.add(transfer, 0, 4, "abcd", at(2))));
}

TEST_F(FileInboxStreamsTest, AFileCutShortUnderneathIsNotSaved)
{
    const QString transfer = accept(QStringLiteral("a.bin"), 10);
    FileInbox::StreamTarget target = begin(transfer, "0123456789");
    // Leaves 5 of the 10 accepted bytes, so finishing has to notice the size of the file itself.
    ASSERT_EQ(ftruncate(target.file.get(), 5), 0);
    const FileInbox::AddResult saved = inbox.finishStream(transfer, target.ticket, at(2));
    EXPECT_EQ(std::get<FileInbox::Failure>(saved).message, QStringLiteral("Transfer expired. Send the file again."));
    // The listing leaves out hidden entries, so the dot-named partial file does not count here;
    // the abort below removes it.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
    // Still this upload's, so the failed upload can be dropped.
    inbox.abortStream(transfer, target.ticket);
    EXPECT_FALSE(test::entryExists(inbox.partialPath(transfer)));
}

}  // namespace
}  // namespace kovra
