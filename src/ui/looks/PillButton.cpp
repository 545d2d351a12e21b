/*
 * Draws a capsule-shaped button with an optional symbol before its text. One measurement of
 * symbol, gap and text feeds both the size hint and the rectangles used for painting, so what the
 * layout reserves matches what is drawn. Whatever changes that measurement has to announce new
 * geometry, as the symbol setter and the font change handler do. Painting and click testing share
 * the same capsule outline.
 */
#include "ui/looks/PillButton.h"

#include "ui/looks/Icons.h"
#include "ui/looks/KeyboardFocus.h"
#include "ui/looks/Shapes.h"
#include "ui/looks/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kovra {

PillButton::PillButton(const QString& text, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setText(text);
    setFont(theme::systemFont(kFontPixels, QFont::DemiBold));
    setForegroundRole(QPalette::WindowText);
    // Tab reaches the button, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

QColor PillButton::backgroundColor() const
{
    return theme::white(isDown() ? kPressedOpacity : kRestingOpacity);
}

// A symbol the table does not know takes no room, and the gap counts only between symbol and text.
// Symbol 11, gap 4 and text 40 make 55, which sizeHint() pads to 75.
QSizeF PillButton::contentSize() const
{
    const QFontMetricsF metrics(font());
    const bool hasSymbol = !m_symbol.isEmpty() && icons::contains(m_symbol);
    const qreal iconWidth = hasSymbol ? kFontPixels : 0;
    const qreal textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const qreal gap = (hasSymbol && !text().isEmpty()) ? kIconSpacing : 0;
    return {iconWidth + gap + textWidth, std::max<qreal>(metrics.height(), hasSymbol ? kFontPixels : 0)};
}

QSize PillButton::sizeHint() const
{
    const QSizeF content = contentSize();
    // Rounded up, since a fraction cut off here would make the text elide.
    return {int(std::ceil(content.width() + 2 * kHorizontalPadding)),
            int(std::ceil(content.height() + 2 * kVerticalPadding))};
}

QRectF PillButton::capsuleRect() const
{
    return QRectF(rect());
}

QRectF PillButton::symbolRect() const
{
    if (m_symbol.isEmpty() || !icons::contains(m_symbol))
        return {};
    const QSizeF content = contentSize();
    const QRectF bounds = capsuleRect();
    const qreal left = bounds.center().x() - content.width() / 2;
    return {left, bounds.center().y() - kFontPixels / 2, kFontPixels, kFontPixels};
}

QRectF PillButton::textRect() const
{
    if (text().isEmpty())
        return {};
    const QSizeF content = contentSize();
    const QRectF bounds = capsuleRect();
    const QRectF symbol = symbolRect();
    const qreal left = symbol.isEmpty() ? bounds.center().x() - content.width() / 2 : symbol.right() + kIconSpacing;
    // Stops at the right padding when the button is squeezed. At 75 wide the content above starts
    // at 10 and its text at 25, leaving 40; at 60 wide the text starts at 17.5 and gets 32.5.
    const qreal width = std::min(bounds.right() - kHorizontalPadding, left + content.width()) - left;
    const qreal height = QFontMetricsF(font()).height();
    return {left, bounds.center().y() - height / 2, std::max<qreal>(0, width), height};
}

bool PillButton::hitButton(const QPoint& pos) const
{
    // Tests the centre of the clicked pixel, so the corners outside the curve do not react.
    return shapes::capsule(capsuleRect()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PillButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void PillButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    const QRectF bounds = capsuleRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor());
    painter.drawPath(shapes::capsule(bounds));

    const QColor foreground = palette().color(foregroundRole());
    if (const QRectF symbol = symbolRect(); !symbol.isEmpty())
        icons::paint(painter, symbol, m_symbol, kFontPixels, foreground);
    if (const QRectF textBox = textRect(); !textBox.isEmpty()) {
        painter.setFont(font());
        painter.setPen(foreground);
        // The extra half pixel keeps rounding from eliding a text that just fits.
        const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideMiddle, textBox.width() + 0.5);
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    if (showsKeyboardFocus(*this)) {
        QColor ring = foreground;
        ring.setAlphaF(0.6f);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ring, 1.5));
        // Inset by 1 so that the 1.5 wide pen, reaching 0.75 outwards, stays inside the widget.
        painter.drawPath(shapes::capsule(bounds.adjusted(1, 1, -1, -1)));
    }
}

}  // namespace kovra
