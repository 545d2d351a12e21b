/*
 * The Pomodoro tab is checked against a real timer whose clock is a plain member of the fixture,
 * so time passes only when a test adds to it. A change of now does nothing by itself:
 * timer->tick() must follow, and then the ring, title, dots and buttons show the new state.
 * Buttons are mostly pressed through their accessible names, and the timer is read afterwards to
 * see that the press arrived. Settings are changed through the same store that the timer uses.
 * Only the arc's animation runs in real time.
 */
#include "ui/tabs/PomodoroView.h"

#include "core/Pomodoro.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "ui/looks/Card.h"
#include "ui/looks/CircleButton.h"
#include "ui/looks/RoundDots.h"
#include "ui/tabs/FocusRing.h"

#include "Accessible.h"
#include "Render.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;

class PomodoroViewTest : public ::testing::Test {
protected:
    PomodoroViewTest()
    {
        // Done before the timer is built on the same store, so that it starts from the default
        // lengths and round count.
        SettingsKey::registerDefaults(store);
        // The callback reads the member each time it is called, so moving now forward is enough to
        // move the timer's clock. It captures the fixture, which owns the timer and so outlives
        // it.
        timer = std::make_unique<Pomodoro>(store, [this] { return now; });
        view = std::make_unique<PomodoroView>(*timer);
        view->resize(700, 170);
        view->show();
        QApplication::processEvents();
    }

    // Asks the accessibility layer, as a screen reader would, rather than the widget's own
    // property. An empty string means the widget has no accessible interface, and then the
    // comparison fails instead of crashing.
    QString accessibleName(QWidget* widget) const
    {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
        return element ? element->text(QAccessible::Name) : QString();
    }

    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    Pomodoro::Clock::time_point now = Pomodoro::Clock::now();
    std::unique_ptr<Pomodoro> timer;
    std::unique_ptr<PomodoroView> view;
};

TEST_F(PomodoroViewTest, IdleShowsTheFullPhaseAnEmptyArcAndAStartButton)
{
    EXPECT_EQ(view->ring()->timeText(), "25:00");
    EXPECT_EQ(view->ring()->fraction(), 0);
    EXPECT_EQ(view->title()->text(), "Focus");
    EXPECT_EQ(accessibleName(view->ring()), "Focus, 25:00 left");
    EXPECT_EQ(accessibleName(view->dots()), "Round 1 of 4");
    // Parentheses build four entries of false, one for each round; it is not a list of the two
    // values.
    EXPECT_EQ(view->dots()->shownFills(), QList<bool>(4, false));
    EXPECT_EQ(view->startPauseButton()->text(), "Start");
    EXPECT_EQ(view->startPauseButton()->symbol(), "play.fill");
    EXPECT_TRUE(view->startPauseButton()->isActive());
    EXPECT_FALSE(view->resetButton()->isActive());
    EXPECT_FALSE(view->skipButton()->isActive());
    for (CircleButton* button : {view->startPauseButton(), view->resetButton(), view->skipButton()})
        EXPECT_EQ(button->diameter(), 36);
    // The card keeps its natural height at the top of the tab.
    EXPECT_EQ(view->card()->y(), 0);
    EXPECT_LT(view->card()->height(), view->height());
    // The ring's square sits in the card's padding, the controls the spacing to its right.
    const QRectF circle = view->ring()->circleRect().translated(view->ring()->pos());
    // The circle was moved by the ring's position, out of the ring's own coordinates. The first
    // control then starts at 14 + 100 + 20 = 134.
    EXPECT_EQ(circle, QRectF(14, 14, 100, 100));
    EXPECT_EQ(view->startPauseButton()->x(), 14 + 100 + 20);
}

