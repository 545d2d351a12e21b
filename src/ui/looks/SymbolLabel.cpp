/*
 * Pairs an icon with a line of text. SymbolLabel owns a SymbolView and an ElidedLabel in a row and
 * forwards its setters to them, copying the text label's accessible name onto itself. SymbolView
 * paints its symbol afresh from the name it holds.
 */
#include "ui/looks/SymbolLabel.h"

#include "ui/looks/ElidedLabel.h"
#include "ui/looks/Icons.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace kovra {

SymbolView::SymbolView(const QString& symbol, qreal pixels, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_pixels(pixels)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    // A repaint is enough: the size hint depends on m_pixels, not on the symbol.
    update();
}

QSize SymbolView::sizeHint() const
{
    const int side = int(std::ceil(m_pixels));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    icons::paint(painter, QRectF(rect()), m_symbol, m_pixels, palette().color(foregroundRole()));
}

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QFont& font, QWidget* parent)
    : QWidget(parent)
{
    setFont(font);
    // The symbol matches the text's cap height to line height, as a label's icon does.
    const qreal pixels = std::round(QFontMetricsF(font).height() * 0.95);
    // The size is measured once from the constructor's font: a line height of 20 gives a 19-pixel
    // symbol.
    m_symbol = new SymbolView(symbol, pixels, this);
    m_label = new ElidedLabel(text, this);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // The stretch gives all spare width to the text, while the symbol keeps its fixed size.
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    setAccessibleName(m_label->accessibleName());
}

QString SymbolLabel::symbol() const
{
    return m_symbol->symbol();
}

void SymbolLabel::setSymbol(const QString& symbol)
{
    m_symbol->setSymbol(symbol);
}

QString SymbolLabel::text() const
{
    return m_label->text();
}

void SymbolLabel::setText(const QString& text)
{
    m_label->setText(text);
    // The name is a copy, so it has to be taken again after each text change.
    setAccessibleName(m_label->accessibleName());
}

}  // namespace kovra
