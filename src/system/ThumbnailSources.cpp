#include "system/ThumbnailSources.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace kovra {
namespace {

// The cache's folders and the largest side of their thumbnails.
constexpr std::array<std::pair<const char*, int>, 4> kCacheSizes{{
    {"normal", 128},
    {"large", 256},
    {"x-large", 512},
    {"xx-large", 1024},
}};

// A cache entry is never larger than its folder says; a bigger one is not decoded.
constexpr int kCacheAllocationLimitMegabytes = 8;

// Characters GLib leaves as they are in a file URI's path: letters, digits and -._~!$&'()*+,=:@/.
bool isKeptInPath(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("-._~!$&'()*+,=:@/").contains(c);
}

QImage fitted(const QImage& image, const QSize& pixels)
{
    if (image.isNull() || pixels.isEmpty())
        return {};
    if (image.width() <= pixels.width() && image.height() <= pixels.height())
        return image;
    return image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The cache folders in the order to look: the smallest that holds `pixels` first, then larger ones, then
// the smaller ones, largest first.
QStringList folderOrder(const QSize& pixels)
{
    const int wanted = std::max(pixels.width(), pixels.height());
    QStringList enough;
    QStringList smaller;
    for (const auto& [folder, side] : kCacheSizes) {
        if (side >= wanted)
            enough << QString::fromLatin1(folder);
        else
            smaller.prepend(QString::fromLatin1(folder));
    }
    return enough + smaller;
}

bool sameFile(const QString& uri, const QString& absolutePath)
{
    const QUrl url(uri);
    return url.isLocalFile() && QDir::cleanPath(url.toLocalFile()) == QDir::cleanPath(absolutePath);
}

// Integer seconds; some writers add a fraction, which does not change the second.
std::optional<qint64> seconds(const QString& text)
{
    bool ok = false;
    const qint64 whole = text.toLongLong(&ok);
    if (ok)
        return whole;
    const double value = text.toDouble(&ok);
    if (ok && value >= -9.2e18 && value <= 9.2e18)
        return qint64(value);
    return std::nullopt;
}

QImage readCacheEntry(const QString& entry, const QString& absolutePath, const QFileInfo& file)
{
    QImageReader reader(entry, "png");
    reader.setAllocationLimit(kCacheAllocationLimitMegabytes);
    // The keys hold colons, which QImageReader::text() splits on; the image's own text keeps them whole.
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    if (!sameFile(image.text(QStringLiteral("Thumb::URI")), absolutePath))
        return {};
    const std::optional<qint64> mtime = seconds(image.text(QStringLiteral("Thumb::MTime")));
    if (!mtime || *mtime != file.lastModified().toSecsSinceEpoch())
        return {};
    const QString size = image.text(QStringLiteral("Thumb::Size"));
    if (!size.isEmpty() && size.toLongLong() != file.size())
        return {};
    return image;
}

}  // namespace

QString thumbnailUri(const QString& absolutePath)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(absolutePath));
    QByteArray uri = "file://";
    for (const char c : path) {
        if (isKeptInPath(c)) {
            uri += c;
        } else {
            uri += '%';
            uri += QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0');
        }
    }
    return QString::fromLatin1(uri);
}

QStringList thumbnailUriCandidates(const QString& absolutePath)
{
    QStringList uris{thumbnailUri(absolutePath)};
    const QString qt = QUrl::fromLocalFile(QDir::cleanPath(absolutePath)).toString(QUrl::FullyEncoded);
    if (!uris.contains(qt))
        uris << qt;
    return uris;
}

QString thumbnailCacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails");
}

QImage cachedThumbnail(const QString& absolutePath, const QSize& pixels, const QString& cacheRoot)
{
    const QFileInfo file(absolutePath);
    if (!file.exists() || cacheRoot.isEmpty())
        return {};
    // Thumbnails of the cache's own files are never cached.
    if (QDir::cleanPath(absolutePath).startsWith(QDir::cleanPath(cacheRoot) + QLatin1Char('/')))
        return {};
    QStringList names;
    for (const QString& uri : thumbnailUriCandidates(absolutePath))
        names << QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex())
                     + QStringLiteral(".png");
    for (const QString& folder : folderOrder(pixels)) {
        for (const QString& name : std::as_const(names)) {
            const QString entry = cacheRoot + QLatin1Char('/') + folder + QLatin1Char('/') + name;
            if (!QFileInfo(entry).isFile())
                continue;
            const QImage image = readCacheEntry(entry, absolutePath, file);
            if (!image.isNull())
                return fitted(image, pixels);
        }
    }
    return {};
}

qint64 decodedPixels(const QString& absolutePath)
{
    QImageReader reader(absolutePath);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return 0;
    const QSize size = reader.size();
    if (!size.isValid())
        return 0;
    return qint64(size.width()) * size.height();
}

QImage decodedThumbnail(const QString& absolutePath, const QSize& pixels, const DecodeLimits& limits)
{
    if (pixels.isEmpty() || !QFileInfo(absolutePath).isFile())
        return {};
    QImageReader reader(absolutePath);
    // The content decides: a name ending in .png says nothing about what is inside.
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(limits.allocationLimitMegabytes);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > limits.maxPixels)
        return {};
    // Decoders that can (JPEG) decode straight to the small size; the others decode whole, then scale.
    if (reader.supportsOption(QImageIOHandler::ScaledSize)
        && !reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) {
        const QSize scaled = size.scaled(pixels, Qt::KeepAspectRatio).boundedTo(size);
        if (!scaled.isEmpty())
            reader.setScaledSize(scaled);
    }
    const QImage image = reader.read();
    return fitted(image, pixels);
}

}  // namespace kovra
