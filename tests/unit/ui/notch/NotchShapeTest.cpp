#include "ui/notch/NotchShape.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(NotchShapeTest, RadiiPerMode)
{
    struct Case {
        NotchMode mode;
        NotchShape expected;
    };
    const Case cases[] = {
        {NotchMode::collapsed, {0, 8}}, {NotchMode::music, {6, 12}},     {NotchMode::alert, {14, 26}},
        {NotchMode::open, {14, 26}},    {NotchMode::transfer, {14, 26}}, {NotchMode::prompt, {14, 26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(notchModeName(c.mode));
        EXPECT_EQ(NotchShape::forMode(c.mode), c.expected);
    }
}

TEST(NotchShapeTest, TopEdgeRunsTheFullWidthAndTheBodyIsNarrower)
{
    const QRectF r(10, 0, 400, 200);
    const QPainterPath path = NotchShape{14, 26}.path(r);
    EXPECT_EQ(path.boundingRect(), r);
    // The flares: just under the top edge halfway into the corner is inside, a little lower is not, and
    // the far edge below the top is outside.
    EXPECT_TRUE(path.contains(QPointF(10 + 7, 0.5)));
    EXPECT_TRUE(path.contains(QPointF(410 - 7, 0.5)));
    EXPECT_FALSE(path.contains(QPointF(10 + 7, 5)));
    EXPECT_FALSE(path.contains(QPointF(410 - 7, 5)));
    EXPECT_FALSE(path.contains(QPointF(11, 100)));
    EXPECT_FALSE(path.contains(QPointF(409, 100)));
    // The body between the flares.
    EXPECT_TRUE(path.contains(QPointF(10 + 14 + 1, 100)));
    EXPECT_TRUE(path.contains(QPointF(410 - 14 - 1, 100)));
    EXPECT_TRUE(path.contains(QPointF(210, 199)));
    // The rounded bottom corners cut the body's corner.
    EXPECT_FALSE(path.contains(QPointF(10 + 14 + 1, 199)));
    EXPECT_FALSE(path.contains(QPointF(410 - 14 - 1, 199)));
}

TEST(NotchShapeTest, OutlineFollowsTheCornersInOrder)
{
    const QRectF r(0, 0, 196, 30);
    const QPainterPath path = NotchShape{0, 8}.path(r);
    ASSERT_GT(path.elementCount(), 1);
    EXPECT_EQ(path.elementAt(0).type, QPainterPath::MoveToElement);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, 0));
    const QPointF last = path.elementAt(path.elementCount() - 1);
    EXPECT_EQ(last, QPointF(0, 0));
    // With no top radius the collapsed shape's sides are straight and full height.
    EXPECT_TRUE(path.contains(QPointF(0.5, 15)));
    EXPECT_TRUE(path.contains(QPointF(195.5, 15)));
}

TEST(NotchShapeTest, RadiiAnimateAsAPair)
{
    const NotchShape from = NotchShape::forMode(NotchMode::collapsed);
    const NotchShape to = NotchShape::forMode(NotchMode::open);
    EXPECT_EQ(NotchShape::interpolated(from, to, 0), from);
    EXPECT_EQ(NotchShape::interpolated(from, to, 1), to);
    EXPECT_EQ(NotchShape::interpolated(from, to, 0.5), (NotchShape{7, 17}));
}

}  // namespace
}  // namespace kovra
