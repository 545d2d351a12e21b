#include "system/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>

namespace kovra {
namespace {

// Off by default: a hung owner would give a line a second. QT_LOGGING_RULES="KovraMonitor.clipboard.info=true"
Q_LOGGING_CATEGORY(lcPasteboard, "KovraMonitor.clipboard", QtWarningMsg)

void setClipboard(QMimeData* mime)
{
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

}  // namespace

X11Pasteboard::X11Pasteboard(X11ClipboardReader::Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
}

X11Pasteboard::~X11Pasteboard()
{
    // Stopped before this object goes, so no read is handed to it afterwards.
    m_reader.reset();
}

void X11Pasteboard::watch(QObject* context, Choice choose, Done done)
{
    m_reader.reset();
    m_context = context;
    m_done = std::move(done);
    if (!context || !choose)
        return;
    // The reader's thread hands each read to this object's thread; it never waits for it.
    m_reader = std::make_unique<X11ClipboardReader>(m_options, std::move(choose), [this](PasteboardSnapshot read) {
        QMetaObject::invokeMethod(this, [this, read = std::move(read)] { finished(read); }, Qt::QueuedConnection);
    });
}

void X11Pasteboard::finished(const PasteboardSnapshot& read)
{
    // A read of no change is the reader's own failure: it reads nothing more.
    if (!read.failure.isEmpty() && read.changeCount == 0)
        qCWarning(lcPasteboard) << "the clipboard is not followed:" << read.failure;
    else if (!read.failure.isEmpty())
        qCInfo(lcPasteboard) << "a copy was not read:" << read.failure;
    if (m_context && m_done)
        m_done(read);
}

void X11Pasteboard::writeText(const QString& text)
{
    auto* mime = new QMimeData;
    mime->setText(text);
    setClipboard(mime);
}

void X11Pasteboard::writeData(const QString& type, const QByteArray& data)
{
    auto* mime = new QMimeData;
    mime->setData(type, data);
    setClipboard(mime);
}

void X11Pasteboard::writeConcealedText(const QString& text)
{
    auto* mime = new QMimeData;
    mime->setText(text);
    mime->setData(PasteboardType::concealed, QByteArray());
    mime->setData(PasteboardType::passwordManagerHint, QByteArrayLiteral("secret"));
    setClipboard(mime);
}

}  // namespace kovra
