/*
 * Checks the wording of byte counts from zero to the largest qint64, with units in steps of 1000.
 */
#include "core/ByteCountFormatter.h"

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

TEST(ByteCountFormatterTest, FileSizeWordingAcrossUnits)
{
    struct Case {
        qint64 bytes;
        const char* text;
    };
    // Values sit on both sides of the rounding points: 1499 rounds down to 1 KB, and 999'999 moves
    // up to 1 MB instead of reading 1000 KB. Trailing zeros are dropped.
    const Case cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'999, "1 MB"},
        {1'500'000, "1.5 MB"},
        {2'000'000, "2 MB"},
        {600'000, "600 KB"},
        {4'200'000, "4.2 MB"},
        {1'230'000'000, "1.23 GB"},
        {2'000'000'000, "2 GB"},
        {5'555'000'000'000, "5.56 TB"},
        {std::numeric_limits<qint64>::max(), "9.22 EB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatByteCount(c.bytes).toStdString(), c.text);
    }
}

}  // namespace
}  // namespace kovra
