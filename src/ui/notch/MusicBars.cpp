/*
 * Animates four bars from a timer and picks, frame by frame, between two ways of drawing them.
 * nextFrame turns the clock into heights through barHeight, then puts a ready image straight on
 * the window; when isShownWhole or the put says no, it calls update() and paintEvent draws the
 * bars instead. Both ways use paintBar and the same clock, so they can alternate without a visible
 * jump. updateRunning alone starts and stops the timer, which needs the animation to be on and the
 * widget visible.
 */
#include "ui/notch/MusicBars.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace kovra {

namespace {

// `idle` is the height of the bar when it stands still, `keys` the five heights one pass goes
// through, evenly spaced in time.
struct Bar {
    double idle;
    std::array<double, 5> keys;
    double seconds;  // one pass
};

// The passes differ in length so that the bars drift out of step: there and back takes 1.8, 2.3,
// 1.6 and 2.6 seconds.
constexpr std::array<Bar, 4> kBars{{
    {7, {5, 14, 8, 16, 6}, 0.9},
    {12, {12, 4, 15, 7, 13}, 1.15},
    {9, {8, 16, 5, 12, 9}, 0.8},
    {14, {15, 6, 13, 4, 10}, 1.3},
}};

// Heights in the bar images go by quarter pixels, finer than antialiasing shows.
constexpr double kHeightSteps = 4;
// Heights run from 1 to kHeight with both ends included: (16 - 1) * 4 + 1 = 61 steps, where step 0
// is height 1 and step 60 is height 16.
constexpr int kStepCount = int((MusicBars::kHeight - 1) * kHeightSteps) + 1;

const QColor kBarColor(255, 255, 255, int(0.85 * 255));

void paintBar(QPainter& painter, int bar, double h, double middle)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(bar * (MusicBars::kBarWidth + MusicBars::kGap), middle - h / 2, MusicBars::kBarWidth, h),
                        MusicBars::kBarWidth / 2, MusicBars::kBarWidth / 2);
    painter.fillPath(path, kBarColor);
}

// The device pixel columns bar `bar` touches in an image `width` pixels wide.
std::pair<int, int> barColumns(int bar, qreal ratio, int width)
{
    // Rounded outwards so that partly covered edge pixels are included: at ratio 1, bar 1 spans
    // 5.5 to 8.5 and gets columns 5 up to, but not including, 9. The gap of 2.5 keeps neighbours
    // from sharing a column at ratio 1 or more, which frameImage relies on when it overwrites
    // whole columns.
    const double left = bar * (MusicBars::kBarWidth + MusicBars::kGap) * ratio;
    const int first = std::max(0, int(std::floor(left)));
    const int end = std::min(width, int(std::ceil(left + MusicBars::kBarWidth * ratio)));
    return {first, end};
}

}  // namespace

MusicBars::MusicBars(bool animated, QWidget* parent)
    : QWidget(parent), m_animated(animated)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, &MusicBars::nextFrame);
}

void MusicBars::nextFrame()
{
    const QWidget* top = window();
    if (isShownWhole(top)) {
        const double seconds = double(m_clock.elapsed()) / 1000.0;
        // Each height is rounded to its nearest step: 7.3 gives 6.3 * 4 = 25.2, so step 25, drawn
        // 7.25 high.
        std::array<int, 4> steps{};
        for (int bar = 0; bar < 4; ++bar)
            steps[bar] = std::clamp(int(std::lround((barHeight(bar, seconds) - 1) * kHeightSteps)), 0, kStepCount - 1);
        const qreal ratio = devicePixelRatioF();
        const QPoint at = (QPointF(mapTo(top, QPoint(0, 0))) * ratio).toPoint();
        if (m_pixels.put(top->windowHandle(), at, frameImage(steps, ratio))) {
            ++m_directFrames;
            return;
        }
    }
    ++m_repaintedFrames;
    update();
}

