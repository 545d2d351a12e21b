#include "ui/looks/Ring.h"

#include "Render.h"

#include <QAccessible>
#include <QAccessibleValueInterface>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kovra {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(RingTest, ShowsTheValueAsAWholePercentageOrItsCentreText)
{
    struct Case {
        const char* name;
        double value;
        std::optional<QString> center;
        QString shown;
        QString spoken;
        qreal arc;
    };
    const Case cases[] = {
        {"truncated", 0.426, {}, "42%", "42 percent", 0.426},
        {"beyond full", 1.3, {}, "130%", "130 percent", 1},
        {"negative: no arc, ASCII minus", -0.05, {}, "-5%", "-5 percent", 0},
        {"a little below zero is 0", -0.004, {}, "0%", "0 percent", 0},
        {"not a number", nan, {}, "0%", "0 percent", 0},
        {"infinite", inf, {}, "0%", "0 percent", 0},
        {"beyond the 64-bit range", 1e300, {}, "9223372036854775807%", "9223372036854775807 percent", 1},
        {"centre text wins", 104.99 / 105, QString::fromUtf8("104°"), QString::fromUtf8("104°"),
         QString::fromUtf8("104°"), 104.99 / 105},
    };
    Ring ring;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ring.set(c.value, c.center, QStringLiteral("CPU"));
        EXPECT_EQ(ring.centerText(), c.shown);
        EXPECT_EQ(ring.accessibleValue(), c.spoken);
        EXPECT_DOUBLE_EQ(ring.arcFraction(), c.arc);
    }
}

TEST(RingTest, DrawsTheArcFromTwelveOClockClockwise)
{
    Ring ring;
    ring.resize(80, ring.sizeHint().height());
    const QRectF circle = ring.ringRect();
    const QPointF centre = circle.center();
    // The stroke is centred on the 44-point circle.
    const qreal radius = Ring::kDiameter / 2;
    // Points on the stroke at 1:30 (an eighth round) and at 10:30 (seven eighths).
    const qreal diagonal = radius / std::sqrt(2.0);
    const QPoint early = (centre + QPointF(diagonal, -diagonal)).toPoint();
    const QPoint late = (centre + QPointF(-diagonal, -diagonal)).toPoint();
    const int track = int(255 * Ring::kTrackOpacity);

    struct Case {
        const char* name;
        double value;
        bool earlyLit;
        bool lateLit;
    };
    const Case cases[] = {
        {"empty", 0, false, false},
        {"a quarter", 0.25, true, false},
        {"full", 1, true, true},
        {"negative draws nothing", -0.5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ring.set(c.value, std::nullopt, QStringLiteral("GPU"));
        const QImage image = test::renderOnBlack(ring);
        EXPECT_EQ(test::greyAt(image, early) > 200, c.earlyLit) << test::greyAt(image, early);
        EXPECT_EQ(test::greyAt(image, late) > 200, c.lateLit) << test::greyAt(image, late);
        if (!c.earlyLit) {
            EXPECT_NEAR(test::greyAt(image, early), track, 12);
        }
    }
}

TEST(RingTest, TheStrokeIsCentredOnTheFortyFourPointCircle)
{
    Ring ring;
    ring.set(1, std::nullopt, QStringLiteral("CPU"));
    // The narrowest it gets keeps the whole stroke.
    EXPECT_GE(ring.minimumSizeHint().width(), Ring::kDiameter + Ring::kLineWidth);
    ring.resize(60, ring.sizeHint().height());
    const QImage image = test::renderOnBlack(ring);
    const QPointF centre = ring.ringRect().center();
    // Along the horizontal through the centre: lit from 19.5 to 24.5 points out, dark inside and outside.
    struct Case {
        const char* name;
        qreal distance;
        bool lit;
    };
    const Case cases[] = {
        {"inside the stroke", 16.5, false},
        {"its inner half", 21.5, true},
        {"its outer half", 22.5, true},
        {"outside the stroke", 26.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int side : {-1, 1}) {
            const QPoint at = (centre + QPointF(side * c.distance, 0)).toPoint();
            ASSERT_TRUE(image.rect().contains(at));
            EXPECT_EQ(test::greyAt(image, at) > 128, c.lit) << side << " " << test::greyAt(image, at);
        }
    }
}

TEST(RingTest, IsOneAccessibleElementNamedByItsCaption)
{
    Ring ring;
    ring.set(0.426, std::nullopt, QStringLiteral("CPU"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&ring);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), "CPU");
    EXPECT_EQ(accessible->text(QAccessible::Value), "42 percent");
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
    EXPECT_EQ(accessible->childCount(), 0);
    QAccessibleValueInterface* value = accessible->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->currentValue().toDouble(), 42);

    ring.set(0.67, QString::fromUtf8("70°"), QStringLiteral("Temp"));
    EXPECT_EQ(accessible->text(QAccessible::Name), "Temp");
    EXPECT_EQ(accessible->text(QAccessible::Value), QString::fromUtf8("70°"));
}

}  // namespace
}  // namespace kovra
