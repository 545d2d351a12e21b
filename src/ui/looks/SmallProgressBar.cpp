/*
 * Paints a thin rounded bar over QProgressBar's own integer value, so the base class keeps the
 * state and its accessibility while only the drawing is replaced.
 */
#include "ui/looks/SmallProgressBar.h"

#include "ui/looks/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kovra {

SmallProgressBar::SmallProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, kSteps);
    setValue(0);
    setTextVisible(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SmallProgressBar::setFraction(double fraction)
{
    // NaN fails the comparison and becomes 0, so lround never receives it. A fraction of 0.4236 is
    // stored as step 424, and fraction() then returns 0.424.
    const double held = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
    setValue(int(std::lround(held * kSteps)));
}

QSize SmallProgressBar::sizeHint() const
{
    return {100, kHeight};
}

QSize SmallProgressBar::minimumSizeHint() const
{
    return {kHeight, kHeight};
}

void SmallProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(0, (height() - kHeight) / 2.0, width(), kHeight);
    const qreal radius = kHeight / 2.0;
    painter.setBrush(theme::white(kTrackOpacity));
    painter.drawRoundedRect(track, radius, radius);
    // At zero the minimum width below must not apply, or an empty bar would show a dot. A
    // 100-pixel track at 0.01 gives 1 pixel, drawn as 4.
    const qreal filled = track.width() * fraction();
    if (filled <= 0)
        return;
    painter.setBrush(Qt::white);
    // Never narrower than its own round ends, so the first sliver already reads as a bar.
    painter.drawRoundedRect(QRectF(track.left(), track.top(), std::max<qreal>(filled, kHeight), kHeight), radius,
                            radius);
}

}  // namespace kovra
