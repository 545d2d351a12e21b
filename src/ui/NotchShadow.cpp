#include "ui/NotchShadow.h"

#include "ui/Theme.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

namespace kovra {

namespace {

// Concentric strokes that together fall off like a blur of the shape's edge.
constexpr int kLayers = 8;

}  // namespace

QRectF NotchShadow::reach(const QSize& area, const QRectF& shapeRect, double radius, double offset)
{
    // The widest stroke reaches `radius` beyond the cast outline; one more pixel for its soft edge.
    const double margin = radius + 1;
    return shapeRect.translated(0, offset)
        .adjusted(-margin, -margin, margin, margin)
        .united(shapeRect)
        .intersected(QRectF(QPointF(0, 0), QSizeF(area)));
}

void NotchShadow::paint(QPainter& painter, const QSize& area, const QRectF& shapeRect, const NotchShape& shape,
                        double opacity, double radius, double offset)
{
    draw(painter, area, shapeRect, shape, opacity, radius, offset);
    painter.drawImage(m_origin, m_image);
}

void NotchShadow::paintMoving(QPainter& painter, const QSize& area, const QRectF& restRect, const NotchShape& shape,
                              double opacity, double radius, double offset, const QRectF& shapeRect, double fade)
{
    if (restRect.width() <= 0 || restRect.height() <= 0 || opacity <= 0)
        return;
    draw(painter, area, restRect, shape, opacity, radius, offset);
    const QRectF image(m_origin, QSizeF(m_image.size()) / m_image.devicePixelRatio());
    const double sx = shapeRect.width() / restRect.width();
    const double sy = shapeRect.height() / restRect.height();
    const QRectF target(shapeRect.left() + (image.left() - restRect.left()) * sx,
                        shapeRect.top() + (image.top() - restRect.top()) * sy, image.width() * sx, image.height() * sy);
    painter.save();
    painter.setOpacity(painter.opacity() * std::clamp(fade, 0.0, 1.0));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
    painter.restore();
}

void NotchShadow::draw(QPainter& painter, const QSize& area, const QRectF& shapeRect, const NotchShape& shape,
                       double opacity, double radius, double offset)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const Key key{area, shapeRect, shape, opacity, radius, offset, ratio};
    if (m_image.isNull() || !(key == m_key)) {
        m_key = key;
        // Only the shadow's own reach, in whole device pixels: a small image that lands on the same pixels
        // as one drawn over the whole area.
        const QRectF touched = reach(area, shapeRect, radius, offset);
        const QRect pixels = QRectF(touched.topLeft() * ratio, touched.size() * ratio).toAlignedRect();
        m_origin = QPointF(pixels.topLeft()) / ratio;
        m_image = QImage(pixels.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
        m_image.fill(Qt::transparent);
        QPainter layer(&m_image);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.translate(-m_origin);
        const QPainterPath outline = shape.path(shapeRect);
        const QPainterPath cast = outline.translated(0, offset);
        layer.fillPath(cast, theme::black(opacity));
        const double layerAlpha = opacity / kLayers;
        for (int i = kLayers; i >= 1; --i) {
            const double spread = radius * i / kLayers;
            layer.strokePath(cast, QPen(theme::black(layerAlpha), 2 * spread, Qt::SolidLine, Qt::RoundCap,
                                        Qt::RoundJoin));
        }
        // Cut the shape out with its own soft edge, so edge pixels hold shadow and shape in proportion.
        layer.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        layer.fillPath(outline, Qt::black);
    }
}

}  // namespace kovra
