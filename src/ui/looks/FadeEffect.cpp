#include "ui/looks/FadeEffect.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kovra {

FadeEffect::FadeEffect(QObject* parent) : QGraphicsEffect(parent) {}

void FadeEffect::setOpacity(qreal opacity)
{
    opacity = std::isfinite(opacity) ? std::clamp<qreal>(opacity, 0, 1) : 1;
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

void FadeEffect::draw(QPainter* painter)
{
    if (m_opacity <= 0.001)
        return;
    if (m_opacity >= 0.999) {
        m_picture = QPixmap();
        drawSource(painter);
        return;
    }
    // Qt keeps the picture it makes in its pixmap cache until something in the widget asks to be drawn
    // anew; then it drops it there, and ours is the only one left.
    if (m_picture.isNull() || m_picture.isDetached())
        m_picture = sourcePixmap(Qt::LogicalCoordinates, &m_offset, QGraphicsEffect::NoPad);
    if (m_picture.isNull())
        return;
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->drawPixmap(m_offset, m_picture);
    painter->restore();
}

void FadeEffect::sourceChanged(ChangeFlags)
{
    // A new size or a new widget: the picture no longer fits.
    m_picture = QPixmap();
}

}  // namespace kovra
