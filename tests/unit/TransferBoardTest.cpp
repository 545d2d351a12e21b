/*
 * Follows the rows of a TransferBoard through their life: update() creates and advances them,
 * sweep() drops the idle ones, and remove() and clear() take them away at once. The caller passes
 * in the time, so the tests cover many seconds without waiting. onActivity reports when the board
 * turns from empty to non-empty or back, and the fixture records those reports in order. Table
 * cases use a fresh board each, so that no row throttles the next case.
 */
#include "transfer/TransferBoard.h"

#include <gtest/gtest.h>

#include <vector>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using Clock = TransferBoard::Clock;

// A fixed time well after the clock's zero, so a case can also step back a second without going
// below it.
const Clock::time_point t0 = Clock::time_point{} + 1000s;

struct TransferBoardTest : ::testing::Test {
    TransferBoardTest()
    {
        board.onActivity = [this](bool active) { activity.push_back(active); };
    }

    // Keeps the route the same at each call, so repeated sends for one id stay on one leg and meet
    // the throttle. Returns whether the update was applied.
    bool send(const QString& id, qint64 done, qint64 size, Clock::time_point now)
    {
        return board.update(id, id + ".bin", size, true, TransferRow::viaChunks, done, now);
    }

    QStringList ids() const
    {
        QStringList list;
        for (const TransferRow& row : board.rows())
            list << row.id;
        return list;
    }

    TransferBoard board;
    std::vector<bool> activity;
};

TEST_F(TransferBoardTest, FirstUpdateCreatesRowThatRemembersItsStart)
{
    EXPECT_TRUE(board.update("a", "movie.mov", 1000, false, TransferRow::viaStream, 300, t0));
    ASSERT_EQ(board.rows().size(), 1);
    const TransferRow& row = board.rows().front();
    // 300 stands here twice: the bytes at the row's start, which stay, and the bytes done, which
    // move.
    EXPECT_EQ(row, (TransferRow{"a", "movie.mov", 1000, false, "stream", 300, 300, t0, t0, false}));

    // Later updates on the same route move only done, updated and finished; finished compares with the
    // size of the call.
    EXPECT_TRUE(board.update("a", "other", 500, true, TransferRow::viaStream, 600, t0 + 1s));
    // 600 is past the 500 given in this call, so the row is finished although it keeps its own
    // size of 1000.
    EXPECT_EQ(board.rows().front(), (TransferRow{"a", "movie.mov", 1000, false, "stream", 300, 600, t0, t0 + 1s, true}));

    // Another route is a new leg (the copy to another disk once every byte is in): at once, whatever the
    // throttle, with its rate counted from there.
    EXPECT_TRUE(board.update("a", "other", 1000, true, TransferRow::viaSaving, 0, t0 + 1s + 10ms));
    // The new leg also reopens a finished row: done goes back to 0 and finished to false.
    EXPECT_EQ(board.rows().front(),
              (TransferRow{"a", "movie.mov", 1000, false, "saving", 0, 0, t0 + 1s + 10ms, t0 + 1s + 10ms, false}));
}

TEST_F(TransferBoardTest, FirstUpdateAtTheSizeIsFinishedAtOnce)
{
    // 0 of 0 bytes is already complete, and an empty file may bring no later update to finish the
    // row.
    send("empty", 0, 0, t0);
    ASSERT_EQ(board.rows().size(), 1);
    EXPECT_TRUE(board.rows().front().finished);
    EXPECT_EQ(board.rows().front().progressText(), "Done");
}

