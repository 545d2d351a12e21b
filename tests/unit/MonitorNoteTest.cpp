/*
 * Runs the model against a real notes file to check when it loads, saves, reloads or spares the
 * user's text. A trace hook records the name of each step, so tests can count scheduled and
 * finished saves as well as compare file contents. Saving is delayed: a test either waits for it
 * in the event loop or sets an hour's delay and destroys the monitor, which writes what is
 * pending. A file that cannot be read as text must never be overwritten without a copy being kept.
 */
#include "core/NoteStorage.h"
#include "core/Settings.h"
#include "model/Monitor.h"

#include "FakePasteboard.h"
#include "FileTestHelpers.h"
#include "QuietMonitor.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::contents;
using test::waitFor;
using test::writeFile;

// The note's storage rules as the model runs them, on real files in a folder of the test's own.
class MonitorNoteTest : public ::testing::Test {
protected:
    // The Quorvel folder is deliberately not made here. Tests that need a file before start-up
    // create it themselves, and the others leave it to the monitor.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::unique_ptr<Monitor> makeMonitor(std::chrono::milliseconds saveDelay = 200ms)
    {
        MonitorOptions options = test::quietMonitorOptions();
        options.notesFile = notesFile;
        options.noteSaveDelay = saveDelay;
        // Captures this and appends to steps, so a monitor must not outlive the fixture. The tests
        // keep theirs in local variables.
        options.trace = [this](const char* step) { steps << QString::fromLatin1(step); };
        return std::make_unique<Monitor>(store, std::move(options));
    }

    qsizetype count(const char* step) const { return steps.count(QString::fromLatin1(step)); }
    QStringList asideFiles() const
    {
        // QDir::System also lists entries that are not plain files, so an odd leftover would be
        // counted too.
        return QDir(dir.filePath("Quorvel")).entryList({"Notes.md.unreadable-*"}, QDir::Files | QDir::System);
    }

    // Declared first, because store and notesFile are built from its path.
    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    const QString notesFile = dir.filePath("Quorvel/Notes.md");
    QStringList steps;
};

TEST_F(MonitorNoteTest, AFirstStartCreatesAnEmptyNotesFile)
{
    auto monitor = makeMonitor();
    EXPECT_TRUE(monitor->note().isEmpty());
    // Even an empty first note is saved only after the delay, so right after construction the save
    // is pending and the file does not exist yet.
    EXPECT_TRUE(monitor->isNoteSavePending());
    EXPECT_FALSE(QFile::exists(notesFile));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(notesFile); }));
    EXPECT_EQ(contents(notesFile), QByteArray());
    EXPECT_EQ(count("saveNote"), 1);
}

TEST_F(MonitorNoteTest, StartUpLoadsTheNoteAndWritesTheSameTextBack)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Quorvel")));
    ASSERT_TRUE(writeFile(notesFile, "kept ✓\n"));
    auto monitor = makeMonitor();
    EXPECT_EQ(monitor->note(), QStringLiteral("kept ✓\n"));
    // Waits for the traced step and not for the text, which the file already holds before anything
    // is saved.
    ASSERT_TRUE(waitFor([&] { return count("saveNote") == 1; }));
    EXPECT_EQ(contents(notesFile), QStringLiteral("kept ✓\n").toUtf8());
}

TEST_F(MonitorNoteTest, ABurstOfEditsIsWrittenOnceWithTheLatestText)
{
    auto monitor = makeMonitor(400ms);
    // Lets the start-up save finish before the steps are cleared, so the counts below belong to
    // the burst alone.
    ASSERT_TRUE(waitFor([&] { return count("saveNote") == 1; }));
    steps.clear();
    for (const char* text : {"h", "he", "hel", "hell", "hello"})
        monitor->setNote(QString::fromLatin1(text));
    // Five edits schedule five times but lead to one save, as each edit puts off the pending one.
    EXPECT_EQ(count("scheduleNoteSave"), 5);
    // Nothing is written while the typing goes on.
    EXPECT_EQ(contents(notesFile), QByteArray());
    ASSERT_TRUE(waitFor([&] { return contents(notesFile) == "hello"; }));
    EXPECT_EQ(count("saveNote"), 1);
    EXPECT_FALSE(monitor->isNoteSavePending());
    // An unchanged set still counts as a change.
    monitor->setNote("hello");
    EXPECT_TRUE(monitor->isNoteSavePending());
}

