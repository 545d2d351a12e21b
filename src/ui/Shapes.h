#pragma once

#include <QPainterPath>
#include <QRectF>

namespace kovra::shapes {

// A rounded rectangle with continuous corners: the curvature eases into the straight edges instead of
// meeting them abruptly as a circular arc does. Where the rectangle is too small for the smooth corner,
// it falls back to a circular corner of the largest radius that fits.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

// A capsule: fully rounded short ends.
QPainterPath capsule(const QRectF& rect);

}  // namespace kovra::shapes
