/*
 * Drives the Notes tab with X11 pointer and key events and checks the outcome in the editor, in
 * the monitor's note and in the note file. The fixture starts the delegate on settings and a note
 * file in a temporary folder, and counts saves through the monitor's trace callback. A test hovers
 * at the top of the screen, picks the tab, then clicks or types and polls with waitFor, because
 * the effects arrive later through the event loop. SetUp waits out the start-up save, so later
 * counts begin from a known state.
 */
#include "app/AppDelegate.h"
#include "app/NotchPanel.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "ui/looks/CircleButton.h"
#include "ui/looks/PillButton.h"
#include "ui/notch/NotchHeader.h"
#include "ui/notch/NotchView.h"
#include "ui/tabs/NotesView.h"

#include "ClipboardWatcher.h"
#include "FileTestHelpers.h"
#include "Keyboard.h"
#include "OtherClient.h"
#include "QuietMonitor.h"
#include "Services.h"
#include "WaitFor.h"
#include "X11Probe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::contents;
using test::waitFor;

// The Notes tab in the real notch on the test's Xvfb, driven by XTest as a hand would.
class NotesTabX11Test : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the folder outlives the settings and the delegate
    // that use files in it.
    QTemporaryDir dir;
    std::unique_ptr<Settings> store;
    std::unique_ptr<AppDelegate> delegate;
    test::X11Probe probe;
    int saves = 0;

    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(probe.isConnected());
        probe.restPointer(QPoint(960, 800));
        store = std::make_unique<Settings>(dir.filePath("KovraMonitor.conf"));
        store->setValue(SettingsKey::hoverDelay, 0.05);
        AppDelegateOptions options;
        options.monitor = test::quietMonitorOptions();
        options.monitor.notesFile = notesFile();
        // Wrapping the step in a QByteArray compares its characters, not the pointer. The callback
        // writes to this fixture, so the delegate must not outlive it.
        options.monitor.trace = [this](const char* step) {
            if (QByteArray(step) == "saveNote")
                ++saves;
        };
        delegate = std::make_unique<AppDelegate>(*store, options);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(test::X11Probe::waitExposed(delegate->panel()));
        // The start-up writes the (empty) note once.
        ASSERT_TRUE(waitFor([&] { return saves == 1; }));
    }

    void TearDown() override
    {
        probe.releaseButton(1);
        // The delegate was built on a reference to the store, so it goes first. After a skipped or
        // failed SetUp it may be null, and reset() then does nothing.
        delegate.reset();
        test::X11Probe::syncQt();
    }

    QString notesFile() const { return dir.filePath("Quorvel/Notes.md"); }
    Monitor& monitor() { return delegate->monitor(); }
    NotchView* view() { return qobject_cast<NotchView*>(delegate->panel().content()); }
    // Looked up afresh at each call and null while the view holds no NotesView, which is why the
    // waits test it before using it.
    NotesView* notes() { return view() ? view()->findChild<NotesView*>() : nullptr; }

    // The X server delivers the click to whatever lies under the pointer, so the widget must be
    // visible and at rest. The condition that never holds makes waitFor a plain 50 ms pause
    // between the move and the click.
    void clickOn(QWidget* widget)
    {
        probe.movePointer(widget->mapToGlobal(widget->rect().center()));
        waitFor([] { return false; }, 50ms);
        probe.click();
    }

    // Hovers to open the notch and picks the Notes tab with a click.
    void openNotes()
    {
        probe.movePointer(QPoint(960, 10));
        ASSERT_TRUE(waitFor([&] { return monitor().mode() == NotchMode::open && view()->header(); }, 5s));
        CircleButton* notesButton = nullptr;
        // A button still moving with the animation could leave the point computed for the click,
        // so both conditions must hold in the same poll.
        ASSERT_TRUE(waitFor([&] {
            for (CircleButton* button : view()->header()->tabButtons())
                if (button->accessibleName() == "Notes")
                    notesButton = button;
            return notesButton != nullptr && !view()->isAnimating();
        }, 5s));
        clickOn(notesButton);
        ASSERT_TRUE(waitFor([&] { return notes() && notes()->isVisible(); }, 5s));
    }
};

TEST_F(NotesTabX11Test, TypedTextIsSavedOnceAndTheNotchStaysOpenWhileTyping)
{
    openNotes();
    // Opening on hover and picking the tab leave the keyboard where it was; the editor takes it.
    EXPECT_FALSE(delegate->panel().isTakingKeyboard());
    // Covers x 100 to 699 and y 500 to 899, so the later click at (400, 700) falls inside it.
    const xcb_window_t below = probe.createWindowBelow(QRect(100, 500, 600, 400));
    clickOn(notes()->editor()->viewport());
    ASSERT_TRUE(waitFor([&] { return monitor().pinned(); }, 5s));
    EXPECT_TRUE(delegate->panel().isTakingKeyboard());

    test::Keyboard keyboard(probe.connection());
    ASSERT_TRUE(keyboard.type("hello notch"));
    ASSERT_TRUE(waitFor([&] { return monitor().note() == "hello notch"; }, 5s)) << monitor().note().toStdString();
    EXPECT_EQ(notes()->editor()->toPlainText(), "hello notch");
    ASSERT_TRUE(waitFor([&] { return contents(notesFile()) == "hello notch"; }, 5s));
    // One save from start-up plus one for all eleven typed characters; a save per key would give
    // 12.
    EXPECT_EQ(saves, 2);

    // The pointer leaves: the notch stays open while the editor has the keyboard.
    probe.movePointer(QPoint(960, 900));
    // There is no event to wait for when nothing should happen, so this gives the notch a fixed
    // time in which it could wrongly close.
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(monitor().mode(), NotchMode::open);

    // A click elsewhere closes it.
    probe.discardEvents();
    probe.movePointer(QPoint(400, 700));
    probe.click();
    // The click that closes the notch must also reach the window under it, not be swallowed.
    EXPECT_TRUE(probe.waitForButtonPress(below, 3s));
    EXPECT_TRUE(waitFor([&] { return monitor().mode() == NotchMode::collapsed; }, 5s));
    EXPECT_FALSE(monitor().pinned());
    EXPECT_TRUE(waitFor([&] { return !delegate->panel().isTakingKeyboard(); }, 5s));
    probe.destroyWindow(below);
}

