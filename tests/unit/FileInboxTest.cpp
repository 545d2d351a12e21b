/*
 * Checks how a FileInbox moves a batch from announcement through the user's answer to an allowance
 * per file, and how that allowance ends. Announcing validates the list and opens a question,
 * deciding turns it into allowances or a refusal, and chunks then create partial files that
 * expiry, drop, cancel, replacement or destruction must remove. Times are passed in as plain
 * seconds, so limits are tested right at their edges. The exception is the sweep, which works with
 * real file times.
 */
#include "transfer/FileInbox.h"

#include "FileTestHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

// Batches and consent: what an announcement is checked for, one question at a time, the 60 s question and
// the 600 s allowance, the user's answer, drop and cancel, and the start-up self check.
namespace kovra {
namespace {

using Consent = FileInbox::Consent;
using Offer = LinkProtocol::Offer;
using test::at;
using test::newId;

// The files share name and size but get fresh ids, so a test that needs a repeated or malformed id
// changes it afterwards. A count of 0 gives the empty list.
QList<Offer> offers(int count, qint64 size = 10, const QString& name = QStringLiteral("a.txt"))
{
    QList<Offer> files;
    for (int i = 0; i < count; ++i)
        files.append({newId(), name, size});
    return files;
}

// Empty when the announcement was taken, whether as a new question or as a repeat of a known
// batch.
std::optional<QString> failureOf(const FileInbox::AnnounceResult& result)
{
    if (const auto* failure = std::get_if<FileInbox::Failure>(&result))
        return failure->message;
    return std::nullopt;
}

class FileInboxTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QString folder() const { return QDir(root.path()).filePath(QStringLiteral("KovraLink")); }

    // A new waiting batch of `files`; fails the test when it is refused.
    QString ask(const QList<Offer>& files, FileInbox::Time now)
    {
        // The batch is left waiting. The caller has to answer it, or let 60 s go by, before asking
        // again on the same inbox.
        const QString batch = newId();
        const FileInbox::AnnounceResult result = inbox.announce(batch, files, now);
        EXPECT_EQ(failureOf(result), std::nullopt);
        return batch;
    }

    // Declared before the inbox, whose initialiser calls folder(), and destroyed after it, so the
    // inbox can still remove its partial files.
    QTemporaryDir root;
    FileInbox inbox{folder()};
};

TEST_F(FileInboxTest, AnnouncementValidation)
{
    const QString tooMany = QStringLiteral("Send 1 to 50 files at a time");
    // These lists have one broken detail apiece and are otherwise valid, so a refusal can come
    // only from that detail.
    QList<Offer> repeated = offers(2);
    repeated[1].id = repeated[0].id;
    QList<Offer> badId = offers(3);
    // The bad id stands last of three, so a check that stops at the first offer would miss it.
    badId[2].id = QStringLiteral("../../etc/passwd");
    QList<Offer> bracedId = offers(1);
    bracedId[0].id = "{" + bracedId[0].id + "}";
    QList<Offer> upperId = offers(1);
    upperId[0].id = upperId[0].id.toUpper();
    struct Case {
        const char* name;
        QString batch;
        QList<Offer> files;
        std::optional<QString> failure;
    };
    const Case cases[] = {
        {"one file", newId(), offers(1), std::nullopt},
        {"exactly 50 files", newId(), offers(50), std::nullopt},
        {"upper-case ids", newId().toUpper(), upperId, std::nullopt},
        {"empty file", newId(), offers(1, 0), std::nullopt},
        {"no files", newId(), {}, tooMany},
        {"51 files", newId(), offers(51), tooMany},
        {"batch id not a UUID", QStringLiteral("batch-1"), offers(1), tooMany},
        {"repeated offer id", newId(), repeated, tooMany},
        {"offer id a path", newId(), badId, tooMany},
        {"offer id in braces", newId(), bracedId, tooMany},
        {"negative size", newId(), offers(1, -1), tooMany},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new inbox per case, because an accepted announcement leaves a question open and the
        // next case would be refused for that instead.
        FileInbox fresh(folder());
        const FileInbox::AnnounceResult result = fresh.announce(c.batch, c.files, at(0));
        EXPECT_EQ(failureOf(result), c.failure);
        // A refused batch leaves no trace: its consent is empty, not declined, so the same id can
        // still be announced properly later.
        EXPECT_EQ(fresh.consent(c.batch), c.failure ? std::nullopt : std::optional(Consent::waiting));
    }
}

TEST_F(FileInboxTest, NewBatchGivesAQuestionWithSafeNames)
{
    QList<Offer> files = offers(2);
    files[0].name = QStringLiteral("../a.txt");
    files[1].name = QStringLiteral("photo.jpg");
    const QString batch = newId();
    const FileInbox::AnnounceResult result = inbox.announce(batch, files, at(0));
    const auto* announced = std::get_if<FileInbox::Announcement>(&result);
    ASSERT_NE(announced, nullptr);
    EXPECT_EQ(announced->consent, Consent::waiting);
    EXPECT_EQ(FileInbox::rawValue(announced->consent), u"waiting");
    ASSERT_TRUE(announced->prompt);
    // The slash in "../a.txt" turns into an underscore and the leading dots go, which gives
    // "_a.txt". The ordinary name passes unchanged.
    const QList<Offer> safe = {{files[0].id, "_a.txt", 10}, {files[1].id, "photo.jpg", 10}};
    EXPECT_EQ(*announced->prompt, (IncomingPrompt{batch, safe, std::nullopt}));
    // The prompt, the stored request and, after the answer, the allowance carry the same cleaned
    // name, so the user agrees to the name the transfer goes on with.
    EXPECT_EQ(inbox.requested(batch), safe);

    inbox.decide(batch, true, std::nullopt, at(1));
    EXPECT_EQ(inbox.allowance(files[0].id)->name, u"_a.txt");
}

TEST_F(FileInboxTest, RepeatedAnnouncementReportsTheAnswer)
{
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "declined");
        FileInbox fresh(folder());
        const QString batch = newId();
        ASSERT_FALSE(failureOf(fresh.announce(batch, offers(1), at(0))));

