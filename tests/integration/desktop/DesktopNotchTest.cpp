// The notch as a user meets it on a real desktop, GNOME Shell or KWin (the same tests run on each): the
// program's own delegate and panel on the desktop's X server, driven by XTest, and judged from the X
// server's side: the pixels on the screen as the desktop composites them, which window has the keyboard,
// what a window of another program receives.
#include "app/AppDelegate.h"
#include "app/NotchPanel.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "link/IncomingPrompt.h"
#include "ui/looks/CircleButton.h"
#include "ui/notch/NotchHeader.h"
#include "ui/notch/NotchView.h"
#include "ui/tabs/NotesView.h"

#include "Desktop.h"
#include "FileTestHelpers.h"
#include "Keyboard.h"
#include "QuietMonitor.h"
#include "WaitFor.h"
#include "X11Probe.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::Desktop;
using test::waitFor;

// The screen's centre column, where the notch hangs.
constexpr int centre = 960;
// Away from the notch and from every shape it takes.
const QPoint restingPointer(centre, 900);

class DesktopNotchTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::X11Probe probe;
    Desktop desktop{probe};
    std::unique_ptr<Settings> store;
    std::unique_ptr<AppDelegate> delegate;
    QList<xcb_window_t> windows;
    qint64 logStart = 0;
    // Where the desktop leaves room for windows: below GNOME's top bar, the screen's top under KWin alone.
    int top = 0;

    // What the desktop's window manager logged during the test.
    QString windowManagerLog() const
    {
        QFile file(shellLog());
        if (!file.open(QIODevice::ReadOnly) || !file.seek(logStart))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    void SetUp() override
    {
        logStart = QFile(shellLog()).size();
        const QString problem = desktop.problem();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(desktop.switchToDesktop(0));
        top = desktop.workAreaTop();
        probe.restPointer(restingPointer);
        store = std::make_unique<Settings>(dir.filePath("KovraMonitor.conf"));
        store->setValue(SettingsKey::hoverDelay, 0.05);
        AppDelegateOptions options;
        options.monitor = test::quietMonitorOptions();
        options.monitor.notesFile = notesFile();
        delegate = std::make_unique<AppDelegate>(*store, options);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(test::X11Probe::waitExposed(delegate->panel(), 10s));
    }

    void TearDown() override
    {
        if (HasFailure()) {
            const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
            const QString shot = Desktop::saveScreen(Desktop::name() + '-' + test->name());
            if (!shot.isEmpty())
                std::cerr << "the screen at the failure: " << shot.toStdString() << '\n';
        }
        probe.releaseButton(1);
        probe.restPointer(restingPointer);
        delegate.reset();
        for (const xcb_window_t window : std::as_const(windows))
            probe.destroyWindow(window);
        probe.sync();
        desktop.switchToDesktop(0);
        test::X11Probe::syncQt();
    }

    static QString shellLog()
    {
        return QDir(qEnvironmentVariable("KOVRA_DESKTOP_STATE"))
            .filePath(Desktop::name() == QLatin1String("gnome") ? QStringLiteral("gnome-shell.log")
                                                                 : QStringLiteral("kwin.log"));
    }
    QString notesFile() const { return dir.filePath("Quorvel/Notes.md"); }
    Monitor& monitor() { return delegate->monitor(); }
    NotchView* view() { return qobject_cast<NotchView*>(delegate->panel().content()); }

    // A window of another program behind the notch, white, holding the keyboard; torn down after the test.
    xcb_window_t userWindow(const QRect& frame = QRect(0, 0, 1920, 1080))
    {
        const xcb_window_t window = desktop.userWindow(frame);
        if (window != XCB_WINDOW_NONE)
            windows.append(window);
        return window;
    }

    // Where the collapsed notch shows, less a margin for its rounded corners; the desktop's bar above it is
    // dark too, so only what lies below the bar counts.
    QRect collapsedArea() const { return QRect(centre - 50, top + 4, 100, 14); }
    // The same rows beside the notch, where the window behind it shows.
    QRect besideCollapsed() const { return QRect(centre + 110, top + 4, 60, 14); }
    // Inside the open notch, below its header: dark only when the open shape is drawn.
    QRect openArea() const { return QRect(centre - 200, top + 80, 400, 80); }

    // The collapsed notch is drawn black below the bar, with the white window beside it.
    bool collapsedShows()
    {
        return waitFor(
            [&] { return Desktop::darkShare(collapsedArea()) >= 0.95 && Desktop::darkShare(besideCollapsed()) < 0.05; },
            5s);
    }

    void clickAt(const QPoint& point)
    {
        test::X11Probe::syncQt();
        probe.movePointer(point);
        waitFor([] { return false; }, 50ms);
        probe.click();
        test::X11Probe::syncQt();
    }

    void clickOn(QWidget* widget) { clickAt(widget->mapToGlobal(widget->rect().center())); }

    // Rests the pointer on the collapsed notch until the open shape is drawn and still.
    void hoverOpen()
    {
        probe.movePointer(QPoint(centre, top + 10));
        ASSERT_TRUE(waitFor([&] { return monitor().mode() == NotchMode::open && view() && view()->header(); }, 5s));
        ASSERT_TRUE(waitFor([&] { return !view()->isAnimating(); }, 5s));
        ASSERT_TRUE(Desktop::waitForDarkShare(openArea(), 0.6))
            << "dark share inside the open notch: " << Desktop::darkShare(openArea());
    }

    CircleButton* tabButton(NotchTab tab)
    {
        for (CircleButton* button : view()->header()->tabButtons())
            if (button->accessibleName() == tabTitle(tab))
                return button;
        return nullptr;
    }

    // Clicks a header tab button where it is on the screen; whether the notch switched to that tab.
    bool clickTab(NotchTab tab)
    {
        CircleButton* button = tabButton(tab);
        if (!button)
            return false;
        clickOn(button);
        return waitFor([&] { return monitor().tab() == tab && !view()->isAnimating(); }, 5s);
    }

    bool hasProperty(xcb_window_t window, xcb_atom_t property)
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(probe.connection(),
                                   xcb_get_property(probe.connection(), 0, window, property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
                                   nullptr),
            &std::free);
        return reply && reply->type != XCB_ATOM_NONE;
    }

    // Types a key and answers whether `window` got it.
    bool keyReaches(xcb_window_t window)
    {
        probe.discardEvents();
        probe.typeKey();
        return probe.waitForKeyPress(window, 2s);
    }
};

