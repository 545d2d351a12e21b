/*
 * Tests the pomodoro timer on a wall clock that moves only when a test moves it, so hours pass
 * without waiting. A test changes now and then calls tick(), which works out the time left and, at
 * the end of a phase, moves on and reports a message. Settings are written to a store in a
 * temporary folder, which the timer reads while it runs. The last tests cover the rules for the
 * next phase and the current cycle on their own, without a timer.
 */
#include "core/Pomodoro.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using Clock = Pomodoro::Clock;

class PomodoroTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the store is ready. The lengths expected
    // below, such as 1500 seconds of focus, come from these defaults.
    PomodoroTest() { SettingsKey::registerDefaults(store); }

    // A timer on a wall clock that only moves when the test moves it.
    std::unique_ptr<Pomodoro> make()
    {
        // The clock function reads now through the fixture each time it is called, so the timer
        // sees later changes at once. The timer must not outlive the fixture.
        auto timer = std::make_unique<Pomodoro>(store, [this] { return now; });
        timer->setOnPhaseEnd([this](const QString& text) { messages << text; });
        return timer;
    }

    // Runs the current phase to its end on the test's clock and ticks once.
    void finishPhase(Pomodoro& timer)
    {
        // Does nothing if the phase was already started automatically. The clock then moves by
        // exactly what is left, so reaching the end time counts as finished without going past it.
        timer.start();
        now += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timer.remaining()));
        timer.tick();
    }

    // Declared before the store, whose file lies inside it: the folder exists first and is removed
    // last.
    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    // A fixed moment, fifty years of 365 days after the clock's epoch, so results don't depend on
    // when the tests run.
    Clock::time_point now = Clock::time_point(std::chrono::hours(24 * 365 * 50));
    QStringList messages;
};

TEST(PomodoroTimeText, RoundsUpToTheWholeSecondAndStaysBounded)
{
    // Seconds are rounded up, so 1499.2 becomes 1500 and reads 25:00, and 00:00 appears only when
    // nothing is left. Minutes are not split into hours: a day is 1440:00. Values too large for an
    // integer stop at 144000 minutes, and a negative or undefined one reads as zero.
    const struct Case {
        const char* name;
        double remaining;
        const char* text;
    } cases[] = {
        {"full focus phase with a fraction gone", 1499.2, "25:00"},
        {"a fifth of a second", 0.2, "00:01"},
        {"nothing left", 0, "00:00"},
        {"exactly a minute", 60, "01:00"},
        {"just under a minute", 59.9, "01:00"},
        {"just over a minute", 60.01, "01:01"},
        {"a day", 86400, "1440:00"},
        {"negative", -12, "00:00"},
        {"not a number", std::nan(""), "00:00"},
        {"infinite", std::numeric_limits<double>::infinity(), "144000:00"},
        {"beyond any integer", 1e300, "144000:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pomodoro::timeText(c.remaining), QString::fromLatin1(c.text));
    }
}

TEST_F(PomodoroTest, PhaseLengthsFollowTheSettingsWithinOneMinuteAndOneDay)
{
    // Minutes are held between 1 and 1440, so a week of 10080 gives 86400 seconds. The extreme
    // integers must reach those limits without overflowing on the way to seconds. Text that is no
    // number gives the minimum, not the default.
    const struct Case {
        const char* name;
        QVariant minutes;
        double seconds;
    } cases[] = {
        {"default", QVariant(), 1500},
        {"fifty", 50, 3000},
        {"zero", 0, 60},
        {"negative", -7, 60},
        {"most negative", std::numeric_limits<qint64>::min(), 60},
        {"a week", 7 * 24 * 60, 86400},
        {"largest integer", std::numeric_limits<qint64>::max(), 86400},
        {"not a number", QStringLiteral("soon"), 60},
    };
    auto timer = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An invalid value marks the row that tests the default, so the key is removed instead of
        // stored.
        if (c.minutes.isValid())
            store.setValue(SettingsKey::focusMinutes, c.minutes);
        else
            store.remove(SettingsKey::focusMinutes);
        EXPECT_EQ(timer->duration(PomodoroPhase::focus), c.seconds);
        // duration() follows the setting at once, but an idle timer keeps its old time left until
        // it is reset.
        timer->reset();
        EXPECT_EQ(timer->remaining(), c.seconds);
        EXPECT_FALSE(timer->timeText().startsWith(QLatin1Char('-')));
    }
    EXPECT_EQ(timer->duration(PomodoroPhase::shortBreak), 300);
    EXPECT_EQ(timer->duration(PomodoroPhase::longBreak), 900);
}

