/*
 * Folds one round of system readings into the previous statistics and returns the result as a new
 * value, leaving its input alone. The caller must pass each result back in as the next `previous`,
 * since the GPU average and the processor share both depend on history carried there.
 */
#include "core/Statistics.h"

#include <algorithm>
#include <cmath>

namespace kovra {
namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

}  // namespace

StatisticsState nextStatistics(const StatisticsState& previous, const StatisticsReadings& readings)
{
    StatisticsState next = previous;

    // The total is settled first because it is the upper bound for the used amount; a negative
    // total would give the clamp an inverted range.
    next.ram.total = std::max(finiteOrZero(readings.ram.total), 0.0);
    next.ram.used = std::clamp(finiteOrZero(readings.ram.used), 0.0, next.ram.total);

    next.battery = readings.battery;

    if (readings.gpu) {
        next.gpuSamples.append(std::clamp(finiteOrZero(*readings.gpu), 0.0, 1.0));
        while (next.gpuSamples.size() > kGpuSampleCount)
            next.gpuSamples.removeFirst();
        double sum = 0;
        for (double sample : next.gpuSamples)
            sum += sample;
        next.gpu = sum / double(next.gpuSamples.size());
    } else {
        // No card reports its load: nothing to show, rather than a misleading 0 %.
        next.gpuSamples.clear();
        next.gpu = std::nullopt;
    }

    next.temperature = readings.temperature && std::isfinite(*readings.temperature) ? readings.temperature
                                                                                     : std::nullopt;

    const std::optional<CpuTicks>& ticks = readings.ticks;
    if (ticks && std::isfinite(ticks->busy) && std::isfinite(ticks->total)) {
        // Tick counters are cumulative, so only differences mean anything: busy 100 to 130 while
        // total goes 1000 to 1200 gives 30 / 200 = 0.15. The first sample has nothing to compare
        // with and leaves the share as it was.
        if (previous.lastTicks && ticks->total > previous.lastTicks->total) {
            const double share = (ticks->busy - previous.lastTicks->busy) / (ticks->total - previous.lastTicks->total);
            // Counters that step back (iowait may) must not show a negative or overfull gauge.
            if (std::isfinite(share))
                next.cpu = std::clamp(share, 0.0, 1.0);
        }
        // Stored even when the total did not grow, so after a counter restart the next sample is
        // measured from the new, lower base.
        next.lastTicks = ticks;
    }
    return next;
}

}  // namespace kovra
