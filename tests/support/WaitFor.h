#pragma once

#include <chrono>
#include <functional>

namespace kovra::test {

// Runs the event loop until `done` holds or `timeout` passes; answers whether it held.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace kovra::test