TEST_F(PomodoroTest, StartsIdleInAFullFocusPhase)
{
    auto timer = make();
    EXPECT_EQ(timer->phase(), PomodoroPhase::focus);
    EXPECT_EQ(timer->timeText(), "25:00");
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(timer->completedFocus(), 0);
    EXPECT_FALSE(timer->endDate());
    EXPECT_EQ(timer->progress(), 0);
}

TEST_F(PomodoroTest, CountsDownFromTheWallClockEndTime)
{
    auto timer = make();
    timer->start();
    ASSERT_TRUE(timer->endDate());
    EXPECT_EQ(*timer->endDate(), now + 1500s);
    now += 1s;
    timer->tick();
    EXPECT_EQ(timer->timeText(), "24:59");
    // Late ticks do not slow the count: the time left is read from the end time.
    now += 100500ms;
    timer->tick();
    // 1500 less 1 and 100.5 seconds is 1398.5, which rounds up to 1399 and reads 23:19. A timer
    // that took off one second per tick would still show nearly the full phase.
    EXPECT_DOUBLE_EQ(timer->remaining(), 1398.5);
    EXPECT_EQ(timer->timeText(), "23:19");
    timer->pause();
    EXPECT_FALSE(timer->isRunning());
    EXPECT_FALSE(timer->endDate());
    // Paused, time passing changes nothing.
    now += 10min;
    timer->tick();
    EXPECT_DOUBLE_EQ(timer->remaining(), 1398.5);
    // Starting again sets a new end time from the 1398.5 seconds left, so the ten paused minutes
    // are not charged. Another 398.5 seconds leave 1000, or 16:40.
    timer->start();
    now += 398500ms;
    timer->tick();
    EXPECT_EQ(timer->timeText(), "16:40");
}

TEST_F(PomodoroTest, StartWhileRunningAndPauseWhileIdleChangeNothing)
{
    auto timer = make();
    timer->pause();
    EXPECT_EQ(timer->remaining(), 1500);
    EXPECT_FALSE(timer->isRunning());
    timer->start();
    // Taken before the second start. If that one set a new end time, the phase would grow by the
    // 30 seconds already used.
    const auto end = timer->endDate();
    now += 30s;
    timer->start();
    EXPECT_EQ(timer->endDate(), end);
    EXPECT_TRUE(timer->isRunning());
}

