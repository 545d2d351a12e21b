// What building and showing the Clipboard tab costs the main thread with a long history: 500 entries
// (texts from a few words to a megabyte, and images), folded (three rows) and expanded (all of them),
// then scrolling the expanded list from top to bottom.
// Run: build/bench/clipboard_tab_cost   (offscreen by default; under scripts/test-services on Xvfb with
// QT_QPA_PLATFORM=xcb)
#include "core/Settings.h"
#include "model/Monitor.h"
#include "ui/tabs/ClipCard.h"
#include "ui/tabs/ClipList.h"
#include "ui/tabs/ClipboardView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace std::chrono_literals;

QList<kovra::ClipItem> history(int count)
{
    QList<kovra::ClipItem> clips;
    const QString word = QStringLiteral("lorem ipsum dolor sit amet\n\t");
    for (int i = 0; i < count; ++i) {
        kovra::ClipItem item;
        if (i % 10 == 9) {
            item.id = QStringLiteral("image-%1").arg(i);
            item.imageData = QByteArray(1024, 'p');
            item.imageType = QStringLiteral("image/png");
            item.imageSize = QSize(2880, 1800);
            item.thumbnail = QImage(192, 120, QImage::Format_RGB32);
            item.thumbnail.fill(QColor::fromHsv(i % 360, 200, 200));
        } else {
            // 1 to 40,000 repetitions: up to about a megabyte of text.
            const int repeats = 1 + (i * 7919) % 40000;
            item.text = QString::number(i) + QLatin1Char(' ') + word.repeated(repeats);
            item.id = *item.text;
        }
        clips << item;
    }
    return clips;
}

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Builds the tab, lays it out, paints it once; the main thread's time for all of it.
double buildAndShow(kovra::Monitor& monitor, const QSize& size)
{
    QElapsedTimer timer;
    timer.start();
    auto* view = new kovra::ClipboardView(monitor);
    view->resize(size);
    view->show();
    QApplication::processEvents();
    // A paint of everything on screen, as the panel's first frame.
    view->grab();
    const double spent = milliseconds(timer);
    delete view;
    QApplication::processEvents();
    return spent;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    kovra::Settings store(dir.filePath("KovraMonitor.conf"));
    kovra::MonitorOptions options{1h, 1h, 1h, {}};
    options.readStatistics = [] { return kovra::StatisticsReadings{}; };
    kovra::Monitor monitor(store, options);

    QElapsedTimer made;
    made.start();
    const QList<kovra::ClipItem> clips = history(500);
    std::printf("history of %lld entries made in %.0f ms (not part of the figures)\n", qlonglong(clips.size()),
                milliseconds(made));
    monitor.setClips(clips);

    constexpr int kRuns = 15;
    for (const bool expanded : {false, true}) {
        monitor.setClipsExpanded(expanded);
        // The open notch's tab area, normal and tall.
        const QSize size = expanded ? QSize(700, 410) : QSize(700, 170);
        std::vector<double> runs;
        for (int i = 0; i < kRuns; ++i)
            runs.push_back(buildAndShow(monitor, size));
        std::printf("%-9s 500 entries: build + layout + first paint  median %.2f ms  worst %.2f ms  (%d runs)\n",
                    expanded ? "expanded" : "folded", median(runs), *std::max_element(runs.begin(), runs.end()),
                    kRuns);
    }

    // Scrolling the expanded list end to end, one wheel step (20 px) at a time, each step painted.
    kovra::ClipboardView view(monitor);
    view.resize(700, 410);
    view.show();
    QApplication::processEvents();
    kovra::ClipList* list = view.list();
    QScrollBar* bar = list->verticalScrollBar();
    std::vector<double> steps;
    qsizetype mostRows = 0;
    while (bar->value() < bar->maximum()) {
        QElapsedTimer step;
        step.start();
        bar->setValue(bar->value() + 20);
        list->viewport()->repaint();
        steps.push_back(milliseconds(step));
        mostRows = std::max(mostRows, list->rows().size());
    }
    std::printf("scroll through %d px in %zu steps: median %.3f ms  worst %.3f ms per step; at most %lld rows made\n",
                bar->maximum(), steps.size(), median(steps), *std::max_element(steps.begin(), steps.end()),
                qlonglong(mostRows));
    return 0;
}
