/*
 * Runs a pipeline that takes numbered items through a fixed number of steps, with a limited number
 * of slots for items under way. One function gets the step and the item: false from step zero
 * means there are no more items, while false from a later step stops the run and makes run()
 * return false.
 */
#include "transfer/FramePipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace kovra {
namespace {

TEST(FramePipelineTest, EveryItemPassesEveryStepInOrderWithinTheSlots)
{
    constexpr int steps = 3;
    constexpr int slots = 4;
    constexpr qint64 items = 500;
    // One list per step and no lock, which holds only as long as calls of the same step do not
    // overlap.
    std::vector<std::vector<qint64>> seen(steps);
    std::atomic<qint64> lastDone{0};
    bool slotReusedTooEarly = false;
    const bool whole = FramePipeline(steps, slots).run([&](int step, qint64 item) {
        // Only step zero asks for new items, so it checks the slots. With 4 slots, item 10 reuses
        // the slot of item 6, so lastDone must be at least 10 - 4 + 1 = 7 by then.
        if (step == 0) {
            if (item == items)
                return false;
            // The slot of item - slots must be free: the last step is through with that item.
            slotReusedTooEarly = slotReusedTooEarly || lastDone.load() < item - slots + 1;
        }
        seen[size_t(step)].push_back(item);
        if (step == steps - 1)
            lastDone.store(item + 1);
        return true;
    });
    EXPECT_TRUE(whole);
    EXPECT_FALSE(slotReusedTooEarly);
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(seen[size_t(step)].size(), size_t(items));
        for (qint64 item = 0; item < items; ++item)
            EXPECT_EQ(seen[size_t(step)][size_t(item)], item);
    }
}

TEST(FramePipelineTest, ALaterStepStopsEverythingAndStepZeroEndsOnlyItself)
{
    struct Case {
        const char* name;
        int failingStep;
        bool whole;
    };
    const Case cases[] = {{"the last step fails", 2, false}, {"the middle step fails", 1, false},
                          {"step zero runs out", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex lock;
        std::vector<std::pair<int, qint64>> calls;
        const bool whole = FramePipeline(3, 4).run([&](int step, qint64 item) {
            {
                std::lock_guard guard(lock);
                calls.emplace_back(step, item);
            }
            // An upper end for the run, so a stop that did not work would fail the checks instead
            // of looping on.
            if (step == 0 && item >= 1000)
                return false;
            return !(step == c.failingStep && item == 10);
        });
        EXPECT_EQ(whole, c.whole);
        for (const auto& [step, item] : calls) {
            // Nothing after the failing item reaches a later step; step zero stays within its slots.
            if (step > c.failingStep) {
                EXPECT_LT(item, 10);
            }
            if (c.failingStep > 0) {
                // While item 10 is failing, step zero may be at most 4 items ahead, so 14 is the
                // last item allowed.
                EXPECT_LT(item, 10 + 4 + 1);
            }
        }
    }
}

}  // namespace
}  // namespace kovra
