/*
 * Keeps the books on connections whose frame is still unanswered and picks which must go when a
 * cap, a byte budget or a deadline is passed. An entry counts either in its source's tally or,
 * once its address has proved the link key, in the phone's single tally. Each stranger tally is
 * also ranked in two ordered maps, so a change to its ids or bytes must re-key those ranks in the
 * same step. Connections past a source's share wait and are let in as places free up. Victims are
 * taken out of the books here and returned as ids for the caller to close.
 */
#include "link/Lobby.h"

#include <algorithm>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>

namespace kovra {

namespace {

// A shorter prefix reaches past one site, so a peer inside it is no neighbour.
constexpr int shortestOwnPrefix = 48;

// The lower bound also drops a zero or negative prefix. A /64 on an interface counts, while a /32
// is passed over even when the peer lies inside it.
bool isOnOwnNetwork(const in6_addr& ip, const QList<InterfaceAddress>& own)
{
    const QHostAddress peer(ip.s6_addr);
    for (const InterfaceAddress& mine : own) {
        if (mine.ip.protocol() == QAbstractSocket::IPv6Protocol && mine.prefixLength >= shortestOwnPrefix
            && mine.prefixLength <= 128 && peer.isInSubnet(mine.ip, mine.prefixLength))
            return true;
    }
    return false;
}

}  // namespace

Lobby::Source Lobby::addressOf(const sockaddr* address)
{
    // Byte 0 is the family tag and the address follows; unused bytes stay zero, so two keys for
    // the same address compare equal byte by byte.
    Source source{};
    if (address->sa_family == AF_INET) {
        source[0] = 4;
        std::memcpy(source.data() + 1, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    } else if (address->sa_family == AF_INET6) {
        const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&ip)) {
            source[0] = 4;
            // A mapped address carries its IPv4 part in the last 4 of its 16 bytes. Tagged 4, it
            // gets the same key as the plain IPv4 form.
            std::memcpy(source.data() + 1, ip.s6_addr + 12, 4);
        } else {
            source[0] = 6;
            std::memcpy(source.data() + 1, ip.s6_addr, 16);
        }
    }
    return source;
}

Lobby::Source Lobby::sourceOf(const sockaddr* address, const QList<InterfaceAddress>& own)
{
    Source source = addressOf(address);
    if (source[0] != 6)
        return source;
    // Tag 6 is set for AF_INET6 alone, so this cast matches the real structure.
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LINKLOCAL(&ip) || isOnOwnNetwork(ip, own))
        return source;
    // Skips the tag and the 8 network bytes, then clears bytes 9 to 16, so all hosts of one /64
    // share a key.
    std::fill(source.begin() + 1 + 8, source.end(), 0);
    return source;
}

Lobby::Lobby(Limits limits)
    : limits_(limits)
{
}

// The tally must hold at least one connection. With ids 3, 5 and 9, a waiting 9 goes first; with
// none waiting and 3 already asked, 5 goes; with all asked, 3 goes.
Lobby::Id Lobby::victimOf(const Tally& tally) const
{
    if (!tally.waiting.empty())
        return *tally.waiting.rbegin();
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
        // Strictly greater, so among equal holders the oldest goes.
        if (entries_.at(id).bytes > entries_.at(largest).bytes)
            largest = id;
    }
    return largest;
}

// `was` must be the rank the tally is stored under, so callers take it before they change the
// tally. Ranks of two tallies cannot collide, because the second half is an id that just one of
// them holds.
void Lobby::move(Order& order, const Rank& was, const Rank& now)
{
    if (was == now)
        return;
    // The same node, re-keyed: no allocation.
    auto node = order.extract(was);
    node.key() = now;
    order.insert(std::move(node));
}

const Lobby::Tally* Lobby::busiest(bool bytes) const
{
    // Rank {-5, 7} sorts before {-5, 12}, and both before {-3, 4}: the larger amount first, then
    // the older connection.
    const Order& order = bytes ? byBytes_ : byCount_;
    return order.empty() ? nullptr : order.begin()->second;
}

void Lobby::count(Id id, const Entry& entry)
{
    // The phone's tally has no rank, so busiest() can never pick it.
    if (entry.isPhones) {
        phones_.ids.insert(id);
        phones_.bytes += entry.bytes;
        return;
    }
    Tally& tally = sources_[entry.source];
    if (entry.waiting)
        tally.waiting.insert(id);
    // A rank needs an oldest id, so an empty tally has none to move from; its first connection
    // enters it into both orders.
    if (tally.ids.empty()) {
        tally.ids.insert(id);
        tally.bytes = entry.bytes;
        byCount_.emplace(byCount(tally), &tally);
        byBytes_.emplace(byBytes(tally), &tally);
        return;
    }
    const Rank count = byCount(tally), bytes = byBytes(tally);
    tally.ids.insert(id);
    tally.bytes += entry.bytes;
    move(byCount_, count, byCount(tally));
    move(byBytes_, bytes, byBytes(tally));
}

