#pragma once

#include <QWidget>

class QLabel;

namespace kovra {

class Card;
class CircleButton;
class FocusRing;
class Pomodoro;
class RoundDots;

// The Pomodoro tab: in a card at the top, the ring with the time left, the phase title over one dot per
// focus phase of the cycle, and the start/pause, reset and skip buttons. Follows the timer at every set
// and reads the rounds setting as it redraws.
class PomodoroView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kCardPadding = 14;
    static constexpr int kSpacing = 20;
    static constexpr qreal kButtonSize = 36;
    static constexpr qreal kTitlePixels = 15;

    explicit PomodoroView(Pomodoro& pomodoro, QWidget* parent = nullptr);

    FocusRing* ring() const { return m_ring; }
    QLabel* title() const { return m_title; }
    RoundDots* dots() const { return m_dots; }
    CircleButton* startPauseButton() const { return m_startPause; }
    CircleButton* resetButton() const { return m_reset; }
    CircleButton* skipButton() const { return m_skip; }
    Card* card() const { return m_card; }

private:
    void sync();

    Pomodoro& m_pomodoro;
    Card* m_card = nullptr;
    FocusRing* m_ring = nullptr;
    QLabel* m_title = nullptr;
    RoundDots* m_dots = nullptr;
    CircleButton* m_startPause = nullptr;
    CircleButton* m_reset = nullptr;
    CircleButton* m_skip = nullptr;
};

}  // namespace kovra
