/*
 * Runs the desktop watcher against a live X server and checks the state it derives from window
 * properties, first with a shell's properties put up by a helper, then under a running openbox.
 * The fixture's probe creates and changes windows, so the watcher learns of them only through the
 * server. That takes time, so expected changes are polled for up to five seconds.
 */
#include "system/X11DesktopWatcher.h"

#include "Services.h"
#include "ShellProperties.h"
#include "WaitFor.h"
#include "WindowManager.h"
#include "X11Probe.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;

class X11DesktopWatcherTest : public ::testing::Test {
protected:
    test::X11Probe probe;

    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(probe.isConnected());
    }
};

TEST_F(X11DesktopWatcherTest, SeesAShellTopBarComeAndGo)
{
    X11DesktopWatcher watcher;
    ASSERT_TRUE(watcher.isConnected()) << watcher.failure().toStdString();
    EXPECT_EQ(watcher.state(), DesktopState{});
    int changes = 0;
    // Connected after the first state has been checked, so only later changes are counted.
    QObject::connect(&watcher, &DesktopWatcher::stateChanged, [&] { ++changes; });
    {
        // Lives for this block only: leaving it takes the shell's properties away for the check
        // below.
        test::ShellProperties shell(probe, 32);
        ASSERT_TRUE(test::waitFor([&] { return watcher.state().isTopBarAboveWindows; }, 5s));
        EXPECT_EQ(watcher.state().windowManager, "GNOME Shell");
        EXPECT_TRUE(watcher.state().fullScreenWindows.isEmpty());
    }
    // The shell gone, its check window names nothing.
    EXPECT_TRUE(test::waitFor([&] { return watcher.state() == DesktopState{}; }, 5s));
    // Each burst of property changes came as one change or two, not one per property.
    EXPECT_LE(changes, 4);
}

TEST_F(X11DesktopWatcherTest, UnderARealWindowManagerSeesFullScreenWindowsAndClientPanels)
{
    test::WindowManager openbox;
    KOVRA_REQUIRE(openbox.problem());
    X11DesktopWatcher watcher;
    ASSERT_TRUE(test::waitFor([&] { return watcher.state().windowManager == "Openbox"; }, 5s))
        << watcher.state().windowManager.toStdString();
    EXPECT_FALSE(watcher.state().isTopBarAboveWindows);

    // A panel of another client reserving the top 30 pixels: openbox's work area starts below it, and the
    // strut accounts for that, so no bar is drawn above the windows.
    const xcb_window_t panel = probe.createTextWindow(QRect(0, 0, 1920, 30));
    // The order is left, right, top, bottom, then a start and end for each edge: 30 pixels at the
    // top, spanning x 0 to 1919.
    probe.setValues(panel, "_NET_WM_STRUT_PARTIAL", XCB_ATOM_CARDINAL, {0, 0, 30, 0, 0, 0, 0, 0, 0, 1919, 0, 0});
    ASSERT_TRUE(test::waitFor([&] {
        const std::optional<QList<quint32>> area = probe.cardinals(probe.root(), "_NET_WORKAREA");
        return area && area->size() >= 4 && area->at(1) == 30;
    }, 5s));
    // The condition is never true, so this is a plain pause: a bar that must not be reported
    // cannot be waited for.
    test::waitFor([] { return false; }, 100ms);
    EXPECT_FALSE(watcher.state().isTopBarAboveWindows);
    probe.destroyWindow(panel);

    const xcb_window_t film = probe.createTextWindow(QRect(200, 200, 640, 360));
    test::waitFor([] { return false; }, 100ms);
    EXPECT_TRUE(watcher.state().fullScreenWindows.isEmpty());
    probe.requestFullScreen(film, true);
    ASSERT_TRUE(test::waitFor([&] { return !watcher.state().fullScreenWindows.isEmpty(); }, 5s));
    // The window was created as 640x360, so the rectangle must be its full-screen one; this needs
    // a 1920x1080 screen.
    EXPECT_EQ(watcher.state().fullScreenWindows, QList<QRectF>{QRectF(0, 0, 1920, 1080)});
    probe.requestFullScreen(film, false);
    EXPECT_TRUE(test::waitFor([&] { return watcher.state().fullScreenWindows.isEmpty(); }, 5s));
    // Made full screen again so that the window is destroyed in that state, without leaving it
    // first.
    probe.requestFullScreen(film, true);
    ASSERT_TRUE(test::waitFor([&] { return !watcher.state().fullScreenWindows.isEmpty(); }, 5s));
    probe.destroyWindow(film);
    EXPECT_TRUE(test::waitFor([&] { return watcher.state().fullScreenWindows.isEmpty(); }, 5s));
}

}  // namespace
}  // namespace kovra
