// The coordinator's answer to each frame from the phone, and the dispatch of sealed requests by type.

#include "link/PhoneLink.h"

#include "transfer/TransferRow.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>
#include <variant>

namespace kovra {

namespace {

using LinkProtocol::Outcome;
using LinkProtocol::Request;

// These texts go to the phone in the `error` field of an outcome.
const QString nothingToSend = QStringLiteral("Nothing to send");
const QString badRequest = QStringLiteral("Bad request");
const QString badFileChunk = QStringLiteral("Bad file chunk");
const QString badFilePosition = QStringLiteral("Bad file position");
const QString notAccepted = QStringLiteral("Not accepted on the Mac. Update KovraLink if it never asked.");
const QString unknownRequest = QStringLiteral("Unknown request. Update Kovra Monitor.");
const QString cancelledOnMac = QStringLiteral("Cancelled on the Mac");
// A prefix: refusalOf() appends the system's description to it.
const QString macFileError = QStringLiteral("Mac file error: ");

Outcome success()
{
    Outcome outcome;
    outcome.ok = true;
    return outcome;
}

Outcome refusal(const QString& text)
{
    Outcome outcome;
    outcome.error = text;
    return outcome;
}

// A store's own refusal reaches the phone as it is; any other file error with the system's description.
template <class Value, class Failure, class FileError>
std::optional<QString> refusalOf(const std::variant<Value, Failure, FileError>& result)
{
    // The alternatives are told apart by type, so the three types must differ. An empty result
    // tells the caller that it can take the value out with std::get.
    if (const auto* failure = std::get_if<Failure>(&result))
        return failure->message;
    if (const auto* error = std::get_if<FileError>(&result))
        return macFileError + error->description;
    return std::nullopt;
}

}  // namespace

// Answers one frame from the phone; an empty result means there is no reply. Pairing frames go to
// m_handshake, other frames to LinkProtocol::respond, which calls handle() back with the request.
// A stream handler leaves its job in m_pendingStream during that call, and this method then
// attaches the job to the reply as its continuation.
std::optional<PhoneServer::Reply> PhoneLink::respondDirect(const QByteArray& payload, const Seal::SymmetricKey& key)
{
    if (PairHandshake::isPairingFrame(payload)) {
        // A pairing frame is not tried as a sealed request, so without a handshake object it gets
        // no reply.
        if (!m_handshake)
            return std::nullopt;
        std::optional<QByteArray> reply = m_handshake->handle(payload, PairHandshake::Clock::now());
        if (!reply)
            return std::nullopt;
        return PhoneServer::Reply{std::move(*reply), {}};
    }

    // A job left over from an earlier frame must not be attached to this reply.
    m_pendingStream.reset();
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    std::optional<QByteArray> frame = LinkProtocol::respond(
        payload, key.bytes(), now, m_seen, [this](const Request& request) { return handle(request); });
    // A stream job only ever runs after the reply of the request that made it.
    std::optional<StreamJob> job = std::exchange(m_pendingStream, std::nullopt);
    // Without a reply frame, the job taken above is discarded and the last-seen time stays as it
    // was.
    if (!frame)
        return std::nullopt;
    setPhoneLastSeen(QDateTime::currentDateTime());
    PhoneServer::Reply reply{std::move(*frame), {}};
    if (job)
        reply.then = continuation(std::move(*job), key);
    return reply;
}

// Wraps a job so that another thread can start it: the returned function just posts a call, and
// the job itself runs later from the main event loop. The link may be destroyed in between, so a
// QPointer travels along and is tested on the main thread. The key is captured by value because
// the reference may not outlive this call.
PhoneServer::Continuation PhoneLink::continuation(StreamJob job, const Seal::SymmetricKey& key)
{
    const QPointer<PhoneLink> self(this);
    return [self, job = std::move(job), key](std::shared_ptr<Peer> peer) {
        // The server runs this on the connection's thread; the link and its stores live on the main thread.
        QCoreApplication* application = QCoreApplication::instance();
        // Without an application object there is no main event loop to post to, so the connection
        // is closed instead of left waiting.
        if (!application) {
            peer->close();
            return;
        }
        // The call is queued on the application, not on the link, so it still runs when the link
        // is gone and can close the peer.
        QMetaObject::invokeMethod(
            application,
            [self, job, key, peer] {
                if (!self) {
                    peer->close();
                    return;
                }
                job(peer, key);
            },
            Qt::QueuedConnection);
    };
}

// Picks the handler by the type string; a type that matches no branch falls through to the refusal
// at the end. This runs inside LinkProtocol::respond, before the reply exists, so a handler that
// wants a stream must store a job in m_pendingStream and not start sending.
Outcome PhoneLink::handle(const Request& request)
{
    const QString& type = request.type;
    if (type == QLatin1String("push")) {
        // A missing text and an empty one are refused alike.
        if (!request.text || request.text->isEmpty())
            return refusal(nothingToSend);
        receive(*request.text);
        return success();
    }
    if (type == QLatin1String("pull")) {
        const LatestText latest = latestText();
        Outcome outcome;
        // Success depends on whether there is a text; the error is passed on as it came.
        outcome.ok = latest.text.has_value();
        outcome.text = latest.text;
        outcome.error = latest.error;
        return outcome;
    }
    if (type == QLatin1String("announce")) {
        if (!request.transfer || !request.files)
            return refusal(badRequest);
        const FileInbox::AnnounceResult announced =
            m_inbox.announce(*request.transfer, *request.files, FileInbox::Clock::now());
        if (const auto* failure = std::get_if<FileInbox::Failure>(&announced))
            return refusal(failure->message);
        const auto& announcement = std::get<FileInbox::Announcement>(announced);
        // The reply carries the consent that announce() returned, whatever question() goes on to
        // do.
        if (announcement.prompt)
            question(*request.transfer, *announcement.prompt);
        Outcome outcome = success();
        outcome.text = FileInbox::rawValue(announcement.consent);
        outcome.bulk = true;
        return outcome;
    }
    // "file" brings a piece from the phone to the Mac, while "chunk" further down asks for a piece
    // in the other direction.
    if (type == QLatin1String("file"))
        return receiveChunk(request);
    if (type == QLatin1String("stream-get"))
        return streamGet(request);
    if (type == QLatin1String("stream-put"))
        return streamPut(request);
    if (type == QLatin1String("files")) {
        Outcome outcome = success();
        outcome.files = m_outbox.list(FileOutbox::Clock::now());
        return outcome;
    }
    if (type == QLatin1String("chunk"))
        return sendChunk(request);
    if (type == QLatin1String("done"))
        return fetched(request);
    return refusal(unknownRequest);
}

Outcome PhoneLink::receiveChunk(const Request& request)
{
    // A chunk must name its transfer, its position, the size of the whole file and its data; if
    // one is missing, the inbox is not touched.
    if (!request.transfer || !request.offset || !request.total || !request.data)
        return refusal(badFileChunk);
    const QString& transfer = *request.transfer;
    // Looked up first: the chunk that completes the file takes its allowance away.
    const std::optional<FileInbox::Allowance> allowance = m_inbox.allowance(transfer);
    const FileInbox::AddResult added =
        m_inbox.add(transfer, *request.offset, *request.total, *request.data, FileInbox::Clock::now());
    if (const std::optional<QString> refused = refusalOf(added))
        return refusal(*refused);
    if (const std::optional<QString>& finished = std::get<FileInbox::Added>(added).finishedFile)
        receivedFile(*finished);
    // Without an allowance there is no file name to show, so the transfer row is left alone.
    if (allowance) {
        // Progress is the end of this piece, not a running sum: offset 1000 with 500 bytes reports
        // 1500, and the same piece sent again reports 1500 again.
        m_transfers.update(transfer, allowance->name, *request.total, false, TransferRow::viaChunks,
                           *request.offset + request.data->size());
    }
    return success();
}

Outcome PhoneLink::sendChunk(const Request& request)
{
    if (!request.transfer || !request.offset)
        return refusal(badRequest);
    // A request without the bulk field counts as not bulk.
    const qint64 limit = request.bulk.value_or(false) ? FileOutbox::bulkChunkLimit : FileOutbox::chunkLimit;
    FileOutbox::Result<QByteArray> read =
        m_outbox.chunk(*request.transfer, *request.offset, limit, FileOutbox::Clock::now());
    if (const std::optional<QString> refused = refusalOf(read))
        return refusal(*refused);
    Outcome outcome = success();
    outcome.data = std::get<QByteArray>(std::move(read));
    // The chunk goes out even if the entry can't be found after the read; then just the row update
    // is skipped.
    if (const FileOutbox::Entry* entry = m_outbox.find(*request.transfer)) {
        // Counts the bytes actually read, not the limit, so a short last chunk reports the true
        // end: offset 900 with 100 bytes gives 1000.
        m_transfers.update(*request.transfer, entry->offer.name, entry->offer.size, true, TransferRow::viaChunks,
                           *request.offset + outcome.data->size());
    }
    return outcome;
}

Outcome PhoneLink::fetched(const Request& request)
{
    // The phone gets success on each path here, even without a transfer id. The cloud sync and the
    // notice depend on done() returning an offer.
    if (!request.transfer)
        return success();
    // Drops offers past their age first, so a late "done" tells the user nothing.
    if (const std::optional<LinkProtocol::Offer> offer = m_outbox.done(*request.transfer, FileOutbox::Clock::now())) {
        syncCloud();
        phoneFetched(offer->name);
    }
    return success();
}

// The bulk stream plugs in here, through m_bulkStream (setBulkStream); until it does, a phone that asks
// for a stream hears what any Mac answers to a request it does not know.
Outcome PhoneLink::streamGet(const Request& request)
{
    if (!m_bulkStream.isPlugged())
        return refusal(unknownRequest);
    if (!request.transfer || !request.offset)
        return refusal(badRequest);
    const qint64 offset = *request.offset;
    // A stream can start only at a multiple of streamChunk. If that were 1000, offset 3000 would
    // pass and 3500 would be refused; 0 starts at the beginning.
    if (offset < 0 || offset % streamChunk != 0)
        return refusal(badRequest);
    const QString transfer = *request.transfer;
    FileOutbox::Result<FileOutbox::Source> checked = m_outbox.source(transfer, FileOutbox::Clock::now());
    if (const std::optional<QString> refused = refusalOf(checked))
        return refusal(*refused);
    const FileOutbox::Source source = std::get<FileOutbox::Source>(std::move(checked));
    // An offset equal to the size is refused too, as no byte is left to send. An empty file is
    // therefore refused at offset 0.
    if (offset >= source.size)
        return refusal(badFilePosition);
    // The entry supplies the name for the transfer row. The name is copied into the job, because
    // the entry may be gone by the time the job runs.
    const FileOutbox::Entry* entry = m_outbox.find(transfer);
    if (!entry)
        return refusal(badFilePosition);

    // The job runs after this method has returned, so it holds copies of what it needs. Its bare
    // `this` relies on continuation(), which tests that the link exists just before the call. The
    // callbacks handed to the stream can run later still, so they carry a QPointer of their own.
    m_pendingStream = [this, transfer, source, offset, name = entry->offer.name](
                          std::shared_ptr<Peer> peer, const Seal::SymmetricKey& key) {
        const QPointer<PhoneLink> self(this);
        m_bulkStream.send(
            std::move(peer), key, transfer, source, offset,
            // The offer stays until "done", a cancel or its age; the stream stops once it is gone.
            [self, transfer] { return self && self->m_outbox.contains(transfer); },
            [self, transfer, name, size = source.size](qint64 done) {
                if (self)
                    self->m_transfers.update(transfer, name, size, true, TransferRow::viaStream, done);
            });
    };
    return success();
}

Outcome PhoneLink::streamPut(const Request& request)
{
    if (!m_bulkStream.isPlugged())
        return refusal(unknownRequest);
    if (!request.transfer || !request.total)
        return refusal(badRequest);
    // A total of zero or less is refused before the inbox is asked.
    if (*request.total < 1)
        return refusal(badRequest);
    const QString transfer = *request.transfer;
    // Read now for the file name: the allowance goes away when the file completes, while the last
    // progress update still needs the name.
    const std::optional<FileInbox::Allowance> allowance = m_inbox.allowance(transfer);
    if (!allowance)
        return refusal(notAccepted);

    // The request id is kept as `re` because the phone gets a second answer, sent when the stream
    // ends and long after the reply to the request itself.
    m_pendingStream = [this, transfer, total = *request.total, name = allowance->name, re = request.id](
                          std::shared_ptr<Peer> peer, const Seal::SymmetricKey& key) {
        const QPointer<PhoneLink> self(this);
        // Here `peer` is copied, not moved as in streamGet(): the closing callback captures it
        // too, and a move could leave that capture empty.
        m_bulkStream.receive(
            peer, key, transfer, total,
            [self, transfer, total, name](const QByteArray& piece, qint64 offset) -> std::optional<QString> {
                if (!self)
                    return cancelledOnMac;
                const FileInbox::AddResult added =
                    self->m_inbox.add(transfer, offset, total, piece, FileInbox::Clock::now());
                // A returned text says why the piece was not taken; an empty result means that the
                // inbox accepted it.
                if (std::optional<QString> refused = refusalOf(added))
                    return refused;
                if (const std::optional<QString>& finished = std::get<FileInbox::Added>(added).finishedFile)
                    self->receivedFile(*finished);
                self->m_transfers.update(transfer, name, total, false, TransferRow::viaStream, offset + piece.size());
                return std::nullopt;
            },
            [self, peer, key, transfer, re](const std::optional<QString>& error) {
                // With the link gone there is no stream object left to send the outcome, so the
                // connection is closed.
                if (!self) {
                    peer->close();
                    return;
                }
                // A failed transfer is dropped from the inbox before the phone hears of the error.
                if (error)
                    self->m_inbox.drop(transfer);
                self->m_bulkStream.reply(peer, key, re, error);
            });
    };
    return success();
}

}  // namespace kovra
