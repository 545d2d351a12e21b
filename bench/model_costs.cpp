// What the model's two steady ticks cost on this machine: one statistics refresh (memory, battery, GPU,
// temperature and processor read from /proc and /sys, alerts checked) and one clipboard poll when
// nothing new was copied. Runs the real model on Qt's offscreen platform with the real readers.
//   build/bench/model_costs [rounds]
#include "core/Settings.h"
#include "model/Monitor.h"
#include "system/X11Pasteboard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    QTemporaryDir dir;
    kovra::Settings settings(dir.filePath(QStringLiteral("KovraMonitor.conf")));
    using namespace std::chrono_literals;
    kovra::MonitorOptions options{1h, 1h, 1h, {}};
    options.pasteboard = std::make_shared<kovra::X11Pasteboard>();
    kovra::Monitor monitor(settings, std::move(options));

    const auto perCall = [&](auto&& step) {
        for (int i = 0; i < 50; ++i)  // warm caches and the first processor sample
            step();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < rounds; ++i)
            step();
        return double(timer.nsecsElapsed()) / 1000.0 / rounds;
    };
    const double refresh = perCall([&] { monitor.refresh(); });
    const double poll = perCall([&] { monitor.pollClipboard(); });
    std::printf("statistics refresh:            %8.1f us per call (%d calls)\n", refresh, rounds);
    std::printf("clipboard poll without change: %8.2f us per call (%d calls)\n", poll, rounds);
    return 0;
}
