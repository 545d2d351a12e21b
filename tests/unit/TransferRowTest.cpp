/*
 * Checks the texts and numbers derived from one transfer row: the detail line, percentage, bar
 * fraction, time left and icon. The rate is the bytes gained since the row began divided by the
 * time between its start and its last update, and the time left follows from that rate. No clock
 * is read: the row helper fixes both times, so results depend only on the arguments.
 */
#include "transfer/TransferRow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using Clock = TransferRow::Clock;

// A row made at an arbitrary moment and last updated `elapsed` later.
TransferRow row(bool sending, const QString& via, qint64 first, qint64 done, qint64 size,
                std::chrono::duration<double> elapsed)
{
    const Clock::time_point started = Clock::time_point{} + 1000s;
    TransferRow r{QStringLiteral("id"), QStringLiteral("file.bin"), size, sending, via, first, done, started,
                  started + std::chrono::duration_cast<Clock::duration>(elapsed), done >= size};
    // A row counts as finished once done reaches size, so an empty file is finished from the
    // start.
    return r;
}

TEST(TransferRowTest, DetailLine)
{
    struct Case {
        const char* name;
        TransferRow row;
        const char* detail;
    };
    // In the first case 1.5 MB in 2 s gives 750 KB/s, and the missing 2.5 MB take 3.33 s, shown as
    // 4. The resumed row gained only 600 KB in 3 s, hence 200 KB/s. The rate of 999.5 is shown as
    // 999, and the remaining 98.05 s round up to 2 min.
    const Case cases[] = {
        {"sending with rate and time left", row(true, "chunks", 0, 1'500'000, 4'000'000, 2s),
         "To phone \u00B7 chunks \u00B7 1.5 MB of 4 MB \u00B7 750 KB/s \u00B7 4 s left"},
        {"finished shows no rate", row(false, "stream", 0, 2'000'000, 2'000'000, 2s),
         "From phone \u00B7 stream \u00B7 2 MB of 2 MB"},
        {"half a second is too soon for a rate", row(false, "chunks", 0, 100'000, 1'000'000, 500ms),
         "From phone \u00B7 chunks \u00B7 100 KB of 1 MB"},
        {"resumed counts only bytes since the row began", row(true, "stream", 600'000, 1'200'000, 3'000'000, 3s),
         "To phone \u00B7 stream \u00B7 1.2 MB of 3 MB \u00B7 200 KB/s \u00B7 9 s left"},
        {"no progress since creation", row(true, "chunks", 500, 500, 1000, 10s),
         "To phone \u00B7 chunks \u00B7 500 bytes of 1 KB"},
        {"rate truncated to whole bytes", row(false, "chunks", 0, 1999, 100'000, 2s),
         "From phone \u00B7 chunks \u00B7 2 KB of 100 KB \u00B7 999 bytes/s \u00B7 2 min left"},
        {"empty file", row(false, "chunks", 0, 0, 0, 0s), "From phone \u00B7 chunks \u00B7 Zero KB of Zero KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.row.detail().toStdString(), c.detail);
    }
}

TEST(TransferRowTest, PercentBarAndProgressText)
{
    struct Case {
        qint64 done;
        qint64 size;
        int percent;
        double fraction;
        const char* progress;
    };
    // Percentages are cut, not rounded, so 999 of 1000 stays at 99. Counts past the size are held
    // at 100, and a size of 0 gives 100 without a division.
    const Case cases[] = {
        {0, 100, 0, 0.0, "0%"},
        {29, 100, 29, 0.29, "29%"},  // a double would give 28.999...
        {42, 100, 42, 0.42, "42%"},
        {999, 1000, 99, 0.999, "99%"},
        {100, 100, 100, 1.0, "Done"},
        {150, 100, 100, 1.0, "Done"},
        {0, 0, 100, 1.0, "Done"},
        {1, 3, 33, 1.0 / 3, "33%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.size));
        const TransferRow r = row(false, "chunks", 0, c.done, c.size, 1s);
        EXPECT_EQ(r.percent(), c.percent);
        EXPECT_DOUBLE_EQ(r.fraction(), c.fraction);
        EXPECT_EQ(r.progressText().toStdString(), c.progress);
    }
}

TEST(TransferRowTest, TimeLeftText)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are rounded up first, so 59.5 becomes 60 and moves to minutes. Below an hour minutes
    // round up too, so 61 s gives 2 min. From 3600 on they are cut: 3661 s is 1 h 1 min, not 1 h 2
    // min.
    const Case cases[] = {
        {0.2, "1 s left"},          {45, "45 s left"},          {59, "59 s left"},
        {59.5, "1 min left"},       {60, "1 min left"},         {61, "2 min left"},
        {120, "2 min left"},        {3599, "60 min left"},      {3600, "1 h 0 min left"},
        {3661, "1 h 1 min left"},   {3900, "1 h 5 min left"},   {7199.5, "2 h 0 min left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(TransferRow::timeLeftText(c.seconds).toStdString(), c.text);
    }
}

TEST(TransferRowTest, SecondsLeftAbsentWhenNotKnowable)
{
    // The rate needs more than half a second of history; the 501 ms row further down is just past
    // that bound.
    EXPECT_FALSE(row(true, "chunks", 0, 100, 1000, 500ms).secondsLeft()) << "exactly half a second";
    EXPECT_FALSE(row(true, "chunks", 300, 300, 1000, 5s).secondsLeft()) << "no progress since creation";
    EXPECT_FALSE(row(true, "chunks", 0, 1000, 1000, 5s).secondsLeft()) << "finished";
    const std::optional<double> left = row(true, "chunks", 0, 100, 1000, 501ms).secondsLeft();
    ASSERT_TRUE(left);
    // 900 bytes remain at 100 bytes per 0.501 s, about 4.509 s. The tolerance absorbs the cut to
    // whole clock ticks in the helper.
    EXPECT_NEAR(*left, 900 / (100 / 0.501), 1e-6);
}

TEST(TransferRowTest, IconFollowsDirectionAndCompletion)
{
    EXPECT_EQ(row(true, "chunks", 0, 1, 2, 1s).iconName(), "arrow.up.circle");
    EXPECT_EQ(row(false, "chunks", 0, 1, 2, 1s).iconName(), "arrow.down.circle");
    // Completion wins over direction: this row is still marked as sending.
    EXPECT_EQ(row(true, "chunks", 0, 2, 2, 1s).iconName(), "checkmark.circle.fill");
}

TEST(TransferRowTest, ExtremeCountsGiveTextsWithoutOverflow)
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    constexpr qint64 least = std::numeric_limits<qint64>::min();
    // A trickle against a huge size: the remaining time is beyond any integer.
    const TransferRow slow = row(false, "chunks", 0, 1, most, std::chrono::hours(24 * 365 * 100));
    // One byte in 100 years leaves roughly 2.9e28 s, far above the 9.2e18 a 64-bit integer can
    // hold, so the value must stay a double until it is made into text.
    ASSERT_TRUE(slow.secondsLeft());
    EXPECT_TRUE(slow.detail().endsWith(" min left")) << slow.detail().toStdString();
    // The whole range in one second: the rate does not fit a 64-bit count.
    const TransferRow fast = row(false, "chunks", least, most - 1, most, 1s);
    // The bytes gained are 2^64 - 2, so even the subtraction of the two counts would overflow in
    // qint64.
    EXPECT_TRUE(fast.detail().contains("/s")) << fast.detail().toStdString();
    // A negative count is held at 0 percent; multiplying it by 100 in 64 bits would overflow.
    EXPECT_EQ(row(false, "chunks", 0, least, 10, 1s).percent(), 0);
    EXPECT_FALSE(TransferRow::timeLeftText(1e300).isEmpty());
    EXPECT_FALSE(TransferRow::timeLeftText(std::numeric_limits<double>::infinity()).isEmpty());
}

}  // namespace
}  // namespace kovra
