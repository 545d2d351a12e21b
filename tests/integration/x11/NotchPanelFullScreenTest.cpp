#include "app/AppDelegate.h"
#include "app/NotchPanel.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "ui/notch/NotchView.h"

#include "QuietMonitor.h"
#include "ScreenGrab.h"
#include "Services.h"
#include "WaitFor.h"
#include "WindowManager.h"
#include "X11Probe.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// The notch over a full-screen window (a white one, as a film's bright frame), under openbox, which
// stacks a focused full-screen window above every window it manages.
class NotchPanelFullScreenTest : public ::testing::Test {
protected:
    std::unique_ptr<test::WindowManager> openbox;
    QTemporaryDir dir;
    std::unique_ptr<Settings> store;
    std::unique_ptr<AppDelegate> delegate;
    test::X11Probe probe;
    xcb_window_t film = XCB_WINDOW_NONE;
    const QPoint away{960, 800};

    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(probe.isConnected());
        probe.restPointer(away);
        openbox = std::make_unique<test::WindowManager>();
        KOVRA_REQUIRE(openbox->problem());
        store = std::make_unique<Settings>(dir.filePath("KovraMonitor.conf"));
        store->setValue(SettingsKey::hoverDelay, 0.05);
        AppDelegateOptions options;
        options.monitor = test::quietMonitorOptions();
        delegate = std::make_unique<AppDelegate>(*store, options);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(test::X11Probe::waitExposed(delegate->panel()));
        film = probe.createTextWindow(QRect(300, 300, 640, 360));
        probe.setInputFocus(film);
    }

    void TearDown() override
    {
        if (film != XCB_WINDOW_NONE)
            probe.destroyWindow(film);
        probe.restPointer(away);
        delegate.reset();
        test::X11Probe::syncQt();
        openbox.reset();
    }

    Monitor& monitor() { return delegate->monitor(); }
    xcb_window_t panelWindow() { return xcb_window_t(delegate->panel().winId()); }

    QColor colourAt(QPoint point)
    {
        const QImage pixel = test::grabScreen(QRect(point, QSize(1, 1)));
        return pixel.isNull() ? QColor() : pixel.pixelColor(0, 0);
    }
    bool shows(QPoint point, QColor colour)
    {
        return test::waitFor([&] { return colourAt(point) == colour; }, 3s);
    }
    bool settled()
    {
        const auto* view = qobject_cast<const NotchView*>(delegate->panel().content());
        return view && test::waitFor([&] { return !view->isAnimating(); }, 3s);
    }
    // The panel's top-level window (its frame while managed) stands above the film's.
    bool isAboveTheFilm()
    {
        const QList<xcb_window_t> stack = probe.stackingOrder();
        xcb_window_t panelTop = panelWindow();
        while (panelTop != XCB_WINDOW_NONE && !stack.contains(panelTop))
            panelTop = probe.parent(panelTop);
        xcb_window_t filmTop = film;
        while (filmTop != XCB_WINDOW_NONE && !stack.contains(filmTop))
            filmTop = probe.parent(filmTop);
        return stack.indexOf(panelTop) > stack.indexOf(filmTop);
    }
};

TEST_F(NotchPanelFullScreenTest, NothingBlackOverTheFilmUntilThereIsSomethingToShowAboveIt)
{
    ASSERT_TRUE(settled());
    EXPECT_TRUE(shows({960, 10}, Qt::black));
    probe.requestFullScreen(film, true);
    ASSERT_TRUE(test::waitFor([&] { return probe.rootGeometry(film) == QRect(0, 0, 1920, 1080); }, 5s));

    // Collapsed: the panel goes, the film shows where the notch was.
    EXPECT_TRUE(test::waitFor([&] { return !probe.isViewable(panelWindow()); }, 5s));
    EXPECT_TRUE(shows({960, 10}, Qt::white));
    EXPECT_EQ(probe.inputFocus(), film);

    // An alert shows above the film, without the window manager that would stack the film over it.
    monitor().setAlertText(QStringLiteral("Battery low"));
    ASSERT_TRUE(test::waitFor([&] { return probe.isViewable(panelWindow()); }, 5s));
    EXPECT_TRUE(delegate->panel().bypassesWindowManager());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(isAboveTheFilm());
    // Beside the alert's text, in its black body.
    EXPECT_TRUE(shows({820, 30}, Qt::black));
    EXPECT_TRUE(shows({960, 200}, Qt::white));

    // Resting on it opens it, still above the film; leaving closes it and the film shows again.
    probe.movePointer({960, 20});
    ASSERT_TRUE(test::waitFor([&] { return monitor().mode() == NotchMode::open; }, 5s));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(shows({960, 150}, Qt::black));
    monitor().setAlertText(std::nullopt);
    probe.movePointer(away);
    ASSERT_TRUE(test::waitFor([&] { return monitor().mode() == NotchMode::collapsed; }, 5s));
    EXPECT_TRUE(test::waitFor([&] { return !probe.isViewable(panelWindow()); }, 5s));
    EXPECT_TRUE(shows({960, 10}, Qt::white));
    EXPECT_EQ(probe.inputFocus(), film);

    // Out of full screen: the collapsed notch is back, managed again.
    probe.requestFullScreen(film, false);
    ASSERT_TRUE(test::waitFor([&] { return probe.isViewable(panelWindow()); }, 5s));
    EXPECT_FALSE(delegate->panel().bypassesWindowManager());
    EXPECT_TRUE(shows({960, 10}, Qt::black));
    EXPECT_NE(probe.parent(panelWindow()), probe.root());
}

TEST_F(NotchPanelFullScreenTest, AQuestionFromThePhoneShowsAboveAFilmThatBeganWhileTheNotchWasOpen)
{
    monitor().setAlertText(QStringLiteral("Battery low"));
    ASSERT_TRUE(settled());
    probe.requestFullScreen(film, true);
    ASSERT_TRUE(test::waitFor([&] { return probe.rootGeometry(film) == QRect(0, 0, 1920, 1080); }, 5s));
    // The alert, managed when the film began, comes back above it on its own.
    ASSERT_TRUE(test::waitFor([&] { return delegate->panel().bypassesWindowManager(); }, 5s));
    ASSERT_TRUE(test::waitFor([&] { return probe.isViewable(panelWindow()); }, 5s));
    monitor().setIncoming(IncomingPrompt{QStringLiteral("b"), {}, std::nullopt});
    ASSERT_EQ(monitor().mode(), NotchMode::prompt);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(isAboveTheFilm());
    EXPECT_TRUE(shows({960, 100}, Qt::black));
}

}  // namespace
}  // namespace kovra
