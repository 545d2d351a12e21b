/*
 * Works out the resting look of the notch for a mode and blends two looks into one animation
 * frame. NotchView asks forMode for the target, passes the animation's progress to interpolated,
 * and fills the outline with the alpha from fillAlpha. Everything here is computed from its
 * arguments and the look's own fields.
 */
#include "ui/notch/NotchLook.h"

#include "ui/looks/VisualEffectView.h"

#include <algorithm>
#include <cmath>

namespace kovra {

namespace {

// What the `opacity` setting defaults to; used for a stored value that is no number.
constexpr double kDefaultOpacity = 0.6;

double lerp(double from, double to, double progress)
{
    return from + (to - from) * progress;
}

}  // namespace

NotchLook NotchLook::forMode(double notchWidth, double height, NotchMode mode, bool tall, bool showHome,
                             double opacity, bool blur)
{
    const bool isRaised = takesPointer(mode);
    NotchLook look;
    look.size = notchShapeSize(notchWidth, height, mode, tall, showHome);
    look.shape = NotchShape::forMode(mode);
    look.padding = isRaised ? 30 : 6;
    look.shadowOpacity = isRaised ? 0.5 : 0;
    // The finite test must come before the clamp, since NaN would pass through std::clamp
    // unchanged. A stored 1.7 becomes 1.0 and -0.2 becomes 0.0, while NaN or infinity gives the
    // default.
    const double usableOpacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : kDefaultOpacity;
    look.backgroundAlpha = isRaised ? usableOpacity : 1.0;
    look.backdrop = isRaised && blur ? 1 : 0;
    look.headerOpacity = mode == NotchMode::open ? 1 : 0;
    return look;
}

double NotchLook::fillAlpha(bool isBlurring) const
{
    const double tint = backdrop > 0.001 ? VisualEffectView::tint(isBlurring).alphaF() * backdrop : 0;
    // The tint covers only its share of what the black leaves open: black at 0.6 with a tint of
    // 0.5 gives 0.6 + 0.5 * 0.4 = 0.8, so the sum never passes 1 while both lie in 0...1.
    return backgroundAlpha + tint * (1 - backgroundAlpha);
}

NotchLook NotchLook::interpolated(const NotchLook& from, const NotchLook& to, double progress)
{
    NotchLook look;
    look.size = QSizeF(lerp(from.size.width(), to.size.width(), progress),
                       lerp(from.size.height(), to.size.height(), progress));
    look.shape = NotchShape::interpolated(from.shape, to.shape, progress);
    look.padding = lerp(from.padding, to.padding, progress);
    look.shadowOpacity = lerp(from.shadowOpacity, to.shadowOpacity, progress);
    look.backgroundAlpha = lerp(from.backgroundAlpha, to.backgroundAlpha, progress);
    look.backdrop = lerp(from.backdrop, to.backdrop, progress);
    look.headerOpacity = lerp(from.headerOpacity, to.headerOpacity, progress);
    return look;
}

}  // namespace kovra