TEST_F(TransferBoardTest, UpdatesCloserThanATenthOfASecondAreDroppedUnlessTheyFinish)
{
    struct Case {
        const char* name;
        Clock::duration after;
        qint64 done;
        bool applied;
    };
    // The limit itself passes: 100 ms is applied, 99 ms is not. An update that reaches the size is
    // exempt, because no later one may come to finish the row. A clock that went back gives a
    // negative gap, which counts as too close.
    const Case cases[] = {
        {"50 ms, not finished", 50ms, 500, false},
        {"99 ms, not finished", 99ms, 500, false},
        {"exactly 100 ms", 100ms, 500, true},
        {"50 ms, reaches the size", 50ms, 1000, true},
        {"50 ms, past the size", 50ms, 1200, true},
        {"a clock that went back", -1s, 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferBoard fresh;
        fresh.update("a", "a.bin", 1000, true, TransferRow::viaChunks, 100, t0);
        EXPECT_EQ(fresh.update("a", "a.bin", 1000, true, TransferRow::viaChunks, c.done, t0 + c.after), c.applied);
        const TransferRow& row = fresh.rows().front();
        EXPECT_EQ(row.done, c.applied ? c.done : 100);
        // A dropped update leaves the time alone too; moving it would let a fast sender hold off
        // its own updates for good.
        EXPECT_EQ(row.updated, c.applied ? t0 + c.after : t0);
        EXPECT_EQ(row.finished, c.applied && c.done >= 1000);
    }
}

TEST_F(TransferBoardTest, ThrottleCountsFromTheLastAppliedUpdate)
{
    send("a", 100, 1000, t0);
    EXPECT_FALSE(send("a", 200, 1000, t0 + 60ms));
    EXPECT_TRUE(send("a", 300, 1000, t0 + 110ms)) << "110 ms after the applied update, not 50 ms after the dropped one";
    // Only 90 ms after the update applied at 110 ms, so it is dropped.
    EXPECT_FALSE(send("a", 400, 1000, t0 + 200ms));
    EXPECT_EQ(board.rows().front().done, 300);
}

TEST_F(TransferBoardTest, SweepKeepsRowsUpToTheirLingerAndDropsThemAfter)
{
    struct Case {
        const char* name;
        qint64 done;
        Clock::duration idle;
        bool stays;
    };
    // Finished rows linger 4 s and unfinished ones 20 s, both limits included.
    const Case cases[] = {
        {"finished, 4 s", 1000, 4s, true},
        {"finished, 4.01 s", 1000, 4010ms, false},
        {"unfinished, 4.01 s", 500, 4010ms, true},
        {"unfinished, 20 s", 500, 20s, true},
        {"unfinished, 20.01 s", 500, 20010ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferBoard fresh;
        fresh.update("a", "a.bin", 1000, true, TransferRow::viaChunks, c.done, t0);
        EXPECT_EQ(fresh.sweep(t0 + c.idle), !c.stays);
        EXPECT_EQ(fresh.rows().size(), c.stays ? 1 : 0);
    }
}

TEST_F(TransferBoardTest, SweepAndRemoveKeepTheOrderOfTheRest)
{
    send("a", 10, 10, t0);   // finished
    send("b", 5, 10, t0);    // stalls
    send("c", 10, 10, t0 + 3s);
    send("d", 5, 10, t0 + 3s);
    // a finished 5 s ago and goes. c is finished too but only 2 s old, and b at 5 s is still
    // within the 20 s of an unfinished row.
    board.sweep(t0 + 5s);
    EXPECT_EQ(ids(), QStringList({"b", "c", "d"}));
    EXPECT_TRUE(board.remove("c"));
    EXPECT_EQ(ids(), QStringList({"b", "d"}));
    EXPECT_FALSE(board.remove("unknown"));
    EXPECT_EQ(ids(), QStringList({"b", "d"}));
    // b has been idle for 21 s and goes, d for 18 s and stays.
    board.sweep(t0 + 21s);
    EXPECT_EQ(ids(), QStringList({"d"}));
}

TEST_F(TransferBoardTest, ActivityIsReportedOnlyWhenTheBoardTurnsEmptyOrNonEmpty)
{
    // Removing, sweeping and clearing on an empty board change nothing, so nothing is reported.
    board.remove("nothing");
    board.sweep(t0);
    board.clear();
    EXPECT_TRUE(activity.empty());

    send("a", 1, 10, t0);
    EXPECT_EQ(activity, std::vector<bool>({true}));
    send("b", 1, 10, t0);
    send("a", 5, 10, t0 + 1s);
    send("a", 10, 10, t0 + 2s);
    board.remove("b");
    board.sweep(t0 + 3s);
    EXPECT_EQ(activity, std::vector<bool>({true})) << "row changes in between call nothing";

    // a was last updated at 2 s, so at 6.1 s it has been idle for 4.1 s and the board turns empty.
    board.sweep(t0 + 6100ms);
    EXPECT_EQ(activity, std::vector<bool>({true, false}));

    send("c", 1, 10, t0 + 7s);
    board.remove("c");
    send("d", 1, 10, t0 + 8s);
    board.clear();
    // remove() and clear() report the emptied board just as sweep() does.
    EXPECT_EQ(activity, std::vector<bool>({true, false, true, false, true, false}));
}

TEST_F(TransferBoardTest, ActivityCallbackMayChangeTheBoard)
{
    // The model reacts to activity by redrawing the notch; whatever it does to the board then must hold.
    board.onActivity = [this](bool active) {
        activity.push_back(active);
        if (active)
            board.remove("a");
    };
    // The callback removes the row while this update is still running, so update() must not use a
    // reference to the row after calling out. The nested report of false arrives before send()
    // returns.
    send("a", 1, 10, t0);
    EXPECT_TRUE(board.isEmpty());
    EXPECT_EQ(activity, std::vector<bool>({true, false}));
}

TEST_F(TransferBoardTest, SelfCheckPasses)
{
    EXPECT_TRUE(TransferBoard::selfCheck());
}

}  // namespace
}  // namespace kovra
