#pragma once

#include "link/Seal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

class QIODevice;
class QObject;

namespace kovra {

class CloudUpload;

// The relay file store: files pass between the Mac and the phone as blobs sealed with the link key, kept
// by a relay server in a room named after that key. A value bound to one room and one key, never changed;
// the coordinator drops it when the link key changes.
//
// Under the room: "blob/<dir>" lists the file ids of a direction ("to-mac", "to-phone");
// "blob/<dir>/<id>/<i>" is chunk i of a file and "blob/<dir>/<id>/m" its manifest; DELETE of
// "blob/<dir>/<id>" removes every blob of the file. A blob is nonce 12 || ciphertext || tag 16 under the
// associated data "KLBLOB-01" + dir ":" id ":" part, so a blob moved to another path does not open.
//
// The network operations send their request at once and answer later, on the calling thread's event loop,
// through one HTTP session shared by everything on that thread. Answers are read with a size cap, so a
// relay that sends more than a blob can hold fails the request instead of filling memory.
class CloudFiles {
public:
    static constexpr qint64 chunkSize = 600'000;
    // The largest answer read: a sealed chunk, and a manifest or a listing.
    static constexpr qint64 chunkAnswerLimit = chunkSize + Seal::overhead;
    static constexpr qint64 smallAnswerLimit = 64 * 1024;
    static constexpr std::chrono::milliseconds defaultTimeout{60'000};

    static inline const QString toMac = QStringLiteral("to-mac");
    static inline const QString toPhone = QStringLiteral("to-phone");
    static inline const QString manifestPart = QStringLiteral("m");

    // What the relay keeps about a file besides its chunks.
    struct Manifest {
        QString name;                  // last path component
        qint64 size = 0;
        qint64 chunks = 0;
        double ts = 0;                 // upload time, ms since 1970
        std::optional<QString> batch;  // the phone's uploads may group files
        std::optional<qint64> count;   // files in that batch
        friend bool operator==(const Manifest&, const Manifest&) = default;
    };

    // The store's own refusal, a text for the user.
    struct Failure {
        QString message;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    // Any other error, passed on with its description: the network's, the file's, an answer that is not
    // the JSON of its record or does not open, or the job was cancelled.
    struct Error {
        enum class Kind { transfer, file, json, crypto, cancelled };
        Kind kind = Kind::transfer;
        QString description;
        friend bool operator==(const Error&, const Error&) = default;
    };
    using Problem = std::variant<Failure, Error>;
    template <class T>
    using Result = std::variant<T, Problem>;
    template <class T>
    using Done = std::function<void(Result<T>)>;

    // The text a notice shows for a problem.
    static QString describe(const Problem& problem);

    // Chunks of a file of `size` bytes: max(1, ceil(size / 600,000)); nothing for a negative size or one
    // too large to round up.
    static std::optional<qint64> chunkCount(qint64 size);

    // The room of `key` on the relay at `relay`: its path with "v1/rooms/" + RelayKeys::room(key) appended.
    static QUrl roomURL(const QUrl& relay, const Seal::SymmetricKey& key);

    CloudFiles(QUrl room, Seal::SymmetricKey key, std::chrono::milliseconds timeout = defaultTimeout);

    const QUrl& room() const { return m_room; }
    const Seal::SymmetricKey& key() const { return m_key; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // The request URL of a path under the room, given as its components: each is percent-encoded, so a
    // component never reaches another path.
    QUrl url(const QStringList& path) const;
    // The path of a blob, or of a file's blobs without `part`, or of a direction's listing without `id`.
    static QStringList blobPath(const QString& direction, const QString& id = {}, const QString& part = {});

    // Associated data of a blob of (direction, id, part).
    static QByteArray associatedData(const QString& direction, const QString& id, const QString& part);
    std::optional<QByteArray> seal(QByteArrayView plaintext, const QString& direction, const QString& id,
                                   const QString& part) const;
    std::optional<QByteArray> open(QByteArrayView blob, const QString& direction, const QString& id,
                                   const QString& part) const;

    // One request: `method` on `path`, with `body` when given. A status from 200 to 299 gives the answer's
    // body (at most `answerLimit` bytes: a longer answer fails with "The relay's answer is too large", but
    // to PUT and DELETE it is cut there and the status alone counts); 429 "The relay's daily upload limit
    // is reached"; any other status "Relay error <status>" (0 when the answer is not HTTP). `done` runs once, on this thread,
    // unless `context` is given and goes first: then the request is abandoned and `done` never runs.
    void call(const QByteArray& method, const QStringList& path, const std::optional<QByteArray>& body,
              qint64 answerLimit, const QObject* context, Done<QByteArray> done) const;
    // The file ids waiting in `direction`.
    void list(const QString& direction, const QObject* context, Done<QStringList> done) const;
    void manifest(const QString& id, const QString& direction, const QObject* context, Done<Manifest> done) const;
    // The opened bytes of chunk `index`.
    void chunk(qint64 index, const QString& id, const QString& direction, const QObject* context,
               Done<QByteArray> done) const;
    // Removes every blob of the file; the outcome is not reported.
    void remove(const QString& id, const QString& direction) const;

    // Uploads the file at `path` (its chunks in order, then its manifest) as `id`, expecting `size` bytes.
    // The upload starts when control returns to the event loop; see CloudUpload.
    CloudUpload* upload(const QString& path, const QString& id, qint64 size, const QString& direction,
                        QObject* parent = nullptr) const;
    // The same from a file already open for reading, whose manifest names it `name`.
    CloudUpload* upload(QIODevice* file, const QString& name, const QString& id, qint64 size,
                        const QString& direction, QObject* parent = nullptr) const;

    // Derives a room for a fresh key and seals a one-byte blob, sending nothing; true when all worked.
    static bool selfCheck();

private:
    QUrl m_room;
    Seal::SymmetricKey m_key;
    std::chrono::milliseconds m_timeout;
};

}  // namespace kovra
