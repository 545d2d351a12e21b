// The coordinator's answer to each frame from the phone, and the dispatch of sealed requests by type.

#include "phone/PhoneLink.h"

#include "transfer/TransferRow.h"

#include <utility>
#include <variant>

namespace kovra {

namespace {

using LinkProtocol::Outcome;
using LinkProtocol::Request;

const QString nothingToSend = QStringLiteral("Nothing to send");
const QString badRequest = QStringLiteral("Bad request");
const QString badFileChunk = QStringLiteral("Bad file chunk");
const QString unknownRequest = QStringLiteral("Unknown request. Update Kovra Monitor.");
// Only put before system errors; a store's own refusal goes out without it.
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
    // Works for inbox and outbox results alike, as both hold a value, a Failure or a FileError.
    if (const auto* failure = std::get_if<Failure>(&result))
        return failure->message;
    if (const auto* error = std::get_if<FileError>(&result))
        return macFileError + error->description;
    // Nothing to refuse means the variant holds its value, so callers may use std::get on it
    // afterwards.
    return std::nullopt;
}

// A save being copied is no refusal.
std::optional<QString> refusalOf(const FileInbox::AddResult& result)
{
    if (const auto* failure = std::get_if<FileInbox::Failure>(&result))
        return failure->message;
    if (const auto* error = std::get_if<FileInbox::FileError>(&result))
        return macFileError + error->description;
    return std::nullopt;
}

}  // namespace

std::optional<PhoneServer::Reply> PhoneLink::respondDirect(const QByteArray& payload, const Seal::SymmetricKey& key)
{
    if (PairHandshake::isPairingFrame(payload)) {
        if (!m_handshake)
            return std::nullopt;
        std::optional<QByteArray> reply = m_handshake->handle(payload, PairHandshake::Clock::now());
        if (!reply)
            return std::nullopt;
        return PhoneServer::Reply{std::move(*reply), {}, m_handshake->handedKey()};
    }

    m_pendingStream = {};
    m_requestKey = &key;
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    // Only a request that passed the clock and replay rules is handled: a copy replayed from elsewhere
    // opens too, but proves nothing about where it came from.
    bool fresh = false;
    std::optional<QByteArray> frame =
        LinkProtocol::respond(payload, key.bytes(), now, m_seen, [this, &fresh](const Request& request) {
            fresh = true;
            return handle(request);
        });
    m_requestKey = nullptr;
    // A stream job only ever runs after the reply of the request that made it.
    PhoneServer::Continuation job = std::exchange(m_pendingStream, {});
    if (!frame)
        return std::nullopt;
    setPhoneLastSeen(QDateTime::currentDateTime());
    return PhoneServer::Reply{std::move(*frame), std::move(job), fresh};
}

Outcome PhoneLink::handle(const Request& request)
{
    // Each branch returns its own outcome, so a type that matches none of them falls through to
    // the refusal at the end.
    const QString& type = request.type;
    if (type == QLatin1String("push")) {
        if (!request.text || request.text->isEmpty())
            return refusal(nothingToSend);
        receive(*request.text);
        return success();
    }
    if (type == QLatin1String("pull")) {
        const LatestText latest = latestText();
        Outcome outcome;
        // Succeeds only if there is a text; otherwise the reply carries the error that latestText
        // gave.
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
        // A prompt is present only when the user has to be asked; without one, the consent in the
        // reply is all that happens.
        if (announcement.prompt)
            question(*request.transfer, *announcement.prompt);
        Outcome outcome = success();
        // The reply does not wait for the user: it carries the consent as it stood when the batch
        // was announced.
        outcome.text = FileInbox::rawValue(announcement.consent);
        outcome.bulk = true;
        return outcome;
    }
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
    if (!request.transfer || !request.offset || !request.total || !request.data)
        return refusal(badFileChunk);
    const QString& transfer = *request.transfer;
    // Looked up first: the chunk that completes the file takes its allowance away.
    const std::optional<FileInbox::Allowance> allowance = m_inbox.allowance(transfer);
    const FileInbox::AddResult added =
        m_inbox.add(transfer, *request.offset, *request.total, *request.data, FileInbox::Clock::now());
    if (const std::optional<QString> refused = refusalOf(added))
        return refusal(*refused);
    if (const auto* saving = std::get_if<FileInbox::Saving>(&added)) {
        // Every byte is in and the chunk is answered at once; the copy to the folder's other disk runs
        // on. A copy that fails is dropped and told in the notch, as the phone has nothing left to retry.
        const QString name = allowance ? allowance->name : QString();
        m_saves->run(transfer, *saving, name,
                     [this, transfer, name, total = *request.total](const FileInbox::AddResult& copied) {
                         if (const auto* added = std::get_if<FileInbox::Added>(&copied)) {
                             if (added->finishedFile)
                                 receivedFile(*added->finishedFile);
                             m_transfers.update(transfer, name, total, false, TransferRow::viaSaving, total);
                             return;
                         }
                         if (!m_inbox.isCancelled(transfer))
                             notice(refusalOf(copied).value_or(QString()));
                         m_inbox.drop(transfer);
                         m_transfers.remove(transfer);
                     });
        return success();
    }
    if (const std::optional<QString>& finished = std::get<FileInbox::Added>(added).finishedFile)
        receivedFile(*finished);
    if (allowance) {
        m_transfers.update(transfer, allowance->name, *request.total, false, TransferRow::viaChunks,
                           *request.offset + request.data->size());
    }
    return success();
}