TEST_F(PomodoroViewTest, ButtonsPressedByTheirAccessibleNamesDriveTheTimer)
{
    ASSERT_TRUE(test::pressAccessible(*view, "Start"));
    EXPECT_TRUE(timer->isRunning());
    EXPECT_EQ(view->startPauseButton()->text(), "Pause");
    EXPECT_EQ(view->startPauseButton()->symbol(), "pause.fill");
    // Start and Pause are one button whose name changes, so the old name must no longer be found.
    EXPECT_EQ(test::findAccessible(*view, "Start"), nullptr);

    // One second of the 25 minutes: 1500 - 1 leaves 1499, shown as 24:59, and the elapsed share is
    // 1/1500. The small tolerance allows for rounding in the division.
    now += 1s;
    timer->tick();
    EXPECT_EQ(accessibleName(view->ring()), "Focus, 24:59 left");
    EXPECT_NEAR(view->ring()->fraction(), 1.0 / 1500, 1e-12);

    ASSERT_TRUE(test::pressAccessible(*view, "Pause"));
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(timer->remaining(), 1499);

    ASSERT_TRUE(test::pressAccessible(*view, "Reset"));
    EXPECT_EQ(timer->remaining(), 1500);
    EXPECT_EQ(view->ring()->fraction(), 0);

    // Skip works on a timer that is not running: Reset has just put it back to a full, idle focus
    // phase.
    ASSERT_TRUE(test::pressAccessible(*view, "Skip"));
    EXPECT_EQ(timer->phase(), PomodoroPhase::shortBreak);
    EXPECT_EQ(view->title()->text(), "Short break");
    EXPECT_EQ(accessibleName(view->ring()), "Short break, 05:00 left");
    // The skipped focus phase fills one dot.
    EXPECT_EQ(view->dots()->shownFills(), (QList<bool>{true, false, false, false}));
    EXPECT_EQ(accessibleName(view->dots()), "Round 2 of 4");
}

TEST_F(PomodoroViewTest, DotsFollowTheRoundsSettingAndTheCompletedCount)
{
    const struct Case {
        const char* name;
        int rounds;
        // How many focus phases the loop skips, each together with the break after it.
        int skippedFocus;
        QList<bool> fills;
        const char* label;
    } cases[] = {
        {"four, none done", 4, 0, {false, false, false, false}, "Round 1 of 4"},
        {"four, three done", 4, 3, {true, true, true, false}, "Round 4 of 4"},
        {"four, four done", 4, 4, {false, false, false, false}, "Round 1 of 4"},
        {"one", 1, 2, {false}, "Round 1 of 1"},
        {"zero", 0, 2, {false}, "Round 1 of 1"},
        {"negative", -4, 3, {false}, "Round 1 of 1"},
    };
    // The expected dots match the completed count modulo the rounds: 3 of 4 gives three filled,
    // while 4 of 4 gives none, because a new set begins after its last break. Rounds of 0 or below
    // count as 1, so there is one dot, and it is empty again after each break.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.setValue(SettingsKey::pomodoroRounds, c.rounds);
        timer = std::make_unique<Pomodoro>(store, [this] { return now; });
        // A new timer and view for each case, so no completed phases carry over from the row
        // before.
        view = std::make_unique<PomodoroView>(*timer);
        for (int i = 0; i < c.skippedFocus; ++i) {
            timer->skip();  // focus
            timer->skip();  // break
        }
        EXPECT_EQ(view->dots()->shownFills(), c.fills);
        EXPECT_EQ(view->dots()->accessibleName(), c.label);
    }
}

TEST_F(PomodoroViewTest, ARoundsSettingChangedInTheSettingsShowsAtOnce)
{
    // Nothing is ticked and no events are processed before the checks, so the dots have to change
    // within setValue itself.
    store.setValue(SettingsKey::pomodoroRounds, 6);
    EXPECT_EQ(view->dots()->shownFills().size(), 6);
    EXPECT_EQ(view->dots()->accessibleName(), "Round 1 of 6");
}

