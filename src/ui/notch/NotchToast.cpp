/*
 * Measures and paints a one-line notice. The text determines sizeHint, from which NotchView sets
 * the width, capped to the open notch; textRect is what that width leaves beside the symbol, and
 * shownText cuts the line to fit it. sizeHint and textRect must use the same paddings and symbol
 * size, or text given its full hint would still be cut.
 */
#include "ui/notch/NotchToast.h"

#include "ui/looks/ElidedLabel.h"
#include "ui/looks/Icons.h"
#include "ui/looks/Shapes.h"
#include "ui/looks/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kovra {

NotchToast::NotchToast(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(theme::systemFont(kFontPixels, QFont::DemiBold));
}

void NotchToast::setText(const QString& text)
{
    // The same notice set again must not repaint.
    if (text == m_text)
        return;
    m_text = text;
    // Screen readers get the whole line, even where the drawn one is cut.
    setAccessibleName(ElidedLabel::oneLine(text));
    updateGeometry();
    update();
}

void NotchToast::setOpacity(qreal opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

qreal NotchToast::symbolPixels() const
{
    // Derived from the font so that the symbol scales with the text: a line height of 14 gives
    // 13.3, rounded to 13.
    return std::round(QFontMetricsF(font()).height() * 0.95);
}

QSize NotchToast::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal content = symbolPixels() + kSymbolSpacing + metrics.horizontalAdvance(ElidedLabel::oneLine(m_text));
    // Rounded up, because losing a fraction of a pixel could cut text that should just fit: 124.2
    // becomes 125.
    return {int(std::ceil(content + 2 * kHorizontalPadding)),
            int(std::ceil(std::max(metrics.height(), symbolPixels()) + 2 * kVerticalPadding))};
}

QRectF NotchToast::textRect() const
{
    const qreal left = kHorizontalPadding + symbolPixels() + kSymbolSpacing;
    // With a symbol of 13 the text starts at 12 + 13 + 5 = 30, and a width of 200 leaves it 158. A
    // widget narrower than its paddings gives a width of 0, not a negative one.
    return {left, 0, std::max<qreal>(0, width() - left - kHorizontalPadding), qreal(height())};
}

QString NotchToast::shownText() const
{
    return QFontMetricsF(font()).elidedText(ElidedLabel::oneLine(m_text), Qt::ElideMiddle, textRect().width());
}

void NotchToast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.fillPath(shapes::capsule(QRectF(rect())), Qt::white);
    const qreal pixels = symbolPixels();
    icons::paint(painter, QRectF(kHorizontalPadding, (height() - pixels) / 2, pixels, pixels), u"iphone", pixels,
                 Qt::black);
    painter.setFont(font());
    painter.setPen(Qt::black);
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

}  // namespace kovra
