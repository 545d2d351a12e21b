// What the notch's own drawing costs the main thread for a notice from the phone: the shape grows into the
// alert with its line fading in, stands for the notice, and shrinks back as the line fades out. The real
// program's panel and view on an X server, the animations stepped a frame (16 ms) at a time, the main
// thread's CPU read around each frame. Frames come 16 ms apart, as on screen: a frame drawn after the
// thread slept costs about twice one drawn right after another, so drawing them back to back would
// halve the figure. No compositing manager: the window is cut to the shape at every frame, as on a bare X
// server.
// With `open`, the pointer opens the notch instead and leaves it again: the biggest repaints it makes.
// Run under an X server: scripts/test-services build/bench/notch_frames [COUNT] [open]
#include "app/AppDelegate.h"
#include "model/Monitor.h"
#include "ui/notch/NotchView.h"

#include "NotchUnderTest.h"
#include "QuietMonitor.h"
#include "SteppedAnimations.h"

#include <QApplication>
#include <QCoreApplication>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Phase {
    double cpuMs = 0;
    int frames = 0;
    // The CPU of each frame by its place in the animation, summed over the notices.
    std::vector<double> byFrame;
};

// One frame: the animations move on by 16 ms (or stand, for a frame where nothing moves) and the panel
// paints what changed.
double frame(kovra::test::SteppedAnimations* animations)
{
    using namespace std::chrono_literals;
    static auto next = std::chrono::steady_clock::now();
    // Late (the thread was not run in time): the next frame still comes after a pause.
    next = std::max(next + 16ms, std::chrono::steady_clock::now() + 8ms);
    std::this_thread::sleep_until(next);
    const double start = threadCpuMs();
    if (animations)
        animations->step(16);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return threadCpuMs() - start;
}

// From the change of mode until nothing moves, frame by frame.
void run(kovra::test::SteppedAnimations& animations, kovra::NotchView& view, double idleFrameMs, Phase& phase)
{
    for (size_t index = 0; view.isAnimating() && index < 200; ++index) {
        const double cpu = std::max(0.0, frame(&animations) - idleFrameMs);
        if (phase.byFrame.size() <= index)
            phase.byFrame.resize(index + 1);
        phase.byFrame[index] += cpu;
        phase.cpuMs += cpu;
        ++phase.frames;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int notices = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const bool opens = argc > 2 && std::string_view(argv[2]) == "open";
    kovra::Monitor* monitor = nullptr;
    const auto begin = [&] {
        if (opens)
            monitor->setHovering(true);
        else
            monitor->setAlertText(QStringLiteral("Text from your phone, copied"));
    };
    const auto end = [&] {
        if (opens)
            monitor->setHovering(false);
        else
            monitor->setAlertText(std::nullopt);
    };

    kovra::AppDelegateOptions options;
    options.monitor = kovra::test::quietMonitorOptions();
    kovra::test::NotchUnderTest notch(std::move(options));
    if (!notch.launch() || !notch.settle(kovra::NotchMode::collapsed)) {
        std::fprintf(stderr, "the notch did not come up\n");
        return 1;
    }
    kovra::NotchView& view = *notch.view();
    monitor = &notch.monitor();
    kovra::test::SteppedAnimations animations;
    // Qt's animation timer stops when the last animation ends and, started again, counts the time that
    // passed since as the first frame's: something must always run for every notice to start from its
    // first frame.
    QVariantAnimation keepTicking;
    keepTicking.setDuration(1000);
    keepTicking.setLoopCount(-1);
    keepTicking.start();

    // A frame in which nothing moves: the loop's own cost, taken off every frame below.
    double idle = 0;
    for (int i = 0; i < 50; ++i)
        idle += frame(nullptr);
    idle /= 50;

    Phase grow;
    Phase shrink;
    std::vector<double> perNotice;
    for (int n = 0; n < notices; ++n) {
        const double before = grow.cpuMs + shrink.cpuMs;
        double start = threadCpuMs();
        begin();
        QCoreApplication::processEvents();
        grow.cpuMs += threadCpuMs() - start;
        run(animations, view, idle, grow);
        // The notice stands: nothing to draw until it goes.
        for (int i = 0; i < 10; ++i)
            frame(nullptr);
        start = threadCpuMs();
        end();
        QCoreApplication::processEvents();
        shrink.cpuMs += threadCpuMs() - start;
        run(animations, view, idle, shrink);
        perNotice.push_back(grow.cpuMs + shrink.cpuMs - before);
    }
    std::sort(perNotice.begin(), perNotice.end());
    const char* what = opens ? "openings" : "notices";
    const char* in = opens ? "opening, content fading in" : "growing into the alert, line fading in";
    const char* out = opens ? "closing, content fading out" : "shrinking back, line fading out";
    std::printf("%d %s, frames 16 ms apart, main thread CPU (an idle frame, %.3f ms, taken off)\n", notices, what,
                idle);
    std::printf("| | frames | CPU (the change of mode included) | per frame |\n|---|---|---|---|\n");
    for (const auto& [name, phase] : {std::pair{in, &grow}, std::pair{out, &shrink}})
        std::printf("| %s | %.1f | %.2f ms | %.3f ms |\n", name, double(phase->frames) / notices,
                    phase->cpuMs / notices, phase->cpuMs / std::max(1, phase->frames));
    std::printf("| %s in all (median, min, max) | | %.2f ms (%.2f, %.2f) | |\n", opens ? "an opening and closing" : "a notice",
                perNotice[perNotice.size() / 2], perNotice.front(), perNotice.back());
    // Where the frames go: what each frame of the animation costs on average.
    std::printf("\n| frame | %s | %s |\n|---|---|---|\n", in, out);
    const size_t frames = std::max(grow.byFrame.size(), shrink.byFrame.size());
    for (size_t index = 0; index < frames; ++index) {
        const auto at = [&](const Phase& phase) {
            return index < phase.byFrame.size() ? phase.byFrame[index] / notices : 0.0;
        };
        std::printf("| %zu | %.3f ms | %.3f ms |\n", index + 1, at(grow), at(shrink));
    }
    return 0;
}
