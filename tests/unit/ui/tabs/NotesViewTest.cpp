/*
 * The Notes tab is driven offscreen with a real Monitor, a note file in a temporary folder and a
 * small shell script in the AI tool's place. Text flows both ways: keys sent to the editor become
 * the monitor's note and then the saved file, and setNote shows up in the editor. A refine starts
 * with a button click, runs the script as a separate process and ends when monitor->refining()
 * turns false, so tests write the script first, click, and then wait with refineDone. Scripts
 * installed with waitForGo hold still until go() creates a file, which lets a test look at the
 * state in between.
 */
#include "ui/tabs/NotesView.h"

#include "core/Settings.h"
#include "model/Monitor.h"
#include "ui/looks/Card.h"
#include "ui/looks/ElidedLabel.h"
#include "ui/looks/PillButton.h"
#include "ui/looks/ProgressSpinner.h"
#include "ui/looks/Theme.h"

#include "FakePasteboard.h"
#include "FileTestHelpers.h"
#include "QuietMonitor.h"
#include "Render.h"
#include "WaitFor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

constexpr QSize kContentArea(700, 170);

// The Notes tab offscreen, with the AI tool played by a script of the test's own.
class NotesViewTest : public ::testing::Test {
protected:
    NotesViewTest()
    {
        MonitorOptions options = test::quietMonitorOptions(nullptr, pasteboard);
        // The note, the tool and the settings all live under the temporary folder, so a run
        // neither reads nor changes the user's own notes.
        options.notesFile = dir.filePath("Quorvel/Notes.md");
        // The single place where the tool is looked for. Nothing exists there until installTool
        // writes it, so a test that skips that call gets the missing-tool case.
        options.noteRefiner.candidates = {dir.filePath("bin/claude")};
        options.noteRefiner.timeout = 30s;
        monitor = std::make_unique<Monitor>(store, std::move(options));
        view = std::make_unique<NotesView>(*monitor);
        view->resize(kContentArea);
        view->show();
        QApplication::processEvents();
    }

