#pragma once

#include "ui/NotchShape.h"

#include <QImage>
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

private:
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
};

}  // namespace kovra
