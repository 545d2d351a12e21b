#include "app/AppDelegate.h"
#include "app/NotchPanel.h"
#include "model/Settings.h"

#include "Services.h"
#include "WaitFor.h"
#include "X11Probe.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Counts the button presses the panel itself receives.
class PressCounter : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return QObject::eventFilter(watched, event);
    }
};

// The program's panel on the test's Xvfb (1920 x 1080, no window manager, no menu bar).
class NotchPanelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<Settings> store;
    std::unique_ptr<AppDelegate> delegate;
    test::X11Probe probe;
    xcb_window_t panelWindow = XCB_WINDOW_NONE;

    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(probe.isConnected());
        store = std::make_unique<Settings>(dir.filePath("KovraMonitor.conf"));
        AppDelegateOptions options;
        options.monitor = MonitorOptions{1h, 1h, 1h, {}};
        delegate = std::make_unique<AppDelegate>(*store, options);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(test::X11Probe::waitExposed(delegate->panel()));
        panelWindow = xcb_window_t(delegate->panel().winId());
    }

    void TearDown() override
    {
        delegate.reset();
        test::X11Probe::syncQt();
    }

    Monitor& monitor() { return delegate->monitor(); }
};

TEST_F(NotchPanelTest, SitsAtTheTopCentreAboveEverythingOnEveryDesktop)
{
    EXPECT_EQ(probe.rootGeometry(panelWindow), QRect(550, 0, 820, 454));
    const QList<xcb_atom_t> state = probe.atoms(panelWindow, "_NET_WM_STATE");
    for (const char* name : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                             "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(state.contains(probe.atom(name))) << name;
    EXPECT_EQ(probe.cardinal(panelWindow, "_NET_WM_DESKTOP"), 0xFFFFFFFFu);
    const QList<xcb_atom_t> type = probe.atoms(panelWindow, "_NET_WM_WINDOW_TYPE");
    EXPECT_EQ(type, QList<xcb_atom_t>{probe.atom("_NET_WM_WINDOW_TYPE_DOCK")});
    // The note editor must be able to take the keyboard.
    EXPECT_FALSE(delegate->panel().windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_NE(probe.acceptsInputHint(panelWindow), std::optional<bool>(false));
}

TEST_F(NotchPanelTest, InputShapeIsEmptyBelowAlertAndTheShapeFromAlertUp)
{
    NowPlaying song;
    song.title = QStringLiteral("Song");
    song.isPlaying = true;
    song.rate = 1;
    struct Case {
        const char* name;
        std::function<void(Monitor&)> enter;
        NotchMode mode;
        QList<QRect> expected;
    };
    // Notch 160 x 24 in an 820 x 454 panel.
    const Case cases[] = {
        {"collapsed", [](Monitor&) {}, NotchMode::collapsed, {}},
        {"music", [&](Monitor& m) { m.setNowPlaying(song); }, NotchMode::music, {}},
        {"alert", [](Monitor& m) { m.setAlertText(QStringLiteral("Battery low")); }, NotchMode::alert,
         {QRect(230, 0, 360, 58)}},
        {"open", [](Monitor& m) { m.setHovering(true); }, NotchMode::open, {QRect(30, 0, 760, 218)}},
        {"open tall",
         [](Monitor& m) {
             m.setTab(NotchTab::clipboard);
             m.setClipsExpanded(true);
         },
         NotchMode::open, {QRect(30, 0, 760, 424)}},
        {"prompt", [](Monitor& m) { m.setIncoming(IncomingPrompt{QStringLiteral("b"), {}, std::nullopt}); },
         NotchMode::prompt, {QRect(180, 0, 460, 128)}},
        {"transfer",
         [](Monitor& m) {
             m.setIncoming(std::nullopt);
             m.setHovering(false);
             m.setTransferring(true);
         },
         NotchMode::transfer, {QRect(180, 0, 460, 142)}},
        {"back to collapsed",
         [](Monitor& m) {
             m.setTransferring(false);
             m.setAlertText(std::nullopt);
             m.setNowPlaying(std::nullopt);
         },
         NotchMode::collapsed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.enter(monitor());
        ASSERT_EQ(monitor().mode(), c.mode);
        test::X11Probe::syncQt();
        EXPECT_EQ(probe.inputShape(panelWindow), std::optional<QList<QRect>>(c.expected));
    }
}

TEST_F(NotchPanelTest, ClicksOutsideTheShapeReachTheWindowBelow)
{
    NotchPanel& panel = delegate->panel();
    PressCounter panelPresses;
    panel.installEventFilter(&panelPresses);
    const xcb_window_t below = probe.createWindowBelow(QRect(0, 0, 1920, 1080));
    const QPoint besideTheShape(550 + 10, 300);  // inside the panel, outside every shape
    const QPoint onTheNotch(960, 10);

    // Collapsed: the whole panel lets clicks through, the notch itself included.
    for (const QPoint point : {besideTheShape, onTheNotch}) {
        probe.discardEvents();
        probe.movePointer(point);
        probe.click();
        EXPECT_TRUE(probe.waitForButtonPress(below, 3s)) << point.x() << "," << point.y();
    }
    EXPECT_EQ(panelPresses.presses, 0);

    // Open: the shape takes the click, the rest of the panel still lets it through.
    monitor().setHovering(true);
    test::X11Probe::syncQt();
    probe.discardEvents();
    probe.movePointer(QPoint(960, 100));
    probe.click();
    EXPECT_TRUE(test::waitFor([&] { return panelPresses.presses == 1; }, 3s));
    EXPECT_FALSE(probe.waitForButtonPress(below, 200ms));

    probe.movePointer(besideTheShape);
    probe.click();
    EXPECT_TRUE(probe.waitForButtonPress(below, 3s));
    EXPECT_EQ(panelPresses.presses, 1);

    panel.removeEventFilter(&panelPresses);
    probe.destroyWindow(below);
}

}  // namespace
}  // namespace kovra
