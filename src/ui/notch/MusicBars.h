#pragma once

#include "system/X11WindowPixels.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>

namespace kovra {

// Four small white bars that bounce beside the notch while music plays, each through its own keyframe
// heights with smooth (cubic) easing, forward then back. Not animated, they stand at 7, 12, 9 and 14.
// They stand on the notch's opaque black, so a frame is their own few pixels alone: while nothing covers
// them, each frame goes straight to the window on the X server, drawn from bar images made once, and no
// widget repaints; elsewhere (a fade over them, something on top, no X11) it is an ordinary repaint.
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
    // Frames that went straight to the window, and frames that were repaints (tests, diagnostics).
    int directFrames() const { return m_directFrames; }
    int repaintedFrames() const { return m_repaintedFrames; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateRunning();
    void nextFrame();
    // Whether the window shows all of the bars' rectangle as painted, with nothing over or fading it.
    bool isShownWhole(const QWidget* top) const;
    // This frame's pixels over the notch's black, from the bar images made for the device pixel ratio.
    const QImage& frameImage(const std::array<int, 4>& steps, qreal ratio);

    bool m_animated;
    QTimer m_frames;
    QElapsedTimer m_clock;
    X11WindowPixels m_pixels;
    QList<QImage> m_barImages;  // per bar, per height step: the bar's columns, over black
    qreal m_imagesRatio = 0;
    QImage m_frame;
    int m_directFrames = 0;
    int m_repaintedFrames = 0;
};

}  // namespace kovra