        // Three new offers under a known batch id do not replace the first list, and the missing
        // prompt keeps the user from being asked twice.
        const FileInbox::AnnounceResult again = fresh.announce(batch, offers(3), at(1));
        ASSERT_TRUE(std::holds_alternative<FileInbox::Announcement>(again));
        EXPECT_EQ(std::get<FileInbox::Announcement>(again).consent, Consent::waiting);
        EXPECT_FALSE(std::get<FileInbox::Announcement>(again).prompt);

        fresh.decide(batch, accept, std::nullopt, at(2));
        // Other files, even an invalid list: a known batch only reports its state.
        const FileInbox::AnnounceResult answered = fresh.announce(batch, {}, at(3));
        const auto* announced = std::get_if<FileInbox::Announcement>(&answered);
        ASSERT_NE(announced, nullptr);
        EXPECT_EQ(FileInbox::rawValue(announced->consent), accept ? u"accepted" : u"declined");
        EXPECT_FALSE(announced->prompt);
    }
}

TEST_F(FileInboxTest, OneQuestionAtATimeUntilItExpires)
{
    // Asked at 100 s, so the question runs out at 160 s. At 159.9 s it still blocks others, while
    // an announcement at exactly 160 s gets through.
    const QString first = ask(offers(1), at(100));
    const QString stillAsking = QStringLiteral("Your Mac is still asking about another transfer");
    EXPECT_EQ(failureOf(inbox.announce(newId(), offers(1), at(159.9))), stillAsking);
    // The validation text wins over the waiting one.
    EXPECT_EQ(failureOf(inbox.announce(newId(), offers(51), at(159.9))),
              QStringLiteral("Send 1 to 50 files at a time"));
    // The refused announcements in between have not disturbed the open question.
    EXPECT_EQ(inbox.consent(first), Consent::waiting);

    const QString second = ask(offers(1), at(160));
    // The new announcement itself closed the old question, with no call to expire. Running out of
    // time counts as a no.
    EXPECT_EQ(inbox.consent(first), Consent::declined);
    EXPECT_FALSE(inbox.requested(first));
    EXPECT_EQ(inbox.consent(second), Consent::waiting);
}

