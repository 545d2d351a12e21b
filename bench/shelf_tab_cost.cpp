// What building and showing the Shelf tab costs with 100 files of 4000 x 3000 PNG pictures: the main
// thread's time to build, lay out and paint the tab, the time until every thumbnail shows, and the longest
// the main thread was held up meanwhile (the gap between ticks of a 1 ms timer), with the real thumbnail
// service (no cached thumbnails, so every picture is decoded). A second pass with thumbnails in the
// freedesktop cache shows the cached path.
// Run: build/bench/shelf_tab_cost [files]   (offscreen by default)
#include "core/Settings.h"
#include "model/Monitor.h"
#include "system/DesktopThumbnails.h"
#include "system/ThumbnailSources.h"
#include "ui/tabs/ShelfItemView.h"
#include "ui/tabs/ShelfView.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// One 4000 x 3000 picture with gradients and shapes (not one flat colour), copied to `count` files.
QStringList makePictures(const QString& folder, int count)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(20, 40, 120));
    gradient.setColorAt(1, QColor(240, 160, 40));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 200; ++i) {
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 180, 220));
        painter.drawEllipse(QPoint((i * 613) % 4000, (i * 331) % 3000), 40 + i % 90, 30 + i % 70);
    }
    painter.end();
    const QString first = folder + QStringLiteral("/picture-000.png");
    QImageWriter(first, "png").write(image);
    QStringList paths{first};
    for (int i = 1; i < count; ++i) {
        const QString path = folder + QStringLiteral("/picture-%1.png").arg(i, 3, 10, QLatin1Char('0'));
        QFile::copy(first, path);
        paths << path;
    }
    return paths;
}

// Puts a large (256 px) thumbnail of each file in the cache, as a file manager would have.
void fillCache(const QString& cacheRoot, const QStringList& paths)
{
    QDir().mkpath(cacheRoot + QStringLiteral("/large"));
    QImage thumbnail = QImage(paths.first()).scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    for (const QString& path : paths) {
        const QString uri = kovra::thumbnailUri(path);
        thumbnail.setText(QStringLiteral("Thumb::URI"), uri);
        thumbnail.setText(QStringLiteral("Thumb::MTime"),
                          QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
        QImageWriter(cacheRoot + QStringLiteral("/large/")
                         + QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex())
                         + QStringLiteral(".png"))
            .write(thumbnail);
    }
}

void measure(const char* name, kovra::Monitor& monitor, kovra::DesktopThumbnails& thumbnails)
{
    kovra::ShelfView::Services services;
    services.thumbnails = &thumbnails;
    // Ticks of a 1 ms timer: a long gap is the main thread held up.
    QElapsedTimer sinceTick;
    double longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, milliseconds(sinceTick));
        sinceTick.restart();
    });

    QElapsedTimer total;
    total.start();
    auto* view = new kovra::ShelfView(monitor, services);
    view->resize(700, 170);
    view->show();
    QApplication::processEvents();
    view->grab();
    const double built = milliseconds(total);

    const QList<kovra::ShelfItemView*> tiles = view->tiles();
    const auto allShown = [&] {
        return std::all_of(tiles.begin(), tiles.end(), [](const kovra::ShelfItemView* tile) { return !tile->preview().isNull(); });
    };
    sinceTick.start();
    ticker.start();
    while (!allShown() && total.elapsed() < 300'000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ticker.stop();
    // The frame that shows the last of them.
    view->grab();
    const double done = milliseconds(total);
    std::printf("%s: %lld tiles; build + layout + first paint %.1f ms (main thread); every thumbnail shown after "
                "%.0f ms; longest main-thread stall meanwhile %.1f ms\n",
                name, qlonglong(tiles.size()), built, done, longestGap);
    delete view;
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    QTemporaryDir dir;
    QElapsedTimer made;
    made.start();
    const QStringList paths = makePictures(dir.path(), count);
    std::printf("%d PNG files of 4000 x 3000 (%lld bytes each) made in %.0f ms (not part of the figures)\n", count,
                qlonglong(QFileInfo(paths.first()).size()), milliseconds(made));

    kovra::Settings store(dir.filePath(QStringLiteral("KovraMonitor.conf")));
    kovra::MonitorOptions options{1h, 1h, 1h, {}};
    options.readStatistics = [] { return kovra::StatisticsReadings{}; };
    kovra::Monitor monitor(store, options);
    monitor.setShelf(paths);

    kovra::DesktopThumbnails::Options decodeOptions;
    decodeOptions.cacheRoot = dir.filePath(QStringLiteral("empty-cache"));
    {
        kovra::DesktopThumbnails thumbnails(decodeOptions);
        measure("decoded (no cached thumbnails)", monitor, thumbnails);
    }
    kovra::DesktopThumbnails::Options cachedOptions;
    cachedOptions.cacheRoot = dir.filePath(QStringLiteral("cache"));
    fillCache(cachedOptions.cacheRoot, paths);
    {
        kovra::DesktopThumbnails thumbnails(cachedOptions);
        measure("from the thumbnail cache     ", monitor, thumbnails);
    }
    return 0;
}