TEST_F(PomodoroTest, PhasesFollowTheRoundsWhetherFinishedOrSkipped)
{
    using P = PomodoroPhase;
    // The break is long when the completed count is a multiple of the rounds. Six focus phases are
    // enough to see a cycle of four begin again: the fourth gets the long break and the fifth a
    // short one. Zero and negative rounds act as one, so each break is long.
    const struct Case {
        const char* name;
        QVariant rounds;
        std::vector<P::Case> breaks;  // the break after each of six focus phases
    } cases[] = {
        {"four rounds", 4, {P::shortBreak, P::shortBreak, P::shortBreak, P::longBreak, P::shortBreak, P::shortBreak}},
        {"two rounds", 2, {P::shortBreak, P::longBreak, P::shortBreak, P::longBreak, P::shortBreak, P::longBreak}},
        {"one round", 1, {P::longBreak, P::longBreak, P::longBreak, P::longBreak, P::longBreak, P::longBreak}},
        {"zero rounds", 0, {P::longBreak, P::longBreak, P::longBreak, P::longBreak, P::longBreak, P::longBreak}},
        {"negative rounds", -3, {P::longBreak, P::longBreak, P::longBreak, P::longBreak, P::longBreak, P::longBreak}},
        {"a million rounds", 1000000,
         {P::shortBreak, P::shortBreak, P::shortBreak, P::shortBreak, P::shortBreak, P::shortBreak}},
    };
    // Skipping must count and choose breaks just as finishing does, so the whole table runs both
    // ways.
    for (const bool finishing : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (finishing ? ", finished" : ", skipped"));
            store.setValue(SettingsKey::pomodoroRounds, c.rounds);
            auto timer = make();
            for (size_t i = 0; i < c.breaks.size(); ++i) {
                SCOPED_TRACE(i);
                ASSERT_EQ(timer->phase(), P::focus);
                // Leaves the focus phase, and the same line further down leaves the break, so each
                // pass begins in focus again.
                finishing ? finishPhase(*timer) : timer->skip();
                EXPECT_EQ(timer->phase(), c.breaks[i]);
                EXPECT_EQ(timer->completedFocus(), qint64(i + 1));
                EXPECT_EQ(timer->remaining(), timer->duration(c.breaks[i]));
                finishing ? finishPhase(*timer) : timer->skip();
                // Only focus phases count.
                EXPECT_EQ(timer->completedFocus(), qint64(i + 1));
            }
            EXPECT_EQ(timer->phase(), P::focus);
        }
    }
}

