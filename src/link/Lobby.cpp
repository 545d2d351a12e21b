/*
 * Keeps the accounts of connections under limits on number, bytes and time, and names the ones to
 * close. Entries from one source share a tally, and two ordered maps rank the tallies by
 * connections and by bytes. admit, hold and remove keep entries, tallies, ranks and the total in
 * step, so the source that must give way stands at the front of a map. expired only reports; its
 * ids stay until remove is called.
 */
#include "link/Lobby.h"

#include <algorithm>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>

namespace kovra {

Lobby::Source Lobby::sourceOf(const sockaddr* address)
{
    // Byte 0 tags the family and unused bytes stay zero, so equal sources compare and hash equal:
    // a.b.c.d and ::ffff:a.b.c.d both give 4, a, b, c, d.
    Source source{};
    if (address->sa_family == AF_INET) {
        source[0] = 4;
        std::memcpy(source.data() + 1, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    } else if (address->sa_family == AF_INET6) {
        const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&ip)) {
            source[0] = 4;
            std::memcpy(source.data() + 1, ip.s6_addr + 12, 4);
        } else {
            source[0] = 6;
            std::memcpy(source.data() + 1, ip.s6_addr, 8);
        }
    }
    return source;
}

Lobby::Lobby(Limits limits)
    : limits_(limits)
{
}

Lobby::Id Lobby::oldestOf(const Tally& tally) const
{
    // Ids run upwards in the set, so the first one not asked is the oldest still sending. The
    // tally must not be empty.
    for (const Id id : tally.ids) {
        if (!entries_.at(id).asked)
            return id;
    }
    return *tally.ids.begin();
}

Lobby::Id Lobby::largestOf(const Tally& tally) const
{
    Id largest = *tally.ids.begin();
    for (const Id id : tally.ids) {
        if (entries_.at(id).bytes > entries_.at(largest).bytes)
            largest = id;
    }
    return largest;
}

void Lobby::move(Order& order, const Rank& was, const Rank& now)
{
    // The old rank must be taken before the tally changes, because extract finds the node by that
    // key alone.
    if (was == now)
        return;
    // The same node, re-keyed: no allocation.
    auto node = order.extract(was);
    node.key() = now;
    order.insert(std::move(node));
}

const Lobby::Tally* Lobby::busiest(bool bytes) const
{
    const Order& order = bytes ? byBytes_ : byCount_;
    return order.empty() ? nullptr : order.begin()->second;
}

QList<Lobby::Id> Lobby::admit(Id id, const Source& source, Clock::time_point now)
{
    QList<Id> closed;
    const auto close = [&](Id victim) {
        closed.append(victim);
        remove(victim);
    };
    // One close is enough, as each call adds one connection: at a limit of 8, the count goes from
    // 8 to 7 and back to 8.
    if (auto found = sources_.find(source);
        found != sources_.end() && int(found->second.ids.size()) >= limits_.maxPerSource)
        close(oldestOf(found->second));
    while (size() >= std::max(1, limits_.maxConnections)) {
        const Tally* most = busiest(false);
        if (!most)
            break;
        close(oldestOf(*most));
    }
    entries_.emplace(id, Entry{source, now, now, 0, false});
    // Looked up only after the closings, which may have erased this source's tally.
    Tally& tally = sources_[source];
    if (tally.ids.empty()) {
        // A rank reads the first id, so a new tally joins the orders only once it holds one.
        tally.ids.insert(id);
        byCount_.emplace(byCount(tally), &tally);
        byBytes_.emplace(byBytes(tally), &tally);
    } else {
        const Rank count = byCount(tally), bytes = byBytes(tally);
        tally.ids.insert(id);
        move(byCount_, count, byCount(tally));
        move(byBytes_, bytes, byBytes(tally));
    }
    return closed;
}

QList<Lobby::Id> Lobby::hold(Id id, qint64 bytes, Clock::time_point now)
{
    QList<Id> dropped;
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return dropped;
    Entry& entry = found->second;
    Tally& tally = sources_[entry.source];
    if (bytes != entry.bytes) {
        const Rank was = byBytes(tally);
        bytes_ += bytes - entry.bytes;
        tally.bytes += bytes - entry.bytes;
        move(byBytes_, was, byBytes(tally));
    }
    // Stored before any drop, because remove subtracts this figure from totals that already
    // include it.
    entry.bytes = bytes;
    entry.progressed = now;
    // A drop can erase this entry and its tally, so neither is read afterwards. One drop settles
    // the source's budget: the largest frame is at least as big as the one that just grew, so the
    // rest is no more than before.
    const auto drop = [&](Id victim) {
        dropped.append(victim);
        remove(victim);
    };
    // Past the budget, the largest frame of the address holding the most bytes goes.
    if (tally.bytes > limits_.maxBytesPerSource)
        drop(largestOf(tally));
    while (bytes_ > limits_.maxBytes) {
        const Tally* most = busiest(true);
        if (!most)
            break;
        drop(largestOf(*most));
    }
    return dropped;
}

void Lobby::markAsked(Id id, Clock::time_point now)
{
    if (const auto found = entries_.find(id); found != entries_.end()) {
        found->second.asked = true;
        found->second.progressed = now;
    }
}

void Lobby::remove(Id id)
{
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return;
    const auto tally = sources_.find(found->second.source);
    // Taken before the erase: these are the keys the orders know the tally by, and an emptied
    // tally has no first id to build them from.
    const Rank count = byCount(tally->second), bytes = byBytes(tally->second);
    tally->second.ids.erase(id);
    tally->second.bytes -= found->second.bytes;
    if (tally->second.ids.empty()) {
        byCount_.erase(count);
        byBytes_.erase(bytes);
        sources_.erase(tally);
    } else {
        move(byCount_, count, byCount(tally->second));
        move(byBytes_, bytes, byBytes(tally->second));
    }
    bytes_ -= found->second.bytes;
    entries_.erase(found);
}

QList<Lobby::Id> Lobby::expired(Clock::time_point now) const
{
    QList<Id> late;
    for (const auto& [id, entry] : entries_) {
        // With the default limits, a frame that last grew at 9 s is late at 19 s, and one that
        // keeps growing is late at 60 s.
        const bool past = entry.asked ? now - entry.progressed >= limits_.answerTimeout
                                      : now - entry.arrived >= limits_.frameDeadline
                || now - entry.progressed >= limits_.stallTimeout;
        if (past)
            late.append(id);
    }
    return late;
}

}  // namespace kovra
