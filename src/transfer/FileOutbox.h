#pragma once

#include "link/LinkProtocol.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace kovra {

// The Mac's files offered to the phone. The phone lists them and fetches each in chunks or as a stream;
// every read checks that the file on disk is still the one offered, so the phone never gets a mixture of
// an old and a new file. A value owned and changed by the phone link on the main thread; the current
// (monotonic) time is always an argument.
class FileOutbox {
public:
    using Clock = std::chrono::steady_clock;

    // How long an offer stays fetchable.
    static constexpr std::chrono::seconds offerLifetime{3600};
    // Bytes per "chunk" reply, and per reply when the phone asked for bulk ones.
    static constexpr qint64 chunkLimit = 600'000;
    static constexpr qint64 bulkChunkLimit = 4'200'000;

    // One of the outbox's own refusals; `message` goes to the user or the phone unchanged.
    struct Failure {
        QString message;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    // The system's error when a file could not be examined, opened or read, passed on for the caller to
    // word ("Mac file error: " + description for the phone).
    struct FileError {
        int code = 0;  // errno
        QString description;
        friend bool operator==(const FileError&, const FileError&) = default;
    };
    template <typename T>
    using Result = std::variant<T, Failure, FileError>;

    // What identifies the offered file on disk; any difference means it changed since it was offered.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = 0;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };

    struct Entry {
        LinkProtocol::Offer offer;
        QString path;  // absolute path of the file
        FileIdentity identity;
        Clock::time_point added;
    };

    // The file behind an offer, for a stream that reads it itself (see openChecked).
    struct Source {
        QString path;
        qint64 size = 0;
        FileIdentity identity;
    };

    // Offers the file at `path` (absolute or relative to the working folder); a symbolic link offers the
    // file it points to, under that file's path and name. Only a regular file can be offered: a folder, a
    // device or a pipe, or a link to one, gets "Only files can be sent, not folders. Zip it first.".
    // Offering a file again withdraws its earlier offer; the new offer has a new id and goes to the end of
    // the list.
    Result<LinkProtocol::Offer> add(const QString& path, Clock::time_point now);

    // Drops expired offers, then lists the rest in the order they were offered.
    QList<LinkProtocol::Offer> list(Clock::time_point now);

    // Up to `limit` bytes of the offered file from `offset`; at the end of the file an empty buffer.
    Result<QByteArray> chunk(const QString& id, qint64 offset, qint64 limit, Clock::time_point now);

    // Checks the offer and its file as chunk does, without reading.
    Result<Source> source(const QString& id, Clock::time_point now);

    // Withdraws the offer; returns it when there was one.
    std::optional<LinkProtocol::Offer> remove(const QString& id);

    // The phone reports it fetched `id`: drops expired offers, then withdraws that one and returns it
    // (the caller tells the user which file arrived); nothing when it is no longer offered.
    std::optional<LinkProtocol::Offer> done(const QString& id, Clock::time_point now);

    // The offer of `id`, expired or not, or null; good until the outbox next changes.
    const Entry* find(const QString& id) const;
    bool contains(const QString& id) const { return find(id) != nullptr; }
    const QList<Entry>& offers() const { return m_offers; }

    // Drops expired offers, then answers whether `id` is still offered.
    bool isOffered(const QString& id, Clock::time_point now);

    // Told the id of every offer that goes: withdrawn, fetched ("done"), offered again or expired.
    std::function<void(const QString& id)> onWithdraw;

    // Opens the file for reading if it is still the file described by `identity`: never follows a
    // symbolic link, never blocks on a pipe or device. On success the descriptor is the caller's to
    // close. Safe on any thread.
    static Result<int> openChecked(const QString& path, const FileIdentity& identity);

    // Offers, lists and reads a small temporary file; true when all behaved.
    static bool selfCheck();

private:
    void dropExpired(Clock::time_point now);
    // Removes the offers `goes` picks and tells onWithdraw of each.
    void removeWhere(const std::function<bool(const Entry&)>& goes);
    // The live offer of `id`, after expiry, or a Failure.
    std::variant<const Entry*, Failure> offered(const QString& id, Clock::time_point now);

    QList<Entry> m_offers;
};

}  // namespace kovra
