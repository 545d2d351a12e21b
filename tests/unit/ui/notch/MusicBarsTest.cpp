#include "ui/notch/MusicBars.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(MusicBarsTest, EachBarPassesThroughItsKeyframesAndBack)
{
    struct Case {
        int bar;
        double pass;
        double first, second, last;
    } cases[] = {
        {0, 0.9, 5, 14, 6},
        {1, 1.15, 12, 4, 13},
        {2, 0.8, 8, 16, 9},
        {3, 1.3, 15, 6, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar);
        EXPECT_NEAR(MusicBars::barHeight(c.bar, 0), c.first, 1e-9);
        EXPECT_NEAR(MusicBars::barHeight(c.bar, c.pass / 4), c.second, 1e-9);
        EXPECT_NEAR(MusicBars::barHeight(c.bar, c.pass), c.last, 1e-9);
        // Auto-reversing: the way back mirrors the way there, and the cycle repeats.
        for (double t : {0.1, 0.33, 0.5, 0.77})
            EXPECT_NEAR(MusicBars::barHeight(c.bar, 2 * c.pass - t * c.pass), MusicBars::barHeight(c.bar, t * c.pass), 1e-9);
        EXPECT_NEAR(MusicBars::barHeight(c.bar, 2 * c.pass), c.first, 1e-9);
        // Never outside the view, whatever the curve does between keyframes.
        for (double t = 0; t < 3; t += 0.01) {
            const double h = MusicBars::barHeight(c.bar, t);
            EXPECT_GE(h, 1);
            EXPECT_LE(h, MusicBars::kHeight);
        }
    }
}

TEST(MusicBarsTest, StillBarsStandAtTheirIdleHeightsAndDoNotTick)
{
    MusicBars bars(false);
    bars.show();
    EXPECT_EQ(bars.heights(), (QList<double>{7, 12, 9, 14}));
    EXPECT_FALSE(bars.isRunning());
    EXPECT_EQ(bars.size(), QSize(20, 16));

    bars.setAnimated(true);
    EXPECT_TRUE(bars.isRunning());
    bars.hide();
    EXPECT_FALSE(bars.isRunning());
}

}  // namespace
}  // namespace kovra
