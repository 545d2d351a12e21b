#include "ui/looks/SmallProgressBar.h"

#include "Render.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kovra {
namespace {

TEST(SmallProgressBar, HoldsItsValueToTheEnds)
{
    const struct Case {
        double given;
        double shown;
    } cases[] = {{-0.5, 0}, {0, 0}, {0.25, 0.25}, {1, 1}, {7, 1}, {std::nan(""), 0}};
    SmallProgressBar bar;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        bar.setFraction(c.given);
        EXPECT_EQ(bar.fraction(), c.shown);
    }
}

TEST(SmallProgressBar, FillsWhiteFromTheLeftOverAFaintTrack)
{
    SmallProgressBar bar;
    bar.resize(100, SmallProgressBar::kHeight);
    bar.setFraction(0.5);
    const QImage image = test::renderOnBlack(bar);
    EXPECT_GT(test::greyAt(image, QPoint(25, 2)), 240);
    const int track = test::greyAt(image, QPoint(75, 2));
    EXPECT_GT(track, 25);
    EXPECT_LT(track, 50);
}

}  // namespace
}  // namespace kovra
