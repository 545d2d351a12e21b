/*
 * Checks nextStatistics, which makes the next state from the previous one and a single round of
 * readings. The tests feed its result back in, because the GPU mean and the CPU share depend on
 * samples that the state carries along. RAM, battery and temperature follow the newest round
 * alone, and a reading that is missing there clears the old value. CPU is the exception: without
 * ticks it keeps its last value.
 */
#include "core/Statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kovra {
namespace {

StatisticsReadings withGpu(double gpu)
{
    StatisticsReadings readings;
    readings.gpu = gpu;
    return readings;
}

// Takes an optional so that a case can also pass a round in which the ticks could not be read.
StatisticsReadings withTicks(std::optional<CpuTicks> ticks)
{
    StatisticsReadings readings;
    readings.ticks = ticks;
    return readings;
}

TEST(StatisticsTest, GpuIsTheMeanOfTheLastThreeSamples)
{
    StatisticsState state;
    // The mean is over what there is so far: 0.9, then 0.9 / 2 = 0.45, then 0.9 / 3 = 0.3. The
    // fourth sample pushes 0.9 out, which leaves 0.
    const double samples[] = {0.9, 0.0, 0.0, 0.0};
    const double shown[] = {0.9, 0.45, 0.3, 0.0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        state = nextStatistics(state, withGpu(samples[i]));
        // A missing value becomes -1, which fails the comparison instead of reading an empty
        // optional.
        EXPECT_NEAR(state.gpu.value_or(-1), shown[i], 1e-12);
        EXPECT_LE(state.gpuSamples.size(), 3);
    }
}

TEST(StatisticsTest, GpuSampleOutOfRangeCountsAsItsNearestBound)
{
    // Samples are bounded before they are averaged: NaN counts as 0, 7 as 1 and -1 as 0. The means
    // are therefore 0, 1 / 2 and 1 / 3.
    StatisticsState state;
    state = nextStatistics(state, withGpu(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(state.gpu, 0);
    state = nextStatistics(state, withGpu(7));
    EXPECT_EQ(state.gpu, 0.5);
    state = nextStatistics(state, withGpu(-1));
    EXPECT_NEAR(state.gpu.value_or(-1), 1.0 / 3, 1e-12);
}

TEST(StatisticsTest, WithoutACardReportingItsLoadThereIsNoGpuValue)
{
    StatisticsState state;
    state = nextStatistics(state, StatisticsReadings{});
    EXPECT_FALSE(state.gpu);
    state = nextStatistics(state, withGpu(0.6));
    EXPECT_EQ(state.gpu, 0.6);
    // The source goes (the driver unloaded): the value goes with it, and its samples.
    state = nextStatistics(state, StatisticsReadings{});
    EXPECT_FALSE(state.gpu);
    // Samples left behind here would be averaged into the first value after the source comes back.
    EXPECT_TRUE(state.gpuSamples.isEmpty());
}

TEST(StatisticsTest, CpuIsTheBusyShareBetweenTwoSamples)
{
    // One call: the ticks given, then the share and the reference sample expected after it.
    struct Step {
        std::optional<CpuTicks> ticks;
        double cpu;
        std::optional<CpuTicks> lastTicks;
    };
    struct Case {
        const char* name;
        QList<Step> steps;
    };
    // Ticks are busy, then total: (160 - 100) / (1100 - 1000) = 0.6. In the third case {5, 50} is
    // below the sample before it, so 0.25 stays, but it becomes the reference, and the next step
    // gives (55 - 5) / (100 - 50) = 1.0. Infinite ticks leave both value and reference alone.
    const Case cases[] = {
        {"first sample only records; second gives the share",
         {{CpuTicks{100, 1000}, 0, CpuTicks{100, 1000}}, {CpuTicks{160, 1100}, 0.6, CpuTicks{160, 1100}}}},
        {"no reading keeps value and reference",
         {{CpuTicks{0, 100}, 0, CpuTicks{0, 100}},
          {CpuTicks{50, 200}, 0.5, CpuTicks{50, 200}},
          {std::nullopt, 0.5, CpuTicks{50, 200}},
          {CpuTicks{50, 300}, 0.0, CpuTicks{50, 300}}}},
        {"a total that did not grow keeps the value; the sample becomes the reference",
         {{CpuTicks{0, 100}, 0, CpuTicks{0, 100}},
          {CpuTicks{25, 200}, 0.25, CpuTicks{25, 200}},
          {CpuTicks{30, 200}, 0.25, CpuTicks{30, 200}},
          {CpuTicks{5, 50}, 0.25, CpuTicks{5, 50}},
          {CpuTicks{55, 100}, 1.0, CpuTicks{55, 100}}}},
        {"busy ticks stepping back show an idle processor, not a negative one",
         {{CpuTicks{500, 1000}, 0, CpuTicks{500, 1000}}, {CpuTicks{490, 1100}, 0, CpuTicks{490, 1100}}}},
        {"non-finite ticks are no reading",
         {{CpuTicks{0, 100}, 0, CpuTicks{0, 100}},
          {CpuTicks{std::numeric_limits<double>::infinity(), 200}, 0, CpuTicks{0, 100}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatisticsState state;
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(index++);
            state = nextStatistics(state, withTicks(step.ticks));
            EXPECT_DOUBLE_EQ(state.cpu, step.cpu);
            EXPECT_EQ(state.lastTicks, step.lastTicks);
        }
    }
}

TEST(StatisticsTest, ReadingsReplaceTheLastOnes)
{
    StatisticsState state;
    // Before any round the total is 1, so used over total is 0 and not 0 / 0. A round without a
    // RAM reading gives a total of 0, as checked below.
    EXPECT_EQ(state.ram, (RamReading{0, 1}));

    StatisticsReadings readings;
    readings.ram = {2e9, 8e9};
    readings.battery = BatteryReading{55, true};
    readings.temperature = 61.5;
    state = nextStatistics(state, readings);
    EXPECT_EQ(state.ram, (RamReading{2e9, 8e9}));
    EXPECT_EQ(state.battery, (BatteryReading{55, true}));
    EXPECT_EQ(state.temperature, 61.5);

    // A machine that stops reporting shows nothing rather than the old values.
    state = nextStatistics(state, StatisticsReadings{});
    EXPECT_EQ(state.ram, (RamReading{0, 0}));
    EXPECT_FALSE(state.battery);
    EXPECT_FALSE(state.temperature);
}

TEST(StatisticsTest, NonsenseReadingsNeverReachTheGauges)
{
    StatisticsReadings readings;
    // More used than there is gets cut to the total: 5e9 of 4e9 becomes 4e9.
    readings.ram = {5e9, 4e9};
    readings.temperature = std::numeric_limits<double>::quiet_NaN();
    StatisticsState state = nextStatistics(StatisticsState{}, readings);
    EXPECT_EQ(state.ram, (RamReading{4e9, 4e9}));
    EXPECT_FALSE(state.temperature);

    // An infinite amount and a negative total both become 0.
    readings.ram = {std::numeric_limits<double>::infinity(), -3};
    state = nextStatistics(state, readings);
    EXPECT_EQ(state.ram, (RamReading{0, 0}));
}

}  // namespace
}  // namespace kovra
