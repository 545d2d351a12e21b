#pragma once

#include "transfer/FileInbox.h"
#include "transfer/LiveTransferBoard.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kovra {

// The copies of received files to a folder on another filesystem, each on a thread of its own, with
// their progress on the transfer board. A copy never touches names and never waits for the main
// thread; what it changes in the inbox and on the board is changed here, on the main thread, from its
// queued calls. Owned by the coordinator next to the inbox and the board, which must outlive it.
class SaveJobs : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const FileInbox::AddResult& result)>;

    SaveJobs(FileInbox& inbox, LiveTransferBoard& board, QObject* parent = nullptr);
    ~SaveJobs() override;

    // Copies the file of `saving` and then saves it through the inbox; `done` gets the result on the
    // main thread, a Failure when the transfer went meanwhile. From the copy's first block on, the row of
    // `transfer` shows it as the route "saving". Once this object is gone, nothing more is called.
    void run(const QString& transfer, const FileInbox::Saving& saving, const QString& name, Done done);

    // Copies whose end has not reached the main thread yet.
    int running() const { return m_running; }

    // Called on a copy's thread before each block with the bytes copied so far (tests hold a copy
    // there); set it before any copy starts.
    void setBeforeBlock(std::function<void(qint64 copied)> hook) { m_beforeBlock = std::move(hook); }

    struct Queue;  // shared with the copies' threads

private:
    FileInbox& m_inbox;
    LiveTransferBoard& m_board;
    std::shared_ptr<Queue> m_queue;
    std::function<void(qint64)> m_beforeBlock;
    int m_running = 0;
};

}  // namespace kovra
