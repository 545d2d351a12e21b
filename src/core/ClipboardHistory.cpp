#include "core/ClipboardHistory.h"

#include "system/Pasteboard.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>

#include <algorithm>
#include <memory>

namespace kovra {
namespace {

// What decoding one accepted image may allocate, in megabytes: kMaxClipImagePixels at 4 bytes each.
constexpr int kDecodeAllocationLimitMB = 256;

// An empty result means the type is not accepted, and imageClip() then refuses the bytes.
QByteArray readerFormat(const QString& type)
{
    if (type == PasteboardType::png)
        return QByteArrayLiteral("png");
    if (type == PasteboardType::tiff)
        return QByteArrayLiteral("tiff");
    return {};
}

// A reader of the bytes for their type's decoder alone, with the allocation limit set; its header tells
// the picture's size. Null when the bytes are not taken at all.
std::unique_ptr<QImageReader> imageReader(QBuffer& buffer, const QString& type)
{
    const QByteArray format = readerFormat(type);
    if (buffer.size() == 0 || buffer.size() > kMaxClipImageBytes || format.isEmpty())
        return nullptr;
    buffer.open(QIODevice::ReadOnly);
    // Only the decoder of the type the bytes came under ever sees them.
    auto reader = std::make_unique<QImageReader>(&buffer, format);
    reader->setAutoDetectImageFormat(false);
    reader->setAllocationLimit(kDecodeAllocationLimitMB);
    return reader;
}

// The picture's size from the header alone, when it is one the history takes; nothing is decoded (a small
// file can describe a picture of gigabytes).
std::optional<QSize> acceptedSize(QImageReader& reader)
{
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMaxClipImagePixels)
        return std::nullopt;
    return size;
}

// The picture types on offer that may make a clip, best first. A copied file often comes with its icon as
// a picture; it is never recorded as one.
QStringList pictureTypes(const QStringList& types)
{
    QStringList offered;
    if (!types.contains(PasteboardType::fileURL))
        for (const QString& type : {PasteboardType::png, PasteboardType::tiff})
            if (types.contains(type))
                offered.append(type);
    return offered;
}

}  // namespace

QString ClipItem::imageDescription() const
{
    if (!imageSize.isValid() || imageSize.isEmpty())
        return QStringLiteral("Image");
    return QStringLiteral("Image · %1×%2").arg(imageSize.width()).arg(imageSize.height());
}

std::optional<ClipItem> imageClip(const QByteArray& bytes, const QString& type)
{
    QByteArray source = bytes;  // shared, not copied; QBuffer wants a non-const array
    QBuffer buffer(&source);
    const std::unique_ptr<QImageReader> reader = imageReader(buffer, type);
    if (!reader)
        return std::nullopt;
    const std::optional<QSize> size = acceptedSize(*reader);
    if (!size)
        return std::nullopt;
    const QSize thumbnailSize = size->boundedTo(size->scaled(kThumbnailBox, Qt::KeepAspectRatio));
    reader->setScaledSize(thumbnailSize.expandedTo(QSize(1, 1)));
    const QImage thumbnail = reader->read();
    if (thumbnail.isNull())
        return std::nullopt;

    ClipItem item;
    item.id = QStringLiteral("image-") + QString::number(qint64(qHash(bytes)));
    item.imageData = bytes;
    item.imageType = type;
    item.imageSize = *size;
    item.thumbnail = thumbnail;
    return item;
}

std::optional<QString> nextClipType(const PasteboardSnapshot& soFar)
{
    const QStringList& types = soFar.types;
    if (isPrivateCopy(types))
        return std::nullopt;
    for (const QString& type : pictureTypes(types)) {
        if (!soFar.wasAsked(type))
            return type;
        QByteArray bytes = soFar.data(type);
        QBuffer buffer(&bytes);
        if (const std::unique_ptr<QImageReader> reader = imageReader(buffer, type); reader && acceptedSize(*reader))
            return std::nullopt;
    }
    if (types.contains(PasteboardType::plainText) && !soFar.wasAsked(PasteboardType::plainText))
        return PasteboardType::plainText;
    return std::nullopt;
}

std::optional<ClipItem> clipItem(const PasteboardSnapshot& read)
{
    const QStringList& types = read.types;
    if (isPrivateCopy(types))
        return std::nullopt;
    for (const QString& type : pictureTypes(types))
        if (std::optional<ClipItem> item = imageClip(read.data(type), type))
            return item;
    const std::optional<QString> text = read.text();
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    ClipItem item;
    item.id = *text;
    item.text = *text;
    return item;
}

bool isPrivateCopy(const QStringList& types)
{
    return types.contains(PasteboardType::concealed) || types.contains(PasteboardType::transient)
           || types.contains(PasteboardType::passwordManagerHint);
}

QList<ClipItem> capImages(const QList<ClipItem>& clips, qint64 budget)
{
    QList<ClipItem> kept;
    kept.reserve(clips.size());
    qint64 total = 0;
    for (const ClipItem& clip : clips) {
        const qint64 size = clip.imageData.size();
        if (size > 0) {
            // Skips this image but goes on, so a smaller, older one can still fit. A single image
            // above the budget is dropped even at the front.
            if (total + size > budget)
                continue;
            total += size;
        }
        kept.append(clip);
    }
    return kept;
}

QList<ClipItem> recordClip(const QList<ClipItem>& clips, const ClipItem& item, qint64 clipboardSize)
{
    QList<ClipItem> next;
    next.reserve(clips.size() + 1);
    next.append(item);
    // Leaving out the older entry with the same id is what moves a repeated copy: recording b into
    // a, b, c gives b, a, c.
    for (const ClipItem& clip : clips)
        if (clip.id != item.id)
            next.append(clip);
    // A size of zero or less still keeps the entry just recorded.
    const qint64 limit = std::max<qint64>(1, clipboardSize);
    if (next.size() > limit)
        next.resize(qsizetype(limit));
    // Capped after the cut to length, so an image dropped here leaves the list shorter instead of
    // letting an older entry back in.
    return capImages(next, kClipImageBudget);
}

std::optional<QList<ClipItem>> pollClipboard(const ClipRead& latest, qint64& lastChange,
                                             const QList<ClipItem>& clips, qint64 clipboardSize)
{
    if (latest.changeCount <= lastChange)
        return std::nullopt;
    lastChange = latest.changeCount;
    if (!latest.item)
        return std::nullopt;
    return recordClip(clips, *latest.item, clipboardSize);
}

void copyClip(Pasteboard& pasteboard, const ClipItem& item)
{
    // An entry with neither typed image bytes nor text leaves the pasteboard as it is.
    if (item.isImage() && !item.imageType.isEmpty())
        pasteboard.writeData(item.imageType, item.imageData);
    else if (item.text)
        pasteboard.writeText(*item.text);
}

bool capImagesSelfCheck()
{
    const auto sample = [](const char* id, qsizetype bytes) {
        ClipItem item;
        item.id = QString::fromLatin1(id);
        if (bytes > 0)
            item.imageData = QByteArray(bytes, '\0');
        else
            item.text = item.id;
        return item;
    };
    // With a budget of 10, a brings the total to 6, b would make it 11 and is skipped, c has no
    // image bytes, and d reaches exactly 10, which still fits.
    const QList<ClipItem> kept = capImages({sample("a", 6), sample("b", 5), sample("c", 0), sample("d", 4)}, 10);
    QStringList ids;
    for (const ClipItem& item : kept)
        ids << item.id;
    return ids == QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")};
}

}  // namespace kovra
