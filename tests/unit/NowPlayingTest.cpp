/*
 * Pins down how a track's playback position follows from its duration, elapsed time, measurement
 * moment, playing flag and rate. Each table row fills one NowPlaying and asks for its position at
 * a fixed moment, so no result depends on the real clock. Separate tests cover NaN inputs and the
 * sharing of artwork between copies.
 */
#include "core/NowPlaying.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kovra {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(NowPlayingTest, PositionAtAGivenMoment)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    struct Case {
        const char* name;
        std::optional<double> duration;
        std::optional<double> elapsed;
        std::optional<QDateTime> measured;
        bool isPlaying;
        double rate;
        std::optional<double> expected;
    };
    // Playing rows follow elapsed + rate * seconds since the measurement, held between 0 and the
    // duration: 50 + 2 * 10 gives 70, 195 + 60 is cut to 200, and 50 - 90 is raised to 0. Without
    // a usable duration or elapsed time there is no position at all, which is not the same as
    // position 0.
    const Case cases[] = {
        {"no duration", std::nullopt, 50, now, true, 1, std::nullopt},
        {"zero duration", 0, 50, now, true, 1, std::nullopt},
        {"negative duration", -3, 50, now, true, 1, std::nullopt},
        {"duration not a number", nan, 50, now, true, 1, std::nullopt},
        {"no elapsed time", 200, std::nullopt, now, true, 1, std::nullopt},
        {"playing, measured 10 s ago", 200, 50, now.addSecs(-10), true, 1, 60},
        {"playing twice as fast", 200, 50, now.addSecs(-10), true, 2, 70},
        {"milliseconds count", 200, 50, now.addMSecs(-2500), true, 1, 52.5},
        {"paused holds still", 200, 50, now.addSecs(-10), false, 0, 50},
        {"paused with a stale rate still holds", 200, 50, now.addSecs(-10), false, 1, 50},
        {"playing without a measurement moment", 200, 50, std::nullopt, true, 1, 50},
        {"an invalid measurement moment counts as none", 200, 50, QDateTime(), true, 1, 50},
        {"past the end yields exactly the duration", 200, 195, now.addSecs(-60), true, 1, 200},
        {"negative elapsed while paused yields 0", 200, -4, now, false, 0, 0},
        {"a moment before the measurement goes back", 200, 50, now.addSecs(20), true, 1, 30},
        {"but never below 0", 200, 50, now.addSecs(90), true, 1, 0},
        {"an endless track keeps counting", inf, 50, now.addSecs(-10), true, 1, 60},
        {"an endless elapsed time stops at the duration", 200, inf, now, false, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NowPlaying track;
        track.title = QStringLiteral("Song");
        track.duration = c.duration;
        track.elapsed = c.elapsed;
        track.measured = c.measured;
        track.isPlaying = c.isPlaying;
        track.rate = c.rate;
        const std::optional<double> got = track.position(now);
        // ASSERT leaves the test on a mismatch, so the expected value below is dereferenced only
        // when it exists.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected);
        }
    }
}

// NaN is unequal even to itself, so EXPECT_DOUBLE_EQ in the table above could not accept these
// cases.
TEST(NowPlayingTest, APositionThatIsNotANumberComesBackAsItIs)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    NowPlaying elapsedNaN;
    elapsedNaN.duration = 200;
    elapsedNaN.elapsed = nan;
    ASSERT_TRUE(elapsedNaN.position(now).has_value());
    EXPECT_TRUE(std::isnan(*elapsedNaN.position(now)));

    NowPlaying rateNaN;
    rateNaN.duration = 200;
    rateNaN.elapsed = 50;
    rateNaN.measured = now.addSecs(-1);
    // Playing with a measurement moment is what brings the rate into the calculation; a paused
    // track would ignore it and return 50.
    rateNaN.isPlaying = true;
    rateNaN.rate = nan;
    ASSERT_TRUE(rateNaN.position(now).has_value());
    EXPECT_TRUE(std::isnan(*rateNaN.position(now)));
}

TEST(NowPlayingTest, CopiesShareTheirImages)
{
    NowPlaying track;
    track.artwork = QImage(64, 64, QImage::Format_ARGB32);
    track.artwork.fill(Qt::red);
    const NowPlaying copy = track;
    // constBits() does not detach, so equal pointers prove that both images use one pixel buffer.
    // bits() on the non-const image would copy the pixels first and make the check fail.
    EXPECT_EQ(copy.artwork.constBits(), track.artwork.constBits());
    EXPECT_TRUE(copy.appIcon.isNull());
}

}  // namespace
}  // namespace kovra
