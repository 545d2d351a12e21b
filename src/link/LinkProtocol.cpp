/*
 * Seals, opens and answers the link's encrypted records. A plaintext is either bare JSON or a
 * framed form of length, JSON and raw bytes, and its first byte tells the opening functions which
 * one they have. A request's full path is respond: open, prune, clock check, replay check,
 * handler, then sealing in the form that suits the request and the result. The caller's Seen
 * carries state from one call to the next, so replays are caught only if the same one is passed
 * each time.
 */
#include "link/LinkProtocol.h"

#include "link/LinkJson.h"
#include "link/ProtocolLabels.h"
#include "link/Seal.h"

#include <QtEndian>

#include <cmath>

namespace kovra::LinkProtocol {

namespace {

// Must stay the width of the quint32 that bigEndian32 writes and splitFramed reads.
constexpr qsizetype lengthSize = 4;

// 300 becomes 00 00 01 2C.
QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(lengthSize, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// 4-byte big-endian length of `json`, the JSON, then `raw`: the framed request and the bulk reply.
std::optional<QByteArray> framed(const QByteArray& json, QByteArrayView raw)
{
    // The first byte must stay 0x00: it is what tells the framed request from plain JSON.
    if (json.size() >= (1 << 24))
        return std::nullopt;
    QByteArray plaintext;
    plaintext.reserve(lengthSize + json.size() + raw.size());
    plaintext.append(bigEndian32(quint32(json.size()))).append(json).append(raw);
    return plaintext;
}

// Splits a framed plaintext into its JSON and raw tail; nothing when it is shorter than it says.
std::optional<std::pair<QByteArrayView, QByteArrayView>> splitFramed(QByteArrayView plaintext)
{
    if (plaintext.size() < lengthSize)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(plaintext.data());
    // Subtracts the prefix from the size, which the check above keeps from going negative. With 25
    // bytes in all and a length of 10, 10 <= 21 passes and leaves 11 raw bytes.
    if (qsizetype(length) > plaintext.size() - lengthSize)
        return std::nullopt;
    // Both views point into the caller's plaintext, which must outlive them. A length equal to the
    // rest gives an empty tail.
    return std::pair{plaintext.sliced(lengthSize, length), plaintext.sliced(lengthSize + length)};
}

// Follows the member order of Reply; text and error share a type, so swapping them would still
// compile.
Reply replyTo(const QString& id, Outcome outcome)
{
    return Reply{id, outcome.ok, std::move(outcome.text), std::move(outcome.error), std::move(outcome.data),
        std::move(outcome.files), outcome.bulk};
}

}  // namespace

QByteArrayView requestAAD()
{
    return ProtocolLabels::bytes(ProtocolLabels::requestAAD);
}

QByteArrayView replyAAD()
{
    return ProtocolLabels::bytes(ProtocolLabels::replyAAD);
}

// openReply opens with replyAAD(), so a reply sealed under any other `aad` will not open there.
std::optional<QByteArray> seal(const Reply& reply, QByteArrayView key, QByteArrayView aad)
{
    return Seal::seal(key, toJson(reply), aad);
}

std::optional<QByteArray> seal(const Request& request, QByteArrayView key, QByteArrayView aad)
{
    return Seal::seal(key, toJson(request), aad);
}

std::optional<QByteArray> sealFramed(const Request& request, QByteArrayView raw, QByteArrayView key)
{
    // Drops `data` from a copy, so the bytes travel once, raw, and not a second time as base64 in
    // the JSON.
    Request withoutData = request;
    withoutData.data.reset();
    const std::optional<QByteArray> plaintext = framed(toJson(withoutData), raw);
    return plaintext ? Seal::seal(key, *plaintext, requestAAD()) : std::nullopt;
}

std::optional<QByteArray> sealBulk(const Reply& reply, QByteArrayView raw, QByteArrayView key)
{
    Reply withoutData = reply;
    withoutData.data.reset();
    const std::optional<QByteArray> plaintext = framed(toJson(withoutData), raw);
    return plaintext ? Seal::seal(key, *plaintext, replyAAD()) : std::nullopt;
}

std::optional<Request> openRequest(QByteArrayView payload, QByteArrayView key)
{
    const std::optional<QByteArray> plaintext = Seal::open(key, payload, requestAAD());
    if (!plaintext)
        return std::nullopt;
    // JSON text cannot begin with a zero byte, while a framed length below 2^24 always does. Empty
    // plaintext goes to the JSON reader, which refuses it.
    if (plaintext->isEmpty() || plaintext->at(0) != '\0')
        return requestFromJson(*plaintext);
    const auto parts = splitFramed(*plaintext);
    if (!parts)
        return std::nullopt;
    // If the JSON carries a `data` of its own, the raw tail replaces it.
    std::optional<Request> request = requestFromJson(parts->first);
    if (request)
        request->data = parts->second.toByteArray();  // present even when empty
    return request;
}

std::optional<Reply> openReply(QByteArrayView payload, QByteArrayView key)
{
    const std::optional<QByteArray> plaintext = Seal::open(key, payload, replyAAD());
    if (!plaintext)
        return std::nullopt;
    if (plaintext->isEmpty() || plaintext->at(0) != '\0')
        return replyFromJson(*plaintext);
    const auto parts = splitFramed(*plaintext);
    if (!parts)
        return std::nullopt;
    std::optional<Reply> reply = replyFromJson(parts->first);
    if (reply)
        reply->data = parts->second.toByteArray();
    return reply;
}

std::optional<QByteArray> respond(
    QByteArrayView payload, QByteArrayView key, double now, Seen& seen, const Handler& handle)
{
    const std::optional<Request> request = openRequest(payload, key);
    if (!request)
        return std::nullopt;
    // Entries stamped ahead of `now` stay; one exactly two minutes old goes.
    seen.prune(now, replayWindowMs);
    // `ok` starts as false, so a refusal only has to set the error.
    Outcome outcome;
    // Written so that a timestamp that is no number at all is refused as well.
    if (!(std::abs(now - request->ts) < replayWindowMs)) {
        // The phone gets this refusal as a sealed reply. The handler does not run and the id is
        // not recorded.
        outcome.error = clockRefusal;
    } else {
        // A repeated id gets no reply at all, unlike a clock refusal.
        if (seen.contains(request->id))
            return std::nullopt;
        // Recorded before the handler runs, so a repeat that arrives during or after it is
        // dropped, even if the handler reports failure.
        seen.insert(request->id, request->ts);
        outcome = handle(*request);
    }
    Reply reply = replyTo(request->id, std::move(outcome));
    // The raw form needs both the request's flag and data in the outcome. A bulk request that
    // fails without data gets a plain JSON reply, and openReply reads either form.
    if (request->bulk.value_or(false) && reply.data) {
        const QByteArray raw = *reply.data;
        return sealBulk(reply, raw, key);
    }
    return seal(reply, key, replyAAD());
}

QString pairingID(QByteArrayView key)
{
    // Hashes the label followed by the key and keeps the first 4 bytes, which make 8 hex digits.
    // The result is an empty string if hashing fails.
    const std::optional<QByteArray> digest =
        Seal::sha256({ProtocolLabels::bytes(ProtocolLabels::pairingID), key});
    return digest ? QString::fromLatin1(digest->first(4).toHex()) : QString();
}

QString pairingKeyText(QByteArrayView key)
{
    // 32 bytes encode to 44 characters, the last of them a single '=', which is left off.
    return QString::fromLatin1(
        key.toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Sends three requests through respond with an echoing handler: a plain one, a bulk one, and the
// plain one again far too late. They share one Seen, so the first two need different ids.
bool selfCheck()
{
    const std::optional<Seal::SymmetricKey> linkKey = Seal::SymmetricKey::random();
    if (!linkKey)
        return false;
    const QByteArrayView key = linkKey->bytes();
    const double now = 1'700'000'000'000.0;
    Seen seen;
    int handled = 0;
    QByteArray seenData;
    const Handler echo = [&](const Request& request) {
        ++handled;
        seenData = request.data.value_or(QByteArray());
        return Outcome{true, request.text, {}, request.data, {}, {}};
    };

    Request plain;
    plain.id = QStringLiteral("self-1");
    plain.ts = now;
    plain.type = QStringLiteral("push");
    plain.text = QStringLiteral("hello");
    const std::optional<QByteArray> plainBox = seal(plain, key, requestAAD());
    const std::optional<QByteArray> plainAnswer = plainBox ? respond(*plainBox, key, now, seen, echo) : std::nullopt;
    const std::optional<Reply> plainReply = plainAnswer ? openReply(*plainAnswer, key) : std::nullopt;
    if (!plainReply || !plainReply->ok || plainReply->re != plain.id || plainReply->text != plain.text)
        return false;

    Request bulk;
    bulk.id = QStringLiteral("self-2");
    bulk.ts = now;
    bulk.type = QStringLiteral("chunk");
    bulk.bulk = true;
    // The length is given because the bytes start with a zero, where a C string would end. That
    // zero also shows that raw content is not mistaken for framing.
    const QByteArray raw("\x00\x01\x02raw tail", 11);
    const std::optional<QByteArray> bulkBox = sealFramed(bulk, raw, key);
    const std::optional<QByteArray> bulkAnswer = bulkBox ? respond(*bulkBox, key, now, seen, echo) : std::nullopt;
    const std::optional<Reply> bulkReply = bulkAnswer ? openReply(*bulkAnswer, key) : std::nullopt;
    if (seenData != raw || !bulkReply || bulkReply->data != raw)
        return false;

    // 998 seconds is well past the 120-second window. The answer must be the clock refusal, with
    // the handler's count unchanged.
    const int handledBefore = handled;
    const std::optional<QByteArray> late = respond(*plainBox, key, now + 998'000, seen, echo);
    const std::optional<Reply> lateReply = late ? openReply(*late, key) : std::nullopt;
    return lateReply && !lateReply->ok && lateReply->error == clockRefusal && handled == handledBefore;
}

}  // namespace kovra::LinkProtocol
