#pragma once

#include <QList>
#include <QtGlobal>

#include <array>
#include <chrono>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <string>

struct sockaddr;

namespace kovra {

// The connections that have not yet shown the link key (or a pairing frame): who they come from, how long
// they have been here, how many bytes they hold. It decides which ones go so that no set of strangers can
// keep another address out: a few connections per source address, a cap in all that a newcomer always
// gets under by closing the oldest connection of the address holding the most, a byte budget, and a
// minimum rate of progress. Pure bookkeeping; the caller owns the sockets and closes what it is told.
class Lobby {
public:
    using Clock = std::chrono::steady_clock;
    using Id = quint64;

    struct Limits {
        int maxConnections = 1024;
        int maxPerSource = 8;
        qint64 maxBytes = 64ll << 20;
        qint64 maxBytesPerSource = 17ll << 19;  // 8.5 MiB: two frames of the largest size
        // The whole frame, length included, must be in this long after the connection came in.
        std::chrono::milliseconds frameDeadline{60'000};
        // A frame that has not grown for this long is dropped (silence before the first byte counts too).
        std::chrono::milliseconds stallTimeout{10'000};
        // The longest wait for the main thread's answer to a whole frame.
        std::chrono::milliseconds answerTimeout{30'000};
    };

    // IPv4 addresses (also IPv4-mapped IPv6) count one by one; IPv6 addresses by their /64 network, which
    // one host can fill at will.
    using Source = std::array<unsigned char, 17>;
    static Source sourceOf(const sockaddr* address);

    explicit Lobby(Limits limits);

    // Lets a new connection in; returns the connections closed to make room for it.
    QList<Id> admit(Id id, const Source& source, Clock::time_point now);
    // The connection now holds `bytes` of buffer and has grown; returns the connections dropped to keep
    // within the budgets (it may be one of them).
    QList<Id> hold(Id id, qint64 bytes, Clock::time_point now);
    // The frame is whole and waits for the main thread: the progress rule gives way to the answer time-out.
    void markAsked(Id id, Clock::time_point now);
    void remove(Id id);
    // Connections past a deadline.
    QList<Id> expired(Clock::time_point now) const;

    bool contains(Id id) const { return entries_.count(id) != 0; }
    int size() const { return int(entries_.size()); }
    qint64 bytes() const { return bytes_; }
    int sourceCount() const { return int(sources_.size()); }

private:
    struct Entry {
        Source source;
        Clock::time_point arrived;
        Clock::time_point progressed;
        qint64 bytes = 0;
        bool asked = false;
    };
    struct Tally {
        std::set<Id> ids;  // ids grow with arrival: the first is the oldest
        qint64 bytes = 0;
    };
    struct SourceHash {
        size_t operator()(const Source& source) const
        {
            return std::hash<std::string_view>()(
                std::string_view(reinterpret_cast<const char*>(source.data()), source.size()));
        }
    };

    // Where a source stands when one must give way: the most connections (or bytes) first, then the one
    // holding the oldest connection. Negated amounts, so the first of an ordered map gives way first.
    using Rank = std::pair<qint64, Id>;
    static Rank byCount(const Tally& tally) { return {-qint64(tally.ids.size()), *tally.ids.begin()}; }
    static Rank byBytes(const Tally& tally) { return {-tally.bytes, *tally.ids.begin()}; }
    using Order = std::map<Rank, Tally*>;
    // A tally with connections moved from the rank it had to the one it has now; nothing when equal.
    static void move(Order& order, const Rank& was, const Rank& now);

    // The oldest connection of the source, preferring one still sending over one waiting for its answer.
    Id oldestOf(const Tally& tally) const;
    Id largestOf(const Tally& tally) const;
    const Tally* busiest(bool bytes) const;

    Limits limits_;
    std::map<Id, Entry> entries_;
    std::unordered_map<Source, Tally, SourceHash> sources_;  // nodes stay put, so the orders may point at them
    // Sources with connections in the order they give way, so choosing one costs no walk over all of them.
    Order byCount_;
    Order byBytes_;
    qint64 bytes_ = 0;
};

}  // namespace kovra