    // The stand-in tool: waits for the test's go when asked to, then runs `body`.
    void installTool(const QByteArray& body, bool waitForGo = false)
    {
        QDir().mkpath(dir.filePath("bin"));
        // The script receives the note on its standard input, and what it prints becomes the new
        // note. That is why a bare tr is enough to act as a refiner.
        QByteArray script = "#!/bin/sh\n";
        if (waitForGo)
            script += "while [ ! -e '" + QFile::encodeName(dir.filePath("go")) + "' ]; do sleep 0.02; done\n";
        ASSERT_TRUE(test::writeFile(dir.filePath("bin/claude"), script + body));
        // The script is started as a program, so its owner needs execute permission besides read
        // and write.
        QFile::setPermissions(dir.filePath("bin/claude"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The file stays once it is made. A later script with waitForGo would run straight through
    // unless the file is removed first.
    void go() { ASSERT_TRUE(test::writeFile(dir.filePath("go"), "")); }

    void type(const QString& text)
    {
        // One key press per character, with key code 0 and the character as the event's text,
        // which is what the editor inserts. A line break does not go through here: it needs an
        // event with Qt::Key_Return, as the typing test sends.
        for (const QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QApplication::sendEvent(view->editor(), &press);
        }
    }

    // True as soon as no refine is running, whether it worked or failed; false after 30 seconds.
    // Callers assert on it, then look at the note or the error to learn the outcome.
    bool refineDone() { return waitFor([&] { return !monitor->refining(); }, 30s); }
    // White text marks a failure message in the status line; the ordinary storage text uses
    // another colour.
    bool isPrimary(QWidget* widget) const { return widget->palette().color(QPalette::WindowText) == QColor(Qt::white); }

    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<NotesView> view;
};

TEST_F(NotesViewTest, PlaceholderAndRefineFollowTheNote)
{
    // The two flags follow different rules: the placeholder depends on the text being empty, the
    // refine button on there being something besides white space. The middle row separates them: "
    // \n\t\n " hides the placeholder yet leaves nothing to refine.
    struct Case {
        const char* name;
        QString note;
        bool placeholder;
        bool refineEnabled;
    };
    const Case cases[] = {
        {"empty: placeholder, nothing to refine", "", true, false},
        {"only spaces and line breaks: text, still nothing to refine", " \n\t\n ", false, false},
        {"words", "  milk ", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor->setNote(c.note);
        EXPECT_EQ(view->editor()->toPlainText(), c.note);
        EXPECT_EQ(view->placeholder()->isVisible(), c.placeholder);
        EXPECT_EQ(view->refineButton()->isEnabled(), c.refineEnabled);
        // Copy stays visible even for the empty note, and Undo stays hidden because no refine has
        // run, however often the note changed.
        EXPECT_TRUE(view->copyButton()->isVisible());
        EXPECT_FALSE(view->undoButton()->isVisible());
    }
    EXPECT_EQ(view->placeholder()->text(), QStringLiteral("Quick note…"));
    EXPECT_EQ(view->placeholder()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view->placeholder()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(view->editorCard()->padding(), 6);
}

TEST_F(NotesViewTest, TypingIsTheNoteAndItIsSaved)
{
    // The angle brackets have to come back as typed. An editor that took them as markup would lose
    // or restyle them.
    type("hi <b>there</b>");
    EXPECT_EQ(monitor->note(), "hi <b>there</b>");
    EXPECT_FALSE(view->placeholder()->isVisible());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(view->editor(), &enter);
    type("two");
    EXPECT_EQ(monitor->note(), "hi <b>there</b>\ntwo");
    // Polled rather than read once, since the save may come some time after the note itself has
    // changed.
    EXPECT_TRUE(waitFor([&] { return test::contents(monitor->notesFile()) == "hi <b>there</b>\ntwo"; }));
    // Another writer's text replaces what is shown.
    monitor->setNote("from elsewhere");
    EXPECT_EQ(view->editor()->toPlainText(), "from elsewhere");
}

TEST_F(NotesViewTest, TheStatusLineSaysWhereTheNoteIsKept)
{
    EXPECT_EQ(view->statusLine()->text(), "Saved on this Mac");
    EXPECT_FALSE(isPrimary(view->statusLine()));
    EXPECT_EQ(NotesView::storageText("/home/a/Library/Mobile Documents/com~apple~CloudDocs/Quorvel/Notes.md"),
              QStringLiteral("Synced via iCloud Drive › Quorvel"));
    EXPECT_EQ(NotesView::storageText("/home/a/.local/share/Quorvel/Notes.md"), "Saved on this Mac");
    EXPECT_EQ(theme::pixelSize(view->statusLine()->font()), 10);
}

TEST_F(NotesViewTest, ASuccessfulRefineReplacesTheNoteAndUndoBringsItBack)
{
    // Held at the gate, so the busy state can be looked at for as long as the checks below need,
    // however fast the script is.
    installTool("tr a-z A-Z\n", true);
    monitor->setNote("buy milk");
    view->refineButton()->click();
    EXPECT_TRUE(monitor->refining());
    EXPECT_FALSE(view->refineButton()->isEnabled());
    EXPECT_TRUE(view->spinner()->isVisible());
    // The spinner takes the place of the button's text. The accessible name has to be set
    // separately, or a screen reader would meet a nameless button during the refine.
    EXPECT_TRUE(view->refineButton()->text().isEmpty());
    EXPECT_EQ(view->refineButton()->accessibleName(), "Refine with AI");
    go();
    ASSERT_TRUE(refineDone());
    EXPECT_EQ(monitor->note(), "BUY MILK");
    EXPECT_EQ(monitor->noteBeforeRefine(), QStringLiteral("buy milk"));
    EXPECT_TRUE(view->undoButton()->isVisible());
    EXPECT_FALSE(view->spinner()->isVisible());
    EXPECT_TRUE(view->refineButton()->isEnabled());
    EXPECT_EQ(view->refineButton()->text(), "Refine with AI");

    // A second refine before Undo: Undo goes back to the text before that one.
    QFile::remove(dir.filePath("go"));
    // tr turns "BUY MILK" into "buy milk" and echo adds ".\n" right behind it. The expected note
    // is "buy milk.", so the line break at the end of the tool's output is dropped. No gate this
    // time, so no go() is needed.
    installTool("tr A-Z a-z; echo .\n");
    view->refineButton()->click();
    ASSERT_TRUE(refineDone());
    EXPECT_EQ(monitor->note(), "buy milk.");
    EXPECT_EQ(monitor->noteBeforeRefine(), QStringLiteral("BUY MILK"));

    view->undoButton()->click();
    EXPECT_EQ(monitor->note(), "BUY MILK");
    // Undo uses up the remembered text: there is one step back and no redo, and the button goes
    // with it.
    EXPECT_FALSE(monitor->noteBeforeRefine());
    EXPECT_FALSE(view->undoButton()->isVisible());
    EXPECT_EQ(view->editor()->toPlainText(), "BUY MILK");
}

TEST_F(NotesViewTest, WordsTypedDuringARefineAreWhatUndoBringsBack)
{
    // Reads and discards the whole note, then prints a fixed answer. The result is "tidy" whatever
    // was typed in the meantime.
    installTool("cat >/dev/null; echo tidy\n", true);
    monitor->setNote("draft");
    view->refineButton()->click();
    // The editor stays editable while the tool works.
    view->editor()->moveCursor(QTextCursor::End);
    // Typed at the end, where the cursor was just moved. The tool was started with "draft", but
    // Undo must return "draft and more": the text to restore is the note as it stands when the
    // answer arrives, not as it was at the click.
    type(" and more");
    EXPECT_EQ(monitor->note(), "draft and more");
    go();
    ASSERT_TRUE(refineDone());
    EXPECT_EQ(monitor->note(), "tidy");
    view->undoButton()->click();
    EXPECT_EQ(monitor->note(), "draft and more");
}

TEST_F(NotesViewTest, AFailureShowsUntilTheNextRefineStarts)
{
    // The exit status of 1 makes this a failure, and the line written to standard error becomes
    // the message, without its line break.
    installTool("echo 'Not logged in' >&2; exit 1\n");
    monitor->setNote("words");
    view->refineButton()->click();
    ASSERT_TRUE(refineDone());
    EXPECT_EQ(view->error(), QStringLiteral("Not logged in"));
    EXPECT_EQ(view->statusLine()->text(), "Not logged in");
    EXPECT_TRUE(isPrimary(view->statusLine()));
    EXPECT_EQ(monitor->note(), "words");
    EXPECT_TRUE(view->refineButton()->isEnabled());
    // Editing does not clear the message. It also leaves the note as "words typed", the text that
    // the second refine has to keep.
    type(" typed");
    EXPECT_EQ(view->error(), QStringLiteral("Not logged in"));

    // Starting again clears it at once; an empty answer leaves the note and Undo as they were.
    installTool("cat >/dev/null\n", true);
    // This script exits with 0 but prints nothing. That counts neither as a new note, which would
    // wipe the text, nor as a failure, so no message appears and there is nothing to undo.
    view->refineButton()->click();
    EXPECT_FALSE(view->error());
    EXPECT_EQ(view->statusLine()->text(), "Saved on this Mac");
    go();
    ASSERT_TRUE(refineDone());
    EXPECT_EQ(monitor->note(), "words typed");
    EXPECT_FALSE(monitor->noteBeforeRefine());
    EXPECT_FALSE(view->error());
}

TEST_F(NotesViewTest, WithoutTheToolTheStatusSaysSo)
{
    // No script was installed, so the refine ends without starting a process. It still goes
    // through refining(), and the wait below works as for the other failures. The message names
    // the usual install path, not the path this test configured.
    monitor->setNote("words");
    view->refineButton()->click();
    ASSERT_TRUE(refineDone());
    EXPECT_EQ(view->statusLine()->text(), "Claude Code CLI not found (~/.local/bin/claude)");
}

TEST_F(NotesViewTest, ARefineThatEndsAfterTheTabWasLeftStillUpdatesTheNote)
{
    installTool("echo refined\n", true);
    monitor->setNote("words");
    view->refineButton()->click();
    // Destroys the view while the script is still held at the gate. The refine belongs to the
    // monitor, so its answer must reach the note without touching the view that is gone.
    view.reset();
    go();
    ASSERT_TRUE(refineDone());
    EXPECT_EQ(monitor->note(), "refined");
}

TEST_F(NotesViewTest, CopyPutsTheNoteOnTheClipboardAsPlainTextOnly)
{
    // The first note has markup, a line break and a character outside ASCII, which must all arrive
    // unchanged. The second is empty: copying it still replaces the clipboard, with one empty text
    // entry.
    const QString notes[] = {QStringLiteral("line one\n<i>two</i> ✓"), QString()};
    for (const QString& note : notes) {
        SCOPED_TRACE(note.toStdString());
        monitor->setNote(note);
        view->copyButton()->click();
        // Asserted because first() below needs an entry to exist.
        ASSERT_EQ(pasteboard->content().size(), 1);
        EXPECT_EQ(pasteboard->content().first().first, "text/plain");
        EXPECT_EQ(pasteboard->text(), note);
    }
}

TEST_F(NotesViewTest, TheEditorsFocusPinsTheNotch)
{
    int modeCalls = 0;
    monitor->setOnModeChange([&] { ++modeCalls; });
    view->activateWindow();
    // Widgets get real focus only inside the active window, and offscreen no user makes it active,
    // so the test does it by hand.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(waitFor([&] { return view->isActiveWindow(); }));
    // An active window hands the keyboard to its first field; start from elsewhere.
    view->copyButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return !view->isFocused(); }));
    EXPECT_FALSE(monitor->pinned());
    // Activating the window may already have moved the focus and caused calls. Counting starts
    // afresh here: gaining focus makes it 1, leaving makes it 2.
    modeCalls = 0;
    view->editor()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return view->isFocused(); }));
    EXPECT_TRUE(monitor->pinned());
    EXPECT_EQ(modeCalls, 1);

    // The editor's context menu borrowing the keyboard changes nothing.
    QFocusEvent popupOut(QEvent::FocusOut, Qt::PopupFocusReason);
    // The event is sent by hand, without a real menu. The count of 2 further down also covers this
    // step: a popup that caused a mode change would make it 3 or more.
    QApplication::sendEvent(view->editor(), &popupOut);
    EXPECT_TRUE(monitor->pinned());

    view->copyButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return !view->isFocused(); }));
    EXPECT_FALSE(monitor->pinned());
    EXPECT_EQ(modeCalls, 2);

    // Leaving the tab while typing lets the notch close again.
    view->editor()->setFocus(Qt::MouseFocusReason);
    // Pinning has to follow the focus without a wait here, while the release after the view is
    // destroyed may take a turn of the event loop.
    ASSERT_TRUE(monitor->pinned());
    view.reset();
    EXPECT_TRUE(waitFor([&] { return !monitor->pinned(); }));
}

