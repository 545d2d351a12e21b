/*
 * Checks HomeFocusColumn against a Pomodoro whose clock is the fixture's own variable. Time passes
 * when a test moves that variable forward and calls tick(), so nothing waits for real seconds. The
 * column is then read through its labels, bar and buttons, and its buttons are pressed by their
 * accessible names. Phase lines are checked on separate timers, because phaseLine() takes the
 * timer as an argument.
 */
#include "ui/tabs/HomeFocusColumn.h"

#include "core/Pomodoro.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "ui/looks/CircleButton.h"
#include "ui/looks/ElidedLabel.h"
#include "ui/looks/SmallProgressBar.h"

#include "Accessible.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;

class HomeFocusColumnTest : public ::testing::Test {
protected:
    HomeFocusColumnTest()
    {
        // Defaults must be in place before the timer is made: the tests count on 25 minutes of
        // focus and four rounds.
        SettingsKey::registerDefaults(store);
        // The lambda reads the member at each call, so a later change to it moves the timer's
        // clock. The member is declared before the timer and so outlives it.
        timer = std::make_unique<Pomodoro>(store, [this] { return now; });
        column = std::make_unique<HomeFocusColumn>(*timer);
        column->resize(150, 170);
        column->show();
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    Pomodoro::Clock::time_point now = Pomodoro::Clock::now();
    std::unique_ptr<Pomodoro> timer;
    std::unique_ptr<HomeFocusColumn> column;
};

TEST_F(HomeFocusColumnTest, ShowsThePhaseLineTheTimeAndTheButtons)
{
    EXPECT_EQ(column->width(), 150);
    EXPECT_EQ(column->phaseLabel()->text(), QStringLiteral("Focus \u00b7 1/4"));
    EXPECT_EQ(column->timeLabel()->text(), "25:00");
    EXPECT_EQ(column->progressBar()->fraction(), 0);
    EXPECT_EQ(column->resetButton()->text(), "Reset");
    EXPECT_EQ(column->resetButton()->symbol(), "arrow.counterclockwise");
    EXPECT_EQ(column->resetButton()->diameter(), 26);
    EXPECT_FALSE(column->resetButton()->isActive());
    EXPECT_EQ(column->startPauseButton()->text(), "Start");
    EXPECT_EQ(column->startPauseButton()->symbol(), "play.fill");
    EXPECT_EQ(column->startPauseButton()->diameter(), 34);
    EXPECT_TRUE(column->startPauseButton()->isActive());
    EXPECT_EQ(column->skipButton()->text(), "Skip");
    EXPECT_EQ(column->skipButton()->symbol(), "forward.end.fill");
    EXPECT_EQ(column->skipButton()->diameter(), 26);
    // Left to right: reset, start, skip.
    EXPECT_LT(column->resetButton()->x(), column->startPauseButton()->x());
    EXPECT_LT(column->startPauseButton()->x(), column->skipButton()->x());
}

// The number shown fits completed focus phases modulo rounds, plus one: 1 of 4 gives 2/4, and 4 of
// 4 starts over at 1/4. Zero or negative rounds count as one, which leaves 1/1 however many are
// completed.
TEST_F(HomeFocusColumnTest, ThePhaseLineNamesTheFocusPhaseInProgressOfTheCycle)
{
    const struct Case {
        const char* name;
        QVariant rounds;
        int skippedFocus;
        bool inBreak;
        QString line;
    } cases[] = {
        {"start", 4, 0, false, QStringLiteral("Focus \u00b7 1/4")},
        {"after one", 4, 1, false, QStringLiteral("Focus \u00b7 2/4")},
        {"break after one", 4, 1, true, QStringLiteral("Short break \u00b7 2/4")},
        {"four completed", 4, 4, false, QStringLiteral("Focus \u00b7 1/4")},
        {"long break after four", 4, 4, true, QStringLiteral("Long break \u00b7 1/4")},
        {"zero rounds", 0, 3, false, QStringLiteral("Focus \u00b7 1/1")},
        {"negative rounds", -2, 1, false, QStringLiteral("Focus \u00b7 1/1")},
        {"a million rounds", 1000000, 2, false, QStringLiteral("Focus \u00b7 3/1000000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.setValue(SettingsKey::pomodoroRounds, c.rounds);
        // A new timer per case starts at the first focus phase, with no skips left over from the
        // case before.
        Pomodoro fresh(store, [this] { return now; });
        for (int i = 0; i < c.skippedFocus; ++i) {
            fresh.skip();
            // The first skip ends a focus phase, this one the break after it. A case that ends in
            // a break leaves out the last of these: four completed with inBreak makes 4 + 3 = 7
            // skips and stops in the long break.
            if (i + 1 < c.skippedFocus || !c.inBreak)
                fresh.skip();
        }
        EXPECT_EQ(HomeFocusColumn::phaseLine(fresh), c.line);
    }
}

TEST_F(HomeFocusColumnTest, TheBarFillsAsThePhaseGoesAndStaysWithinItsEnds)
{
    ASSERT_TRUE(test::pressAccessible(*column, "Start"));
    EXPECT_EQ(column->startPauseButton()->text(), "Pause");
    EXPECT_EQ(column->startPauseButton()->symbol(), "pause.fill");
    // 375 of 1500 seconds is a quarter, and the 1125 left read 18:45.
    now += 375s;
    timer->tick();
    EXPECT_EQ(column->timeLabel()->text(), "18:45");
    EXPECT_NEAR(column->progressBar()->fraction(), 0.25, 1e-3);
    // The length lowered below what is left: empty, not negative.
    store.setValue(SettingsKey::focusMinutes, 5);
    // With 1125 seconds left of a phase now 300 long, 1 - 1125 / 300 would be -2.75, so the
    // fraction is held at 0. No tick() comes before this: the column reacts to the setting itself.
    EXPECT_EQ(column->progressBar()->fraction(), 0);
    EXPECT_EQ(column->progressBar()->value(), 0);
    store.setValue(SettingsKey::focusMinutes, 25);
    // 375 + 1124 makes 1499 seconds, so one is left and the fraction is 1499 / 1500, just inside
    // the tolerance.
    now += 1124s;
    timer->tick();
    EXPECT_EQ(column->timeLabel()->text(), "00:01");
    EXPECT_NEAR(column->progressBar()->fraction(), 1, 2e-3);
    ASSERT_TRUE(test::pressAccessible(*column, "Reset"));
    EXPECT_EQ(column->timeLabel()->text(), "25:00");
    EXPECT_EQ(column->progressBar()->fraction(), 0);
    EXPECT_EQ(column->startPauseButton()->text(), "Start");
}

}  // namespace
}  // namespace kovra
