/*
 * Supplies the corner radii for each mode, blends two pairs of radii during an animation, and
 * turns a pair plus a rectangle into the closed outline that NotchView fills and masks with.
 */
#include "ui/notch/NotchShape.h"

namespace kovra {

NotchShape NotchShape::forMode(NotchMode mode)
{
    switch (mode) {
    case NotchMode::collapsed: return {0, 8};
    case NotchMode::music: return {6, 12};
    case NotchMode::alert:
    case NotchMode::open:
    case NotchMode::transfer:
    case NotchMode::prompt: return {14, 26};
    }
    // Reached only by a value the switch doesn't list, which gets the collapsed radii.
    return {0, 8};
}

// The rectangle should be at least 2 * (t + b) wide and t + b high, or the edges cross. With radii
// 14 and 26 that is 80 by 40; at a width of 400 the body is 372 wide and its flat bottom 320.
QPainterPath NotchShape::path(const QRectF& r) const
{
    const double t = topRadius;
    const double b = bottomRadius;
    QPainterPath outline;
    outline.moveTo(r.left(), r.top());
    outline.quadTo(r.left() + t, r.top(), r.left() + t, r.top() + t);
    outline.lineTo(r.left() + t, r.bottom() - b);
    outline.quadTo(r.left() + t, r.bottom(), r.left() + t + b, r.bottom());
    outline.lineTo(r.right() - t - b, r.bottom());
    outline.quadTo(r.right() - t, r.bottom(), r.right() - t, r.bottom() - b);
    outline.lineTo(r.right() - t, r.top() + t);
    outline.quadTo(r.right() - t, r.top(), r.right(), r.top());
    outline.closeSubpath();
    return outline;
}

NotchShape NotchShape::interpolated(const NotchShape& from, const NotchShape& to, double progress)
{
    return {from.topRadius + (to.topRadius - from.topRadius) * progress,
            from.bottomRadius + (to.bottomRadius - from.bottomRadius) * progress};
}

}  // namespace kovra
