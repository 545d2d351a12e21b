#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// The desktop's clipboard, as the model uses it. Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Grows on every change of the content, the program's own writes included.
    virtual qint64 changeCount() const = 0;

    // What the current content is offered as (MIME types).
    virtual QStringList types() const = 0;
    // The content in one type; empty when it is not offered or can't be read.
    virtual QByteArray data(const QString& type) const = 0;
    // The content as plain text; absent when there is none.
    virtual std::optional<QString> text() const = 0;

    // Each replaces the whole content.
    virtual void writeText(const QString& text) = 0;
    virtual void writeData(const QString& type, const QByteArray& data) = 0;
    // Text that clipboard managers and this program's history are asked not to keep (a pairing link).
    virtual void writeConcealedText(const QString& text) = 0;
};

}  // namespace kovra
