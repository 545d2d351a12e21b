#pragma once

#include "core/ClipboardHistory.h"
#include "system/Pasteboard.h"

#include <QObject>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace kovra {

// Turns each finished read of the pasteboard into a history entry, on the main thread. Images are decoded
// and their thumbnails made on a thread of their own, one at a time and in the order read: a read that
// comes meanwhile waits, and a newer one takes its place, so at most two copies are held.
class ClipReader : public QObject {
    Q_OBJECT
public:
    // Starts watching `pasteboard`: what it held before is not read.
    explicit ClipReader(std::shared_ptr<Pasteboard> pasteboard, QObject* parent = nullptr);
    // Waits for the decode under way, one picture at most.
    ~ClipReader() override;

    // The newest read with its entry made; change 0 until the first.
    const ClipRead& latest() const { return m_latest; }

signals:
    // latest() holds a newer read.
    void finished();

private:
    void take(const PasteboardSnapshot& read);
    void decode(PasteboardSnapshot read);
    void decoded(ClipRead read);
    void publish(ClipRead read);

    std::shared_ptr<Pasteboard> m_pasteboard;
    QThreadPool m_pool;
    bool m_isDecoding = false;
    std::optional<PasteboardSnapshot> m_waiting;
    qint64 m_lastTaken = 0;
    ClipRead m_latest;
};

}  // namespace kovra
