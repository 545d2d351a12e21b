#pragma once

#include <QWidget>

namespace kovra {

class CircleButton;
class ElidedLabel;
class Pomodoro;
class SmallProgressBar;

// The Home tab's compact focus timer, 150 wide: the phase and round ("Focus · 2/4"), the time left,
// a bar of the phase gone by, and the reset, start/pause and skip buttons. Follows the timer at every set.
class HomeFocusColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 150;
    static constexpr int kSpacing = 10;
    static constexpr qreal kPhasePixels = 11;
    static constexpr qreal kTimePixels = 34;

    explicit HomeFocusColumn(Pomodoro& pomodoro, QWidget* parent = nullptr);

    // "Focus · 2/4": the phase title and the focus phase in progress of the cycle.
    static QString phaseLine(const Pomodoro& pomodoro);

    ElidedLabel* phaseLabel() const { return m_phase; }
    ElidedLabel* timeLabel() const { return m_time; }
    SmallProgressBar* progressBar() const { return m_progress; }
    CircleButton* resetButton() const { return m_reset; }
    CircleButton* startPauseButton() const { return m_startPause; }
    CircleButton* skipButton() const { return m_skip; }

private:
    void sync();

    Pomodoro& m_pomodoro;
    ElidedLabel* m_phase = nullptr;
    ElidedLabel* m_time = nullptr;
    SmallProgressBar* m_progress = nullptr;
    CircleButton* m_reset = nullptr;
    CircleButton* m_startPause = nullptr;
    CircleButton* m_skip = nullptr;
};

}  // namespace kovra
