#include "ui/notch/NotchShadow.h"

#include "ui/looks/Theme.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>

namespace kovra {

namespace {

// Colour stops across one falloff: enough that the steps between them stay below one grey level.
constexpr int kStops = 16;

// How much of the shadow's strength lies at `distance` beyond the edge that casts it (negative: inside):
// a blur whose spread is half the radius, rescaled to be whole at −radius and nothing at +radius.
double strengthAt(double distance, double radius)
{
    if (radius <= 0)
        return distance < 0 ? 1 : 0;
    const auto tail = [radius](double d) { return 0.5 * std::erfc(d / (radius / 2 * std::sqrt(2.0))); };
    const double atReach = tail(radius);
    return std::clamp((tail(distance) - atReach) / (1 - 2 * atReach), 0.0, 1.0);
}

// Stops for a gradient whose position 0 lies `start` beyond the casting edge and position 1 `end` beyond it.
// The strengths are kept for the last few spans asked for: every frame of an animation asks for the same.
void addFalloff(QGradient& gradient, double start, double end, double opacity, double radius)
{
    struct Strengths {
        double start, end, radius;
        std::array<double, kStops + 1> values;
    };
    thread_local std::array<Strengths, 4> kept{};
    thread_local size_t next = 0;
    const Strengths* found = nullptr;
    for (const Strengths& strengths : kept)
        if (strengths.start == start && strengths.end == end && strengths.radius == radius && strengths.radius > 0)
            found = &strengths;
    if (!found) {
        Strengths& made = kept[next++ % kept.size()];
        made = {start, end, radius, {}};
        for (int i = 0; i <= kStops; ++i)
            made.values[size_t(i)] = strengthAt(start + (end - start) * double(i) / kStops, radius);
        found = &made;
    }
    QGradientStops stops;
    stops.reserve(kStops + 1);
    for (int i = 0; i <= kStops; ++i)
        stops.append({double(i) / kStops, theme::black(opacity * found->values[size_t(i)])});
    gradient.setStops(stops);
}

}  // namespace

void NotchShadow::paint(QPainter& painter, const QRectF& shapeRect, const NotchShape& shape) const
{
    if (opacity <= 0 || shapeRect.isEmpty())
        return;
    const double r = std::max(0.0, radius);
    const double b = std::max(0.0, shape.bottomRadius);
    // The body that casts it: between the flares, from above the screen down to the rounded bottom, moved
    // down by the offset.
    const double left = shapeRect.left() + shape.topRadius;
    const double right = shapeRect.right() - shape.topRadius;
    const double top = shapeRect.top();
    const double bottom = shapeRect.bottom() + offset;
    const double cornerTop = bottom - b;

    // The pieces reach under the shape's edges; the shape is filled over them, replacing what lies under it.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The pieces meet on whole pixels, so none is covered twice or left out where they meet; the falloff
    // itself is placed exactly.
    const auto piece = [&painter](double x0, double y0, double x1, double y1, const QGradient& gradient) {
        painter.fillRect(QRectF(QPointF(std::round(x0), std::round(y0)), QPointF(std::round(x1), std::round(y1))),
                         gradient);
    };
    if (cornerTop > top) {
        QLinearGradient leftSide(left + r, 0, left - r, 0);
        addFalloff(leftSide, -r, r, opacity, r);
        piece(left - r - 1, top - 1, left + r + 1, cornerTop, leftSide);
        QLinearGradient rightSide(right - r, 0, right + r, 0);
        addFalloff(rightSide, -r, r, opacity, r);
        piece(right - r - 1, top - 1, right + r + 1, cornerTop, rightSide);
    }
    if (right - b > left + b) {
        QLinearGradient bottomEdge(0, bottom - r, 0, bottom + r);
        addFalloff(bottomEdge, -r, r, opacity, r);
        piece(left + b, bottom - r - 1, right - b, bottom + r + 1, bottomEdge);
    }
    if (b + r > 0) {
        // The rounded corners: the same falloff measured from the corner's circle.
        QRadialGradient leftCorner(QPointF(left + b, cornerTop), b + r);
        addFalloff(leftCorner, -b, r, opacity, r);
        piece(left - r - 1, cornerTop, left + b, bottom + r + 1, leftCorner);
        QRadialGradient rightCorner(QPointF(right - b, cornerTop), b + r);
        addFalloff(rightCorner, -b, r, opacity, r);
        piece(right - b, cornerTop, right + r + 1, bottom + r + 1, rightCorner);
    }
    painter.restore();
}

}  // namespace kovra