TEST_F(PomodoroTest, FinishedPhasesSayWhatComesNextAndSkippedOnesSayNothing)
{
    store.setValue(SettingsKey::pomodoroRounds, 2);
    auto timer = make();
    // Four phases make one full cycle of two rounds: focus, short break, focus, long break.
    finishPhase(*timer);
    finishPhase(*timer);
    finishPhase(*timer);
    finishPhase(*timer);
    EXPECT_EQ(messages, QStringList({"Focus done. Take a short break.", "Break's over. Time to focus.",
                                     "Focus done. Take a long break.", "Break's over. Time to focus."}));
    messages.clear();
    timer->skip();
    timer->skip();
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(PomodoroTest, AutoStartRunsTheNextPhaseFromItsFullLengthOnlyAfterAFinishedPhase)
{
    store.setValue(SettingsKey::pomodoroAutoStart, true);
    auto timer = make();
    finishPhase(*timer);
    EXPECT_EQ(messages, QStringList{"Focus done. Take a short break."});
    EXPECT_EQ(timer->phase(), PomodoroPhase::shortBreak);
    EXPECT_TRUE(timer->isRunning());
    EXPECT_EQ(timer->remaining(), 300);
    // The break is timed from the tick that ended the focus phase, so its whole 300 seconds are
    // still ahead.
    EXPECT_EQ(*timer->endDate(), now + 300s);
    now += 1s;
    timer->tick();
    EXPECT_EQ(timer->timeText(), "04:59");

    // A skipped break stops, whatever the setting says.
    timer->skip();
    // Automatic start is still on here; the skip alone is what leaves the timer idle and without a
    // message.
    EXPECT_EQ(timer->phase(), PomodoroPhase::focus);
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(timer->remaining(), 1500);
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(PomodoroTest, SleepingPastTheEndAdvancesExactlyOnePhaseAtTheFirstTick)
{
    // In the third row the clock jumps 1860 seconds, past the end of the focus phase and of a
    // break after it. One tick still moves on by one phase, so the user wakes to a full break that
    // has not started and gets one message instead of several.
    const struct Case {
        const char* name;
        Clock::duration slept;
    } cases[] = {
        {"to the very end", 1500s},
        {"a minute past", 1560s},
        {"past the break too", 1500s + 300s + 60s},
        {"a whole night", 10h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The messages are shared by all rows while the timer is new in each, so leftovers would
        // spoil the comparison.
        messages.clear();
        auto timer = make();
        timer->start();
        now += c.slept;
        timer->tick();
        EXPECT_EQ(timer->phase(), PomodoroPhase::shortBreak);
        EXPECT_EQ(timer->completedFocus(), 1);
        EXPECT_EQ(timer->remaining(), 300);
        EXPECT_FALSE(timer->isRunning());
        EXPECT_EQ(messages, QStringList{"Focus done. Take a short break."});
        // Another tick of the old timer finds nothing to do.
        timer->tick();
        EXPECT_EQ(timer->phase(), PomodoroPhase::shortBreak);
        EXPECT_EQ(messages.size(), 1);
    }
}

TEST_F(PomodoroTest, ALengthChangedMidPhaseAppliesAfterResetOrAtTheNextPhase)
{
    auto timer = make();
    timer->start();
    now += 10s;
    store.setValue(SettingsKey::focusMinutes, 50);
    timer->tick();
    // The end time was fixed at the start, so the new length does not touch the running phase:
    // 1500 less 10 is left.
    EXPECT_EQ(timer->remaining(), 1490);
    // Lowered below what is left: the bar reads empty, never negative.
    store.setValue(SettingsKey::focusMinutes, 5);
    // With 1490 seconds left of a 300 second phase the plain fraction would be far below zero, so
    // it is held at 0.
    EXPECT_EQ(timer->progress(), 0);
    store.setValue(SettingsKey::focusMinutes, 50);
    timer->reset();
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(timer->remaining(), 3000);

    // The first skip goes to the break and the second to a new focus phase, which takes up the 25
    // minutes without a reset.
    store.setValue(SettingsKey::focusMinutes, 25);
    timer->skip();
    timer->skip();
    EXPECT_EQ(timer->phase(), PomodoroPhase::focus);
    EXPECT_EQ(timer->remaining(), 1500);
}

TEST_F(PomodoroTest, AClockSetBackNeitherLengthensTheProgressNorMakesItNegative)
{
    auto timer = make();
    timer->start();
    now += 10s;
    timer->tick();
    ASSERT_EQ(timer->remaining(), 1490);

    // Measured against the old end time, 8690 seconds would now be left. The timer keeps the
    // smaller 1490 and moves its end time to match, which is why five seconds later it reads 1485
    // instead of standing still for two hours.
    now -= 2h;
    timer->tick();
    EXPECT_EQ(timer->remaining(), 1490);
    EXPECT_EQ(timer->progress(), 1 - 1490.0 / 1500);
    // The count goes on from where it stood.
    now += 5s;
    timer->tick();
    EXPECT_EQ(timer->remaining(), 1485);
    EXPECT_TRUE(timer->isRunning());

    // Set back between ticks and then paused: still what was left, not more.
    now -= 1h;
    // pause() also reads the clock, so it needs the same limit as tick(), or an hour would be
    // added here.
    timer->pause();
    EXPECT_EQ(timer->remaining(), 1485);
    timer->start();
    now += 1485s;
    timer->tick();
    EXPECT_EQ(timer->phase(), PomodoroPhase::shortBreak);
    EXPECT_GE(timer->remaining(), 0);
}

TEST_F(PomodoroTest, EverySetNotifiesEvenWhenTheValueStays)
{
    auto timer = make();
    // Counted by signal, because a view that listens must hear of each set, even of an unchanged
    // value. Each check comes right after its step, before later steps add to the counts.
    int remaining = 0, running = 0, phase = 0, completed = 0;
    QObject::connect(timer.get(), &Pomodoro::remainingChanged, [&] { ++remaining; });
    QObject::connect(timer.get(), &Pomodoro::isRunningChanged, [&] { ++running; });
    QObject::connect(timer.get(), &Pomodoro::phaseChanged, [&] { ++phase; });
    QObject::connect(timer.get(), &Pomodoro::completedFocusChanged, [&] { ++completed; });
    timer->reset();
    EXPECT_GE(remaining, 1);
    timer->start();
    EXPECT_EQ(running, 2);  // the reset's pause, then the start
    timer->skip();
    EXPECT_EQ(phase, 1);
    EXPECT_EQ(completed, 1);
}

TEST_F(PomodoroTest, RunningTimerSchedulesItsNextTickWithinASecond)
{
    auto timer = make();
    // The timer is found as a child of the pomodoro object, so the test needs no access to its
    // private parts.
    const auto* tickTimer = timer->findChild<QTimer*>();
    ASSERT_NE(tickTimer, nullptr);
    EXPECT_FALSE(tickTimer->isActive());
    timer->start();
    EXPECT_TRUE(tickTimer->isActive());
    // One second to the next change of the text at most, plus 5 ms of margin.
    EXPECT_LE(tickTimer->interval(), 1005);
    // After 250 ms there are 1499.75 seconds left, still shown as 25:00. The text changes at 1499,
    // which is 750 ms ahead, and 5 ms more make sure the tick falls after the change and not just
    // before it.
    now += 250ms;
    timer->tick();
    // Lands just after 24:59 turns into 24:58.
    EXPECT_EQ(tickTimer->interval(), 755);
    timer->pause();
    EXPECT_FALSE(tickTimer->isActive());
}

TEST(PomodoroPhase, TitlesAndTheNextPhase)
{
    EXPECT_EQ(PomodoroPhase(PomodoroPhase::focus).title(), "Focus");
    EXPECT_EQ(PomodoroPhase(PomodoroPhase::shortBreak).title(), "Short break");
    EXPECT_EQ(PomodoroPhase(PomodoroPhase::longBreak).title(), "Long break");

    using P = PomodoroPhase;
    // The completed count already includes the focus phase that has just ended: 4 of 4 gives the
    // long break, 1 of 4 a short one. After a break the counts don't matter, and focus always
    // follows.
    const struct Case {
        P::Case after;
        qint64 completed;
        qint64 rounds;
        P::Case next;
    } cases[] = {
        {P::shortBreak, 3, 4, P::focus}, {P::longBreak, 4, 4, P::focus}, {P::focus, 1, 4, P::shortBreak},
        {P::focus, 4, 4, P::longBreak},  {P::focus, 8, 4, P::longBreak}, {P::focus, 5, 0, P::longBreak},
        {P::focus, 5, -1, P::longBreak}, {P::focus, 1, std::numeric_limits<qint64>::max(), P::shortBreak},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.after) << " " << c.completed << "/" << c.rounds);
        EXPECT_EQ(P::next(c.after, c.completed, c.rounds), c.next);
    }
}

TEST(PomodoroCycle, CountsTheFocusPhasesOfTheCurrentCycle)
{
    // Done is the remainder of completed by rounds, with rounds raised to at least 1 so that
    // nothing is divided by zero. 3 of 4 gives 3, while 4 of 4 gives 0, because a full cycle
    // counts as the start of the next. With one round it stays 0.
    const struct Case {
        qint64 completed;
        qint64 roundsSetting;
        qint64 done;
        qint64 rounds;
    } cases[] = {
        {0, 4, 0, 4},  {1, 4, 1, 4},   {3, 4, 3, 4},  {4, 4, 0, 4},
        {5, 0, 0, 1},  {5, -9, 0, 1},  {7, 1, 0, 1},  {5, 1000000, 5, 1000000},
        {2, std::numeric_limits<qint64>::min(), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.completed << " of " << c.roundsSetting);
        const PomodoroCycle cycle = PomodoroCycle::of(c.completed, c.roundsSetting);
        EXPECT_EQ(cycle.done, c.done);
        EXPECT_EQ(cycle.rounds, c.rounds);
    }
}

}  // namespace
}  // namespace kovra
