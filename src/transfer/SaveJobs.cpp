#include "transfer/SaveJobs.h"

#include "transfer/ReceivedFiles.h"
#include "transfer/TransferRow.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace kovra {

namespace {

// Progress reaches the row at most this often; the board shows no more anyway.
constexpr std::chrono::milliseconds progressInterval{100};

}  // namespace

// The way back to the main thread; cut when the owner goes, under the same lock the copies post under.
struct SaveJobs::Queue {
    std::mutex lock;
    QObject* context = nullptr;

    void post(std::function<void()> call)
    {
        const std::lock_guard guard(lock);
        if (context)
            QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
    }
};

SaveJobs::SaveJobs(FileInbox& inbox, LiveTransferBoard& board, QObject* parent)
    : QObject(parent)
    , m_inbox(inbox)
    , m_board(board)
    , m_queue(std::make_shared<Queue>())
{
    m_queue->context = this;
}

SaveJobs::~SaveJobs()
{
    const std::lock_guard guard(m_queue->lock);
    m_queue->context = nullptr;
}

void SaveJobs::run(const QString& transfer, const FileInbox::Saving& saving, const QString& name, Done done)
{
    ++m_running;
    const qint64 total = saving.job->total;
    const quint64 ticket = saving.ticket;

    const auto progress = [this, transfer, name, total](qint64 copied) {
        // A cancelled transfer's row is gone and stays gone.
        if (m_inbox.isSaving(transfer))
            m_board.update(transfer, name, total, false, TransferRow::viaSaving, copied);
    };
    const auto finish = [this, transfer, ticket, done = std::move(done)](int error) {
        --m_running;
        done(m_inbox.finishSaving(transfer, ticket, error));
    };
    std::thread([job = saving.job, queue = m_queue, progress, finish, beforeBlock = m_beforeBlock] {
        // The first block shows at once, the rest at most ten times a second.
        std::optional<std::chrono::steady_clock::time_point> shown;
        const int error = ReceivedFiles::copyContents(job->from.get(), job->to.get(), job->total, [&](qint64 copied) {
            const auto now = std::chrono::steady_clock::now();
            if (copied > 0 && (!shown || now - *shown >= progressInterval)) {
                shown = now;
                queue->post([progress, copied] { progress(copied); });
            }
            if (beforeBlock)
                beforeBlock(copied);
            return !job->stopped.load(std::memory_order_relaxed);
        });
        queue->post([finish, error] { finish(error); });
    }).detach();
}

}  // namespace kovra
