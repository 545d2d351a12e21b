#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kovra {

// Types on the pasteboard that the clipboard history looks at or writes.
namespace PasteboardType {
inline const QString png = QStringLiteral("image/png");
inline const QString tiff = QStringLiteral("image/tiff");
inline const QString plainText = QStringLiteral("text/plain");
inline const QString fileURL = QStringLiteral("text/uri-list");
// Markers of copies that must not be kept: password managers and apps copying something fleeting.
inline const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
inline const QString transient = QStringLiteral("org.nspasteboard.TransientType");
inline const QString passwordManagerHint = QStringLiteral("x-kde-passwordManagerHint");
}  // namespace PasteboardType

// A type offered with more bytes than this is not fetched: no owner can make the reader hold more.
inline constexpr qint64 kMaxPasteboardTypeBytes = 25'000'000;

// One read of the clipboard after a change: the types the copy was offered as, and the bytes of those
// that were asked for.
struct PasteboardSnapshot {
    // Grows with every change of the content, the program's own writes included; changes that came while
    // an earlier one was being read are passed over, so it may grow by more than one.
    qint64 changeCount = 0;
    QStringList types;
    // Each type asked for, in the order asked, with its bytes; empty bytes when the owner did not give them
    // or they were too large.
    QList<QPair<QString, QByteArray>> fetched;
    // Why the copy could not be read (its owner did not answer in time, a newer copy came first, ...);
    // empty when it was.
    QString failure;

    bool wasAsked(const QString& type) const;
    // The bytes fetched for `type`; empty when not asked for or not given.
    QByteArray data(const QString& type) const;
    // The plain text fetched, as UTF-8; absent when there is none.
    std::optional<QString> text() const;
};

// The desktop's clipboard, as the model uses it. Reading happens off the main thread: each change of the
// content is read, and the finished read handed to the main thread. Writing happens on the main thread.
class Pasteboard {
public:
    // Given the read so far (the offered types and what was fetched), the next type to fetch; nothing ends
    // the read. Asked first with nothing fetched, so a copy can be passed over from its types alone.
    // Runs off the main thread, so it may only look at its argument.
    using Choice = std::function<std::optional<QString>(const PasteboardSnapshot& soFar)>;
    using Done = std::function<void(const PasteboardSnapshot& read)>;

    virtual ~Pasteboard() = default;

    // From now on each change is read with `choose` and handed to `done` on the main thread, in order, while
    // `context` lives. What was on the clipboard before is not read. Replaces an earlier watch.
    virtual void watch(QObject* context, Choice choose, Done done) = 0;

    // Each replaces the whole content.
    virtual void writeText(const QString& text) = 0;
    virtual void writeData(const QString& type, const QByteArray& data) = 0;
    // Text that clipboard managers and this program's history are asked not to keep (a pairing link).
    virtual void writeConcealedText(const QString& text) = 0;
};

}  // namespace kovra
