#include "ui/Shapes.h"

#include <algorithm>

namespace kovra::shapes {
namespace {

// A continuous corner reaches this many radii along each edge.
constexpr qreal kCornerExtent = 1.52866483;

// One corner, from its incoming edge to its outgoing edge, as offsets in radii from the corner point:
// `in` back along the incoming edge, `out` along the outgoing edge. A segment is a cubic, or a line when
// it has no control points.
struct Segment {
    bool isCurve;
    qreal c1in, c1out, c2in, c2out, endIn, endOut;
};
constexpr Segment kCorner[] = {
    {true, 1.08849323, 0.0, 0.86840689, 0.02229567, 0.66993427, 0.06549600},
    {false, 0, 0, 0, 0, 0.63149399, 0.07491100},
    {true, 0.37282392, 0.16905899, 0.16905899, 0.37282392, 0.07491100, 0.63149399},
    {false, 0, 0, 0, 0, 0.06549600, 0.66993427},
    {true, 0.02229567, 0.86840701, 0.0, 1.08849299, 0.0, kCornerExtent},
};

}  // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal shortSide = std::min(rect.width(), rect.height());
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    if (radius * kCornerExtent > shortSide / 2) {
        const qreal r = std::min(radius, shortSide / 2);
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const qreal r = radius;
    // Corners clockwise from the top right, each with unit steps back along its incoming edge and
    // forward along its outgoing edge.
    struct Corner {
        QPointF point;
        QPointF back;
        QPointF forward;
    };
    const Corner corners[] = {
        {rect.topRight(), {-1, 0}, {0, 1}},
        {rect.bottomRight(), {0, -1}, {-1, 0}},
        {rect.bottomLeft(), {1, 0}, {0, -1}},
        {rect.topLeft(), {0, 1}, {1, 0}},
    };
    const auto at = [r](const Corner& c, qreal in, qreal out) {
        return c.point + c.back * (in * r) + c.forward * (out * r);
    };
    path.moveTo(at(corners[3], 0, kCornerExtent));
    for (const Corner& c : corners) {
        path.lineTo(at(c, kCornerExtent, 0));
        for (const Segment& s : kCorner) {
            if (s.isCurve)
                path.cubicTo(at(c, s.c1in, s.c1out), at(c, s.c2in, s.c2out), at(c, s.endIn, s.endOut));
            else
                path.lineTo(at(c, s.endIn, s.endOut));
        }
    }
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

}  // namespace kovra::shapes
