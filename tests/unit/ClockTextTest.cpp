/*
 * Checks how a number of seconds is written as minutes and seconds, including values no clock can
 * show.
 */
#include "core/ClockText.h"

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

// Fractions are cut off and minutes run past 59: 3725 is 62 × 60 + 5. The huge value stops at the
// largest signed 64-bit integer, 9,223,372,036,854,775,807, which leaves 7 over whole minutes.
TEST(ClockTextTest, ShowsMinutesAndSecondsWithoutHours)
{
    struct Case {
        const char* name;
        double seconds;
        const char* text;
    } cases[] = {
        {"zero", 0, "0:00"},
        {"just under a minute", 59.9, "0:59"},
        {"a minute and one", 61, "1:01"},
        {"past an hour", 3725, "62:05"},
        {"negative", -3, "0:00"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {"infinite", std::numeric_limits<double>::infinity(), "0:00"},
        {"beyond 64-bit seconds", 1e300, "153722867280912930:07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clockText(c.seconds), QString::fromLatin1(c.text));
    }
}

}  // namespace
}  // namespace kovra
