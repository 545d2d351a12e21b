#include "ui/NotchShadow.h"

#include "ui/Theme.h"

#include <QPaintDevice>
#include <QPainter>

namespace kovra {

namespace {

// Concentric strokes that together fall off like a blur of the shape's edge.
constexpr int kLayers = 8;

}  // namespace

void NotchShadow::paint(QPainter& painter, const QSize& area, const QRectF& shapeRect, const NotchShape& shape,
                        double opacity, double radius, double offset)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const Key key{area, shapeRect, shape, opacity, radius, offset, ratio};
    if (m_image.isNull() || !(key == m_key)) {
        m_key = key;
        m_image = QImage(area * ratio, QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
        m_image.fill(Qt::transparent);
        QPainter layer(&m_image);
        layer.setRenderHint(QPainter::Antialiasing);
        const QPainterPath outline = shape.path(shapeRect);
        const QPainterPath cast = outline.translated(0, offset);
        layer.fillPath(cast, theme::black(opacity));
        const double layerAlpha = opacity / kLayers;
        for (int i = kLayers; i >= 1; --i) {
            const double reach = radius * i / kLayers;
            layer.strokePath(cast, QPen(theme::black(layerAlpha), 2 * reach, Qt::SolidLine, Qt::RoundCap,
                                        Qt::RoundJoin));
        }
        // Cut the shape out with its own soft edge, so edge pixels hold shadow and shape in proportion.
        layer.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        layer.fillPath(outline, Qt::black);
    }
    painter.drawImage(QPointF(0, 0), m_image);
}

}  // namespace kovra
