#pragma once

#include <QtGlobal>

#include <functional>

namespace kovra {

// Items passed in order through a fixed series of steps, each step on a thread of its own, over a small
// ring of slots (item n uses slot n % slots): while one frame is being sent, the next is sealed and the
// one after that is read. A stream's throughput is then that of its slowest step, not of all its steps
// one after another.
class FramePipeline {
public:
    // Works on `item` at `step`. Step 0 makes the items: false when it makes no more (the end, or a
    // failure it keeps to itself); the items it made still pass every later step. A later step returns
    // false to stop the whole pipeline at once.
    using Step = std::function<bool(int step, qint64 item)>;

    FramePipeline(int steps, int slotCount);

    int slotCount() const { return slots_; }

    // Runs until step 0 made no more items and every item it made passed every step, or a later step
    // stopped it. Step 0 runs on the calling thread; when no thread can be started every step runs there,
    // one item after the other. False when a later step stopped the pipeline.
    bool run(const Step& step) const;

private:
    bool runInOrder(const Step& step) const;

    int steps_;
    int slots_;
};

}  // namespace kovra
