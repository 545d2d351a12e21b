/*
 * Receives files through a FileInbox whose own folder and chosen target lie on different
 * filesystems, then plays the worker's part by hand. receive() announces, accepts and adds one
 * file in a single chunk, which yields a Saving with a job and a ticket. A test runs that job with
 * copy() and reports the outcome through finishSaving(), or leaves out those steps to imitate a
 * crash. The folders saved to are kept in a record file, which a second inbox on the same paths
 * reads back.
 */
#include "transfer/FileInbox.h"

#include "transfer/ReceivedFiles.h"

#include "FileTestHelpers.h"
#include "SmallVolume.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

// Saves into a folder on another filesystem (a tmpfs of the test's own): the inbox hands out the copy,
// keeps the transfer while it runs, and never leaves a copy behind, whatever ends it.
namespace kovra {
namespace {

using test::at;
using test::contents;
using test::entryExists;
using test::newId;
using test::patterned;

// Runs a copy as the worker would, here on the test's thread.
int copy(const FileInbox::Saving& saving)
{
    // The callback returns true to go on, so setting job->stopped ends the copy early. The result
    // is 0 for a complete copy and otherwise an errno value such as ECANCELED or ENOSPC, which is
    // the form finishSaving() takes.
    return ReceivedFiles::copyContents(saving.job->from.get(), saving.job->to.get(), saving.job->total, [&](qint64) {
        return !saving.job->stopped.load();
    });
}

// The inbox's folder lies directly under root and the chosen folder inside the small volume. A
// rename cannot cross filesystems, so finishing a transfer here needs a real copy, and add()
// answers with a Saving.
class FileInboxSavesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(disk()));
        volume = std::make_unique<test::SmallVolume>(disk(), "4m");
        // GTEST_SKIP returns from SetUp() and the test body does not run, so no test goes on with
        // an ordinary folder in place of the volume.
        if (!volume->missing().empty())
            GTEST_SKIP() << volume->missing();
        // Made after the volume is in place: a folder created earlier would be hidden beneath the
        // mount.
        ASSERT_TRUE(QDir().mkpath(chosen()));
        inbox = FileInbox(QDir(root.path()).filePath(QStringLiteral("KovraLink")), record());
    }

    QString disk() const { return QDir(root.path()).filePath(QStringLiteral("usb")); }
    QString chosen() const { return QDir(disk()).filePath(QStringLiteral("Films")); }
    QString record() const { return QDir(root.path()).filePath(QStringLiteral("state/save-folders")); }
    QStringList chosenEntries() const
    {
        // Hidden entries are listed because a running copy's name starts with a dot; without the
        // flag a leftover .part would go unnoticed.
        return QDir(chosen()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // Accepts one file into the chosen folder and sends all of it; the Saving the last chunk gives.
    std::optional<FileInbox::Saving> receive(const QString& id, const QByteArray& body, double now = 0)
    {
        const QString batch = newId();
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
        // void. Callers check the returned optional instead, which is empty when add() gives
        // anything but a Saving.
        EXPECT_TRUE(std::holds_alternative<FileInbox::Announcement>(
            inbox.announce(batch, {{id, QStringLiteral("clip.mp4"), body.size()}}, at(now))));
        inbox.decide(batch, true, chosen(), at(now));
        FileInbox::AddResult added = inbox.add(id, 0, body.size(), body, at(now));
        const auto* saving = std::get_if<FileInbox::Saving>(&added);
        return saving ? std::optional(*saving) : std::nullopt;
    }

    // Members are destroyed in reverse order: the inbox first, then the volume, and last the
    // temporary folder that contains the mount point.
    QTemporaryDir root;
    std::unique_ptr<test::SmallVolume> volume;
    FileInbox inbox{QString()};
};

TEST_F(FileInboxSavesTest, TheCopyGetsAFreeNameOnceItIsFinished)
{
    // Takes the wanted name, so the finished copy has to become "clip 2.mp4" and this file must
    // stay as it is.
    ASSERT_TRUE(test::writeFile(QDir(chosen()).filePath(QStringLiteral("clip.mp4")), "older"));
    const QByteArray body = patterned(2'500'000, 5);
    const QString id = newId();
    const std::optional<FileInbox::Saving> saving = receive(id, body);
    ASSERT_TRUE(saving);
    // While it copies, the transfer is still the inbox's and the copy has a hidden name only.
    const QString copyPath = QDir(chosen()).filePath("." + id + ".part");
    EXPECT_TRUE(inbox.isSaving(id));
    EXPECT_TRUE(entryExists(copyPath));
    EXPECT_TRUE(entryExists(inbox.partialPath(id)));
    EXPECT_TRUE(std::holds_alternative<FileInbox::Added>(inbox.add(id, 0, body.size(), body, at(1))))
        << "the phone's repeat of the last chunk is counted once, and starts no second copy";
    EXPECT_TRUE(std::holds_alternative<FileInbox::Failure>(inbox.beginStream(id, body.size(), at(1))));
    // Nearly an hour after the transfer's last activity at second 1, with the copy still
    // unfinished.
    inbox.expire(at(3600));
    EXPECT_TRUE(inbox.isSaving(id)) << "a long copy does not make the transfer idle";

    ASSERT_EQ(copy(*saving), 0);
    // The ticket from the Saving goes back with the result, and 0 reports success. The final name
    // appears in this step: until then the bytes are in the hidden copy.
    const FileInbox::AddResult saved = inbox.finishSaving(id, saving->ticket, 0);
    ASSERT_TRUE(std::holds_alternative<FileInbox::Added>(saved));
    const QString path = QDir(chosen()).filePath(QStringLiteral("clip 2.mp4"));
    EXPECT_EQ(std::get<FileInbox::Added>(saved).finishedFile, path);
    EXPECT_EQ(contents(path), body);
    // "clip 2.mp4" sorts first because a space comes before a dot. The exact list also proves that
    // the .part name is gone.
    EXPECT_EQ(chosenEntries(), (QStringList{QStringLiteral("clip 2.mp4"), QStringLiteral("clip.mp4")}));
    EXPECT_FALSE(entryExists(inbox.partialPath(id)));
    EXPECT_FALSE(inbox.isSaving(id));
    EXPECT_EQ(inbox.finishedSize(id), body.size());
    EXPECT_EQ(inbox.saveFolders(), QStringList{chosen()});
    if (test::missingUserAttributes(chosen()).isEmpty()) {
        EXPECT_EQ(test::attribute(path, "user.xdg.publisher"), QByteArray("KovraLink"));
    }
}

TEST_F(FileInboxSavesTest, WhateverEndsACopyLeavesNoCopyBehind)
{
    struct Case {
        const char* name;
        std::function<void(const QString& id)> during;  // on the main thread, while the copy runs
        int copyError;                                  // what the copy then ends with
        bool keepsBytes;                                // the transfer may be tried again
    };
    // The first two cases stop the job and expect ECANCELED; the last leaves it alone and expects
    // ENOSPC. Only the full disk keeps the received bytes, since there the transfer itself was not
    // given up.
    const Case cases[] = {
        {"cancelled on the Mac", [this](const QString& id) { inbox.cancel(id); }, ECANCELED, false},
        {"the program quits", [this](const QString&) { inbox = FileInbox(inbox.folder(), record()); }, ECANCELED,
            false},
        {"the disk fills up", [](const QString&) {}, ENOSPC, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Larger than the volume, so the copy runs out of space when nothing stops it first.
        const QByteArray body = patterned(5'000'000, 7);
        const QString id = newId();
        const std::optional<FileInbox::Saving> saving = receive(id, body);
        ASSERT_TRUE(saving);
        // Runs before copy() on the same thread, so a stop is already set when copying starts. In
        // the quitting case the inbox is replaced while saving still holds the job, so the job and
        // its files must outlive the inbox that made them.
        c.during(id);
        EXPECT_EQ(copy(*saving), c.copyError);
        const FileInbox::AddResult saved = inbox.finishSaving(id, saving->ticket, c.copyError);
        EXPECT_FALSE(std::holds_alternative<FileInbox::Added>(saved));
        EXPECT_TRUE(chosenEntries().isEmpty()) << chosenEntries().join(u',').toStdString();
        EXPECT_FALSE(inbox.isSaving(id));
        // The partial file in the inbox's own folder is a different file from the hidden copy in
        // the chosen one: the copy goes in each case, the partial stays after ENOSPC.
        EXPECT_EQ(entryExists(inbox.partialPath(id)), c.keepsBytes);
        if (c.keepsBytes) {
            EXPECT_EQ(inbox.progress(id)->received, body.size());
            inbox.drop(id);
        }
    }
}

TEST_F(FileInboxSavesTest, StartSweepsAbandonedCopiesFromTheFoldersSavedTo)
{
    // A run that crashed mid-copy: the folder was remembered, its copy stayed.
    const QByteArray body = patterned(100'000);
    const QString crashed = newId();
    // The Saving is thrown away without copy() or finishSaving(), which leaves the hidden copy as
    // a crash would.
    ASSERT_TRUE(receive(crashed, body));
    const QString abandoned = QDir(chosen()).filePath("." + crashed + ".part");
    ASSERT_TRUE(entryExists(abandoned));
    const QString fresh = QDir(chosen()).filePath("." + newId() + ".part");
    const QString notOurs = QDir(chosen()).filePath(QStringLiteral(".notes.part"));
    ASSERT_TRUE(test::writeFile(fresh, "x") && test::writeFile(notOurs, "x"));
    const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
    // Both files are made an hour old, so age cannot be what spares .notes.part: its name holds no
    // transfer id. The fresh file has a fitting name but a recent time. A file must pass both
    // tests to be swept, hence the count of 1.
    for (const QString& path : {abandoned, notOurs}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }

    // The next start knows nothing of the first run but the file it left.
    FileInbox next(inbox.folder(), record());
    EXPECT_EQ(next.saveFolders(), QStringList{chosen()});
    EXPECT_EQ(next.sweepAbandoned(QDateTime::currentDateTime()), 1);
    EXPECT_FALSE(entryExists(abandoned));
    EXPECT_TRUE(entryExists(fresh)) << "a copy changed lately may still be some run's";
    EXPECT_TRUE(entryExists(notOurs));
}

TEST_F(FileInboxSavesTest, TheRecordOfFoldersIsShortAndTrustsNothing)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(record()).absolutePath()));
    // The relative path and the empty line are dropped, "/a/../b" is cleaned to "/b", and the
    // 70,000 letters, which do not start with a slash, add nothing.
    ASSERT_TRUE(test::writeFile(record(), "relative/path\n\n/a/../b\n" + QByteArray(70'000, 'x')));
    EXPECT_EQ(inbox.saveFolders(), QStringList{QStringLiteral("/b")});
    for (int i = 0; i < 10; ++i) {
        const QString folder = QDir(disk()).filePath(QString::number(i));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString id = newId();
        const QString batch = newId();
        ASSERT_TRUE(std::holds_alternative<FileInbox::Announcement>(
            inbox.announce(batch, {{id, QStringLiteral("a"), 1}}, at(i))));
        inbox.decide(batch, true, folder, at(i));
        // The folder is remembered when saving starts, not when it ends: the transfer is dropped
        // straight afterwards and still counts.
        ASSERT_TRUE(std::holds_alternative<FileInbox::Saving>(inbox.add(id, 0, 1, "a", at(i))));
        inbox.drop(id);
    }
    const QStringList folders = inbox.saveFolders();
    // Ten folders were saved to after "/b", but the list stops at eight. The latest, "9", comes
    // first.
    ASSERT_EQ(folders.size(), 8);
    EXPECT_EQ(folders.first(), QDir(disk()).filePath(QStringLiteral("9")));
}

}  // namespace
}  // namespace kovra
