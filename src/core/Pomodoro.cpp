#include "core/Pomodoro.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"

#include <algorithm>
#include <cmath>

namespace kovra {

namespace {

using Seconds = std::chrono::duration<double>;

// The tick lands this long after the display's next whole second, so a timer that fires a little early
// never shows the same second twice.
constexpr std::chrono::milliseconds kTickSlack{5};

// Large enough for any phase a setting can give; bounds the text whatever `remaining` holds.
constexpr qint64 kMaxShownSeconds = 100 * 24 * 3600;

}  // namespace

QString PomodoroPhase::title() const
{
    switch (m_case) {
    case focus: return QStringLiteral("Focus");
    case shortBreak: return QStringLiteral("Short break");
    case longBreak: return QStringLiteral("Long break");
    }
    return {};
}

PomodoroPhase PomodoroPhase::next(PomodoroPhase after, qint64 completedFocus, qint64 rounds)
{
    if (after.isBreak())
        return focus;
    return completedFocus % std::max<qint64>(1, rounds) == 0 ? longBreak : shortBreak;
}

PomodoroCycle PomodoroCycle::of(qint64 completedFocus, qint64 roundsSetting)
{
    PomodoroCycle cycle;
    cycle.rounds = std::max<qint64>(1, roundsSetting);
    // The count never goes below 0; the guard keeps the remainder in range if it ever did.
    cycle.done = std::max<qint64>(0, completedFocus) % cycle.rounds;
    return cycle;
}

Pomodoro::Pomodoro(Settings& settings, WallClock clock, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clock(clock ? std::move(clock) : WallClock([] { return Clock::now(); }))
    , m_timer(this)
{
    m_remaining = duration(PomodoroPhase::focus);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Pomodoro::tick);
}

Pomodoro::~Pomodoro() = default;

double Pomodoro::durationFor(qint64 minutes)
{
    return double(std::clamp<qint64>(minutes, 1, kMaxMinutes)) * 60;
}

double Pomodoro::duration(PomodoroPhase phase) const
{
    switch (phase) {
    case PomodoroPhase::focus: return durationFor(m_settings.intValue(SettingsKey::focusMinutes));
    case PomodoroPhase::shortBreak: return durationFor(m_settings.intValue(SettingsKey::shortBreakMinutes));
    case PomodoroPhase::longBreak: return durationFor(m_settings.intValue(SettingsKey::longBreakMinutes));
    }
    return durationFor(1);
}

PomodoroCycle Pomodoro::cycle() const
{
    return PomodoroCycle::of(m_completedFocus, m_settings.intValue(SettingsKey::pomodoroRounds));
}

double Pomodoro::progress() const
{
    const double gone = 1 - m_remaining / duration(m_phase);
    if (!(gone > 0))
        return 0;
    return std::min(gone, 1.0);
}

QString Pomodoro::timeText(double remaining)
{
    qint64 seconds = 0;
    if (remaining > 0)
        seconds = remaining >= double(kMaxShownSeconds) ? kMaxShownSeconds : qint64(std::ceil(remaining));
    return QString::asprintf("%02lld:%02lld", seconds / 60, seconds % 60);
}

QString Pomodoro::timeText() const
{
    return timeText(m_remaining);
}

void Pomodoro::setPhase(PomodoroPhase value)
{
    m_phase = value;
    emit phaseChanged();
}

void Pomodoro::setRemaining(double value)
{
    m_remaining = value;
    emit remainingChanged();
}

void Pomodoro::setIsRunning(bool value)
{
    m_isRunning = value;
    emit isRunningChanged();
}

void Pomodoro::setCompletedFocus(qint64 value)
{
    m_completedFocus = value;
    emit completedFocusChanged();
}

double Pomodoro::secondsLeft()
{
    const Clock::time_point now = m_clock();
    const double left = std::chrono::duration_cast<Seconds>(*m_endDate - now).count();
    // The wall clock was set back: time does not run backwards for the phase. Keep what was left and
    // count on from here, so the phase never grows past its length.
    if (!(left <= m_remaining)) {
        m_endDate = now + std::chrono::duration_cast<Clock::duration>(Seconds(m_remaining));
        return m_remaining;
    }
    return std::max(0.0, left);
}

void Pomodoro::scheduleTick()
{
    // Just after the shown second changes, at most a second (and the slack) from now.
    const double untilNextSecond = m_remaining - (std::ceil(m_remaining) - 1);
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(Seconds(untilNextSecond)) + kTickSlack;
    m_timer.start(std::clamp(delay, kTickSlack, std::chrono::milliseconds(1000) + kTickSlack));
}

void Pomodoro::start()
{
    if (m_isRunning)
        return;
    m_endDate = m_clock() + std::chrono::duration_cast<Clock::duration>(Seconds(m_remaining));
    setIsRunning(true);
    scheduleTick();
}

void Pomodoro::pause()
{
    m_timer.stop();
    if (m_endDate)
        setRemaining(secondsLeft());
    m_endDate.reset();
    setIsRunning(false);
}

void Pomodoro::tick()
{
    if (!m_endDate)
        return;
    setRemaining(secondsLeft());
    if (m_remaining <= 0)
        advance(true);
    else
        scheduleTick();
}

void Pomodoro::reset()
{
    pause();
    setRemaining(duration(m_phase));
}

void Pomodoro::skip()
{
    advance(false);
}

void Pomodoro::advance(bool finished)
{
    pause();
    const PomodoroPhase old = m_phase;
    if (old == PomodoroPhase::focus)
        setCompletedFocus(m_completedFocus + 1);
    const qint64 rounds = std::max<qint64>(1, m_settings.intValue(SettingsKey::pomodoroRounds));
    setPhase(PomodoroPhase::next(old, m_completedFocus, rounds));
    setRemaining(duration(m_phase));
    if (!finished)
        return;
    if (m_onPhaseEnd) {
        if (m_phase.isBreak())
            m_onPhaseEnd(QStringLiteral("Focus done. Take a ") + m_phase.title().toLower() + QLatin1Char('.'));
        else
            m_onPhaseEnd(QStringLiteral("Break's over. Time to focus."));
    }
    if (m_settings.boolValue(SettingsKey::pomodoroAutoStart))
        start();
}

}  // namespace kovra