TEST_F(FileInboxTest, AnswerCountsOnlyWithinSixtySeconds)
{
    struct Case {
        const char* name;
        // Seconds after the announcement, which the loop makes at 10 s; 59.9 therefore means a
        // clock of 69.9.
        double answeredAt;
        bool accept;
        Consent consent;
        bool allowed;
    };
    // The limit is exclusive: a yes at 59.9 s counts, a yes at 60 s is recorded as declined and
    // creates no allowance.
    const Case cases[] = {
        {"accepted at 59.9 s", 59.9, true, Consent::accepted, true},
        {"declined at 59.9 s", 59.9, false, Consent::declined, false},
        {"accepted at 60 s is too late", 60, true, Consent::declined, false},
        {"accepted much later", 3600, true, Consent::declined, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileInbox fresh(folder());
        const QList<Offer> files = offers(2);
        const QString batch = newId();
        ASSERT_FALSE(failureOf(fresh.announce(batch, files, at(10))));
        fresh.decide(batch, c.accept, std::nullopt, at(10 + c.answeredAt));
        EXPECT_EQ(fresh.consent(batch), c.consent);
        // Answered in time or not, the batch no longer has an open request.
        EXPECT_FALSE(fresh.requested(batch));
        for (const Offer& offer : files)
            EXPECT_EQ(fresh.allowance(offer.id).has_value(), c.allowed);
        // A second answer changes nothing.
        fresh.decide(batch, !c.accept, std::nullopt, at(11 + c.answeredAt));
        EXPECT_EQ(fresh.consent(batch), c.consent);
    }
}

TEST_F(FileInboxTest, AcceptedFilesGoToTheChosenFolder)
{
    const QList<Offer> files = offers(2, 7);
    const QString picked = QDir(root.path()).filePath(QStringLiteral("picked"));
    // The trailing slash must not survive into the stored destination, which is compared with the
    // plain path below.
    inbox.decide(ask(files, at(0)), true, picked + "/", at(5));
    for (const Offer& offer : files) {
        const auto allowance = inbox.allowance(offer.id);
        ASSERT_TRUE(allowance);
        EXPECT_EQ(allowance->name, offer.name);
        EXPECT_EQ(allowance->size, 7);
        EXPECT_EQ(allowance->destination, picked);
        // Idle time starts at the answer, 5 s, and not at the announcement, 0 s, so time spent
        // thinking does not use up the allowance.
        EXPECT_EQ(allowance->touched, at(5));
    }
    const QList<Offer> more = offers(1);
    inbox.decide(ask(more, at(10)), true, std::nullopt, at(11));
    // With no folder chosen, files go to the inbox's own folder.
    EXPECT_EQ(inbox.allowance(more[0].id)->destination, folder());
    inbox.decide(newId(), true, std::nullopt, at(12));  // unknown batch: nothing happens
}

TEST_F(FileInboxTest, FreeSpaceOfTheFolderVolume)
{
    // Sizes must be summed with care: 50 times 2^63 - 1, wrapped to 64 bits, would be -50, which
    // is less than any free space and would pass.
    const QString noSpace = QStringLiteral("Not enough free space on this Mac");
    // The inbox folder does not exist yet, but its parent does, and that is enough to ask the
    // volume.
    EXPECT_EQ(failureOf(inbox.announce(newId(), offers(1, qint64(1) << 62), at(0))), noSpace);
    // Fifty of the largest sizes add up without overflowing into something small.
    EXPECT_EQ(failureOf(inbox.announce(newId(), offers(50, std::numeric_limits<qint64>::max()), at(0))), noSpace);

    // Validation comes first, and the space check before the waiting check.
    QList<Offer> huge = offers(2, qint64(1) << 62);
    // Now the list is both invalid and too large, so the message shows which check runs first.
    huge[1].size = -1;
    EXPECT_EQ(failureOf(inbox.announce(newId(), huge, at(0))), QStringLiteral("Send 1 to 50 files at a time"));
    ask(offers(1), at(1));
    // The question opened at 1 s is still waiting, so this announcement could be refused on two
    // grounds, and the space message has to win.
    EXPECT_EQ(failureOf(inbox.announce(newId(), offers(1, qint64(1) << 62), at(2))), noSpace);
}

TEST_F(FileInboxTest, FreeSpaceCheckSkippedWhenTheVolumeCannotBeAsked)
{
    // Here the parent of the folder is missing as well. With no answer about free space the
    // announcement is let through, so even 2^62 bytes reach the question.
    FileInbox nowhere(QDir(root.path()).filePath(QStringLiteral("missing/deeper/KovraLink")));
    const QString batch = newId();
    EXPECT_FALSE(failureOf(nowhere.announce(batch, offers(1, qint64(1) << 62), at(0))));
    EXPECT_EQ(nowhere.consent(batch), Consent::waiting);
}

TEST_F(FileInboxTest, IdleAllowanceGoesWithItsPartialFileAfterSixHundredSeconds)
{
    const QList<Offer> files = offers(2, 4);
    inbox.decide(ask(files, at(0)), true, std::nullopt, at(1));
    // Two of four bytes, so the file stays partial and this transfer is touched at 10 s, while the
    // other keeps the 1 s of its acceptance.
    ASSERT_TRUE(std::holds_alternative<FileInbox::Added>(inbox.add(files[0].id, 0, 4, "ab", at(10))));
    const QString partial = inbox.partialPath(files[0].id);
    ASSERT_TRUE(QFileInfo::exists(partial));

    inbox.expire(at(610));  // exactly 600 s after the last chunk: still there
    EXPECT_TRUE(inbox.allowance(files[0].id));
    EXPECT_TRUE(inbox.progress(files[0].id));
    EXPECT_FALSE(inbox.allowance(files[1].id)) << "touched at 1 s, idle for 609 s";

    // One millisecond past the limit. Allowance, progress and partial file have to go together, or
    // a leftover would outlive the transfer.
    inbox.expire(at(610.001));
    EXPECT_FALSE(inbox.allowance(files[0].id));
    EXPECT_FALSE(inbox.progress(files[0].id));
    EXPECT_FALSE(QFileInfo::exists(partial));
}

TEST_F(FileInboxTest, DropForgetsTheTransferAndItsPartialFile)
{
    const QList<Offer> files = offers(1, 4);
    inbox.decide(ask(files, at(0)), true, std::nullopt, at(1));
    ASSERT_TRUE(std::holds_alternative<FileInbox::Added>(inbox.add(files[0].id, 0, 4, "ab", at(2))));
    inbox.drop(files[0].id);
    EXPECT_FALSE(inbox.allowance(files[0].id));
    EXPECT_FALSE(inbox.progress(files[0].id));
    EXPECT_FALSE(QFileInfo::exists(inbox.partialPath(files[0].id)));
    // Dropping forgets the transfer without marking it cancelled, unlike cancel.
    EXPECT_FALSE(inbox.isCancelled(files[0].id));

    inbox.drop(newId());  // unknown: nothing to do, nothing reported
}

TEST_F(FileInboxTest, DropAndCancelNeverReachOutsideTheFolder)
{
    // "." + id + ".part" for this id would be ../../victim.part, next to the root of the inbox.
    FileInbox deep(QDir(root.path()).filePath(QStringLiteral("a/KovraLink")));
    // The folder has to exist, because a path through it with ".." would not resolve otherwise and
    // the victim would survive without proving anything.
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("a/KovraLink")));
    const QString victim = QDir(root.path()).filePath(QStringLiteral("victim.part"));
    ASSERT_TRUE(test::writeFile(victim, "keep me"));
    deep.drop(QStringLiteral("./../victim"));
    deep.cancel(QStringLiteral("./../victim"));
    EXPECT_EQ(test::contents(victim), QByteArray("keep me"));
    // An id that is not UUID text gets no path at all, which leaves nothing to delete.
    EXPECT_TRUE(deep.partialPath(QStringLiteral("./../victim")).isEmpty());
}

