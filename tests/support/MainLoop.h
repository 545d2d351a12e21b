#pragma once

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <type_traits>

// The link answers frames on the main thread, so a test that plays the phone runs the phone's blocking
// calls on another thread while the main thread keeps processing events.
namespace kovra::test {

// Processes main-thread events until `condition` holds or `limit` passed; whether it holds.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs `work` on a new thread while processing main-thread events, and returns its result. The phone's
// calls bound every wait of their own; `limit` only reports a test that took far too long.
template <class Work>
std::invoke_result_t<Work> offMainThread(Work work, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    auto result = std::async(std::launch::async, std::move(work));
    const bool ready = waitUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, limit);
    EXPECT_TRUE(ready) << "phone work took longer than " << limit.count() << " ms";
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}

}  // namespace kovra::test
