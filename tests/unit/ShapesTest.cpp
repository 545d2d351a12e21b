/*
 * Probes the paths from continuousRoundedRect and capsule with bounding rectangles and chosen
 * points. The exact curve is not pinned, so it may change as long as the probes hold.
 */
#include "ui/Shapes.h"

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
    // The corner points lie 1 in from both edges. The diagonal pair brackets the curve: 14 * 0.27
    // = 3.78 from each edge is outside, 6 is inside.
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
    // A height of 20 allows a radius of 10 at most, less than the 14 asked for. (1, 1) is about
    // 12.7 from the corner's centre (10, 10), so it is outside.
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
    // The ends have radius 12: (2, 2) is about 14.1 from the left centre (12, 12), so outside.
    const QPainterPath path = shapes::capsule(QRectF(0, 0, 100, 24));
    EXPECT_TRUE(path.contains(QPointF(12, 12)));
    EXPECT_TRUE(path.contains(QPointF(0.5, 12)));
    EXPECT_FALSE(path.contains(QPointF(2, 2)));
    EXPECT_FALSE(path.contains(QPointF(98, 22)));
    EXPECT_TRUE(path.contains(QPointF(50, 0.5)));
}

}  // namespace
}  // namespace kovra