// The entry must still have the `isPhones` and `bytes` it was counted with, or the wrong tally or
// rank is touched. The overall `bytes_` is left to erase(), which lets trust() move an entry
// between tallies without changing the total.
void Lobby::uncount(Id id, const Entry& entry)
{
    if (entry.isPhones) {
        phones_.ids.erase(id);
        phones_.bytes -= entry.bytes;
        return;
    }
    const auto tally = sources_.find(entry.source);
    const Rank count = byCount(tally->second), bytes = byBytes(tally->second);
    tally->second.ids.erase(id);
    tally->second.waiting.erase(id);
    tally->second.bytes -= entry.bytes;
    if (tally->second.ids.empty()) {
        // The orders point at the tally, so both ranks go before the tally itself.
        byCount_.erase(count);
        byBytes_.erase(bytes);
        sources_.erase(tally);
    } else {
        move(byCount_, count, byCount(tally->second));
        move(byBytes_, bytes, byBytes(tally->second));
    }
}

void Lobby::start(Id id, Entry& entry, Clock::time_point now)
{
    entry.waiting = false;
    // Both clocks restart, so time spent waiting counts towards no time-out. The caller has
    // already taken the id out of the tally's waiting set.
    entry.arrived = entry.progressed = now;
    letIn_.append(id);
}

void Lobby::letIn(Tally& tally, Clock::time_point now)
{
    // With a share of 8, ten connections and two waiting, 8 are read and nothing happens; once one
    // of those leaves, 7 are read and the oldest waiting one gets in. A limit below 1 works as 1.
    // Ranks stay valid, since they depend on ids and bytes only.
    while (!tally.waiting.empty() && tally.reading() < std::max(1, limits_.maxPerSource)) {
        const Id id = *tally.waiting.begin();
        tally.waiting.erase(tally.waiting.begin());
        start(id, entries_.at(id), now);
    }
}

QList<Lobby::Id> Lobby::admit(Id id, const Source& source, const Source& address, Clock::time_point now)
{
    QList<Id> closed;
    const auto close = [&](Id victim) {
        closed.append(victim);
        // Uses remove(), so a place freed in the victim's source can pass to a connection waiting
        // there.
        remove(victim, now);
    };
    const bool isPhones = isTrusted(address, now);
    while (size() >= std::max(1, limits_.maxConnections)) {
        if (const Tally* most = busiest(false)) {
            close(victimOf(*most));
        } else if (isPhones) {
            close(victimOf(phones_));
        } else {
            // The phone holds every place: the stranger waits outside.
            closed.append(id);
            return closed;
        }
    }
    Entry entry{source, address, now, now, 0, 0, false, isPhones, false};
    // Looked up only after the loop above, because closing a source's last connection erases its
    // tally.
    if (const auto found = sources_.find(source);
        !isPhones && found != sources_.end() && found->second.reading() >= std::max(1, limits_.maxPerSource)) {
        // At its source's share: another host of the network gives way, but an address never cuts its own
        // requests; it waits for one of them to finish.
        const auto other = std::find_if(found->second.ids.begin(), found->second.ids.end(), [&](Id held) {
            const Entry& e = entries_.at(held);
            return !e.waiting && !e.asked && e.address != address;
        });
        if (other != found->second.ids.end()) {
            closed.append(*other);
            // erase() instead of remove(): the latter would give the place to a waiting connection
            // and put the source over its share.
            erase(*other);  // its place is the newcomer's
        } else {
            entry.waiting = true;
        }
    }
    // `waiting` has to be settled by now, since count() files the id by it.
    count(id, entries_.emplace(id, entry).first->second);
    return closed;
}

bool Lobby::isWaiting(Id id) const
{
    const auto found = entries_.find(id);
    return found != entries_.end() && found->second.waiting;
}

QList<Lobby::Id> Lobby::takeLetIn()
{
    // Emptying the list hands each entry out once.
    QList<Id> taken = std::exchange(letIn_, {});
    // Closed meanwhile: nothing to read.
    taken.removeIf([this](Id id) { return !contains(id); });
    return taken;
}

void Lobby::announce(Id id, qint64 length)
{
    if (const auto found = entries_.find(id); found != entries_.end())
        found->second.length = std::max<qint64>(length, 0);
}