TEST_F(NotesTabX11Test, ShiftReturnIsSavedAsAPlainLineFeed)
{
    constexpr xcb_keysym_t returnKey = 0xff0d;
    constexpr xcb_keysym_t shift = 0xffe1;
    openNotes();
    clickOn(notes()->editor()->viewport());
    ASSERT_TRUE(waitFor([&] { return monitor().pinned(); }, 5s));

    test::Keyboard keyboard(probe.connection());
    ASSERT_TRUE(keyboard.type("one"));
    // Shift+Return puts U+2028 in the document, where plain Return starts a new block. Both must
    // reach the file as "\n".
    ASSERT_TRUE(keyboard.press(returnKey, shift));
    ASSERT_TRUE(keyboard.type("two"));
    ASSERT_TRUE(keyboard.press(returnKey));
    ASSERT_TRUE(keyboard.type("three"));
    ASSERT_TRUE(waitFor([&] { return contents(notesFile()) == "one\ntwo\nthree"; }, 5s))
        << contents(notesFile()).value_or("(no file)").toStdString();
    EXPECT_EQ(monitor().note(), "one\ntwo\nthree");
    // The line separator stays in the editor as typed; the note's own text is not shown again over it.
    EXPECT_TRUE(notes()->editor()->document()->toRawText().contains(QChar::LineSeparator));
}

TEST_F(NotesTabX11Test, AnEditElsewhereShowsAtTheNextHover)
{
    openNotes();
    probe.movePointer(QPoint(960, 900));
    // The file is changed only after the notch has closed, so the new text has to come in with the
    // next hover. Notes is still the chosen tab, so no second click is needed.
    ASSERT_TRUE(waitFor([&] { return monitor().mode() == NotchMode::collapsed; }, 5s));
    ASSERT_TRUE(test::writeFile(notesFile(), "written by another program"));
    probe.movePointer(QPoint(960, 10));
    ASSERT_TRUE(waitFor(
        [&] { return notes() && notes()->editor()->toPlainText() == "written by another program"; }, 5s));
    EXPECT_EQ(monitor().note(), "written by another program");
}

TEST_F(NotesTabX11Test, CopyPutsTheNoteOnTheClipboardForOtherPrograms)
{
    monitor().setNote(QStringLiteral("line one\n<b>two</b> ✓"));
    openNotes();
    test::ClipboardWatcher watcher;
    clickOn(notes()->copyButton());
    // Waits until the clipboard holds the note before another client asks for it.
    ASSERT_TRUE(waitFor([&] { return watcher.text() == monitor().note(); }, 5s));
    test::OtherClient other;
    const std::optional<QMap<QString, QByteArray>> seen = other.dump();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->value(PasteboardType::plainText),
              QStringLiteral("line one\n<b>two</b> ✓").toUtf8());
    // With no HTML on offer, another program pastes the <b> tags as literal characters.
    EXPECT_FALSE(seen->contains("text/html"));
}

// The tool where a user installs it, in this test program's own temporary home.
TEST_F(NotesTabX11Test, RefineWithTheToolInTheHomeFolderAndUndo)
{
    const QString tool = QDir::homePath() + "/.local/bin/claude";
    ASSERT_TRUE(QDir().mkpath(QDir::homePath() + "/.local/bin"));
    // For "buy milk" on its input the script prints "\nBUY MILK\n\n". The note is expected to be
    // just "BUY MILK", so the blank lines around the answer must be trimmed.
    ASSERT_TRUE(test::writeFile(tool, "#!/bin/sh\nprintf '\\n'\ntr a-z A-Z\nprintf '\\n\\n'\n"));
    // Without the owner's execute bit the script could not be started.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    monitor().setNote("buy milk");
    openNotes();
    clickOn(notes()->refineButton());
    ASSERT_TRUE(waitFor([&] { return monitor().note() == "BUY MILK"; }, 30s)) << monitor().note().toStdString();
    // The note's text alone does not show that the run is over, so this also waits for refining to
    // end and the undo button to appear.
    ASSERT_TRUE(waitFor([&] { return !monitor().refining() && notes()->undoButton()->isVisible(); }, 5s));
    // Lets the layout settle for up to 2 s so the click meets the button. The result is ignored,
    // as the wait for the old note below decides the test.
    waitFor([&] { return !view()->isAnimating(); }, 2s);
    clickOn(notes()->undoButton());
    ASSERT_TRUE(waitFor([&] { return monitor().note() == "buy milk"; }, 5s));
    EXPECT_EQ(notes()->editor()->toPlainText(), "buy milk");
    // Undo uses up the kept text, so there is nothing left to go back to.
    EXPECT_FALSE(monitor().noteBeforeRefine());
    // The home folder is shared by the tests of this program, so the tool is not left for others
    // to find.
    QFile::remove(tool);
}

}  // namespace
}  // namespace kovra
