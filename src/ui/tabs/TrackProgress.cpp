/*
 * Paints a rounded bar and two clock texts from a stored record, working out the position anew at
 * each paint from the clock function. The timer only asks for a repaint once a second, and the
 * show and hide events start and stop it. paintEvent goes through shownNow to shown and paints
 * nothing when that gives no pair.
 */
#include "ui/tabs/TrackProgress.h"

#include "core/ClockText.h"
#include "ui/looks/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kovra {

TrackProgress::TrackProgress(QWidget* parent)
    : QWidget(parent), m_now([] { return QDateTime::currentDateTimeUtc(); })
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(theme::monospacedDigitFont(kFontPixels));
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TrackProgress::setRecord(const NowPlaying& record)
{
    m_record = record;
    update();
}

void TrackProgress::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    update();
}

std::optional<TrackProgress::Shown> TrackProgress::shown(const QDateTime& now) const
{
    const std::optional<double> position = m_record.position(now);
    // Both numbers must be there and finite, since the painting divides one by the other and
    // prints both.
    if (!position || !std::isfinite(*position) || !m_record.duration || !std::isfinite(*m_record.duration))
        return std::nullopt;
    return Shown{*position, *m_record.duration};
}

QSize TrackProgress::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {120, int(std::ceil(kBarHeight + kSpacing + metrics.height()))};
}

QSize TrackProgress::minimumSizeHint() const
{
    return {40, sizeHint().height()};
}

void TrackProgress::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_tick.start();
}

void TrackProgress::hideEvent(QHideEvent* event)
{
    m_tick.stop();
    QWidget::hideEvent(event);
}

void TrackProgress::paintEvent(QPaintEvent*)
{
    const std::optional<Shown> now = shownNow();
    if (!now)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), kBarHeight);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, kBarHeight / 2, kBarHeight / 2);
    painter.fillPath(trackPath, theme::white(0.2));
    // A length of 0 or less gives an empty bar instead of a division; 61 of 200 gives 0.305. The
    // clamp touches only the bar: the clock text shows the position as it is.
    const double fraction = now->duration > 0 ? std::clamp(now->position / now->duration, 0.0, 1.0) : 0.0;
    if (fraction > 0) {
        QPainterPath filled;
        // At least as wide as it is high, so the rounded ends keep their shape: 1% of a bar 120
        // wide would be 1.2 and is drawn as 4.
        filled.addRoundedRect(QRectF(0, 0, std::max(kBarHeight, track.width() * fraction), kBarHeight),
                              kBarHeight / 2, kBarHeight / 2);
        painter.fillPath(filled, QColor(Qt::white));
    }
    painter.setPen(theme::secondaryText());
    const QRectF clocks(0, kBarHeight + kSpacing, width(), height() - kBarHeight - kSpacing);
    painter.drawText(clocks, Qt::AlignLeft | Qt::AlignTop, clockText(now->position));
    painter.drawText(clocks, Qt::AlignRight | Qt::AlignTop, clockText(now->duration));
}

}  // namespace kovra
