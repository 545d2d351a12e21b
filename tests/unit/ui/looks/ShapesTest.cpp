#include "ui/looks/Shapes.h"

#include "ui/notch/NotchShape.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(ShapesTest, ContinuousRectFillsItsRectangleButItsCorners)
{
    const QRectF rect(10, 20, 200, 100);
    const QPainterPath path = shapes::continuousRoundedRect(rect, 14);
    EXPECT_EQ(path.boundingRect(), rect);
    struct Case {
        const char* name;
        QPointF point;
        bool isInside;
    };
    const Case cases[] = {
        {"centre", rect.center(), true},
        {"middle of the top edge", {110, 20.5}, true},
        {"middle of the left edge", {10.5, 70}, true},
        {"top-left corner", {11, 21}, false},
        {"top-right corner", {209, 21}, false},
        {"bottom-right corner", {209, 119}, false},
        {"bottom-left corner", {11, 119}, false},
        {"diagonal, just outside the curve", {10 + 14 * 0.27, 20 + 14 * 0.27}, false},
        {"diagonal, well inside", {10 + 6, 20 + 6}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path.contains(c.point), c.isInside);
    }
}

TEST(ShapesTest, TooSmallForASmoothCornerFallsBackToTheLargestCircularOne)
{
    const QRectF rect(0, 0, 30, 20);
    const QPainterPath path = shapes::continuousRoundedRect(rect, 14);
    EXPECT_EQ(path.boundingRect(), rect);
    EXPECT_TRUE(path.contains(QPointF(15, 10)));
    EXPECT_FALSE(path.contains(QPointF(1, 1)));
    EXPECT_TRUE(shapes::continuousRoundedRect(QRectF(), 14).isEmpty());
    EXPECT_EQ(shapes::continuousRoundedRect(rect, 0).boundingRect(), rect);
    EXPECT_TRUE(shapes::continuousRoundedRect(rect, 0).contains(QPointF(0.5, 0.5)));
}

TEST(ShapesTest, CapsuleHasRoundEndsOfHalfItsHeight)
{
    const QPainterPath path = shapes::capsule(QRectF(0, 0, 100, 24));
    EXPECT_TRUE(path.contains(QPointF(12, 12)));
    EXPECT_TRUE(path.contains(QPointF(0.5, 12)));
    EXPECT_FALSE(path.contains(QPointF(2, 2)));
    EXPECT_FALSE(path.contains(QPointF(98, 22)));
    EXPECT_TRUE(path.contains(QPointF(50, 0.5)));
}

// Every pixel whose centre lies inside the outline is in the region and no other, for the notch in each of
// its shapes (mid-animation ones with fractional sizes and radii included), other outlines, and scales.
// Pixels whose centre lies within a fiftieth of a pixel of the outline may go either way.
TEST(ShapesTest, PixelRegionHoldsExactlyThePixelsWhoseCentreIsInside)
{
    QPainterPath ring;
    ring.addEllipse(QRectF(3.3, 4.1, 60, 41.7));
    ring.addEllipse(QRectF(20, 15, 20.5, 12));
    QPainterPath woundRing = ring;
    woundRing.setFillRule(Qt::WindingFill);
    struct Case {
        const char* name;
        QPainterPath shape;
        qreal ratio;
    };
    const Case cases[] = {
        {"collapsed notch", NotchShape{0, 8}.path(QRectF(317.5, 0, 185, 32)), 1},
        {"alert notch", NotchShape{14, 26}.path(QRectF(260, 0, 300, 76)), 1},
        {"open notch, scaled", NotchShape{14, 26}.path(QRectF(10, 0, 640, 260)), 2},
        {"mid-animation", NotchShape::interpolated({0, 8}, {14, 26}, 0.37).path(QRectF(291.27, 0, 237.46, 51.8)), 1},
        {"mid-animation, fractional scale", NotchShape{6.3, 12.9}.path(QRectF(100.4, 0, 201.3, 40.6)), 1.25},
        {"continuous rounded rectangle", shapes::continuousRoundedRect(QRectF(0.5, 0.25, 120, 50), 14), 1},
        {"capsule", shapes::capsule(QRectF(2, 2, 90.5, 23.5)), 1.5},
        {"ring, odd-even", ring, 1},
        {"ring, winding", woundRing, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRegion region = shapes::pixelRegion(c.shape, c.ratio);
        const QRect area = QTransform::fromScale(c.ratio, c.ratio).map(c.shape).boundingRect().toAlignedRect()
                               .adjusted(-2, -2, 2, 2);
        int wrong = 0;
        int inside = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const auto contains = [&](qreal dx, qreal dy) {
                    return c.shape.contains(QPointF((x + 0.5 + dx) / c.ratio, (y + 0.5 + dy) / c.ratio));
                };
                const bool expected = contains(0, 0);
                inside += expected;
                if (region.contains(QPoint(x, y)) == expected)
                    continue;
                const bool borderline = contains(-0.02, 0) != expected || contains(0.02, 0) != expected
                    || contains(0, -0.02) != expected || contains(0, 0.02) != expected;
                if (!borderline && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " should be " << (expected ? "in" : "out");
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(inside, 100);
    }
    EXPECT_TRUE(shapes::pixelRegion(QPainterPath()).isEmpty());
    EXPECT_TRUE(shapes::pixelRegion(NotchShape{}.path(QRectF(10, 0, 100, 0.4))).isEmpty());
}

}  // namespace
}  // namespace kovra
