#include "transfer/FramePipeline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kovra {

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

    std::mutex lock;
    std::condition_variable changed;
    std::vector<qint64> finished(size_t(steps_), 0);  // items each step is through with
    std::vector<bool> ended(size_t(steps_), false);   // the step takes no more items
    bool stopped = false;

    const auto finish = [&](int index, qint64 item, bool ok) {
        std::lock_guard guard(lock);
        if (ok)
            finished[size_t(index)] = item + 1;
        else if (index == 0)
            ended[0] = true;
        else
            stopped = true;
        changed.notify_all();
    };

    const auto later = [&](int index) {
        for (qint64 item = 0;; ++item) {
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] {
                    return stopped || finished[size_t(index - 1)] > item || ended[size_t(index - 1)];
                });
                if (stopped || finished[size_t(index - 1)] <= item) {
                    ended[size_t(index)] = true;
                    changed.notify_all();
                    return;
                }
            }
            const bool ok = step(index, item);
            finish(index, item, ok);
            if (!ok)
                return;
        }
    };

    std::vector<std::thread> threads;
    try {
        for (int index = 1; index < steps_; ++index)
            threads.emplace_back(later, index);
    } catch (const std::system_error&) {
        {
            std::lock_guard guard(lock);
            stopped = true;
            changed.notify_all();
        }
        for (std::thread& thread : threads)
            thread.join();
        return runInOrder(step);
    }

    const size_t last = size_t(steps_ - 1);
    for (qint64 item = 0;; ++item) {
        {
            // A slot is free again once the last step is through with the item that used it before.
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return stopped || ended[last] || item - finished[last] < slots_; });
            if (stopped || ended[last]) {
                ended[0] = true;
                changed.notify_all();
                break;
            }
        }
        const bool ok = step(0, item);
        finish(0, item, ok);
        if (!ok)
            break;
    }
    for (std::thread& thread : threads)
        thread.join();
    std::lock_guard guard(lock);
    return !stopped;
}

}  // namespace kovra
