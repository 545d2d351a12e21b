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
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::contents;
using test::waitFor;

// Keys pressed as on a keyboard, through XTest: the X server sends them to whichever window has the
// keyboard, so the text only arrives if the notch really took it.
class Keyboard {
public:
    explicit Keyboard(xcb_connection_t* connection) : m_connection(connection)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        m_first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, m_first, uint8_t(count)), nullptr);
        if (!reply)
            return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perCode = reply->keysyms_per_keycode;
        for (int code = 0; code < count; ++code)
            if (perCode > 0)
                m_unshifted.append(syms[code * perCode]);
        free(reply);
    }

    // Lower-case letters and spaces.
    bool type(const QString& text)
    {
        for (const QChar character : text) {
            const xcb_keysym_t sym = character == ' ' ? 0x20 : character.unicode();
            const qsizetype index = m_unshifted.indexOf(sym);
            if (index < 0)
                return false;
            const uint8_t code = uint8_t(m_first + index);
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
            xcb_flush(m_connection);
            // As a hand types: each key is handled before the next arrives.
            waitFor([] { return false; }, 30ms);
        }
        return true;
    }

    // One key, with a modifier held when one is given (keysyms: Return 0xff0d, Shift_L 0xffe1).
    bool press(xcb_keysym_t key, std::optional<xcb_keysym_t> held = std::nullopt)
    {
        const std::optional<uint8_t> code = codeOf(key);
        const std::optional<uint8_t> modifier = held ? codeOf(*held) : std::nullopt;
        if (!code || (held && !modifier))
            return false;
        if (modifier)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, *modifier, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, *code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        if (modifier)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *modifier, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_flush(m_connection);
        waitFor([] { return false; }, 30ms);
        return true;
    }

private:
    std::optional<uint8_t> codeOf(xcb_keysym_t sym) const
    {
        const qsizetype index = m_unshifted.indexOf(sym);
        return index < 0 ? std::nullopt : std::optional<uint8_t>(uint8_t(m_first + index));
    }

    xcb_connection_t* m_connection;
    uint8_t m_first = 0;
    QList<xcb_keysym_t> m_unshifted;
};

// The Notes tab in the real notch on the test's Xvfb, driven by XTest as a hand would.
class NotesTabX11Test : public ::testing::Test {
protected:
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
        delegate.reset();
        test::X11Probe::syncQt();
    }

    QString notesFile() const { return dir.filePath("Quorvel/Notes.md"); }
    Monitor& monitor() { return delegate->monitor(); }
    NotchView* view() { return qobject_cast<NotchView*>(delegate->panel().content()); }
    NotesView* notes() { return view() ? view()->findChild<NotesView*>() : nullptr; }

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
    const xcb_window_t below = probe.createWindowBelow(QRect(100, 500, 600, 400));
    clickOn(notes()->editor()->viewport());
    ASSERT_TRUE(waitFor([&] { return monitor().pinned(); }, 5s));
    EXPECT_TRUE(delegate->panel().isTakingKeyboard());

    Keyboard keyboard(probe.connection());
    ASSERT_TRUE(keyboard.type("hello notch"));
    ASSERT_TRUE(waitFor([&] { return monitor().note() == "hello notch"; }, 5s)) << monitor().note().toStdString();
    EXPECT_EQ(notes()->editor()->toPlainText(), "hello notch");
    ASSERT_TRUE(waitFor([&] { return contents(notesFile()) == "hello notch"; }, 5s));
    EXPECT_EQ(saves, 2);

    // The pointer leaves: the notch stays open while the editor has the keyboard.
    probe.movePointer(QPoint(960, 900));
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(monitor().mode(), NotchMode::open);

    // A click elsewhere closes it.
    probe.discardEvents();
    probe.movePointer(QPoint(400, 700));
    probe.click();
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

    Keyboard keyboard(probe.connection());
    ASSERT_TRUE(keyboard.type("one"));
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
    ASSERT_TRUE(waitFor([&] { return watcher.text() == monitor().note(); }, 5s));
    test::OtherClient other;
    const std::optional<QMap<QString, QByteArray>> seen = other.dump();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->value(PasteboardType::plainText),
              QStringLiteral("line one\n<b>two</b> ✓").toUtf8());
    EXPECT_FALSE(seen->contains("text/html"));
}

// The tool where a user installs it, in this test program's own temporary home.
TEST_F(NotesTabX11Test, RefineWithTheToolInTheHomeFolderAndUndo)
{
    const QString tool = QDir::homePath() + "/.local/bin/claude";
    ASSERT_TRUE(QDir().mkpath(QDir::homePath() + "/.local/bin"));
    ASSERT_TRUE(test::writeFile(tool, "#!/bin/sh\nprintf '\\n'\ntr a-z A-Z\nprintf '\\n\\n'\n"));
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    monitor().setNote("buy milk");
    openNotes();
    clickOn(notes()->refineButton());
    ASSERT_TRUE(waitFor([&] { return monitor().note() == "BUY MILK"; }, 30s)) << monitor().note().toStdString();
    ASSERT_TRUE(waitFor([&] { return !monitor().refining() && notes()->undoButton()->isVisible(); }, 5s));
    waitFor([&] { return !view()->isAnimating(); }, 2s);
    clickOn(notes()->undoButton());
    ASSERT_TRUE(waitFor([&] { return monitor().note() == "buy milk"; }, 5s));
    EXPECT_EQ(notes()->editor()->toPlainText(), "buy milk");
    EXPECT_FALSE(monitor().noteBeforeRefine());
    QFile::remove(tool);
}

}  // namespace
}  // namespace kovra
