/*
 * Checks the arithmetic that turns a pointer drag into a new tab order. The start index plus the
 * travel divided by a pitch gives a target place, clamped to the list, and the order functions
 * return either a changed list or nullopt when nothing moves. Row drags work on the full order;
 * bar drags work on the visible tabs and carry the result back into the full order. The caller
 * supplies the order, the start index and the total travel on every call.
 */
#include "core/TabOrderDrag.h"

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

using T = NotchTab;
const QList<NotchTab> kDefault{T::home, T::stats, T::pomodoro, T::shelf, T::clipboard, T::notes};

TEST(TabOrderDragTest, RowDragMovesByRoundedRowsAndStopsAtTheEnds)
{
    struct Case {
        const char* name;
        NotchTab tab;
        int start;
        double dragY;
        std::optional<QList<NotchTab>> order;
    };
    // The row pitch is 34 points, so 17 is exactly half a row and rounds to one place, while 70 /
    // 34 = 2.06 gives two. nullopt covers both too little travel and a target clamped back onto
    // the tab's own place.
    const Case cases[] = {
        {"16 points down stays", T::home, 0, 16, std::nullopt},
        {"17 points down is half a row: one place", T::home, 0, 17,
         QList<NotchTab>{T::stats, T::home, T::pomodoro, T::shelf, T::clipboard, T::notes}},
        {"70 points down: two places", T::home, 0, 70,
         QList<NotchTab>{T::stats, T::pomodoro, T::home, T::shelf, T::clipboard, T::notes}},
        {"past the last row stops at the last place", T::stats, 1, 1000,
         QList<NotchTab>{T::home, T::pomodoro, T::shelf, T::clipboard, T::notes, T::stats}},
        {"above the first stops at the first", T::clipboard, 4, -500,
         QList<NotchTab>{T::clipboard, T::home, T::stats, T::pomodoro, T::shelf, T::notes}},
        {"17 points up is one place", T::notes, 5, -17,
         QList<NotchTab>{T::home, T::stats, T::pomodoro, T::shelf, T::notes, T::clipboard}},
        {"16 points up stays", T::notes, 5, -16, std::nullopt},
        {"first row up stays first", T::home, 0, -200, std::nullopt},
        {"infinite translation moves nothing", T::shelf, 3, std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TabOrderDrag::rowDrag(kDefault, c.tab, c.start, c.dragY), c.order);
    }
}

TEST(TabOrderDragTest, RowDragKeepsItsStartIndexWhileTheOrderMovesUnderIt)
{
    // The drag goes on after the first move; the start index stays the one recorded at the beginning.
    QList<NotchTab> order = kDefault;
    // Travel counts from the start of the drag: 20 gives place 1, 40 still gives 1 and returns
    // nullopt, and 52 / 34 = 1.53 gives 2. Adding it to the row's current index instead would
    // count earlier moves twice.
    for (double dragY : {12.0, 20.0, 40.0, 52.0, 70.0, 80.0}) {
        if (const auto next = TabOrderDrag::rowDrag(order, T::home, 0, dragY))
            order = *next;
    }
    EXPECT_EQ(order, (QList<NotchTab>{T::stats, T::pomodoro, T::home, T::shelf, T::clipboard, T::notes}));
    EXPECT_EQ(TabOrderDrag::joined(order), "stats,pomodoro,home,shelf,clipboard,notes");
    // Drawn at its new index, the row is shifted back so it stays under the pointer.
    EXPECT_DOUBLE_EQ(TabOrderDrag::shift(80, TabOrderDrag::rowHeight, 2, 0), 80 - 68);
}

TEST(TabOrderDragTest, BarDragMovesAmongVisibleTabsAndHiddenTabsKeepTheirPlaces)
{
    struct Case {
        const char* name;
        QList<NotchTab> visible;
        NotchTab tab;
        int start;
        double barDx;
        std::optional<QList<NotchTab>> order;
    };
    const QList<NotchTab> noStats{T::home, T::pomodoro, T::shelf, T::clipboard, T::notes};
    // The bar's pitch is 32 points. In the first case home goes to visible place 2, behind shelf,
    // so it is put right behind shelf in the full order too, and hidden stats still precedes
    // pomodoro.
    const Case cases[] = {
        {"two icon places right with stats hidden", noStats, T::home, 0, 64,
         QList<NotchTab>{T::stats, T::pomodoro, T::shelf, T::home, T::clipboard, T::notes}},
        {"15 points stays", kDefault, T::home, 0, 15, std::nullopt},
        {"16 points is half a pitch: one place", kDefault, T::home, 0, 16,
         QList<NotchTab>{T::stats, T::home, T::pomodoro, T::shelf, T::clipboard, T::notes}},
        {"left past the first visible", noStats, T::notes, 4, -1000,
         QList<NotchTab>{T::notes, T::home, T::stats, T::pomodoro, T::shelf, T::clipboard}},
        {"right past the last visible", QList<NotchTab>{T::home, T::stats, T::shelf}, T::home, 0, 500,
         QList<NotchTab>{T::stats, T::pomodoro, T::shelf, T::home, T::clipboard, T::notes}},
        {"a hidden tab cannot be dragged in the bar", noStats, T::stats, 0, 64, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TabOrderDrag::barDrag(kDefault, c.visible, c.tab, c.start, c.barDx), c.order);
    }
}

TEST(TabOrderDragTest, TargetRoundsHalvesAwayFromZeroAndClamps)
{
    struct Case {
        int start;
        double translation;
        int count;
        int target;
    };
    // A travel of 1e300 gives a place outside the int range, so clamping has to come before the
    // conversion to int. A count of 0 gives 0, not -1.
    const Case cases[] = {
        {2, 17, 6, 3}, {2, -17, 6, 1}, {2, 16.9, 6, 2}, {2, -16.9, 6, 2}, {0, -1e300, 6, 0}, {0, 1e300, 6, 5},
        {3, 0, 1, 0},  {0, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.translation);
        EXPECT_EQ(TabOrderDrag::target(c.start, c.translation, TabOrderDrag::rowHeight, c.count), c.target);
    }
}

TEST(TabOrderDragTest, TheLastEnabledTabIsLocked)
{
    struct Case {
        int enabled;
        bool isOn;
        bool locked;
    };
    // A toggle locks only when it is on and the enabled count is 1; one that is off stays free, so
    // another tab can still be turned on.
    const Case cases[] = {{1, true, true}, {1, false, false}, {2, true, false}, {6, true, false}, {0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << " on " << c.isOn);
        EXPECT_EQ(TabOrderDrag::isToggleLocked(c.enabled, c.isOn), c.locked);
    }
}

}  // namespace
}  // namespace kovra