TEST_F(DesktopNotchTest, TheCollapsedNotchShowsAtTheTopCentre)
{
    ASSERT_NE(userWindow(), XCB_WINDOW_NONE);
    EXPECT_TRUE(collapsedShows()) << "dark share where the notch is: " << Desktop::darkShare(collapsedArea())
                                  << ", beside it: " << Desktop::darkShare(besideCollapsed()) << " (work area top "
                                  << top << ")";
    // The panel names no window it belongs to, so the window manager has nothing to complain of.
    const xcb_window_t panel = delegate->panel().winId();
    EXPECT_FALSE(hasProperty(panel, XCB_ATOM_WM_TRANSIENT_FOR));
    const QString id = QStringLiteral("0x%1").arg(panel, 0, 16);
    const QString log = windowManagerLog();
    EXPECT_FALSE(log.contains(QStringLiteral("WM_TRANSIENT_FOR")) && log.contains(id)) << log.toStdString();
}

TEST_F(DesktopNotchTest, HoverOpensTheNotchAndAClickOnAHeaderTabSwitchesTheTab)
{
    ASSERT_NE(userWindow(), XCB_WINDOW_NONE);
    monitor().setTab(NotchTab::home);
    hoverOpen();
    // Two tabs, each picked by a click where its button shows: the click reached the notch, not the shell.
    EXPECT_TRUE(clickTab(NotchTab::stats)) << "tab now: " << monitor().tab().rawValue().toStdString();
    EXPECT_TRUE(clickTab(NotchTab::notes)) << "tab now: " << monitor().tab().rawValue().toStdString();
    EXPECT_EQ(monitor().mode(), NotchMode::open);
}

