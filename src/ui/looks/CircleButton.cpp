/*
 * Draws a round symbol button and limits its clicks to the circle. The setters store state and ask
 * for a repaint, and painting derives its colours from the active and pressed state. Painting and
 * hit testing share circleRect(), so what is seen and what can be clicked stay the same.
 */
#include "ui/looks/CircleButton.h"

#include "ui/looks/Icons.h"
#include "ui/looks/KeyboardFocus.h"
#include "ui/looks/Theme.h"

#include <QPainter>

#include <cmath>

namespace kovra {

CircleButton::CircleButton(const QString& title, const QString& symbol, bool active, qreal diameter,
                           QWidget* parent)
    : QAbstractButton(parent), m_active(active), m_symbol(symbol)
{
    setTitle(title);
    // Reached with the Tab key but not focused by a click, so clicking leaves the focus where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setDiameter(diameter);
}

void CircleButton::setTitle(const QString& title)
{
    setText(title);
    // Set the name outright: derived from the text, an ampersand in a file name would be taken for a
    // mnemonic and dropped.
    setAccessibleName(title);
}

void CircleButton::setActive(bool active)
{
    // Set again on every model update; a see-through button repainted repaints the notch behind it.
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void CircleButton::setDiameter(qreal diameter)
{
    // Stored before setFixedSize(), because sizeHint() computes from it. The minimum of 1 keeps
    // the circle from vanishing.
    m_diameter = std::max<qreal>(1, diameter);
    setFixedSize(sizeHint());
    update();
}

void CircleButton::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

QColor CircleButton::backgroundColor() const
{
    if (m_active)
        return Qt::white;
    return theme::white(isDown() ? kPressedOpacity : kRestingOpacity);
}

QColor CircleButton::foregroundColor() const
{
    return m_active ? QColor(Qt::black) : QColor(Qt::white);
}

QSize CircleButton::sizeHint() const
{
    // Rounded up so a fractional circle isn't clipped: a diameter of 26.5 gives a side of 27, with
    // a quarter pixel free all round.
    const int side = int(std::ceil(m_diameter));
    return {side, side};
}

QRectF CircleButton::circleRect() const
{
    const QRectF bounds(rect());
    QRectF circle(0, 0, m_diameter, m_diameter);
    circle.moveCenter(bounds.center());
    return circle;
}

bool CircleButton::hitButton(const QPoint& pos) const
{
    const QRectF circle = circleRect();
    // Measures from the pixel's centre, hence the added half. With diameter 26 the limit is 13² =
    // 169: pixel (3, 3) lies 9.5 off on both axes, giving 180.5, and misses; (4, 4) gives 144.5
    // and hits.
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - circle.center();
    const qreal radius = circle.width() / 2;
    return d.x() * d.x() + d.y() * d.y() <= radius * radius;
}

void CircleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to everything painted below: circle, symbol and focus ring.
    if (!isEnabled())
        painter.setOpacity(0.4);
    const QRectF circle = circleRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor());
    painter.drawEllipse(circle);
    icons::paint(painter, circle, m_symbol, iconPixelSize(), foregroundColor());
    if (showsKeyboardFocus(*this)) {
        painter.setBrush(Qt::NoBrush);
        // The symbol's colour contrasts with the circle in either state, so the ring shows on
        // white as well as on the dim fill.
        QColor ring = foregroundColor();
        ring.setAlphaF(0.6f);
        painter.setPen(QPen(ring, 1.5));
        // Inset by its pen width: the 1.5 px line covers 0.75 to 2.25 px from the rim and stays
        // inside the circle.
        painter.drawEllipse(circle.adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

}  // namespace kovra