TEST_F(NotesViewTest, ALongNotesScrollBarIsDarkLikeItsCard)
{
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("Line %1").arg(i);
    monitor->setNote(lines.join(u'\n'));
    // Lets the editor lay out the 60 lines, which do not fit in a view 170 high, so that the
    // scroll bar appears.
    QApplication::processEvents();
    QScrollBar* bar = view->editor()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    const QImage image = test::renderOnBlack(*view);
    // The picture covers the whole view, so the bar's rectangle is moved from its own coordinates
    // into the view's before pixels are read.
    const QRect area(bar->mapTo(view.get(), QPoint(0, 0)), bar->size());
    // Both start at the opposite end of the grey range, so the first pixel replaces them.
    int darkest = 255;
    int lightest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            darkest = std::min(darkest, test::greyAt(image, QPoint(x, y)));
            lightest = std::max(lightest, test::greyAt(image, QPoint(x, y)));
        }
    }
    // The card shows through the track, and the handle is a faint white on it: nothing light.
    EXPECT_LT(darkest, 40);
    EXPECT_LT(lightest, 110);
    // Guards against a bar without a visible handle. If every pixel were 20, both limits above
    // would hold, but 20 > 20 + 25 does not.
    EXPECT_GT(lightest, darkest + 25);
}

}  // namespace
}  // namespace kovra
