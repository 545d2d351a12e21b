#pragma once

#include "core/NotchGeometry.h"
#include "ui/notch/NotchShape.h"

#include <QSizeF>

namespace kovra {

// Everything about the notch's outline that moves together when the mode changes: its size and radii,
// the padding of what it shows, its shadow and its background.
struct NotchLook {
    QSizeF size;
    NotchShape shape;
    double padding = 6;            // left and right, of the header and the content
    double shadowOpacity = 0;      // black shadow, radius 12, 4 down
    double backgroundAlpha = 1;    // black over the backdrop
    double backdrop = 0;           // how much of the blurred backdrop shows (0 or 1 at rest)
    double headerOpacity = 0;

    static constexpr double kShadowRadius = 12;
    static constexpr double kShadowOffset = 4;

    // The look at rest in `mode`. From the alert mode up the background is black at `opacity` over the
    // blurred backdrop (when `blur` is on) and casts a shadow; below it the shape is solid black.
    static NotchLook forMode(double notchWidth, double height, NotchMode mode, bool tall, bool showHome,
                             double opacity, bool blur);

    // How much the shape's fill covers: the black at backgroundAlpha over the backdrop's tint (which is
    // lighter where the compositor blurs behind the window), drawn as one fill.
    double fillAlpha(bool isBlurring) const;

    // The look `progress` (0...1) of the way from `from` to `to`.
    static NotchLook interpolated(const NotchLook& from, const NotchLook& to, double progress);

    friend bool operator==(const NotchLook&, const NotchLook&) = default;
};

}  // namespace kovra
