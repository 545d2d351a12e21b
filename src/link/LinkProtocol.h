#pragma once

#include "link/ReplayWindow.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The phone link's wire records. Plain values; JSON reading and writing, sealing and the request check
// live beside them in this namespace.
namespace kovra::LinkProtocol {

// A file offered in either direction. `id` is UUID text; equal when all three fields are equal.
struct Offer {
    QString id;
    QString name;
    qint64 size = 0;

    friend bool operator==(const Offer&, const Offer&) = default;
};

// What the phone sends.
struct Request {
    QString id;
    double ts = 0;  // milliseconds since 1970-01-01 UTC, as the phone made it
    QString type;
    std::optional<QString> text;
    std::optional<QString> transfer;
    std::optional<QString> name;
    std::optional<qint64> offset;
    std::optional<qint64> total;
    std::optional<QByteArray> data;
    std::optional<QList<Offer>> files;
    std::optional<bool> bulk;
};

// What a request handler returns; with `re` it becomes the Reply.
struct Outcome {
    bool ok = false;
    std::optional<QString> text;
    std::optional<QString> error;
    std::optional<QByteArray> data;
    std::optional<QList<Offer>> files;
    std::optional<bool> bulk;
};

// What the Mac answers.
struct Reply {
    QString re;
    bool ok = false;
    std::optional<QString> text;
    std::optional<QString> error;
    std::optional<QByteArray> data;
    std::optional<QList<Offer>> files;
    std::optional<bool> bulk;
};

// The replay window: request id -> that request's `ts`. The caller owns it and keeps it across link restarts.
using Seen = ReplayWindow;
using Handler = std::function<Outcome(const Request&)>;

// Requests and replies older or newer than this against the Mac's clock are refused; ids stay this long.
inline constexpr double replayWindowMs = 120'000;
inline const QString clockRefusal = QStringLiteral("Phone and Mac clocks differ by more than 2 minutes.");

// Associated data of sealed requests and sealed replies (plain, bulk and the bulk stream's final reply).
QByteArrayView requestAAD();
QByteArrayView replyAAD();

// Seals the record's JSON with a fresh nonce under the 32-byte link key: nonce || ciphertext || tag.
std::optional<QByteArray> seal(const Reply& reply, QByteArrayView key, QByteArrayView aad);
std::optional<QByteArray> seal(const Request& request, QByteArrayView key, QByteArrayView aad);
// The framed request form: 0x00-led 4-byte length, the JSON without `data`, then `raw` as the data.
std::optional<QByteArray> sealFramed(const Request& request, QByteArrayView raw, QByteArrayView key);
// The bulk reply form, under the reply label: 4-byte length, the JSON of `reply` (its `data` left out),
// then `raw`.
std::optional<QByteArray> sealBulk(const Reply& reply, QByteArrayView raw, QByteArrayView key);

// Opens a sealed request in either form; nothing when it does not authenticate or is no valid Request.
std::optional<Request> openRequest(QByteArrayView payload, QByteArrayView key);
// Opens a sealed reply in either form (a bulk reply's raw tail becomes `data`).
std::optional<Reply> openReply(QByteArrayView payload, QByteArrayView key);

// Turns a sealed request into a sealed reply: opens it, prunes `seen`, applies the clock rule, then the
// replay rule, runs `handle` and seals its outcome. `now` is milliseconds since 1970. Nothing means no reply.
std::optional<QByteArray> respond(
    QByteArrayView payload, QByteArrayView key, double now, Seen& seen, const Handler& handle);

// The 8 lower-case hex digits that tell phones which key this Mac holds (the Bonjour TXT "id").
QString pairingID(QByteArrayView key);
// The key as the pairing link carries it: base64url without padding, 43 characters.
QString pairingKeyText(QByteArrayView key);

// Exercises sealing and respond with a fresh key once at start-up; true when every step behaved.
bool selfCheck();

}  // namespace kovra::LinkProtocol
