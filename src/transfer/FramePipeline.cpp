#include "transfer/FramePipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kovra {

namespace {

// How long a step looks for its next item before it goes to sleep: about the time of a few thousand
// instructions, far shorter than a frame's work, yet long enough that a neighbour a moment behind wakes
// no one up. A sleeping thread costs a system call to wake and, on a busy machine, a wait for a processor.
constexpr int spinRounds = 256;
constexpr int pausesPerRound = 32;

// A hint to the processor that this thread is waiting in a loop.
inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// What the steps share. Counters are atomic so that a step can look without the lock.
struct Shared {
    explicit Shared(int steps)
        : finished(size_t(steps))
        , ended(size_t(steps))
    {
    }

    template <class Ready>
    void wait(const Ready& ready)
    {
        for (int round = 0; round < spinRounds; ++round) {
            if (ready())
                return;
            for (int pause = 0; pause < pausesPerRound; ++pause)
                relax();
        }
        std::unique_lock guard(lock);
        sleepers.fetch_add(1);
        changed.wait(guard, ready);
        sleepers.fetch_sub(1);
    }

    // After every change of a counter or flag: wakes the steps that went to sleep. Taking the lock once
    // orders the change before a sleeper's last look; the call itself comes after it is released, so the
    // woken step does not at once wait for the lock and need a second wake-up.
    void wakeSleepers()
    {
        if (sleepers.load() > 0) {
            {
                std::lock_guard guard(lock);
            }
            changed.notify_all();
        }
    }

    std::vector<std::atomic<qint64>> finished;  // items each step is through with
    std::vector<std::atomic<bool>> ended;       // the step takes no more items
    std::atomic<bool> stopped{false};
    std::atomic<int> sleepers{0};
    std::mutex lock;
    std::condition_variable changed;
};

}  // namespace

FramePipeline::FramePipeline(int steps, int slotCount)
    : steps_(std::max(1, steps))
    , slots_(std::max(1, slotCount))
{
}

bool FramePipeline::runInOrder(const Step& step) const
{
    for (qint64 item = 0;; ++item) {
        if (!step(0, item))
            return true;
        for (int later = 1; later < steps_; ++later) {
            if (!step(later, item))
                return false;
        }
    }
}

bool FramePipeline::run(const Step& step) const
{
    if (steps_ == 1)
        return runInOrder(step);

    Shared shared(steps_);
    const auto later = [&](int index) {
        std::atomic<qint64>& before = shared.finished[size_t(index - 1)];
        std::atomic<bool>& beforeEnded = shared.ended[size_t(index - 1)];
        for (qint64 item = 0;; ++item) {
            shared.wait([&] { return shared.stopped.load() || before.load() > item || beforeEnded.load(); });
            if (shared.stopped.load() || before.load() <= item) {
                shared.ended[size_t(index)].store(true);
                shared.wakeSleepers();
                return;
            }
            if (!step(index, item)) {
                shared.stopped.store(true);
                shared.wakeSleepers();
                return;
            }
            shared.finished[size_t(index)].store(item + 1);
            shared.wakeSleepers();
        }
    };

    std::vector<std::thread> threads;
    try {
        for (int index = 1; index < steps_; ++index)
            threads.emplace_back(later, index);
    } catch (const std::system_error&) {
        shared.stopped.store(true);
        shared.wakeSleepers();
        for (std::thread& thread : threads)
            thread.join();
        return runInOrder(step);
    }

    std::atomic<qint64>& last = shared.finished[size_t(steps_ - 1)];
    std::atomic<bool>& lastEnded = shared.ended[size_t(steps_ - 1)];
    for (qint64 item = 0;; ++item) {
        // A slot is free again once the last step is through with the item that used it before.
        shared.wait([&] { return shared.stopped.load() || lastEnded.load() || item - last.load() < slots_; });
        if (shared.stopped.load() || lastEnded.load() || !step(0, item))
            break;
        shared.finished[0].store(item + 1);
        shared.wakeSleepers();
    }
    shared.ended[0].store(true);
    shared.wakeSleepers();
    for (std::thread& thread : threads)
        thread.join();
    return !shared.stopped.load();
}

}  // namespace kovra
