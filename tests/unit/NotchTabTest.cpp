/*
 * Checks how tab names kept as text become tabs. NotchTab::ordered reads a comma-separated list
 * and gives a full order whatever the text holds, while fromRawValue and rawValue convert a single
 * name and must match exactly.
 */
#include "core/NotchTab.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(NotchTabTest, OrderedTurnsStoredTextIntoAllSixTabs)
{
    using T = NotchTab;
    const QList<NotchTab> defaultOrder{T::home, T::stats, T::pomodoro, T::shelf, T::clipboard, T::notes};
    struct Case {
        const char* name;
        QString stored;
        QList<NotchTab> expected;
    };
    // Named tabs come first, at their first mention, and the missing ones follow in default order.
    // So "shelf,,shelf,bogus" yields Shelf once, then the other five.
    const Case cases[] = {
        {"empty", "", defaultOrder},
        {"two named first", "notes,home", {T::notes, T::home, T::stats, T::pomodoro, T::shelf, T::clipboard}},
        {"empty pieces, repeats, unknown", "shelf,,shelf,bogus",
         {T::shelf, T::home, T::stats, T::pomodoro, T::clipboard, T::notes}},
        {"case-sensitive", "Stats", defaultOrder},
        {"no trimming", " stats", defaultOrder},
        {"commas only", ",,,", defaultOrder},
        {"full reversed", "notes,clipboard,shelf,pomodoro,stats,home",
         {T::notes, T::clipboard, T::shelf, T::pomodoro, T::stats, T::home}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotchTab::ordered(c.stored), c.expected);
    }
}

TEST(NotchTabTest, RawValuesRoundTripExactlyAndNothingElseMatches)
{
    for (NotchTab tab : NotchTab::allCases()) {
        SCOPED_TRACE(tab.rawValue().toStdString());
        // Fatal, because the next line reads the value inside the optional.
        ASSERT_TRUE(NotchTab::fromRawValue(tab.rawValue()).has_value());
        EXPECT_EQ(*NotchTab::fromRawValue(tab.rawValue()), tab);
    }
    // The text is pinned as well, since a round trip alone would still pass if the name changed
    // and orders already stored used the old one.
    EXPECT_EQ(NotchTab(NotchTab::pomodoro).rawValue(), "pomodoro");
    for (const char* bad : {"", "Home", "home ", "focus", "note"})
        EXPECT_FALSE(NotchTab::fromRawValue(bad).has_value()) << bad;
}

}  // namespace
}  // namespace kovra
