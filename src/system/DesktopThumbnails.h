#pragma once

#include "system/ThumbnailSources.h"
#include "system/Thumbnails.h"

#include <QObject>
#include <QSemaphore>
#include <QThreadPool>

namespace kovra {

// Thumbnails from the freedesktop cache, else decoded with QImageReader, on a few threads of their own.
// Decodes share a memory budget, so many large pictures at once wait for each other rather than fill the
// memory. A file that changes while its thumbnail is made is read again; one that keeps changing gets none.
class DesktopThumbnails : public QObject, public Thumbnails {
    Q_OBJECT
public:
    struct Options {
        // Empty: $XDG_CACHE_HOME/thumbnails.
        QString cacheRoot;
        DecodeLimits limits;
        // What the decodes running at one time may hold, in megabytes; at least one picture's limit.
        int memoryBudgetMegabytes = 512;
        // 0: up to four, fewer on small machines.
        int threads = 0;
    };

    explicit DesktopThumbnails(QObject* parent = nullptr);
    explicit DesktopThumbnails(Options options, QObject* parent = nullptr);
    // Drops the work not begun and waits for the pieces running now (each one picture at most).
    ~DesktopThumbnails() override;

    void request(const QString& path, const QSize& pixels, QObject* context, Done done) override;

    // Waits until no work is queued or running; for tests and benchmarks.
    bool waitForDone(int msecs = -1);

private:
    QImage make(const QString& path, const QSize& pixels);

    Options m_options;
    QThreadPool m_pool;
    QSemaphore m_memory;
};

}  // namespace kovra
