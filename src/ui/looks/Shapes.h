#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QRegion>

namespace kovra::shapes {

// A rounded rectangle with continuous corners: the curvature eases into the straight edges instead of
// meeting them abruptly as a circular arc does. Where the rectangle is too small for the smooth corner,
// it falls back to a circular corner of the largest radius that fits.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

// A capsule: fully rounded short ends.
QPainterPath capsule(const QRectF& rect);

// The pixels whose centre lies inside `shape` once scaled by `ratio` (logical to device pixels): what a
// fill without antialiasing covers, as the X server's shapes and widget masks take it. Computed from the
// outline row by row, so it costs microseconds where rasterising an image costs a frame's budget.
QRegion pixelRegion(const QPainterPath& shape, qreal ratio = 1);

}  // namespace kovra::shapes
