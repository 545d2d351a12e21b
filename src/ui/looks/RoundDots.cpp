/*
 * Shows progress through a cycle as a row of dots. set() turns the two counts into a list of
 * filled flags and an accessible name; the list's length then fixes the widget's size, and
 * paintEvent draws straight from it. Both static helpers clamp their input alike, so dots and name
 * agree.
 */
#include "ui/looks/RoundDots.h"

#include "ui/looks/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kovra {

RoundDots::RoundDots(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    set(0, 1);
}

QList<bool> RoundDots::fills(qint64 done, qint64 rounds)
{
    rounds = std::max<qint64>(1, rounds);
    // Capping at rounds - 1 leaves the last dot empty; zero rounds become one empty dot.
    done = std::clamp<qint64>(done, 0, rounds - 1);
    // With 24 rounds and 5 done, 12 dots are drawn and 5 * 12 / 24 = 2.5 truncates to 2 filled.
    const qint64 count = std::min(rounds, kMaxDots);
    // Scaled down for a cycle longer than the row; the division keeps "none done" empty and never fills
    // the last dot before the cycle ends.
    const qint64 filled = rounds <= kMaxDots ? done : qint64((long double)(done) * count / rounds);
    QList<bool> result;
    result.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        result << (i < filled);
    return result;
}

QString RoundDots::label(qint64 done, qint64 rounds)
{
    rounds = std::max<qint64>(1, rounds);
    done = std::clamp<qint64>(done, 0, rounds - 1);
    return QStringLiteral("Round %1 of %2").arg(done + 1).arg(rounds);
}

void RoundDots::set(qint64 done, qint64 rounds)
{
    QList<bool> next = fills(done, rounds);
    const bool resized = next.size() != m_fills.size();
    m_fills = std::move(next);
    const QString name = label(done, rounds);
    if (accessibleName() != name)
        setAccessibleName(name);
    if (resized) {
        // Must follow the assignment to m_fills, since sizeHint() counts its entries: four dots
        // need 4 * 6 + 3 * 5 = 39 pixels.
        setFixedSize(sizeHint());
        updateGeometry();
    }
    update();
}

QSize RoundDots::sizeHint() const
{
    const qsizetype count = std::max<qsizetype>(1, m_fills.size());
    return {int(std::ceil(count * kDiameter + (count - 1) * kSpacing)), int(kDiameter)};
}

void RoundDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal top = (height() - kDiameter) / 2;
    for (qsizetype i = 0; i < m_fills.size(); ++i) {
        painter.setBrush(m_fills[i] ? QColor(Qt::white) : theme::white(kDimOpacity));
        painter.drawEllipse(QRectF(i * (kDiameter + kSpacing), top, kDiameter, kDiameter));
    }
}

}  // namespace kovra
