#pragma once

#include "system/Pasteboard.h"
#include "system/X11Pasteboard.h"

#include <QObject>

#include <chrono>
#include <optional>

namespace kovra::test {

// Sees the X clipboard as another program pasting would: every change from now on, read whole (each
// offered type) by the program's own reader, so a test knows when a copy has arrived.
class ClipboardWatcher : public QObject {
public:
    ClipboardWatcher();

    // The newest read; change 0 until the first.
    const PasteboardSnapshot& latest() const { return m_latest; }
    qint64 changeCount() const { return m_latest.changeCount; }
    std::optional<QString> text() const { return m_latest.text(); }

    // Runs the event loop until a read offers `type` (up to 10 s); whether one did.
    bool waitForType(const QString& type);
    // Runs the event loop until a read newer than `seen` came (up to 10 s); whether one did.
    bool waitForChange(qint64 seen);

private:
    X11Pasteboard m_pasteboard;
    PasteboardSnapshot m_latest;
};

}  // namespace kovra::test
