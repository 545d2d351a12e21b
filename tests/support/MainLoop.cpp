/*
 * Polls a condition between rounds of Qt events.
 */
#include "MainLoop.h"

namespace kovra::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QCoreApplication::processEvents();
        if (condition())
            return true;
        // Checked after the condition, so a zero limit still gets one try.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QThread::msleep(2);
    }
}

}  // namespace kovra::test