TEST_F(FileInboxTest, CancelledTransferRefusesLaterChunks)
{
    const QList<Offer> files = offers(1, 4);
    inbox.decide(ask(files, at(0)), true, std::nullopt, at(1));
    ASSERT_TRUE(std::holds_alternative<FileInbox::Added>(inbox.add(files[0].id, 0, 4, "ab", at(2))));
    inbox.cancel(files[0].id);
    // The id is remembered after the transfer is gone, so later chunks get the cancel message and
    // not the general refusal.
    EXPECT_TRUE(inbox.isCancelled(files[0].id));
    EXPECT_FALSE(QFileInfo::exists(inbox.partialPath(files[0].id)));
    // Offset 2 is exactly where the next chunk belongs, so the refusal comes from the cancel and
    // not from the order.
    const FileInbox::AddResult next = inbox.add(files[0].id, 2, 4, "cd", at(3));
    ASSERT_TRUE(std::holds_alternative<FileInbox::Failure>(next));
    EXPECT_EQ(std::get<FileInbox::Failure>(next).message, u"Cancelled on the Mac");
}

TEST_F(FileInboxTest, ReplacedOrDestroyedInboxRemovesItsPartialFiles)
{
    QStringList partials;
    {
        FileInbox old(folder());
        const QList<Offer> files = offers(2, 4);
        const QString batch = newId();
        ASSERT_FALSE(failureOf(old.announce(batch, files, at(0))));
        old.decide(batch, true, std::nullopt, at(1));
        for (const Offer& offer : files) {
            ASSERT_TRUE(std::holds_alternative<FileInbox::Added>(old.add(offer.id, 0, 4, "ab", at(2))));
            partials.append(old.partialPath(offer.id));
            ASSERT_TRUE(QFileInfo::exists(partials.last()));
        }
        // The files must now belong to `moved` alone.
        FileInbox moved(std::move(old));
        EXPECT_TRUE(QFileInfo::exists(partials.first())) << "moving keeps the transfers";
        // Assignment has to delete the partial files of the inbox being overwritten, before their
        // transfers are forgotten.
        moved = FileInbox(folder());  // what the coordinator does when the link restarts
        for (const QString& partial : partials)
            EXPECT_FALSE(QFileInfo::exists(partial));
    }

    // The second half covers plain destruction, with no replacement involved.
    const QList<Offer> files = offers(1, 4);
    {
        FileInbox scoped(folder());
        const QString batch = newId();
        ASSERT_FALSE(failureOf(scoped.announce(batch, files, at(0))));
        scoped.decide(batch, true, std::nullopt, at(1));
        ASSERT_TRUE(std::holds_alternative<FileInbox::Added>(scoped.add(files[0].id, 0, 4, "ab", at(2))));
    }
    // The path is built by hand, as the inbox that could name it no longer exists.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath("." + files[0].id + ".part")));
}

