#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QObject;

namespace kovra {

// Thumbnails of files for the shelf. Work happens away from the main thread; results come back on it.
class Thumbnails {
public:
    // The thumbnail, or a null image when the file has none (missing, unreadable, not a picture).
    using Done = std::function<void(const QImage& thumbnail)>;

    virtual ~Thumbnails() = default;

    // Makes a thumbnail of the file at `path` fitting `pixels` (device pixels, never enlarged) and calls
    // `done` with it on the main thread. Once `context` is gone `done` is never called, and work not begun
    // by then is skipped.
    virtual void request(const QString& path, const QSize& pixels, QObject* context, Done done) = 0;
};

}  // namespace kovra
