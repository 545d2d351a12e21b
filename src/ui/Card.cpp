/*
 * Draws a translucent rounded panel behind whatever layout the widget holds. The padding lives in
 * the widget's contents margins, while painting covers the full rect, so the content sits inset
 * within the fill. The layout's own margins are cleared when it first shows up in event(), which
 * leaves the card's padding as the only inset.
 */
#include "ui/Card.h"

#include "ui/Shapes.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace kovra {

Card::Card(qreal padding, QWidget* parent) : QFrame(parent), m_padding(0)
{
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_TranslucentBackground);
    setPadding(padding);
}

void Card::setPadding(qreal padding)
{
    // Negative padding becomes 0; fractions are kept here but rounded for the margins, so 7.5
    // gives 8.
    m_padding = std::max<qreal>(0, padding);
    const int margin = int(std::lround(m_padding));
    setContentsMargins(margin, margin, margin, margin);
    update();
}

void Card::paint(QPainter& painter, const QRectF& rect)
{
    if (rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::white(kFillOpacity));
    painter.drawPath(shapes::continuousRoundedRect(rect, kRadius));
    // The stroke lies inside the border: centre a 1 px pen half a pixel in.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme::white(kStrokeOpacity), 1.0));
    // The radius shrinks by the same half pixel as the rect, keeping the stroke's curve parallel
    // to the fill's edge.
    painter.drawPath(shapes::continuousRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5));
    painter.restore();
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect());
}

bool Card::event(QEvent* event)
{
    if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Polish) && layout()
        && layout() != m_unpaddedLayout) {
        // Remembering the layout limits this to once per layout, so margins set on it later
        // survive further layout requests.
        m_unpaddedLayout = layout();
        layout()->setContentsMargins(0, 0, 0, 0);
    }
    return QFrame::event(event);
}

Card* card(QWidget* content, qreal padding)
{
    // The wrapper takes the content's place under its parent; addWidget then moves the content
    // into the wrapper. Null content gives an empty card without a parent.
    auto* wrapper = new Card(padding, content ? content->parentWidget() : nullptr);
    auto* layout = new QVBoxLayout(wrapper);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
    return wrapper;
}

}  // namespace kovra
