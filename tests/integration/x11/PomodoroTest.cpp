#include "core/Pomodoro.h"
#include "core/SettingsKey.h"
#include "model/Monitor.h"
#include "ui/looks/CircleButton.h"
#include "ui/looks/SymbolLabel.h"
#include "ui/notch/NotchModeContent.h"
#include "ui/notch/NotchView.h"
#include "ui/tabs/PomodoroView.h"

#include "NotchUnderTest.h"
#include "QuietMonitor.h"
#include "Services.h"
#include "WaitFor.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// The one test of the focus timer on the real clock: a focus phase of one minute, started with the
// Start button clicked through XTest, runs out while the notch is closed and its message shows as the
// notch's alert line. Every other timing of the timer is tested on a clock the tests move.
TEST(PomodoroX11Test, AOneMinuteFocusPhaseRunsToItsEndInRealTimeAndShowsTheAlertLine)
{
    KOVRA_REQUIRE(test::missingDisplay());
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    AppDelegateOptions options;
    options.monitor = test::quietMonitorOptions();
    test::NotchUnderTest app(options, {{SettingsKey::focusMinutes, 1}});
    ASSERT_TRUE(app.probe().isConnected());
    ASSERT_TRUE(app.launch());
    Pomodoro& timer = app.monitor().pomodoro();
    ASSERT_EQ(timer.timeText(), "01:00");

    ASSERT_TRUE(app.openOn(NotchTab::pomodoro));
    auto* tab = qobject_cast<PomodoroView*>(app.view()->tabView());
    ASSERT_NE(tab, nullptr);
    QElapsedTimer clock;
    app.click(*tab->startPauseButton());
    ASSERT_TRUE(test::waitFor([&] { return timer.isRunning(); }, 10s));
    clock.start();
    const auto wallStart = std::chrono::system_clock::now();
    EXPECT_EQ(tab->startPauseButton()->text(), "Pause");

    // Closed while it runs: the message comes as the alert line.
    app.probe().movePointer(QPoint(960, 800));
    app.monitor().setPinned(false);
    app.monitor().setHovering(false);
    ASSERT_TRUE(app.settle(NotchMode::collapsed));

    const QString message = QStringLiteral("Focus done. Take a short break.");
    ASSERT_TRUE(test::waitFor([&] { return app.monitor().alertText() == message; }, 180s));
    // Never early; a loaded machine may only be late. The timer keeps wall-clock time, which a virtual
    // machine may step forward after a stall while the monotonic clock did not run: early is early by
    // both clocks.
    const auto wallElapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - wallStart);
    EXPECT_GE(std::max<qint64>(clock.elapsed(), wallElapsed.count()), 59000);
    EXPECT_EQ(timer.phase(), PomodoroPhase::shortBreak);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(timer.completedFocus(), 1);
    ASSERT_TRUE(app.settle(NotchMode::alert));
    ASSERT_NE(app.view()->alertLine(), nullptr);
    EXPECT_EQ(app.view()->alertLine()->text(), message);
    test::NotchUnderTest::keep(app.grabNotch(), QStringLiteral("focus-phase-end-alert-real-time"));
}

}  // namespace
}  // namespace kovra
