/*
 * Builds monitor options with polls an hour apart and a statistics reader that returns a
 * default-made, empty set of readings.
 */
#include "QuietMonitor.h"

namespace kovra::test {

MonitorOptions quietMonitorOptions(PhoneLink* link, std::shared_ptr<Pasteboard> pasteboard)
{
    using namespace std::chrono_literals;
    MonitorOptions options{1h, 1h, 1h, {}};
    options.pasteboard = std::move(pasteboard);
    options.readStatistics = [] { return StatisticsReadings{}; };
    options.phoneLink = link;
    return options;
}

}  // namespace kovra::test
