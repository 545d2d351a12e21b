#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace kovra {

class Settings;

// A phase of the focus timer. Usable like an enum (`PomodoroPhase::focus`, switch, ==).
class PomodoroPhase {
public:
    enum Case : unsigned char { focus, shortBreak, longBreak };

    constexpr PomodoroPhase(Case value = focus) : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    // "Focus", "Short break", "Long break".
    QString title() const;
    bool isBreak() const { return m_case != focus; }

    // After a break comes focus; after focus a long break when `completedFocus` is a whole number of
    // cycles of max(1, rounds) focus phases, else a short one.
    static PomodoroPhase next(PomodoroPhase after, qint64 completedFocus, qint64 rounds);

private:
    Case m_case;
};

// Where the timer stands in its cycle: `rounds` = max(1, the setting), `done` = focus phases completed in
// this cycle (0 ≤ done < rounds). The focus phase in progress is number done + 1 of rounds.
struct PomodoroCycle {
    qint64 done = 0;
    qint64 rounds = 1;

    static PomodoroCycle of(qint64 completedFocus, qint64 roundsSetting);
};

// The focus timer: focus phases alternating with breaks, a long break after every so many focus phases.
// The time left is computed from a wall-clock end time, so the display stays right however late the
// ticks come and a machine that slept past the end finds the phase over at its first tick. The settings
// are read at each use. Nothing is persisted. Every set of an observed property notifies, changed or not.
class Pomodoro : public QObject {
    Q_OBJECT
    Q_PROPERTY(kovra::PomodoroPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(double remaining READ remaining NOTIFY remainingChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(qint64 completedFocus READ completedFocus NOTIFY completedFocusChanged)

public:
    using Clock = std::chrono::system_clock;
    // Answers the current wall-clock time; tests give one they move by hand.
    using WallClock = std::function<Clock::time_point()>;

    // A phase never lasts longer than a day, whatever the settings file says.
    static constexpr qint64 kMaxMinutes = 24 * 60;

    // Starts idle in a full focus phase with no focus phase completed. `clock` empty: the system clock.
    explicit Pomodoro(Settings& settings, WallClock clock = {}, QObject* parent = nullptr);
    ~Pomodoro() override;

    PomodoroPhase phase() const { return m_phase; }
    // Seconds left in the phase, 0 ≤ remaining ≤ the phase's length when it began.
    double remaining() const { return m_remaining; }
    bool isRunning() const { return m_isRunning; }
    qint64 completedFocus() const { return m_completedFocus; }
    // When the running phase ends; absent while idle.
    std::optional<Clock::time_point> endDate() const { return m_endDate; }

    // The store the settings are read from.
    Settings& defaults() const { return m_settings; }

    // The phase's length in seconds: its minutes setting, at least 1 and at most a day, × 60.
    double duration(PomodoroPhase phase) const;
    // Where the cycle stands with the `pomodoroRounds` setting as it is now.
    PomodoroCycle cycle() const;
    // The share of the current phase gone by: 1 − remaining / duration(phase), held to 0…1.
    double progress() const;

    // The time left as "MM:SS", rounded up to the whole second ("25:00" for 1499.2 s, "00:01" for 0.2 s).
    QString timeText() const;
    static QString timeText(double remaining);
    // A minutes setting as a phase length in seconds.
    static double durationFor(qint64 minutes);

    // Phase-end messages go here; the model shows them on the notch.
    void setOnPhaseEnd(std::function<void(const QString&)> callback) { m_onPhaseEnd = std::move(callback); }

    // Counts down the current phase; nothing while running.
    void start();
    // Stops the countdown, keeping the time left; nothing while idle.
    void pause();
    // Stops and refills the current phase; the phase and the count stay.
    void reset();
    // Ends the current phase at once, without message and without auto start.
    void skip();
    // The 1 s tick's work: recompute the time left and end the phase when it is used up. Public so tests
    // can tick at any moment of their clock.
    void tick();

signals:
    void phaseChanged();
    void remainingChanged();
    void isRunningChanged();
    void completedFocusChanged();

private:
    void advance(bool finished);
    void setPhase(PomodoroPhase value);
    void setRemaining(double value);
    void setIsRunning(bool value);
    void setCompletedFocus(qint64 value);
    // Seconds from now until the end, never below 0 and never more than was left at the last look.
    double secondsLeft();
    void scheduleTick();

    Settings& m_settings;
    WallClock m_clock;
    PomodoroPhase m_phase = PomodoroPhase::focus;
    double m_remaining = 0;
    bool m_isRunning = false;
    qint64 m_completedFocus = 0;
    std::optional<Clock::time_point> m_endDate;
    QTimer m_timer;
    std::function<void(const QString&)> m_onPhaseEnd;
};

}  // namespace kovra

Q_DECLARE_METATYPE(kovra::PomodoroPhase)
