/*
 * Draws a translucent rounded panel, either as a container widget or straight into another view's
 * painter. Both ways go through the static paint(), which copies a cached pixmap when the card
 * lies on whole pixels and otherwise draws the outline directly. The padding is held as the
 * widget's contents margins, and event() clears the margins of the layout inside so that the two
 * don't add up.
 */
#include "ui/looks/Card.h"

#include "ui/looks/Shapes.h"
#include "ui/looks/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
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
    // Negative padding counts as 0. The margins take the rounded value while padding() returns the
    // exact one: 10.5 gives margins of 11.
    m_padding = std::max<qreal>(0, padding);
    const int margin = int(std::lround(m_padding));
    setContentsMargins(margin, margin, margin, margin);
    update();
}

namespace {

void drawCard(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::white(Card::kFillOpacity));
    painter.drawPath(shapes::continuousRoundedRect(rect, Card::kRadius));
    // The stroke lies inside the border: centre a 1 px pen half a pixel in.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme::white(Card::kStrokeOpacity), 1.0));
    // The radius shrinks by the same half pixel as the rectangle (14 to 13.5), so the stroke's
    // corners stay concentric with those of the fill.
    painter.drawPath(shapes::continuousRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), Card::kRadius - 0.5));
    painter.restore();
}

}  // namespace

void Card::paint(QPainter& painter, const QRectF& rect)
{
    if (rect.isEmpty())
        return;
    // The rows of a long list paint the same card on every frame of a scroll, and stroking the rounded
    // outline is slow: a card on whole pixels is drawn once per size and then copied.
    const QSize size = rect.size().toSize();
    const QPointF at = painter.transform().map(rect.topLeft());
    // A copied pixmap would blur or shift if scaled, rotated or placed between pixels. A card
    // 200.5 wide, or one whose corner maps to x = 10.25, is therefore drawn directly.
    if (painter.transform().type() > QTransform::TxTranslate || QSizeF(size) != rect.size() || at != QPointF(at.toPoint())
        || !painter.device()) {
        drawCard(painter, rect);
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The key holds all that the picture depends on, the other values being constants; anything
    // new that changes the look must join it. The ratio belongs there because a 300x60 card needs
    // 600x120 pixels at ratio 2.
    const QString key = QStringLiteral("kovra-card-%1x%2@%3").arg(size.width()).arg(size.height()).arg(ratio);
    QPixmap card;
    if (!QPixmapCache::find(key, &card)) {
        card = QPixmap((QSizeF(size) * ratio).toSize());
        card.setDevicePixelRatio(ratio);
        card.fill(Qt::transparent);
        QPainter onto(&card);
        drawCard(onto, QRectF(QPointF(0, 0), rect.size()));
        // Painting must end before the cache takes its shared copy of the pixmap.
        onto.end();
        QPixmapCache::insert(key, card);
    }
    painter.drawPixmap(rect.topLeft(), card);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect());
}

bool Card::event(QEvent* event)
{
    // Each layout is cleared once: the remembered pointer is only compared, and margins set on the
    // same layout later are left alone.
    if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Polish) && layout()
        && layout() != m_unpaddedLayout) {
        m_unpaddedLayout = layout();
        layout()->setContentsMargins(0, 0, 0, 0);
    }
    return QFrame::event(event);
}

Card* card(QWidget* content, qreal padding)
{
    // The wrapper takes over the content's parent, and addWidget() then moves the content into the
    // wrapper. Null content gives an empty card without a parent.
    auto* wrapper = new Card(padding, content ? content->parentWidget() : nullptr);
    auto* layout = new QVBoxLayout(wrapper);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
    return wrapper;
}

}  // namespace kovra