TEST_F(FileInboxTest, GateCheckPassesAndCleansUp)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // qgetenv returns an empty array both for an unset and for an empty variable, so this flag is
    // needed to restore the right one of the two.
    const bool hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray previous = qgetenv("TMPDIR");
    // Points temporary files at an empty directory of the test, where anything left behind can be
    // seen.
    qputenv("TMPDIR", temporary.path().toUtf8());
    const bool passed = FileInbox::gateCheck();
    if (hadTmpdir)
        qputenv("TMPDIR", previous);
    else
        qunsetenv("TMPDIR");
    EXPECT_TRUE(passed);
    // Hidden entries are included because partial files start with a dot.
    EXPECT_TRUE(QDir(temporary.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(FileInboxTest, SweepRemovesOnlyOldPartialFilesThatNoTransferHolds)
{
    // A transfer in progress whose partial file has not changed for a while is still held.
    const QList<Offer> files = offers(1, 10);
    const QString batch = ask(files, at(0));
    inbox.decide(batch, true, std::nullopt, at(1));
    ASSERT_TRUE(std::holds_alternative<FileInbox::Added>(inbox.add(files[0].id, 0, 10, "01234", at(2))));
    // Real time, since the sweep compares it with modification times on disk. The transfer above
    // lives on the made-up clock.
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        const char* name;
        QString file;
        qint64 ageSeconds;
        bool removed;
    };
    const QString abandoned = newId();
    // Only the first row meets all conditions. The others fail one apiece: too recent, held by a
    // transfer, no UUID in the name, or no leading dot.
    const Case cases[] = {
        {"abandoned and old", "." + abandoned + ".part", 601 + 60, true},
        {"abandoned but recent", "." + newId() + ".part", 300, false},
        {"held by a transfer", "." + files[0].id + ".part", 3600, false},
        {"not a transfer's name", ".notes.part", 3600, false},
        {"a received file", "photo.part", 3600, false},
    };
    QDir dir(folder());
    for (const Case& c : cases) {
        QFile file(dir.filePath(c.file));
        // The held file already exists with its five bytes and gets only a new time.
        if (!file.exists()) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("partial");
            file.close();
        }
        // Reopened after the write was closed, so that no later write replaces the time set here.
        // ReadWrite keeps the content.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addSecs(-c.ageSeconds), QFileDevice::FileModificationTime));
        file.close();
    }
    EXPECT_EQ(inbox.sweepAbandoned(now), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dir.exists(c.file), !c.removed);
    }
}

}  // namespace
}  // namespace kovra
