/*
 * Reads and replaces the desktop clipboard through Qt. Readers fetch its contents anew on each
 * call, and writers put one new QMimeData in place of whatever was there. The counter moves only
 * on the dataChanged signal, so writes made here are counted by that route too.
 */
#include "system/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kovra {
namespace {

// The clipboard owns the result and a later change can invalidate it, so callers use it at once
// and never store it.
const QMimeData* current()
{
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

}  // namespace

QtPasteboard::QtPasteboard(QObject* parent) : QObject(parent)
{
    // Every new owner of the clipboard, another program or this one, counts as a change.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++m_changeCount; });
}

QStringList QtPasteboard::types() const
{
    const QMimeData* mime = current();
    return mime ? mime->formats() : QStringList();
}

QByteArray QtPasteboard::data(const QString& type) const
{
    const QMimeData* mime = current();
    // An absent format and one without bytes both come back empty; types() tells them apart.
    return mime && mime->hasFormat(type) ? mime->data(type) : QByteArray();
}

std::optional<QString> QtPasteboard::text() const
{
    const QMimeData* mime = current();
    // hasText() also counts a bare URL list, which is not text that was copied.
    if (!mime || !(mime->hasFormat(PasteboardType::plainText)
                   || mime->hasFormat(QStringLiteral("text/plain;charset=utf-8"))))
        return std::nullopt;
    return mime->text();
}

void QtPasteboard::writeText(const QString& text)
{
    auto* mime = new QMimeData;
    mime->setText(text);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void QtPasteboard::writeData(const QString& type, const QByteArray& data)
{
    auto* mime = new QMimeData;
    mime->setData(type, data);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void QtPasteboard::writeConcealedText(const QString& text)
{
    // Every format goes into one object, since a second setMimeData() would replace the text, not
    // add to it.
    auto* mime = new QMimeData;
    mime->setText(text);
    mime->setData(PasteboardType::concealed, QByteArray());
    mime->setData(PasteboardType::passwordManagerHint, QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

}  // namespace kovra
