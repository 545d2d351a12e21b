#pragma once

#include "system/SystemReaders.h"

#include <QList>

#include <optional>

namespace kovra {

// The statistics the model shows and the bookkeeping behind them, as one value.
struct StatisticsState {
    RamReading ram{0, 1};
    std::optional<BatteryReading> battery;
    double cpu = 0;  // busy share between the last two tick samples, 0...1
    std::optional<double> gpu;  // mean of gpuSamples, 0...1; absent while no card reports its load
    std::optional<double> temperature;
    std::optional<CpuTicks> lastTicks;
    QList<double> gpuSamples;  // the last three GPU readings, oldest first
};

// How many GPU readings the shown value averages over.
inline constexpr qsizetype kGpuSampleCount = 3;

// One refresh: the state after taking in this sample's readings. RAM, battery and temperature are
// replaced (absent stays absent); the GPU value is the mean of the last three readings; the processor
// share is measured against the previous tick sample, and kept as it was when there is no usable new
// sample or the tick total did not grow. Nothing out of range or non-finite gets through.
StatisticsState nextStatistics(const StatisticsState& previous, const StatisticsReadings& readings);

}  // namespace kovra