// Walks from the bars up to the window, carrying their rectangle into each parent's coordinates,
// and gives up at the first effect, mask, edge or sibling that would alter it. A direct frame
// bypasses Qt's painting, so a wrong yes would draw over whatever lies on top.
bool MusicBars::isShownWhole(const QWidget* top) const
{
    if (!isVisible() || top == this || !top->windowHandle() || !top->windowHandle()->isExposed())
        return false;
    QRect area = rect();
    for (const QWidget* widget = this; widget != top; widget = widget->parentWidget()) {
        // A fade paints the widget through an image of its own: only a repaint shows in it.
        if (widget->graphicsEffect() && widget->graphicsEffect()->isEnabled())
            return false;
        if (!widget->mask().isEmpty() && widget->mask().intersected(area) != QRegion(area))
            return false;
        const QWidget* parent = widget->parentWidget();
        area.translate(widget->pos());
        if (!parent->rect().contains(area))
            return false;
        // Children later in the list are stacked above.
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(widget)) + 1; i < siblings.size(); ++i) {
            if (!siblings[i]->isWidgetType())
                continue;
            const auto* other = static_cast<const QWidget*>(siblings[i]);
            if (!other->isWindow() && other->isVisible() && other->geometry().intersects(area))
                return false;
        }
    }
    return top->mask().isEmpty() || top->mask().intersected(area) == QRegion(area);
}

// The bar images depend on the device pixel ratio and the size, so a change of either rebuilds all
// 4 * 61 = 244 of them. The result refers to m_frame, which the next call overwrites.
const QImage& MusicBars::frameImage(const std::array<int, 4>& steps, qreal ratio)
{
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (ratio != m_imagesRatio || m_frame.size() != pixels) {
        // Every bar at every height step, painted as paintEvent paints it, cut to the bar's columns.
        m_barImages.clear();
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_frame.fill(Qt::black);
        for (int bar = 0; bar < 4; ++bar) {
            const auto [first, end] = barColumns(bar, ratio, pixels.width());
            for (int step = 0; step < kStepCount; ++step) {
                QImage whole(pixels, QImage::Format_ARGB32_Premultiplied);
                whole.setDevicePixelRatio(ratio);
                // Painted over opaque black, the translucent white becomes a finished colour, so
                // the pixels can later be copied without blending.
                whole.fill(Qt::black);
                QPainter painter(&whole);
                painter.setRenderHint(QPainter::Antialiasing);
                paintBar(painter, bar, 1 + step / kHeightSteps, height() / 2.0);
                painter.end();
                m_barImages.append(whole.copy(first, 0, end - first, pixels.height()));
            }
        }
        m_imagesRatio = ratio;
    }
    for (int bar = 0; bar < 4; ++bar) {
        // The images lie bar by bar: bar 2 at step 10 is number 2 * 61 + 10 = 132.
        const QImage& image = m_barImages[bar * kStepCount + steps[bar]];
        const int first = barColumns(bar, ratio, pixels.width()).first;
        const qsizetype rowBytes = qsizetype(image.width()) * 4;
        // Each copy replaces the bar's columns over their full height, so nothing of the previous
        // frame remains and m_frame needs no clearing. Offsets are in bytes, four to a pixel.
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(m_frame.scanLine(y) + first * 4, image.constScanLine(y), size_t(rowBytes));
    }
    return m_frame;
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
    // A negative or non-finite time counts as the beginning.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Forward, then back the same way.
    double phase = std::fmod(seconds, 2 * b.seconds);
    if (phase > b.seconds)
        phase = 2 * b.seconds - phase;
    // For bar 0 at 1.0125 s the phase folds back to 1.8 - 1.0125 = 0.7875, so u is 3.5: halfway
    // from key 16 to key 6. With 8 before them and the last 6 repeated after them, the curve gives
    // 11.5.
    const double u = phase / b.seconds * 4;  // four equal spans between five keyframes
    // At the very end of a pass u is 4, beyond the last span; holding the span at 3 makes t 1,
    // which yields the last key.
    const int span = std::min(int(u), 3);
    const double t = u - span;
    const auto key = [&b](int i) { return b.keys[std::clamp(i, 0, 4)]; };
    const double p0 = key(span - 1), p1 = key(span), p2 = key(span + 1), p3 = key(span + 2);
    // Catmull-Rom through the keyframes: smooth through every one of them.
    const double h = 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t
                            + (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
    // The curve can swing slightly past its keys, as bar 0 does just before its 16, so the height
    // is held within the widget.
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
    // If the bars are hidden, updateRunning does not start the clock; being invalid, it makes
    // heights() answer for second 0 and not for an earlier run.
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
    m_pixels.release();
}

void MusicBars::updateRunning()
{
    const bool run = m_animated && isVisible();
    // A timer already running is left alone, or the restarted clock would make the bars jump back
    // to their beginning.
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
    // These heights are not rounded to steps, so they differ from a direct frame by an eighth of a
    // pixel at most.
    const QList<double> shown = heights();
    for (int bar = 0; bar < 4; ++bar)
        paintBar(painter, bar, shown[bar], height() / 2.0);
}

}  // namespace kovra