// `bytes` is the new total for the connection, not an increment: going from 100 to 300 adds 200 to
// its tally and to the sum.
QList<Lobby::Id> Lobby::hold(Id id, qint64 bytes, Clock::time_point now)
{
    QList<Id> dropped;
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return dropped;
    Entry& entry = found->second;
    if (bytes != entry.bytes) {
        if (entry.isPhones) {
            phones_.bytes += bytes - entry.bytes;
        } else {
            Tally& tally = sources_.at(entry.source);
            const Rank was = byBytes(tally);
            tally.bytes += bytes - entry.bytes;
            move(byBytes_, was, byBytes(tally));
        }
        bytes_ += bytes - entry.bytes;
        entry.bytes = bytes;
    }
    entry.progressed = now;
    const auto drop = [&](Id victim) {
        dropped.append(victim);
        remove(victim, now);
    };
    // Past a stranger's budget, its largest frame goes.
    if (!entry.isPhones) {
        // One drop is enough: the largest holds at least as much as the one that just grew, so the
        // tally ends no higher than before the growth. The drop may destroy both `entry` and the
        // tally, so neither is used afterwards.
        const Tally& tally = sources_.at(entry.source);
        if (tally.bytes > limits_.maxBytesPerSource)
            drop(largestOf(tally));
    }
    // Past the budget in all, the largest frame of the stranger holding the most; the phone's only when
    // it holds it all.
    while (bytes_ > limits_.maxBytes) {
        const Tally* most = busiest(true);
        // The busiest by bytes holding none means no stranger holds any, so the phone's frames are
        // what is left.
        if (most && most->bytes > 0)
            drop(largestOf(*most));
        else if (!phones_.ids.empty())
            drop(largestOf(phones_));
        else
            break;
    }
    return dropped;
}

void Lobby::markAsked(Id id, Clock::time_point now)
{
    if (const auto found = entries_.find(id); found != entries_.end()) {
        found->second.asked = true;
        // Restarted here so that the answer time-out runs from the moment the frame was whole.
        found->second.progressed = now;
    }
}

void Lobby::remove(Id id, Clock::time_point now)
{
    const std::optional<Entry> entry = erase(id);
    // Neither a phone's connection nor a waiting one took up a place in its source's share, so its
    // going frees none.
    if (!entry || entry->isPhones || entry->waiting)
        return;
    if (const auto tally = sources_.find(entry->source); tally != sources_.end())
        letIn(tally->second, now);
}

std::optional<Lobby::Entry> Lobby::erase(Id id)
{
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return std::nullopt;
    // A copy, because the caller still needs the source and flags after the map node is gone.
    const Entry entry = found->second;
    uncount(id, entry);
    bytes_ -= entry.bytes;
    entries_.erase(found);
    return entry;
}

QList<Lobby::Id> Lobby::expired(Clock::time_point now) const
{
    QList<Id> late;
    for (const auto& [id, entry] : entries_) {
        if (entry.waiting)
            continue;
        // At 4000 bytes per second, a frame of 400,000 bytes adds 100 s to the 30 s base. Until a
        // length is announced it is 0 and the base alone applies.
        const auto deadline = limits_.frameDeadline
            + std::chrono::milliseconds(entry.length * 1000 / std::max<qint64>(1, limits_.minimumRate));
        const bool past = entry.asked
            ? now - entry.progressed >= limits_.answerTimeout
            : now - entry.progressed >= limits_.idleTimeout || now - entry.arrived >= deadline;
        if (past)
            late.append(id);
    }
    return late;
}

void Lobby::trust(const Source& address, Clock::time_point now)
{
    // Lapsed addresses are cleared on each proof, which keeps the map from growing with old ones.
    std::erase_if(trustedUntil_, [&](const auto& trusted) { return trusted.second <= now; });
    trustedUntil_[address] = now + limits_.trustFor;
    std::optional<Source> source;
    for (auto& [id, entry] : entries_) {
        if (entry.address == address && !entry.isPhones) {
            // The flag chooses the tally, so the entry leaves the stranger's before the flag
            // changes and joins the phone's after.
            uncount(id, entry);
            entry.isPhones = true;
            if (entry.waiting)
                start(id, entry, now);
            count(id, entry);
            source = entry.source;
        }
    }
    // The places it read in its source are free for the other hosts there.
    if (const auto tally = source ? sources_.find(*source) : sources_.end(); tally != sources_.end())
        letIn(tally->second, now);
}

// Decides for new connections only; an entry already marked as the phone's stays so until it is
// removed, even when the trust lapses.
bool Lobby::isTrusted(const Source& address, Clock::time_point now) const
{
    const auto found = trustedUntil_.find(address);
    return found != trustedUntil_.end() && now < found->second;
}

std::optional<Lobby::Source> Lobby::addressOf(Id id) const
{
    const auto found = entries_.find(id);
    return found == entries_.end() ? std::nullopt : std::optional(found->second.address);
}

}  // namespace kovra