Outcome PhoneLink::sendChunk(const Request& request)
{
    if (!request.transfer || !request.offset)
        return refusal(badRequest);
    // A request that does not mention bulk is treated as not bulk and gets the ordinary chunk
    // limit.
    const qint64 limit = request.bulk.value_or(false) ? FileOutbox::bulkChunkLimit : FileOutbox::chunkLimit;
    FileOutbox::Result<QByteArray> read =
        m_outbox.chunk(*request.transfer, *request.offset, limit, FileOutbox::Clock::now());
    if (const std::optional<QString> refused = refusalOf(read))
        return refusal(*refused);
    Outcome outcome = success();
    // Moves the bytes out instead of copying them; read is not used after this.
    outcome.data = std::get<QByteArray>(std::move(read));
    // Looked up for the name and full size on the board. The true marks a file going to the phone,
    // where receiveChunk passes false. Progress counts bytes handed out, before the phone confirms
    // them.
    if (const FileOutbox::Entry* entry = m_outbox.find(*request.transfer)) {
        m_transfers.update(*request.transfer, entry->offer.name, entry->offer.size, true, TransferRow::viaChunks,
                           *request.offset + outcome.data->size());
    }
    return outcome;
}

Outcome PhoneLink::fetched(const Request& request)
{
    // A "done" that names no transfer, or one the outbox no longer has, is still answered with
    // success, so repeating it does no harm.
    if (!request.transfer)
        return success();
    // Drops offers past their age first, so a late "done" tells the user nothing.
    if (const std::optional<LinkProtocol::Offer> offer = m_outbox.done(*request.transfer, FileOutbox::Clock::now())) {
        // With the offer gone from the outbox, the sync can withdraw its upload and remove the
        // copy on the relay.
        syncCloud();
        phoneFetched(offer->name);
    }
    return success();
}

// The bulk stream: StreamJobs checks the request and leaves the job that runs on the connection's
// thread once the reply was written; it changes the outbox, inbox and board only here on the main thread.
Outcome PhoneLink::streamGet(const Request& request)
{
    // respondDirect sets the key for the length of its call. A request handled without it has no
    // key for the stream and is refused.
    if (!m_requestKey)
        return refusal(badRequest);
    return leaveStream(m_streams->get(request, m_requestKey->bytes(), StreamJobs::Clock::now()));
}

Outcome PhoneLink::streamPut(const Request& request)
{
    if (!m_requestKey)
        return refusal(badRequest);
    // Follows the same path as streamGet, with the job receiving a file instead of sending one.
    return leaveStream(m_streams->put(request, m_requestKey->bytes(), StreamJobs::Clock::now()));
}

Outcome PhoneLink::leaveStream(StreamJobs::Started started)
{
    if (const QString* error = std::get_if<QString>(&started))
        return refusal(*error);
    // Only parked here: respondDirect takes it out and returns it with the reply. On an error
    // nothing is parked, and the phone gets the text as a refusal.
    m_pendingStream = std::move(std::get<StreamJobs::Job>(started));
    return success();
}

}  // namespace kovra
