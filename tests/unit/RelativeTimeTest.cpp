/*
 * Checks the wording of relative times against a table of offsets from one fixed moment, so the
 * real clock plays no part.
 */
#include "core/RelativeTime.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(RelativeTimeTest, SaysHowLongAgoInPlainWords)
{
    const QDateTime now = QDateTime::fromString("2026-03-10T12:00:00Z", Qt::ISODate);
    constexpr qint64 minute = 60, hour = 3600, day = 86400;
    struct Case {
        qint64 secondsAgo;
        const char* text;
    };
    // Units are cut, not rounded: 2 * 60 + 59 = 179 seconds still reads 2 minutes. Days count
    // elapsed time, not dates: 23 hours 59 minutes before noon lies on the previous date but still
    // reads in hours.
    const Case cases[] = {
        {0, "now"},
        {1, "1 second ago"},
        {45, "45 seconds ago"},
        {minute, "1 minute ago"},
        {2 * minute + 59, "2 minutes ago"},
        {hour, "1 hour ago"},
        {23 * hour + 59 * minute, "23 hours ago"},
        {day, "yesterday"},
        {day + 23 * hour, "yesterday"},
        {2 * day, "2 days ago"},
        {7 * day, "last week"},
        {15 * day, "2 weeks ago"},
        {30 * day, "last month"},
        {100 * day, "3 months ago"},
        {365 * day, "last year"},
        {800 * day, "2 years ago"},
        {-5, "in 5 seconds"},
        {-2 * minute, "in 2 minutes"},
        {-day, "tomorrow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A negative secondsAgo puts the time after now, so -5 gives "in 5 seconds".
        EXPECT_EQ(relativeTimeText(now.addSecs(-c.secondsAgo), now), QString::fromUtf8(c.text));
    }
}

}  // namespace
}  // namespace kovra