TEST_F(DesktopNotchTest, TheNoteEditorTakesTheKeyboardOnAClickAndTheKeysLandInTheNote)
{
    const xcb_window_t user = userWindow();
    ASSERT_NE(user, XCB_WINDOW_NONE);
    monitor().setTab(NotchTab::notes);
    hoverOpen();
    auto* notes = view()->findChild<NotesView*>();
    ASSERT_TRUE(notes && waitFor([&] { return notes->isVisible(); }));
    clickOn(notes->editor()->viewport());
    EXPECT_TRUE(waitFor([&] { return probe.inputFocus() != user; }, 3s)) << "the user's window kept the keyboard";

    probe.discardEvents();
    test::Keyboard keyboard(probe.connection());
    ASSERT_TRUE(keyboard.type("desk note"));
    EXPECT_TRUE(waitFor([&] { return test::contents(notesFile()) == "desk note"; }, 5s))
        << "Notes.md: " << test::contents(notesFile()).value_or("(none)").toStdString();
    EXPECT_FALSE(probe.waitForKeyPress(user, 100ms)) << "keys for the note reached the window behind";

    // Escape lets go: the keyboard goes back to the window that had it.
    ASSERT_TRUE(keyboard.press(0xff1b));
    EXPECT_TRUE(waitFor([&] { return probe.inputFocus() == user; }, 5s));
    EXPECT_TRUE(keyReaches(user));
    EXPECT_EQ(test::contents(notesFile()), "desk note");
}

TEST_F(DesktopNotchTest, ClicksElsewhereInTheNotchLeaveTheKeyboardWithTheUsersWindow)
{
    const xcb_window_t user = userWindow();
    ASSERT_NE(user, XCB_WINDOW_NONE);
    monitor().setTab(NotchTab::home);
    hoverOpen();
    ASSERT_TRUE(clickTab(NotchTab::stats));
    EXPECT_EQ(probe.inputFocus(), user) << "after a click on a tab button";
    clickAt(openArea().center());
    waitFor([] { return false; }, 200ms);
    EXPECT_EQ(probe.inputFocus(), user) << "after a click inside the tab";
    EXPECT_EQ(monitor().mode(), NotchMode::open);
    EXPECT_TRUE(keyReaches(user));
}

TEST_F(DesktopNotchTest, TheNotchShowsOnTheSecondVirtualDesktop)
{
    ASSERT_TRUE(desktop.switchToDesktop(1));
    // The window behind belongs to the second desktop, made after the switch.
    ASSERT_NE(userWindow(), XCB_WINDOW_NONE);
    EXPECT_TRUE(collapsedShows()) << "dark share where the notch is: " << Desktop::darkShare(collapsedArea())
                                  << ", _NET_WM_DESKTOP: "
                                  << probe.cardinal(delegate->panel().winId(), "_NET_WM_DESKTOP").value_or(0);
    hoverOpen();
}

// A film in full screen: no black box over it while collapsed, but what the user must see comes above it.
TEST_F(DesktopNotchTest, OverAFullScreenWindowOnlyNoticesAndPromptsShow)
{
    const xcb_window_t film = desktop.fullScreenWindow();
    ASSERT_NE(film, XCB_WINDOW_NONE) << "the desktop did not show the window in full screen";
    windows.append(film);
    // Wherever the notch would hang, bar or no bar: nothing of it over the film.
    const QRect notchRows(centre - 78, 0, 156, top + 24);
    EXPECT_TRUE(Desktop::waitForDarkShare(notchRows, 0.01, true))
        << "dark share over the film where the notch is: " << Desktop::darkShare(notchRows);

    // A notice (360 wide) and a prompt (460 wide) each show as that many rows of black over the film,
    // where the collapsed notch would be too narrow to count.
    monitor().show(QStringLiteral("Clipboard received from your phone"));
    const QRect alertArea(centre - 170, 0, 340, 160);
    EXPECT_TRUE(waitFor([&] { return Desktop::darkRows(alertArea) >= 36; }, 5s))
        << "rows of the notice over the film: " << Desktop::darkRows(alertArea);
    // The desktop's bar is hidden over the film: the notice hangs from the screen's top edge.
    const QRect topRows(centre - 100, 0, 200, 4);
    EXPECT_EQ(Desktop::darkRows(topRows), 4) << "the notice does not reach the screen's top edge over the film";
    monitor().setAlertText(std::nullopt);
    EXPECT_TRUE(Desktop::waitForDarkShare(notchRows, 0.01, true));

    IncomingPrompt prompt;
    prompt.batch = QStringLiteral("desk-session");
    prompt.pairCode = QStringLiteral("123456");
    monitor().setIncoming(prompt);
    const QRect promptArea(centre - 220, 0, 440, 240);
    EXPECT_TRUE(waitFor([&] { return Desktop::darkRows(promptArea) >= 70; }, 5s))
        << "rows of the prompt over the film: " << Desktop::darkRows(promptArea);
    monitor().setIncoming(std::nullopt);
}

}  // namespace
}  // namespace kovra
