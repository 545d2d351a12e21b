#include "app/NotchPanel.h"
#include "core/Pomodoro.h"
#include "core/SettingsKey.h"
#include "model/Monitor.h"
#include "ui/looks/CircleButton.h"
#include "ui/looks/RoundDots.h"
#include "ui/looks/SymbolLabel.h"
#include "ui/notch/NotchView.h"
#include "ui/tabs/FocusRing.h"
#include "ui/tabs/PomodoroView.h"

#include "NotchUnderTest.h"
#include "QuietMonitor.h"
#include "Services.h"
#include "WaitFor.h"

#include <QGuiApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

int grey(const QImage& image, const QPoint& point)
{
    const QRgb pixel = image.pixel(point);
    return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3;
}

// The Pomodoro tab in the real notch on the X server, its buttons clicked through XTest, the timer on a
// clock the test moves. Screenshots of idle, running and after a phase end go to KOVRA_SCREENSHOT_DIR.
class PomodoroViewX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        AppDelegateOptions options;
        options.monitor = test::quietMonitorOptions();
        options.monitor.pomodoroClock = [this] { return now; };
        app = std::make_unique<test::NotchUnderTest>(options);
        ASSERT_TRUE(app->probe().isConnected());
        ASSERT_TRUE(app->launch());
    }

    PomodoroView* tab() const { return qobject_cast<PomodoroView*>(app->view()->tabView()); }

    // Waits for the ring's arc and digits to come to rest.
    bool ringAtRest() const
    {
        return test::waitFor([&] { return tab() && !tab()->ring()->isAnimating(); }, 10s);
    }

    Pomodoro::Clock::time_point now = Pomodoro::Clock::now();
    std::unique_ptr<test::NotchUnderTest> app;
};

TEST_F(PomodoroViewX11Test, IdleRunningAndAfterAPhaseEnd)
{
    ASSERT_TRUE(app->openOn(NotchTab::pomodoro));
    ASSERT_NE(tab(), nullptr);
    Pomodoro& timer = app->monitor().pomodoro();

    // Idle: the full phase and an empty arc.
    EXPECT_EQ(tab()->ring()->accessibleName(), "Focus, 25:00 left");
    QImage idle = app->grabNotch();
    test::NotchUnderTest::keep(idle, QStringLiteral("pomodoro-idle"));
    ASSERT_FALSE(idle.isNull());
    // On the circle itself, 8 px right of 12 o'clock: the middle of the stroke.
    const QPoint topOfArc = tab()->ring()->mapTo(
        &app->delegate().panel(), tab()->ring()->circleRect().topLeft().toPoint() + QPoint(50 + 8, 0));
    EXPECT_LT(grey(idle, topOfArc), 100);

    // Running: a third gone.
    app->click(*tab()->startPauseButton());
    ASSERT_TRUE(test::waitFor([&] { return timer.isRunning(); }, 10s));
    now += 500s;
    timer.tick();
    ASSERT_TRUE(ringAtRest());
    EXPECT_EQ(tab()->ring()->accessibleName(), "Focus, 16:40 left");
    EXPECT_EQ(tab()->startPauseButton()->text(), "Pause");
    const QImage running = app->grabNotch();
    test::NotchUnderTest::keep(running, QStringLiteral("pomodoro-running"));
    EXPECT_GT(grey(running, topOfArc), 200);

    // The phase ends while the notch is open: the message is the toast, the break waits to be started.
    now += 1000s;
    timer.tick();
    EXPECT_EQ(app->monitor().alertText(), "Focus done. Take a short break.");
    ASSERT_TRUE(ringAtRest());
    ASSERT_TRUE(test::waitFor([&] { return app->view()->isToastShown() && !app->view()->isAnimating(); }, 10s));
    EXPECT_EQ(tab()->title()->text(), "Short break");
    EXPECT_EQ(tab()->dots()->shownFills(), (QList<bool>{true, false, false, false}));
    EXPECT_EQ(tab()->dots()->accessibleName(), "Round 2 of 4");
    EXPECT_EQ(tab()->startPauseButton()->text(), "Start");
    const QImage ended = app->grabNotch();
    test::NotchUnderTest::keep(ended, QStringLiteral("pomodoro-after-phase-end"));
    EXPECT_LT(grey(ended, topOfArc), 100);

    // Closed, the next phase end shows as the alert line.
    app->click(*tab()->startPauseButton());
    ASSERT_TRUE(test::waitFor([&] { return timer.isRunning(); }, 10s));
    app->probe().movePointer(QPoint(960, 800));
    app->monitor().setAlertText(std::nullopt);
    app->monitor().setPinned(false);
    app->monitor().setHovering(false);
    ASSERT_TRUE(app->settle(NotchMode::collapsed));
    now += 300s;
    timer.tick();
    ASSERT_TRUE(app->settle(NotchMode::alert));
    ASSERT_NE(app->view()->alertLine(), nullptr);
    EXPECT_EQ(app->view()->alertLine()->text(), "Break's over. Time to focus.");
    test::NotchUnderTest::keep(app->grabNotch(), QStringLiteral("pomodoro-phase-end-alert"));
}

TEST_F(PomodoroViewX11Test, ResetAndSkipClickedOnScreenChangeTheTimer)
{
    ASSERT_TRUE(app->openOn(NotchTab::pomodoro));
    Pomodoro& timer = app->monitor().pomodoro();
    app->click(*tab()->startPauseButton());
    ASSERT_TRUE(test::waitFor([&] { return timer.isRunning(); }, 10s));
    now += 90s;
    timer.tick();
    app->click(*tab()->resetButton());
    ASSERT_TRUE(test::waitFor([&] { return !timer.isRunning(); }, 10s));
    EXPECT_EQ(timer.remaining(), 1500);
    app->click(*tab()->skipButton());
    ASSERT_TRUE(test::waitFor([&] { return timer.phase() == PomodoroPhase::shortBreak; }, 10s));
    EXPECT_EQ(timer.completedFocus(), 1);
    EXPECT_FALSE(app->monitor().alertText());
}

}  // namespace
}  // namespace kovra
