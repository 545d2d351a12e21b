#include "system/DesktopThumbnails.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>

namespace kovra {
namespace {

constexpr qint64 kMegabyte = 1024 * 1024;
// Decoded pictures hold four bytes a pixel.
constexpr qint64 kBytesPerPixel = 4;
// A file read again this often while it keeps changing gets no thumbnail.
constexpr int kAttempts = 3;

struct FileState {
    QDateTime modified;
    qint64 size = -1;
    bool exists = false;

    static FileState of(const QString& path)
    {
        const QFileInfo info(path);
        return {info.lastModified(), info.size(), info.exists()};
    }
    bool operator==(const FileState&) const = default;
};

int defaultThreads()
{
    return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}

}  // namespace

DesktopThumbnails::DesktopThumbnails(QObject* parent) : DesktopThumbnails(Options{}, parent) {}

DesktopThumbnails::DesktopThumbnails(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    if (m_options.cacheRoot.isEmpty())
        m_options.cacheRoot = thumbnailCacheRoot();
    m_options.memoryBudgetMegabytes = std::max(m_options.memoryBudgetMegabytes,
                                               m_options.limits.allocationLimitMegabytes);
    m_memory.release(m_options.memoryBudgetMegabytes);
    m_pool.setMaxThreadCount(m_options.threads > 0 ? m_options.threads : defaultThreads());
    // Thumbnails give way to everything the user is doing.
    m_pool.setThreadPriority(QThread::LowPriority);
}

DesktopThumbnails::~DesktopThumbnails()
{
    m_pool.clear();
    m_pool.waitForDone();
}

bool DesktopThumbnails::waitForDone(int msecs)
{
    return m_pool.waitForDone(msecs);
}

void DesktopThumbnails::request(const QString& path, const QSize& pixels, QObject* context, Done done)
{
    if (!context)
        return;
    // Set on the main thread when the asker goes; read by the worker before it begins.
    auto gone = std::make_shared<std::atomic_bool>(false);
    connect(context, &QObject::destroyed, this, [gone] { gone->store(true); });
    const QPointer<QObject> asker(context);
    m_pool.start([this, path, pixels, gone, asker, done = std::move(done)] {
        if (gone->load())
            return;
        QImage image = make(path, pixels);
        if (gone->load())
            return;
        // Handed to this object, which outlives the work; the asker is looked at on the main thread only.
        // The worker never waits for the main thread.
        QMetaObject::invokeMethod(
            this,
            [image = std::move(image), gone, asker, done] {
                if (asker && !gone->load())
                    done(image);
            },
            Qt::QueuedConnection);
    });
}

QImage DesktopThumbnails::make(const QString& path, const QSize& pixels)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const FileState before = FileState::of(absolute);
        if (!before.exists)
            return {};
        QImage image = cachedThumbnail(absolute, pixels, m_options.cacheRoot);
        if (image.isNull()) {
            const qint64 needed = decodedPixels(absolute);
            if (needed <= 0 || needed > m_options.limits.maxPixels)
                return {};
            const int megabytes = int(std::min<qint64>((needed * kBytesPerPixel + kMegabyte - 1) / kMegabyte,
                                                      m_options.memoryBudgetMegabytes));
            m_memory.acquire(megabytes);
            image = decodedThumbnail(absolute, pixels, m_options.limits);
            m_memory.release(megabytes);
        }
        // A picture of the file as it was a moment ago is no thumbnail of it now.
        if (FileState::of(absolute) == before)
            return image;
    }
    return {};
}

}  // namespace kovra
