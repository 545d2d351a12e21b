/*
 * Follows a board of running transfers through the two signals it sends: one for changed rows, one
 * for turning active or idle. The fixture counts the first and logs the second, and each test
 * compares both with the updates, removals and sweeps it made. Times are passed in where the exact
 * moment matters; only the last test waits for the board's own sweeper on the real clock.
 */
#include "transfer/LiveTransferBoard.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using Clock = LiveTransferBoard::Clock;

// Runs the event loop until the predicate holds or the time is up, since timers fire only while
// events are processed. The last evaluation counts, so a condition met in the final round is not
// missed.
template <typename Predicate>
bool waitUntil(Predicate done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

struct LiveTransferBoardTest : ::testing::Test {
    LiveTransferBoardTest()
    {
        QObject::connect(&board, &LiveTransferBoard::rowsChanged, [this] { ++changes; });
        // Every emission is kept in order, so comparing the whole vector also catches a repeated
        // signal.
        QObject::connect(&board, &LiveTransferBoard::activityChanged, [this](bool active) { activity.push_back(active); });
    }

    LiveTransferBoard board;
    int changes = 0;
    std::vector<bool> activity;
};

TEST_F(LiveTransferBoardTest, SignalsFollowAppliedChangesOnly)
{
    const Clock::time_point t0 = Clock::now();
    board.update("a", "a.bin", 100, true, TransferRow::viaStream, 10, t0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(activity, std::vector<bool>({true}));
    EXPECT_TRUE(board.isSweeping());

    board.update("a", "a.bin", 100, true, TransferRow::viaStream, 20, t0 + 10ms);
    EXPECT_EQ(changes, 1) << "a throttled update changes nothing";
    board.remove("unknown");
    board.sweep(t0 + 1s);
    EXPECT_EQ(changes, 1);

    // Only 20 ms after the first update, yet not throttled, because 100 of 100 bytes finishes the
    // row.
    board.update("a", "a.bin", 100, true, TransferRow::viaStream, 100, t0 + 20ms);
    EXPECT_EQ(changes, 2);
    ASSERT_NE(board.row("a"), nullptr);
    EXPECT_TRUE(board.row("a")->finished);
    EXPECT_EQ(board.row("b"), nullptr);

    board.remove("a");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(activity, std::vector<bool>({true, false}));
    EXPECT_FALSE(board.isSweeping());
}

TEST_F(LiveTransferBoardTest, ClearEmptiesAndStopsSweeping)
{
    // Two rows give a single true, as activity follows whether the board has rows and not how
    // many.
    board.update("a", "a.bin", 100, false, TransferRow::viaChunks, 10);
    board.update("b", "b.bin", 100, false, TransferRow::viaChunks, 10);
    board.clear();
    EXPECT_TRUE(board.rows().isEmpty());
    EXPECT_FALSE(board.isSweeping());
    EXPECT_EQ(activity, std::vector<bool>({true, false}));
    const int before = changes;
    board.clear();
    EXPECT_EQ(changes, before) << "clearing an empty board changes nothing";
}

TEST_F(LiveTransferBoardTest, SweeperDropsIdleRowsOnItsOwn)
{
    // A row finished 10 s ago on the real clock goes at the sweeper's next tick, within about a second.
    board.update("old", "old.bin", 10, true, TransferRow::viaChunks, 10, Clock::now() - 10s);
    // Half done and stamped with the current time, so this row has to survive the sweep that drops
    // the old one.
    board.update("fresh", "fresh.bin", 10, true, TransferRow::viaChunks, 5);
    ASSERT_TRUE(board.isSweeping());
    ASSERT_TRUE(waitUntil([&] { return board.rows().size() == 1; }, 3000));
    EXPECT_EQ(board.rows().front().id, "fresh");
    EXPECT_TRUE(board.isSweeping()) << "rows remain, so the sweeper goes on";
    EXPECT_EQ(activity, std::vector<bool>({true}));
}

}  // namespace
}  // namespace kovra
