#pragma once

#include "system/NetworkInterfaces.h"

#include <QList>
#include <QtGlobal>

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

struct sockaddr;

namespace kovra {

// The connections whose frame has not been answered yet: who they come from, how long they have been
// here, how many bytes they hold. It decides which ones go so that no set of strangers can keep another
// address out: a few connections per source read at a time, a cap in all that a newcomer always gets under
// by closing a connection of the source holding the most, a byte budget, and time-outs for silence and for
// frames too slow to finish. A source's connections past its share are not read and cost no byte budget:
// they wait in arrival order, and are the first to go when room is needed, so a phone that opens a burst
// before it is known loses none of it. An address that recently proved the link key is the phone's: its
// connections are all read, bound by the caps in all only, and never give way to a stranger. Pure
// bookkeeping; the caller owns the sockets, reads only what is let in and closes what it is told.
class Lobby {
public:
    using Clock = std::chrono::steady_clock;
    using Id = quint64;

    struct Limits {
        int maxConnections = 1024;
        int maxPerSource = 8;
        qint64 maxBytes = 64ll << 20;
        qint64 maxBytesPerSource = 17ll << 19;  // 8.5 MiB: two frames of the largest size
        // A connection that sends nothing for this long is closed.
        std::chrono::milliseconds idleTimeout{30'000};
        // The whole frame must be in this long after the connection came in, plus its announced length at
        // `minimumRate`: a frame that keeps coming at that rate is never cut.
        std::chrono::milliseconds frameDeadline{30'000};
        qint64 minimumRate = 4000;  // bytes per second
        // The longest wait for the main thread's answer to a whole frame.
        std::chrono::milliseconds answerTimeout{30'000};
        // How long an address stays the phone's after it last proved the link key.
        std::chrono::milliseconds trustFor{120'000};
    };

    // A key for an address: IPv4 (also IPv4-mapped IPv6) by its address, IPv6 by its 16 bytes or, for a
    // source, its /64 network, which one host can fill at will.
    using Source = std::array<unsigned char, 17>;
    // The address itself, whatever its network.
    static Source addressOf(const sockaddr* address);
    // Where its connections count: an IPv6 peer on one of this machine's own networks (`own`, the machine's
    // addresses with their prefixes) or on a link-local address, by its address, since all hosts of a home
    // network share its /64; any other IPv6 peer by its /64; IPv4 by its address.
    static Source sourceOf(const sockaddr* address, const QList<InterfaceAddress>& own = {});

    explicit Lobby(Limits limits);

    // Lets a new connection in; returns the connections closed to make room for it. That may be the
    // newcomer itself: a stranger when the phone holds the whole cap. A newcomer past its source's share
    // waits (see isWaiting).
    QList<Id> admit(Id id, const Source& source, const Source& address, Clock::time_point now);
    // Not to be read yet: its source has its share being read. Its time-outs start once it is let in.
    bool isWaiting(Id id) const;
    // The waiting connections let in to be read since the last call, oldest first.
    QList<Id> takeLetIn();
    // The frame's announced length, which sets its deadline.
    void announce(Id id, qint64 length);
    // The connection now holds `bytes` of buffer and has grown; returns the connections dropped to keep
    // within the budgets (it may be one of them).
    QList<Id> hold(Id id, qint64 bytes, Clock::time_point now);
    // The frame is whole and waits for the main thread: the time-outs give way to the answer time-out.
    void markAsked(Id id, Clock::time_point now);
    // Lets the oldest waiting connection of its source in, when there is one.
    void remove(Id id, Clock::time_point now);
    // Connections past a deadline; waiting ones have none.
    QList<Id> expired(Clock::time_point now) const;

    // The address proved the link key now: it is the phone's until `trustFor` from now, with the
    // connections it already has here, waiting ones let in.
    void trust(const Source& address, Clock::time_point now);
    bool isTrusted(const Source& address, Clock::time_point now) const;
    std::optional<Source> addressOf(Id id) const;

    bool contains(Id id) const { return entries_.count(id) != 0; }
    int size() const { return int(entries_.size()); }
    qint64 bytes() const { return bytes_; }
    // Sources of strangers with connections here.
    int sourceCount() const { return int(sources_.size()); }

private:
    struct Entry {
        Source source;
        Source address;
        Clock::time_point arrived;
        Clock::time_point progressed;
        qint64 bytes = 0;
        qint64 length = 0;
        bool asked = false;
        bool isPhones = false;
        bool waiting = false;
    };
    struct Tally {
        std::set<Id> ids;  // ids grow with arrival: the first is the oldest
        std::set<Id> waiting;  // of those, the ones not read yet
        qint64 bytes = 0;
        int reading() const { return int(ids.size() - waiting.size()); }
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

    // The connection of the tally that gives way: the last to arrive of those waiting to be read, else the
    // oldest, preferring one still sending over one waiting for its answer.
    Id victimOf(const Tally& tally) const;
    Id largestOf(const Tally& tally) const;
    // The stranger that gives way first, by connections or by bytes; null when there is none.
    const Tally* busiest(bool bytes) const;
    // Counts the entry in its stranger's tally, or takes it out.
    void count(Id id, const Entry& entry);
    void uncount(Id id, const Entry& entry);
    // Lets the source's oldest waiting connections in while it reads fewer than its share.
    void letIn(Tally& tally, Clock::time_point now);
    void start(Id id, Entry& entry, Clock::time_point now);
    // Takes the connection out without letting another in; what it was.
    std::optional<Entry> erase(Id id);

    Limits limits_;
    std::map<Id, Entry> entries_;
    // Strangers only; nodes stay put, so the orders may point at them.
    std::unordered_map<Source, Tally, SourceHash> sources_;
    // Sources with connections in the order they give way, so choosing one costs no walk over all of them.
    Order byCount_;
    Order byBytes_;
    // The phone's connections, all its addresses together.
    Tally phones_;
    std::map<Source, Clock::time_point> trustedUntil_;
    QList<Id> letIn_;
    qint64 bytes_ = 0;
};

}  // namespace kovra
