#pragma once

#include "system/Pasteboard.h"
#include "system/X11ClipboardReader.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace kovra {

// The desktop clipboard (not the primary selection): read by an X11ClipboardReader once watched, written
// through QClipboard on the main thread, which serves the copy to other programs from the event loop.
// Needs a QGuiApplication.
class X11Pasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit X11Pasteboard(X11ClipboardReader::Options options = {}, QObject* parent = nullptr);
    ~X11Pasteboard() override;

    void watch(QObject* context, Choice choose, Done done) override;
    // Whether the reader follows the clipboard yet: a copy made before is not seen.
    bool isListening() const { return m_reader && m_reader->isListening(); }

    void writeText(const QString& text) override;
    void writeData(const QString& type, const QByteArray& data) override;
    void writeConcealedText(const QString& text) override;

private:
    void finished(const PasteboardSnapshot& read);

    X11ClipboardReader::Options m_options;
    QPointer<QObject> m_context;
    Done m_done;
    std::unique_ptr<X11ClipboardReader> m_reader;
};

}  // namespace kovra
