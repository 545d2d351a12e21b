/*
 * Paints a single symbol in a fixed square and dims it while the button is down; set takes title
 * and symbol together and leaves alone whichever is already the same.
 */
#include "ui/tabs/TransportButton.h"

#include "ui/looks/Icons.h"
#include "ui/looks/Theme.h"

#include <QPainter>

#include <cmath>

namespace kovra {

TransportButton::TransportButton(const QString& title, const QString& symbol, qreal pixels, QWidget* parent)
    : QAbstractButton(parent), m_pixels(pixels)
{
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    set(title, symbol);
    setFixedSize(sizeHint());
}

void TransportButton::set(const QString& title, const QString& symbol)
{
    if (text() != title) {
        setText(title);
        setAccessibleName(title);
    }
    if (m_symbol != symbol) {
        m_symbol = symbol;
        update();
    }
}

QSize TransportButton::sizeHint() const
{
    // Rounded up, then 6 more for room around the symbol: 17.5 gives a square of 24.
    const int side = int(std::ceil(m_pixels)) + 6;
    return {side, side};
}

void TransportButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    icons::paint(painter, rect(), m_symbol, m_pixels, isDown() ? theme::white(0.5) : QColor(Qt::white));
}

}  // namespace kovra
