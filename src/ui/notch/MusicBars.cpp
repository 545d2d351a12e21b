#include "ui/notch/MusicBars.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace kovra {

namespace {

struct Bar {
    double idle;
    std::array<double, 5> keys;
    double seconds;  // one pass
};

constexpr std::array<Bar, 4> kBars{{
    {7, {5, 14, 8, 16, 6}, 0.9},
    {12, {12, 4, 15, 7, 13}, 1.15},
    {9, {8, 16, 5, 12, 9}, 0.8},
    {14, {15, 6, 13, 4, 10}, 1.3},
}};

}  // namespace

MusicBars::MusicBars(bool animated, QWidget* parent)
    : QWidget(parent), m_animated(animated)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QSize MusicBars::sizeHint() const
{
    return {int(std::ceil(kWidth)), int(kHeight)};
}

double MusicBars::idleHeight(int bar)
{
    return kBars[std::clamp(bar, 0, 3)].idle;
}

double MusicBars::barHeight(int bar, double seconds)
{
    const Bar& b = kBars[std::clamp(bar, 0, 3)];
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Forward, then back the same way.
    double phase = std::fmod(seconds, 2 * b.seconds);
    if (phase > b.seconds)
        phase = 2 * b.seconds - phase;
    const double u = phase / b.seconds * 4;  // four equal spans between five keyframes
    const int span = std::min(int(u), 3);
    const double t = u - span;
    const auto key = [&b](int i) { return b.keys[std::clamp(i, 0, 4)]; };
    const double p0 = key(span - 1), p1 = key(span), p2 = key(span + 1), p3 = key(span + 2);
    // Catmull-Rom through the keyframes: smooth through every one of them.
    const double h = 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t
                            + (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
    return std::clamp(h, 1.0, kHeight);
}

QList<double> MusicBars::heights() const
{
    QList<double> shown;
    const double seconds = m_clock.isValid() ? double(m_clock.elapsed()) / 1000.0 : 0;
    for (int bar = 0; bar < 4; ++bar)
        shown << (m_animated ? barHeight(bar, seconds) : idleHeight(bar));
    return shown;
}

void MusicBars::setAnimated(bool animated)
{
    if (animated == m_animated)
        return;
    m_animated = animated;
    m_clock.invalidate();
    updateRunning();
    update();
}

void MusicBars::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateRunning();
}

void MusicBars::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateRunning();
}

void MusicBars::updateRunning()
{
    const bool run = m_animated && isVisible();
    if (run && !m_frames.isActive()) {
        m_clock.start();
        m_frames.start();
    } else if (!run) {
        m_frames.stop();
    }
}

void MusicBars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<double> shown = heights();
    const double middle = height() / 2.0;
    for (int bar = 0; bar < 4; ++bar) {
        const double h = shown[bar];
        QPainterPath path;
        path.addRoundedRect(QRectF(bar * (kBarWidth + kGap), middle - h / 2, kBarWidth, h), kBarWidth / 2,
                            kBarWidth / 2);
        painter.fillPath(path, QColor(255, 255, 255, int(0.85 * 255)));
    }
}

}  // namespace kovra
