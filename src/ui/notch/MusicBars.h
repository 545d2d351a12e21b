#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace kovra {

// Four small white bars that bounce beside the notch while music plays, each through its own keyframe
// heights with smooth (cubic) easing, forward then back. A small widget of its own, so their frames
// repaint only themselves. Not animated, they stand at 7, 12, 9 and 14.
class MusicBars : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kBarWidth = 3;
    static constexpr qreal kGap = 2.5;
    static constexpr qreal kWidth = 4 * kBarWidth + 3 * kGap;  // 19.5
    static constexpr qreal kHeight = 16;
    static constexpr int kFrameMs = 33;

    explicit MusicBars(bool animated = true, QWidget* parent = nullptr);

    bool isAnimated() const { return m_animated; }
    // Turning the animation on starts it from its beginning.
    void setAnimated(bool animated);
    bool isRunning() const { return m_frames.isActive(); }

    // The height of bar `bar` (0-3) `seconds` into its animation.
    static double barHeight(int bar, double seconds);
    static double idleHeight(int bar);
    // The heights as drawn now.
    QList<double> heights() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateRunning();

    bool m_animated;
    QTimer m_frames;
    QElapsedTimer m_clock;
};

}  // namespace kovra
