#include "ui/looks/Transitions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kovra {
namespace {

using transitions::Spring;

TEST(TransitionsTest, ASpringRisesOvershootsAsItsDampingSaysAndSettles)
{
    struct Case {
        const char* name;
        Spring spring;
        double overshootAtLeast;
        double overshootAtMost;
    };
    // The peak of an underdamped spring lies e^(-πζ/√(1-ζ²)) past its end.
    const Case cases[] = {
        {"reordering", {0.2, 0.85}, 0.005, 0.008},
        {"bouncy", {0.5, 0.5}, 0.15, 0.18},
        {"critically damped", {0.3, 1.0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.spring.at(0), 0);
        EXPECT_EQ(c.spring.at(-1), 0);
        double peak = 0;
        for (double t = 0; t < 3; t += 0.0005)
            peak = std::max(peak, c.spring.at(t));
        EXPECT_GE(peak - 1, c.overshootAtLeast - 1e-9);
        EXPECT_LE(peak - 1, c.overshootAtMost + 1e-9);
        const double settled = c.spring.settleSeconds();
        for (double t = settled; t < settled + 2; t += 0.001)
            ASSERT_NEAR(c.spring.at(t), 1, 0.001) << t;
    }
    // About a third of a second for the reordering spring.
    EXPECT_NEAR((Spring{0.2, 0.85}.settleSeconds()), 0.295, 0.01);
}

TEST(TransitionsTest, TheReorderCurveStartsAtZeroEndsAtOneAndMovesMostOfTheWayEarly)
{
    const QEasingCurve curve = transitions::spring();
    EXPECT_EQ(curve.valueForProgress(0), 0);
    EXPECT_EQ(curve.valueForProgress(1), 1);
    EXPECT_GT(curve.valueForProgress(0.3), 0.7);
    EXPECT_EQ(transitions::springDuration().count(), 295);
}

}  // namespace
}  // namespace kovra
