#include "ui/looks/RoundDots.h"

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

TEST(RoundDots, OneDotPerRoundUpToTheRowAndTheTrueNumbersInTheLabel)
{
    const qint64 huge = std::numeric_limits<qint64>::max();
    const struct Case {
        const char* name;
        qint64 done;
        qint64 rounds;
        qsizetype dots;
        qsizetype filled;
        const char* label;
    } cases[] = {
        {"zero rounds", 0, 0, 1, 0, "Round 1 of 1"},
        {"negative rounds", 3, -2, 1, 0, "Round 1 of 1"},
        {"one round", 0, 1, 1, 0, "Round 1 of 1"},
        {"four, none", 0, 4, 4, 0, "Round 1 of 4"},
        {"four, three", 3, 4, 4, 3, "Round 4 of 4"},
        {"twelve, eleven", 11, 12, 12, 11, "Round 12 of 12"},
        {"a million, none", 0, 1000000, RoundDots::kMaxDots, 0, "Round 1 of 1000000"},
        {"a million, half", 500000, 1000000, RoundDots::kMaxDots, 6, "Round 500001 of 1000000"},
        {"a million, all but one", 999999, 1000000, RoundDots::kMaxDots, 11, "Round 1000000 of 1000000"},
        {"largest", huge - 1, huge, RoundDots::kMaxDots, 11, "Round 9223372036854775807 of 9223372036854775807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<bool> fills = RoundDots::fills(c.done, c.rounds);
        EXPECT_EQ(fills.size(), c.dots);
        EXPECT_EQ(fills.count(true), c.filled);
        // Filled dots come first.
        EXPECT_EQ(fills.indexOf(false), fills.count(true) == fills.size() ? -1 : fills.count(true));
        EXPECT_EQ(RoundDots::label(c.done, c.rounds), QString::fromLatin1(c.label));
    }
}

TEST(RoundDots, ARowOfAMillionRoundsStaysShortAndNamesTheRound)
{
    RoundDots dots;
    dots.set(2, 1000000);
    EXPECT_EQ(dots.shownFills().size(), RoundDots::kMaxDots);
    EXPECT_LE(dots.sizeHint().width(), 12 * 6 + 11 * 5);
    EXPECT_EQ(dots.accessibleName(), "Round 3 of 1000000");
    dots.set(1, 4);
    EXPECT_EQ(dots.sizeHint(), QSize(4 * 6 + 3 * 5, 6));
}

}  // namespace
}  // namespace kovra
