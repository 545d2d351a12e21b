// What following the pointer costs the main thread: while the pointer rests (should be nothing: no
// wake-ups at all) and while a 1000 Hz mouse moves it without pause.
// Run under an X server: scripts/test-services build/bench/pointer_watcher_cost
#include "system/X11PointerWatcher.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

// CPU time used by the calling thread alone: time asleep in the event loop does not count, nor
// does the work of the thread that plays the mouse.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Sample {
    double cpuSeconds = 0;
    int events = 0;
    int wakeups = 0;
};

// Runs the main loop for `seconds`, counting what the watcher delivers and how often the loop woke.
Sample runFor(kovra::X11PointerWatcher& watcher, double seconds)
{
    Sample sample;
    // The lambdas write to the local sample by reference, so both connections must be cut before
    // it goes out of scope; the watcher and the dispatcher outlive this call.
    const auto connection = QObject::connect(&watcher, &kovra::PointerWatcher::pointerEvent,
                                             [&sample](const kovra::PointerEvent&) { ++sample.events; });
    const auto awake = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                                        [&sample] { ++sample.wakeups; });
    QEventLoop loop;
    // The timer has to wake the loop to end the run, so wakeups can be above zero even when the
    // pointer rests.
    QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    const double start = threadCpuSeconds();
    loop.exec();
    sample.cpuSeconds = threadCpuSeconds() - start;
    QObject::disconnect(connection);
    QObject::disconnect(awake);
    return sample;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before the QGuiApplication is built, since the platform plugin is chosen there.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    kovra::X11PointerWatcher watcher;
    if (!watcher.isConnected()) {
        std::fprintf(stderr, "pointer watcher: %s\n", qPrintable(watcher.failure()));
        return 1;
    }
    constexpr double kSeconds = 2.0;

    const Sample idle = runFor(watcher, kSeconds);
    std::printf("pointer at rest: %.3f ms CPU per second, %d events, %d loop wake-ups in %.0f s\n",
                idle.cpuSeconds * 1000 / kSeconds, idle.events, idle.wakeups, kSeconds);

    std::atomic<bool> moving{true};
    std::atomic<int> moves{0};
    std::thread mouse([&] {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        int i = 0;
        while (moving) {
            // x runs from 100 to 899 and then jumps back to 100 (i = 799 gives 899, i = 800 gives
            // 100), so every request really changes the position.
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(100 + i % 800), 300, 0);
            // xcb buffers requests; without the flush the moves would reach the server late and in
            // bursts.
            xcb_flush(c);
            ++i;
            ++moves;
            // Sleeps at least 1 ms, so the real rate stays somewhat under 1000 per second; moves
            // counts what was sent.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        xcb_disconnect(c);
    });
    const Sample busy = runFor(watcher, kSeconds);
    // Cleared before the join, which would otherwise wait forever.
    moving = false;
    mouse.join();
    // Totals are divided by the run time: 0.01 s of CPU over 2 s prints as 5 ms per second, 0.50 %
    // of a core.
    std::printf("pointer moving (%d raw moves/s): %.3f ms CPU per second (%.2f %% of a core), %d reports/s, "
                "%d wake-ups/s\n",
                int(moves / kSeconds), busy.cpuSeconds * 1000 / kSeconds, busy.cpuSeconds * 100 / kSeconds,
                int(busy.events / kSeconds), int(busy.wakeups / kSeconds));
    return 0;
}
