#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace kovra {

class Pasteboard;
struct PasteboardSnapshot;

// One clipboard history entry: text, or an image kept as its bytes plus a small thumbnail (the full
// picture is never kept decoded). Entries are equal when their ids are.
struct ClipItem {
    QString id;                  // the text itself, or "image-" + a hash of the image bytes
    std::optional<QString> text;  // exactly as copied; absent for images
    QByteArray imageData;         // the bytes as read from the pasteboard; empty for text
    QString imageType;            // the pasteboard type they were read under (PNG or TIFF); empty for text
    QSize imageSize;              // the image's pixel size
    QImage thumbnail;             // at most kThumbnailBox, for the clipboard views; null for text

    bool isImage() const { return !imageData.isEmpty(); }
    // "Image · 2880×1800", or "Image" when the size is unknown.
    QString imageDescription() const;

    friend bool operator==(const ClipItem& a, const ClipItem& b) { return a.id == b.id; }
};

// Larger images are not taken from the pasteboard.
inline constexpr qint64 kMaxClipImageBytes = 24'999'999;
// Image entries of the history hold at most this many bytes of image data together.
inline constexpr qint64 kClipImageBudget = 200'000'000;
// Images with more pixels are refused from their header, before any decoding (a small file can
// describe a picture of gigabytes).
inline constexpr qint64 kMaxClipImagePixels = 64LL * 1024 * 1024;
// Thumbnails fit this box (the clipboard row's 48×32 frame at up to 4x), never enlarged.
inline const QSize kThumbnailBox(192, 128);

// An entry for image bytes read under `type`, when they are small enough and decode; else absent.
std::optional<ClipItem> imageClip(const QByteArray& bytes, const QString& type);

// What the history fetches of a copy, one type at a time (a Pasteboard::Choice): nothing of a private
// copy; a PNG, else a TIFF (never for a copied file), until one fits and its header is taken; else the
// plain text. Cheap and free of state, as it runs on the clipboard reader's thread.
std::optional<QString> nextClipType(const PasteboardSnapshot& soFar);

// The entry for a read of the pasteboard: a PNG, else a TIFF (never for a copied file), else text that
// is not only white space; else absent. Decodes the image: off the main thread.
std::optional<ClipItem> clipItem(const PasteboardSnapshot& read);

// Whether the pasteboard types mark a copy that must not be recorded.
bool isPrivateCopy(const QStringList& types);

// The list without the image entries that don't fit the byte budget, newest kept first; text stays.
QList<ClipItem> capImages(const QList<ClipItem>& clips, qint64 budget);

// The history with `item` recorded: moved or put at the front, cut to max(1, clipboardSize) entries,
// then to the image budget.
QList<ClipItem> recordClip(const QList<ClipItem>& clips, const ClipItem& item, qint64 clipboardSize);

// The newest finished read of the pasteboard: the change it belongs to and the entry made of it, if any.
struct ClipRead {
    qint64 changeCount = 0;
    std::optional<ClipItem> item;
};

// One poll of the newest finished read. Each change is looked at once (lastChange is moved on even when
// the change gave no entry). Returns the new history when an entry was recorded.
std::optional<QList<ClipItem>> pollClipboard(const ClipRead& latest, qint64& lastChange,
                                             const QList<ClipItem>& clips, qint64 clipboardSize);

// Puts the entry back on the pasteboard: its image bytes under their type, else its text.
void copyClip(Pasteboard& pasteboard, const ClipItem& item);

// Start-up self check of the image budget on four sample entries; true when it holds.
bool capImagesSelfCheck();

}  // namespace kovra
