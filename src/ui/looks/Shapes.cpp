#include "ui/looks/Shapes.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

namespace kovra::shapes {

QRegion pixelRegion(const QPainterPath& shape, qreal ratio)
{
    if (shape.isEmpty() || !(ratio > 0))
        return {};
    const QRectF logical = shape.boundingRect();
    const QRectF bounds(logical.topLeft() * ratio, logical.size() * ratio);
    if (bounds.isEmpty() || !std::isfinite(bounds.width()) || !std::isfinite(bounds.height()))
        return {};
    // Rows whose centre can lie inside; a shape taller than any screen is cut to one.
    const int top = int(std::ceil(bounds.top() - 0.5));
    const int bottom = std::min(int(std::ceil(bounds.bottom() - 0.5)), top + 32768);
    if (bottom <= top)
        return {};

    // Where each edge crosses each row's centre, with the edge's direction for the winding rule.
    struct Crossing {
        int row;
        int winding;
        qreal x;
    };
    std::vector<Crossing> crossings;
    crossings.reserve(size_t(bottom - top) * 2 + 16);
    const auto addEdge = [&](QPointF a, QPointF b) {
        if (a.y() == b.y())
            return;
        const int winding = a.y() < b.y() ? 1 : -1;
        if (a.y() > b.y())
            std::swap(a, b);
        // Centres in [a.y, b.y): an edge's end is counted once where two edges meet.
        const int first = std::max(top, int(std::ceil(a.y() - 0.5)));
        const int last = std::min(bottom, int(std::ceil(b.y() - 0.5)));
        const qreal slope = (b.x() - a.x()) / (b.y() - a.y());
        for (int row = first; row < last; ++row)
            crossings.push_back({row, winding, a.x() + (row + 0.5 - a.y()) * slope});
    };

    // Curves are followed in chords that never stray more than a hundredth of a pixel from them: a chord
    // over a parameter span h strays at most h²·max|B''|/8, and |B''| is bounded by six times the larger
    // second difference of the control points. A small corner needs few chords, a line one.
    constexpr qreal kTolerance = 0.01;
    const auto curveSteps = [](QPointF p0, QPointF p1, QPointF p2, QPointF p3) {
        const QPointF d1 = p0 - 2 * p1 + p2;
        const QPointF d2 = p1 - 2 * p2 + p3;
        const qreal bend = 6 * std::sqrt(std::max(QPointF::dotProduct(d1, d1), QPointF::dotProduct(d2, d2)));
        const qreal steps = std::ceil(std::sqrt(bend / (8 * kTolerance)));
        return std::isfinite(steps) ? int(std::clamp<qreal>(steps, 1, 256)) : 1;
    };
    QPointF start;
    QPointF current;
    const int count = shape.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element element = shape.elementAt(i);
        const QPointF point(element.x * ratio, element.y * ratio);
        if (element.isMoveTo()) {
            addEdge(current, start);
            start = current = point;
        } else if (element.isLineTo()) {
            addEdge(current, point);
            current = point;
        } else if (element.isCurveTo() && i + 2 < count) {
            const QPointF c1 = point;
            const QPointF c2(shape.elementAt(i + 1).x * ratio, shape.elementAt(i + 1).y * ratio);
            const QPointF end(shape.elementAt(i + 2).x * ratio, shape.elementAt(i + 2).y * ratio);
            QPointF previous = current;
            const int steps = curveSteps(current, c1, c2, end);
            for (int step = 1; step <= steps; ++step) {
                const qreal t = qreal(step) / steps;
                const qreal u = 1 - t;
                const QPointF next = u * u * u * current + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * end;
                addEdge(previous, next);
                previous = next;
            }
            current = end;
            i += 2;
        }
    }
    addEdge(current, start);

    const bool oddEven = shape.fillRule() == Qt::OddEvenFill;
    QVector<QRect> rects;
    QVector<QRect> band;
    QVector<QRect> previousBand;
    int bandTop = top;
    const auto closeBand = [&](int row) {
        for (QRect rect : previousBand) {
            rect.setTop(bandTop);
            rect.setBottom(row - 1);
            rects.push_back(rect);
        }
    };
    // Ordered by row (a counting sort: rows are few and known), then by x within each row, where there are
    // only a handful.
    std::vector<int> rowStarts(size_t(bottom - top) + 1, 0);
    for (const Crossing& crossing : crossings)
        ++rowStarts[size_t(crossing.row - top) + 1];
    for (size_t row = 1; row < rowStarts.size(); ++row)
        rowStarts[row] += rowStarts[row - 1];
    {
        std::vector<Crossing> byRow(crossings.size());
        std::vector<int> fill(rowStarts.begin(), rowStarts.end() - 1);
        for (const Crossing& crossing : crossings)
            byRow[size_t(fill[size_t(crossing.row - top)]++)] = crossing;
        crossings = std::move(byRow);
    }
    for (int row = top; row < bottom; ++row) {
        const size_t first = size_t(rowStarts[size_t(row - top)]);
        const size_t next = size_t(rowStarts[size_t(row - top) + 1]);
        std::sort(crossings.begin() + qsizetype(first), crossings.begin() + qsizetype(next),
                  [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        band.clear();
        int winding = 0;
        for (size_t k = first; k + 1 < next; ++k) {
            winding += crossings[k].winding;
            const bool inside = oddEven ? ((k - first) % 2 == 0) : winding != 0;
            if (!inside)
                continue;
            // Pixels whose centre x + 0.5 lies in [from, to).
            const int from = int(std::ceil(crossings[k].x - 0.5));
            const int to = int(std::ceil(crossings[k + 1].x - 0.5));
            if (to <= from)
                continue;
            if (!band.isEmpty() && band.back().right() + 1 >= from)
                band.back().setRight(std::max(band.back().right(), to - 1));
            else
                band.push_back(QRect(from, row, to - from, 1));
        }
        const auto sameSpans = [&] {
            if (band.size() != previousBand.size())
                return false;
            for (qsizetype k = 0; k < band.size(); ++k)
                if (band[k].left() != previousBand[k].left() || band[k].right() != previousBand[k].right())
                    return false;
            return true;
        };
        if (!sameSpans()) {
            closeBand(row);
            previousBand = band;
            bandTop = row;
        }
    }
    closeBand(bottom);
    QRegion region;
    if (!rects.isEmpty())
        region.setRects(rects.constData(), int(rects.size()));
    return region;
}

}  // namespace kovra::shapes
