#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace kovra {

// Where a file's thumbnail comes from: the freedesktop thumbnail cache that file managers fill, else the
// picture itself decoded. Both read files and decode: call them away from the main thread.

// The file's URI as the thumbnail cache names it (GLib's escaping, which GNOME's thumbnailers hash).
QString thumbnailUri(const QString& absolutePath);
// Every spelling of the URI a cache may have hashed, most common first: GLib's, then Qt's.
QStringList thumbnailUriCandidates(const QString& absolutePath);

// $XDG_CACHE_HOME/thumbnails.
QString thumbnailCacheRoot();

// A cached thumbnail of the file at `absolutePath` from `cacheRoot` (normal, large, x-large and xx-large,
// the best size for `pixels` first), scaled to fit `pixels`. Only an entry whose Thumb::URI names the file
// and whose Thumb::MTime (and Thumb::Size, when present) match the file as it is now counts; otherwise,
// or for an unreadable entry, a null image.
QImage cachedThumbnail(const QString& absolutePath, const QSize& pixels, const QString& cacheRoot);

struct DecodeLimits {
    // Pictures of more pixels are refused from their header, before any decoding.
    qint64 maxPixels = 64LL * 1024 * 1024;
    // What the decoder may allocate for one picture, in megabytes.
    int allocationLimitMegabytes = 256;
};

// The picture in the file decoded (turned upright as its metadata says) and scaled to fit `pixels`; a
// null image for a file that is no picture Qt reads, or one past the limits.
QImage decodedThumbnail(const QString& absolutePath, const QSize& pixels, const DecodeLimits& limits = {});

// The pixels a decode of the file would need, from its header; 0 when it is no picture Qt reads.
qint64 decodedPixels(const QString& absolutePath);

}  // namespace kovra
