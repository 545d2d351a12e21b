// FileInbox: bulk uploads, which write the partial file off the main thread.
#include "transfer/FileInbox.h"

#include "transfer/FileNames.h"
#include "transfer/InboxTexts.h"
#include "transfer/ReceivedFiles.h"

#include <atomic>

namespace kovra {

using namespace InboxTexts;

quint64 FileInbox::nextTicket()
{
    // Unique across every inbox of the process, so an upload or copy of a replaced inbox never matches
    // one of its successor.
    static std::atomic<quint64> last{0};
    return ++last;
}

FileInbox::StreamStart FileInbox::beginStream(const QString& transfer, qint64 total, Time now)
{
    if (!FileNames::isUuidText(transfer) || total < 0)
        return Failure{badChunk};
    if (m_cancelled.contains(transfer))
        return Failure{cancelledOnMac};
    expire(now);
    const auto allowance = m_allowed.find(transfer);
    if (allowance == m_allowed.end() || allowance->size != total)
        return Failure{notAccepted};
    // Chunks of an earlier attempt by request are in the file. An earlier upload that never got going
    // (its connection was gone before the stream began) is simply replaced.
    const auto pending = m_pending.constFind(transfer);
    if (!m_streaming.contains(transfer) && pending != m_pending.cend() && pending->received > 0)
        return Failure{outOfOrder};
    if (m_saving.contains(transfer))
        return Failure{outOfOrder};
    allowance->touched = now;

    if (const int error = ReceivedFiles::makeFolder(m_folder))
        return fileError(error);
    ReceivedFiles::Descriptor folder;
    StreamTarget target;
    qint64 size = 0;
    if (ReceivedFiles::openFolder(m_folder, folder) != 0
        || ReceivedFiles::createEmpty(folder.get(), partialName(transfer)) != 0)
        return Failure{couldNotCreate};
    if (const int error = ReceivedFiles::openRegular(folder.get(), partialName(transfer), target.file, size))
        return fileError(error);
    target.ticket = nextTicket();
    m_pending.insert(transfer, {0, total});
    m_streaming.insert(transfer, target.ticket);
    return target;
}

bool FileInbox::streamed(const QString& transfer, quint64 ticket, qint64 received, Time now)
{
    if (m_streaming.value(transfer) != ticket || !m_allowed.contains(transfer) || !m_pending.contains(transfer))
        return false;
    // Keeps a long upload from looking idle to expire().
    m_allowed[transfer].touched = now;
    m_pending[transfer].received = received;
    return true;
}

FileInbox::AddResult FileInbox::finishStream(const QString& transfer, quint64 ticket, Time now)
{
    if (m_streaming.value(transfer) != ticket)
        return Failure{notAccepted};
    const auto allowance = m_allowed.find(transfer);
    const auto pending = m_pending.find(transfer);
    if (allowance == m_allowed.end() || pending == m_pending.end())
        return Failure{notAccepted};
    allowance->touched = now;
    pending->received = pending->total;
    AddResult result = complete(transfer);
    // A failed save stays this upload's, for abortStream to drop; so does one being copied.
    if (std::holds_alternative<Added>(result))
        m_streaming.remove(transfer);
    return result;
}

void FileInbox::abortStream(const QString& transfer, quint64 ticket)
{
    if (m_streaming.value(transfer) == ticket)
        drop(transfer);
}

void FileInbox::abandonStream(const QString& transfer, quint64 ticket)
{
    if (!m_streaming.contains(transfer) || m_streaming.value(transfer) != ticket)
        return;
    m_streaming.remove(transfer);
    // Nothing was written: the next attempt, by stream or by chunks, starts from a fresh file.
    removePartialFile(transfer);
    m_pending.remove(transfer);
}

}  // namespace kovra
