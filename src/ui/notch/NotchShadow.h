#pragma once

#include "ui/notch/NotchShape.h"

#include <QRectF>

class QPainter;

namespace kovra {

// The shadow the raised notch casts: black at `opacity`, softened over `radius`, moved `offset` down. It is
// cast by the body of the shape, which carries on above the screen's edge, so it runs along both sides and
// the bottom; the flares and the top edge melt into the screen's edge and cast nothing of their own.
// Drawn straight onto the painter from a few gradients: nothing to allocate per frame of an animation. It
// reaches under the shape's edges, so the shape must then be filled over it with
// QPainter::CompositionMode_Source: none of it may stay under the translucent shape, which keeps its own
// darkness, and the edge pixels hold shadow and shape in proportion to their cover.
struct NotchShadow {
    double opacity = 0;
    double radius = 0;
    double offset = 0;

    // Draws it around the shape `shape` drawn in `shapeRect`.
    void paint(QPainter& painter, const QRectF& shapeRect, const NotchShape& shape) const;
};

}  // namespace kovra
