// How long the notch takes to open under the pointer on a real desktop, against the `hoverDelay` setting:
// from the pointer arriving on the collapsed notch (the XTest motion reaching the X server) to the open
// shape on the screen as the desktop composites it. A thread of its own reads the screen every
// millisecond on a connection of its own, so the program's main thread runs as it would for a user.
// Prints two times per trial: the shape starting to grow below the collapsed notch, and the open shape
// drawn (the area below the header dark).
// Run on a desktop session: bench/hover_open_delay.sh [BUILD-DIR] [TRIALS]
#include "app/AppDelegate.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "model/Monitor.h"
#include "ui/notch/NotchView.h"
#include "app/NotchPanel.h"

#include "Desktop.h"
#include "QuietMonitor.h"
#include "WaitFor.h"
#include "X11Probe.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kovra::test::Desktop;

struct Trial {
    std::optional<double> grows;  // ms
    std::optional<double> drawn;  // ms
};

// Watches the screen from `start` until both moments were seen or 5 s passed.
Trial watch(Clock::time_point start, const QRect& belowCollapsed, const QRect& openArea)
{
    Trial trial;
    while (Clock::now() - start < 5s && !trial.drawn) {
        const double now = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!trial.grows && Desktop::darkRows(belowCollapsed) > 0)
            trial.grows = now;
        if (Desktop::darkShare(openArea) >= 0.6) {
            trial.drawn = now;
            if (!trial.grows)
                trial.grows = now;
        }
        std::this_thread::sleep_for(1ms);
    }
    return trial;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir dir;
    setenv("XDG_DATA_HOME", dir.filePath("data").toUtf8().constData(), 1);

    kovra::test::X11Probe probe;
    Desktop desktop(probe);
    if (const QString problem = desktop.problem(); !problem.isEmpty()) {
        std::fprintf(stderr, "hover_open_delay: %s\n", qPrintable(problem));
        return 1;
    }
    const int top = desktop.workAreaTop();
    // A white window behind the notch, as the tests have, so the shape shows against it.
    if (desktop.userWindow(QRect(0, 0, 1920, 1080)) == XCB_WINDOW_NONE) {
        std::fprintf(stderr, "hover_open_delay: the desktop showed no window\n");
        return 1;
    }
    const QPoint away(960, 900);
    const QPoint onNotch(960, top + 10);
    // The row just below the collapsed notch (at most 32 tall here), and inside the open notch below its
    // header.
    const QRect belowCollapsed(960 - 100, top + 36, 200, 4);
    const QRect openArea(960 - 200, top + 80, 400, 80);

    std::printf("desktop %s, work area top %d, %d trials per setting; ms from the pointer arriving\n",
                qPrintable(Desktop::name()), top, trials);
    std::printf("%-11s %-22s %-22s\n", "hoverDelay", "shape grows (median, min-max)", "open shape drawn (median, min-max)");
    for (const double hoverDelay : {0.05, 0.15, 0.3, 0.5}) {
        kovra::Settings settings(dir.filePath("KovraMonitor.conf"));
        settings.setValue(kovra::SettingsKey::hoverDelay, hoverDelay);
        kovra::AppDelegateOptions options;
        options.monitor = kovra::test::quietMonitorOptions();
        kovra::AppDelegate delegate(settings, options);
        probe.restPointer(away);
        delegate.applicationDidFinishLaunching();
        kovra::test::X11Probe::waitExposed(delegate.panel(), 10s);
        std::vector<double> grows;
        std::vector<double> drawn;
        int missed = 0;
        for (int i = 0; i < trials; ++i) {
            probe.restPointer(away);
            kovra::test::waitFor([&] { return delegate.monitor().mode() == kovra::NotchMode::collapsed; }, 5s);
            kovra::test::waitFor([&] { return Desktop::darkShare(openArea) < 0.05; }, 5s);
            kovra::test::waitFor([] { return false; }, 300ms);
            probe.movePointer(onNotch);
            const Clock::time_point start = Clock::now();
            std::atomic<bool> done = false;
            Trial trial;
            std::thread watcher([&] {
                trial = watch(start, belowCollapsed, openArea);
                done = true;
            });
            kovra::test::waitFor([&] { return done.load(); }, 6s);
            watcher.join();
            if (trial.drawn) {
                grows.push_back(*trial.grows);
                drawn.push_back(*trial.drawn);
            } else {
                ++missed;
            }
        }
        if (drawn.empty()) {
            std::printf("%-11.2f did not open within 5 s in %d trials\n", hoverDelay, missed);
            continue;
        }
        const auto [growsMin, growsMax] = std::minmax_element(grows.begin(), grows.end());
        const auto [drawnMin, drawnMax] = std::minmax_element(drawn.begin(), drawn.end());
        std::printf("%-11.2f %6.0f (%4.0f-%4.0f)          %6.0f (%4.0f-%4.0f)", hoverDelay, median(grows), *growsMin,
                    *growsMax, median(drawn), *drawnMin, *drawnMax);
        if (missed)
            std::printf("   %d trials did not open", missed);
        std::printf("\n");
        probe.restPointer(away);
    }
    return 0;
}
