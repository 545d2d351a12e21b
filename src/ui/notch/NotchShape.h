#pragma once

#include "core/NotchGeometry.h"

#include <QPainterPath>
#include <QRectF>

namespace kovra {

// The notch outline: the top edge runs the full width and flares out into the screen's edge with
// `topRadius`; the body is `topRadius` narrower on each side and rounds its bottom with `bottomRadius`.
struct NotchShape {
    double topRadius = 0;
    double bottomRadius = 0;

    static NotchShape forMode(NotchMode mode);

    // The outline for a rectangle in widget coordinates (y growing downwards).
    QPainterPath path(const QRectF& rect) const;

    // The radii animate together with the frame: the pair at `progress` (0...1) of the way.
    static NotchShape interpolated(const NotchShape& from, const NotchShape& to, double progress);

    friend bool operator==(const NotchShape&, const NotchShape&) = default;
};

}  // namespace kovra
