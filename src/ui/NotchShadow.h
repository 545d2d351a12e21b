#pragma once

#include "ui/NotchShape.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>

class QPainter;

namespace kovra {

// The shadow the raised notch casts: black, softened over `radius`, moved `offset` down, and only around
// the shape, never under it, so the backdrop inside keeps its own darkness. Kept as an image and drawn
// anew only when the shape or the strength changed.
class NotchShadow {
public:
    void paint(QPainter& painter, const QSize& area, const QRectF& shapeRect, const NotchShape& shape,
               double opacity, double radius, double offset);

    // The shadow of the shape at rest at `restRect`, stretched onto the moving shape at `shapeRect` and faded
    // by `fade`: while the outline moves, one drawing serves every frame of the move.
    void paintMoving(QPainter& painter, const QSize& area, const QRectF& restRect, const NotchShape& shape,
                     double opacity, double radius, double offset, const QRectF& shapeRect, double fade);

    // The part of the area the shadow of a shape at `shapeRect` can touch (the shape included).
    static QRectF reach(const QSize& area, const QRectF& shapeRect, double radius, double offset);

private:
    // Makes the image for this shape unless it is the one kept.
    void draw(QPainter& painter, const QSize& area, const QRectF& shapeRect, const NotchShape& shape, double opacity,
              double radius, double offset);

    struct Key {
        QSize area;
        QRectF shapeRect;
        NotchShape shape;
        double opacity = 0;
        double radius = 0;
        double offset = 0;
        qreal devicePixelRatio = 1;
        friend bool operator==(const Key&, const Key&) = default;
    };

    Key m_key;
    QImage m_image;
    QPointF m_origin;  // where the image's top left lies in the area
};

}  // namespace kovra
