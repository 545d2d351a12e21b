#include "transfer/StreamJobs.h"

#include "link/Seal.h"
#include "transfer/FileStream.h"
#include "transfer/InboxTexts.h"
#include "transfer/StreamFrames.h"

#include <atomic>
#include <memory>
#include <utility>

namespace kovra {

namespace {

const QString badRequest = QStringLiteral("Bad request");
const QString badPosition = QStringLiteral("Bad file position");
const QString viaStream = QStringLiteral("stream");

QString macFileError(const QString& description)
{
    return QStringLiteral("Mac file error: ") + description;
}

// Rides in a stream job. When the job is dropped without running (its request's reply could not be
// written, or the server stopped first), `release` undoes on the main thread what starting the stream
// marked, so the transfer is not left looking busy for good.
class UnstartedGuard {
public:
    UnstartedGuard(std::shared_ptr<StreamControl> control, std::function<void()> release)
        : m_control(std::move(control))
        , m_release(std::move(release))
    {
    }
    ~UnstartedGuard()
    {
        if (m_ran.load(std::memory_order_acquire))
            return;
        m_control->end();
        if (m_release)
            m_control->post(std::move(m_release));
    }
    void ran() { m_ran.store(true, std::memory_order_release); }

private:
    std::shared_ptr<StreamControl> m_control;
    std::function<void()> m_release;
    std::atomic<bool> m_ran{false};
};

}  // namespace

StreamJobs::StreamJobs(FileInbox& inbox, FileOutbox& outbox, LiveTransferBoard& board, SaveJobs& saves, Hooks hooks)
    : m_inbox(inbox)
    , m_outbox(outbox)
    , m_board(board)
    , m_saves(saves)
    , m_hooks(std::move(hooks))
{
}

StreamJobs::Started StreamJobs::get(const LinkProtocol::Request& request, QByteArrayView key, Clock::time_point now)
{
    if (!request.transfer || !request.offset)
        return badRequest;
    const QString transfer = *request.transfer;
    const qint64 offset = *request.offset;
    // A resumed download starts at a chunk boundary, so its frame indexes line up with the first attempt's.
    if (offset < 0 || offset % StreamFrames::chunkSize != 0)
        return badRequest;
    const FileOutbox::Result<FileOutbox::Source> found = m_outbox.source(transfer, now);
    if (const auto* failure = std::get_if<FileOutbox::Failure>(&found))
        return failure->message;
    if (const auto* error = std::get_if<FileOutbox::FileError>(&found))
        return macFileError(error->description);
    const FileOutbox::Source& source = std::get<FileOutbox::Source>(found);
    const FileOutbox::Entry* entry = m_outbox.find(transfer);
    if (offset >= source.size || !entry)
        return badPosition;
    const std::optional<Seal::SymmetricKey> linkKey = Seal::SymmetricKey::fromBytes(key);
    if (!linkKey)
        return badRequest;

    const FileStream::Outgoing file{transfer, source.path, source.identity, offset, source.size};
    const QString name = entry->offer.name;
    const std::shared_ptr<StreamControl> control = m_streams.open(transfer, true);
    // Runs on the main thread, queued by the stream.
    FileStream::Progress progress = [this, control, transfer, name, size = source.size](qint64 position) {
        if (control->isStopped())
            return;  // cancelled: its row is gone and stays gone
        // The offer went (fetched, cancelled, offered again, expired, or the link restarted): stop at the
        // next chunk. Its going usually stopped the stream already, through withdraw().
        if (!m_outbox.isOffered(transfer, Clock::now()))
            return control->stop(QString());
        m_board.update(transfer, name, size, true, viaStream, position);
    };
    return Job([file, control, progress = std::move(progress), linkKey = *linkKey](std::shared_ptr<Peer> peer) {
        FileStream::send(peer, linkKey.bytes(), file, control, progress);
    });
}

StreamJobs::Started StreamJobs::put(const LinkProtocol::Request& request, QByteArrayView key, Clock::time_point now)
{
    if (!request.transfer || !request.total || *request.total < 1)
        return badRequest;
    const QString transfer = *request.transfer;
    const qint64 total = *request.total;
    const std::optional<FileInbox::Allowance> allowance = m_inbox.allowance(transfer);
    if (!allowance)
        return InboxTexts::notAccepted;
    // A second upload of a file still being uploaded is refused; the first one goes on.
    if (m_streams.isStreaming(transfer))
        return InboxTexts::outOfOrder;
    const std::optional<Seal::SymmetricKey> linkKey = Seal::SymmetricKey::fromBytes(key);
    if (!linkKey)
        return badRequest;
    const QString requestId = request.id;
    const std::shared_ptr<StreamControl> control = m_streams.open(transfer, false);
    FileInbox::StreamStart started = m_inbox.beginStream(transfer, total, now);
    if (!std::holds_alternative<FileInbox::StreamTarget>(started)) {
        // As when an upload's first chunk is refused: the transfer goes; the phone must send it again. The
        // phone hears why in the stream's final reply, after its first frame (another total than the one
        // it announced, a partial file that could not be made), as it would from the chunk's write.
        m_inbox.drop(transfer);
        const QString* failure = nullptr;
        if (const auto* refused = std::get_if<FileInbox::Failure>(&started))
            failure = &refused->message;
        const QString error = failure ? *failure : macFileError(std::get<FileInbox::FileError>(started).description);
        control->stop(error);
        return Job([transfer, total, control, requestId, linkKey = *linkKey](std::shared_ptr<Peer> peer) {
            FileStream::receive(peer, linkKey.bytes(), transfer, total, ReceivedFiles::Descriptor(), control, {},
                [control, peer, requestId, linkKey](const std::optional<QString>& error) {
                    control->end();
                    FileStream::reply(peer, linkKey.bytes(), requestId, error);
                });
        });
    }
    auto target = std::make_shared<FileInbox::StreamTarget>(std::move(std::get<FileInbox::StreamTarget>(started)));
    const quint64 ticket = target->ticket;
    const QString name = allowance->name;
    auto unstarted = std::make_shared<UnstartedGuard>(
        control, [this, transfer, ticket] { m_inbox.abandonStream(transfer, ticket); });

    // Both run on the main thread, queued by the stream.
    FileStream::Progress progress = [this, control, transfer, ticket, name, total](qint64 received) {
        if (control->isStopped())
            return;
        // Dropped, expired or the inbox replaced: the file can no longer be saved, so stop now.
        if (!m_inbox.streamed(transfer, ticket, received, Clock::now()))
            return control->stop(InboxTexts::notAccepted);
        // The last bytes show once the file is saved.
        if (received < total)
            m_board.update(transfer, name, total, false, viaStream, received);
    };
    auto finish = [this, control, transfer, ticket, name, total, requestId, linkKey = *linkKey](
                      const std::shared_ptr<Peer>& peer, std::optional<QString> error) {
        control->end();
        // A cancel that came after the last chunk still wins: nothing is saved.
        if (!error && control->isStopped()) {
            const QString reason = control->reason();
            error = reason.isEmpty() ? InboxTexts::notAccepted : reason;
        }
        // The phone hears once the file is in place, so it never gives up on one that was saved.
        const auto conclude = [this, transfer, ticket, name, total, requestId, linkKey, peer](
                                  const FileInbox::AddResult& saved, const QString& via) {
            std::optional<QString> error;
            if (const auto* added = std::get_if<FileInbox::Added>(&saved)) {
                if (added->finishedFile && m_hooks.receivedFile)
                    m_hooks.receivedFile(*added->finishedFile);
                m_board.update(transfer, name, total, false, via, total);
            } else if (const auto* failure = std::get_if<FileInbox::Failure>(&saved)) {
                error = failure->message;
            } else if (const auto* fileError = std::get_if<FileInbox::FileError>(&saved)) {
                error = macFileError(fileError->description);
            }
            if (error)
                m_inbox.abortStream(transfer, ticket);
            FileStream::reply(peer, linkKey.bytes(), requestId, error);
        };
        if (error) {
            m_inbox.abortStream(transfer, ticket);
            return FileStream::reply(peer, linkKey.bytes(), requestId, error);
        }
        const FileInbox::AddResult saved = m_inbox.finishStream(transfer, ticket, Clock::now());
        if (const auto* saving = std::get_if<FileInbox::Saving>(&saved)) {
            return m_saves.run(transfer, *saving, name, [conclude](const FileInbox::AddResult& copied) {
                conclude(copied, TransferRow::viaSaving);
            });
        }
        conclude(saved, viaStream);
    };
    return Job([transfer, total, target, control, unstarted, progress = std::move(progress),
                   finish = std::move(finish), linkKey = *linkKey](std::shared_ptr<Peer> peer) {
        unstarted->ran();
        FileStream::receive(peer, linkKey.bytes(), transfer, total, std::move(target->file), control, progress,
            [finish, peer](const std::optional<QString>& error) { finish(peer, error); });
    });
}

void StreamJobs::cancel(const QString& transfer)
{
    m_streams.stop(transfer, InboxTexts::cancelledOnMac);
}

void StreamJobs::withdraw(const QString& transfer)
{
    m_streams.stop(transfer, QString(), true);
}

void StreamJobs::stopAll()
{
    m_streams.stopAll(InboxTexts::notAccepted);
}

}  // namespace kovra