TEST_F(PomodoroViewTest, TheArcStaysEmptyWhenThePhaseLengthIsLoweredBelowWhatIsLeft)
{
    timer->start();
    now += 60s;
    timer->tick();
    EXPECT_NEAR(view->ring()->fraction(), 60.0 / 1500, 1e-12);
    // The phase is now 600 seconds long with about 1439 left, so the plain share (600 - 1439) /
    // 600 would be negative. The ring has to hold at 0.
    store.setValue(SettingsKey::focusMinutes, 10);
    now += 1s;
    timer->tick();
    EXPECT_EQ(view->ring()->fraction(), 0);
    // Run to the end: the arc closes the full circle at 0 left.
    store.setValue(SettingsKey::pomodoroAutoStart, false);
    store.setValue(SettingsKey::focusMinutes, 25);
    // 60 + 1 + 1439 seconds make exactly the restored 1500, so this tick ends the focus phase.
    // With auto start off the break waits at its full length, and the share read below is that of
    // the break, not of the finished phase.
    now += 1439s;
    timer->tick();
    EXPECT_EQ(timer->phase(), PomodoroPhase::shortBreak);
    EXPECT_EQ(view->ring()->fraction(), 0);
}

TEST_F(PomodoroViewTest, TheArcMovesLinearlyOverASecondToEachNewShare)
{
    timer->start();
    now += 750s;
    timer->tick();
    FocusRing* ring = view->ring();
    // fraction() is the goal and jumps to 750 / 1500 at once; shownFraction() is what is drawn,
    // and it is still on its way there.
    EXPECT_EQ(ring->fraction(), 0.5);
    EXPECT_TRUE(ring->isAnimating());
    EXPECT_LT(ring->shownFraction(), 0.5);
    // Reset sends it back to empty, again over a second.
    ASSERT_TRUE(test::pressAccessible(*view, "Reset"));
    EXPECT_EQ(ring->fraction(), 0);
    EXPECT_TRUE(ring->isAnimating());
    QElapsedTimer clock;
    clock.start();
    // The animation advances only while events are processed. The 10 second limit keeps a stuck
    // animation from hanging the run.
    while (ring->isAnimating() && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Slightly under a second, because the animation began at the press, a little before this
    // clock was started.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(ring->shownFraction(), 0);
}

TEST_F(PomodoroViewTest, DrawsTheTrackAndAWhiteArcFromTheTop)
{
    timer->start();
    now += 375s;  // a quarter gone
    timer->tick();
    view->hide();  // not watched: the arc goes straight to its share
    timer->reset();
    timer->start();
    now += 375s;
    timer->tick();
    ASSERT_EQ(view->ring()->shownFraction(), 0.25);
    const QImage image = test::renderOnBlack(*view->ring());
    // The stroke is centred on the circle: it reaches half its width outside the ring's square and
    // ends as far inside it.
    const QPoint top = view->ring()->circleRect().topLeft().toPoint() + QPoint(50 + 8, 0);
    // The point named top lies 8 to the right of 12 o'clock, clear of the arc's starting edge. The
    // circle drops by less than a pixel there, so steps straight up and down still cross the
    // stroke at nearly its full width.
    const int half = int(FocusRing::kLineWidth / 2);
    EXPECT_GT(test::greyAt(image, top), 200);
    EXPECT_GT(test::greyAt(image, top + QPoint(0, -half + 1)), 200);
    EXPECT_GT(test::greyAt(image, top + QPoint(0, half - 1)), 200);
    EXPECT_LT(test::greyAt(image, top + QPoint(0, half + 2)), 20);
    // 3 o'clock is on the arc; 6 and 9 o'clock only on the faint track.
    const QPointF centre = view->ring()->circleRect().center();
    // Taken 8 above 3 o'clock, because a quarter arc ends exactly at 3 o'clock and its edge would
    // give a blended grey.
    EXPECT_GT(test::greyAt(image, (centre + QPointF(50, -8)).toPoint()), 200);
    const int track = test::greyAt(image, (centre + QPointF(0, 50)).toPoint());
    // Bounded on both sides: the track must be visible on black and yet stay far from the arc's
    // white.
    EXPECT_GT(track, 20);
    EXPECT_LT(track, 60);
    EXPECT_LT(test::greyAt(image, (centre + QPointF(-50, 0)).toPoint()), 60);
}

}  // namespace
}  // namespace kovra