TEST_F(MonitorNoteTest, ReloadFollowsTheFileOnlyWhenNobodyIsTyping)
{
    struct Case {
        const char* name;
        bool pinned;
        bool savePending;
        QByteArray file;  // what another program left in the notes file
        QString expectedNote;
        bool expectSave;
    };
    // In the last row \xc3 opens a two-byte UTF-8 sequence and \x28 cannot continue it, so the
    // file is not valid text. The note then stays "mine" and no save is scheduled that would
    // overwrite the file.
    const Case cases[] = {
        {"changed elsewhere: taken and saved back", false, false, "from the phone", "from the phone", true},
        {"same text: nothing happens", false, false, "mine", "mine", false},
        {"typing (pinned): left alone", true, false, "from the phone", "mine", false},
        {"a save still pending: the newer words stay", false, true, "from the phone", "mine", true},
        {"unreadable: left alone", false, false, "\xc3\x28 broken", "mine", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An hour keeps the save pending for the whole row, so only destroying the monitor can
        // write it.
        auto monitor = makeMonitor(c.savePending ? 1h : 50ms);
        monitor->setNote("mine");
        // The save of "mine" has to be over first; otherwise it could overwrite the file placed
        // just below.
        if (!c.savePending) {
            ASSERT_TRUE(waitFor([&] { return !monitor->isNoteSavePending(); }));
        }
        ASSERT_TRUE(writeFile(notesFile, c.file));
        monitor->setPinned(c.pinned);
        steps.clear();
        // The start of hovering triggers the reload, and at once: the checks follow without
        // running the event loop.
        monitor->setHovering(true);
        EXPECT_EQ(count("reloadNote"), 1);
        EXPECT_EQ(monitor->note(), c.expectedNote);
        EXPECT_EQ(monitor->isNoteSavePending(), c.expectSave);
        // In the pending row the save was scheduled before steps was cleared, so it still counts
        // as pending but adds no new schedule step.
        EXPECT_EQ(count("scheduleNoteSave"), c.expectSave && !c.savePending ? 1 : 0);
        // The pending save of the last case writes the user's words, never the file's.
        monitor.reset();
        if (c.savePending) {
            EXPECT_EQ(contents(notesFile), QByteArray("mine"));
        }
        QFile::remove(notesFile);
    }
}

TEST_F(MonitorNoteTest, AnUnreadableFileIsNeverEmptiedAndIsKeptAsideWhenTheUserWrites)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Quorvel")));
    // The literal is split after \xdf because a hex escape takes in every hex digit that follows,
    // and the e would become part of it.
    const QByteArray original("Gr\xfc\xdf" "e aus Latin-1");
    ASSERT_TRUE(writeFile(notesFile, original));
    auto monitor = makeMonitor(50ms);
    // Unlike a readable or missing file, this one schedules no save at start-up, since writing
    // back the empty note would wipe out the original.
    EXPECT_TRUE(monitor->note().isEmpty());
    EXPECT_FALSE(monitor->isNoteSavePending());
    EXPECT_EQ(count("scheduleNoteSave"), 0);
    // A full hover in and out gives the reload its chance, which must not schedule a save either.
    monitor->setHovering(true);
    monitor->setHovering(false);
    EXPECT_FALSE(monitor->isNoteSavePending());
    EXPECT_EQ(contents(notesFile), original);

    monitor->setNote("a fresh start");
    ASSERT_TRUE(waitFor([&] { return contents(notesFile) == "a fresh start"; }));
    // Only the user's own edit replaces the file, and the original bytes then sit in exactly one
    // file set aside.
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(contents(dir.filePath("Quorvel/" + aside.first())), original);
}

TEST_F(MonitorNoteTest, QuittingBeforeTheSaveStillKeepsTheLastWords)
{
    // The delay cannot run out during the test, so the text can reach the file only through the
    // monitor's destruction.
    auto monitor = makeMonitor(1h);
    monitor->setNote("typed just before quitting");
    monitor.reset();
    EXPECT_EQ(contents(notesFile), QByteArray("typed just before quitting"));
}

TEST_F(MonitorNoteTest, CopyPutsTheNoteOnTheClipboardAsPlainText)
{
    auto pasteboard = std::make_shared<test::FakePasteboard>();
    MonitorOptions options = test::quietMonitorOptions(nullptr, pasteboard);
    options.notesFile = notesFile;
    Monitor monitor(store, std::move(options));
    monitor.copyNote();
    // Copying an empty note still puts one text/plain entry on the clipboard, with no bytes in it.
    ASSERT_EQ(pasteboard->content().size(), 1);
    EXPECT_EQ(pasteboard->content().first().first, "text/plain");
    EXPECT_EQ(pasteboard->content().first().second, QByteArray());
    monitor.setNote("line one\nline two");
    monitor.copyNote();
    EXPECT_EQ(pasteboard->text(), QStringLiteral("line one\nline two"));
}

}  // namespace
}  // namespace kovra
