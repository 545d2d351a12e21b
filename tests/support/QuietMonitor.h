#pragma once

#include "model/Monitor.h"

#include <memory>

namespace kovra::test {

// The model with nothing of this machine's own: hour-long polls and no statistics readings, so no alert
// changes the notch's mode under a test. `link` and `pasteboard` are wired in when given.
MonitorOptions quietMonitorOptions(PhoneLink* link = nullptr, std::shared_ptr<Pasteboard> pasteboard = nullptr);

}  // namespace kovra::test
