#include "link/Lobby.h"

#include <QMap>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// The socket address of a peer written as text, IPv4 or IPv6.
sockaddr_storage peer(const char* text)
{
    sockaddr_storage storage{};
    if (std::string_view(text).find(':') == std::string_view::npos) {
        auto& address = reinterpret_cast<sockaddr_in&>(storage);
        address.sin_family = AF_INET;
        inet_pton(AF_INET, text, &address.sin_addr);
    } else {
        auto& address = reinterpret_cast<sockaddr_in6&>(storage);
        address.sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &address.sin6_addr);
    }
    return storage;
}

Lobby::Source sourceOf(const char* text, const QList<InterfaceAddress>& own = {})
{
    const sockaddr_storage address = peer(text);
    return Lobby::sourceOf(reinterpret_cast<const sockaddr*>(&address), own);
}

Lobby::Source addressOf(const char* text)
{
    const sockaddr_storage address = peer(text);
    return Lobby::addressOf(reinterpret_cast<const sockaddr*>(&address));
}

QList<Lobby::Id> admit(Lobby& lobby, Lobby::Id id, const char* from, Lobby::Clock::time_point now)
{
    return lobby.admit(id, sourceOf(from), addressOf(from), now);
}

Lobby::Limits small()
{
    Lobby::Limits limits;
    limits.maxConnections = 6;
    limits.maxPerSource = 3;
    limits.maxBytes = 1000;
    limits.maxBytesPerSource = 600;
    return limits;
}

TEST(LobbyTest, SourcesCountNeighboursByAddressAndFarNetworksByTheirSlash64)
{
    // This machine: a home network's /64, a tunnel's single address, and a prefix too wide to be a site.
    const QList<InterfaceAddress> own = {
        {QHostAddress(QStringLiteral("2001:db8:1:2::10")), 64},
        {QHostAddress(QStringLiteral("fd7a:115c:a1e0::5")), 128},
        {QHostAddress(QStringLiteral("2001:db8:100::1")), 32},
        {QHostAddress(QStringLiteral("192.168.1.5")), 24},
    };
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        bool sameSource;
    };
    const Case cases[] = {
        {"two hosts on the machine's own /64", "2001:db8:1:2::1", "2001:db8:1:2:ffff::9", false},
        {"two link-local hosts", "fe80::1", "fe80::2", false},
        {"one link-local host", "fe80::1", "fe80::1", true},
        {"two hosts of one foreign /64", "2001:db8:7:7::1", "2001:db8:7:7:ffff::9", true},
        {"two foreign /64 networks", "2001:db8:7:7::1", "2001:db8:7:8::1", false},
        {"inside a prefix wider than a site: still by /64", "2001:db8:100:5::1", "2001:db8:100:5::2", true},
        {"a tunnel peer beside the machine's single address: by /64", "fd7a:115c:a1e0::6", "fd7a:115c:a1e0::7", true},
        {"two IPv4 hosts of one network", "192.168.1.7", "192.168.1.8", false},
        {"IPv4-mapped IPv6 is the IPv4 address", "::ffff:192.0.2.7", "192.0.2.7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sourceOf(c.first, own) == sourceOf(c.second, own), c.sameSource);
    }
    // The address itself never groups.
    EXPECT_NE(addressOf("2001:db8:7:7::1"), addressOf("2001:db8:7:7::2"));
    EXPECT_EQ(addressOf("::ffff:192.0.2.7"), addressOf("192.0.2.7"));
}

TEST(LobbyTest, NewcomerAlwaysGetsInAtTheCostOfTheBusiestAddress)
{
    const auto now = Lobby::Clock::now();
    Lobby lobby(small());
    Lobby::Id next = 1;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(admit(lobby, next++, "10.0.0.1", now).isEmpty());  // ids 1-3
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(admit(lobby, next++, "10.0.0.2", now).isEmpty());  // ids 4-5
    EXPECT_TRUE(admit(lobby, next++, "10.0.0.3", now).isEmpty());      // id 6: full

    struct Case {
        const char* name;
        const char* from;
        QList<Lobby::Id> closed;
    };
    const Case cases[] = {
        {"an address at its share in a full lobby loses its own oldest", "10.0.0.1", {1}},
        {"a new address replaces the oldest of the address holding the most", "10.0.0.9", {2}},
        {"among equals the address holding the oldest gives way", "10.0.0.8", {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(admit(lobby, next++, c.from, now), c.closed);
        EXPECT_EQ(lobby.size(), 6);
    }
}

TEST(LobbyTest, LargestFrameOfTheHeaviestAddressGoesPastTheBudget)
{
    const auto now = Lobby::Clock::now();
    Lobby lobby(small());
    admit(lobby, 1, "10.0.0.1", now);
    admit(lobby, 2, "10.0.0.1", now);
    admit(lobby, 3, "10.0.0.2", now);
    admit(lobby, 4, "10.0.0.3", now);
    EXPECT_TRUE(lobby.hold(1, 200, now).isEmpty());
    EXPECT_TRUE(lobby.hold(2, 350, now).isEmpty());
    // Per address: 10.0.0.1 passes 600 and loses its largest frame.
    EXPECT_EQ(lobby.hold(1, 300, now), QList<Lobby::Id>{2});
    EXPECT_EQ(lobby.bytes(), 300);
    // In all: 300 + 400 + 350 passes 1000; 10.0.0.2 holds the most.
    EXPECT_TRUE(lobby.hold(3, 400, now).isEmpty());
    EXPECT_EQ(lobby.hold(4, 350, now), QList<Lobby::Id>{3});
    EXPECT_EQ(lobby.bytes(), 650);
    lobby.remove(1, now);
    lobby.remove(4, now);
    EXPECT_EQ(lobby.bytes(), 0);
    EXPECT_EQ(lobby.sourceCount(), 0);
}

TEST(LobbyTest, WhoGivesWayFollowsConnectionsThatLeaveAndFramesThatShrink)
{
    const auto now = Lobby::Clock::now();
    {
        SCOPED_TRACE("connections");
        Lobby lobby(small());
        Lobby::Id next = 1;
        for (const char* from : {"10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.2", "10.0.0.3"})
            admit(lobby, next++, from, now);  // ids 1-6: the first address holds the most
        lobby.remove(1, now);
        lobby.remove(2, now);
        admit(lobby, next++, "10.0.0.4", now);  // 7
        admit(lobby, next++, "10.0.0.4", now);  // 8: full again; .2 and .4 hold two each
        struct Case {
            const char* from;
            QList<Lobby::Id> closed;
        };
        const Case cases[] = {
            {"10.0.0.5", {4}},  // .2 holds the older of the two busiest
            {"10.0.0.6", {7}},  // .2 is down to one: .4 is the busiest
            {"10.0.0.7", {3}},  // all hold one: the oldest connection goes
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.from);
            EXPECT_EQ(admit(lobby, next++, c.from, now), c.closed);
            EXPECT_EQ(lobby.size(), 6);
        }
    }
    {
        SCOPED_TRACE("bytes");
        Lobby lobby(small());
        for (const auto& [id, from] : {std::pair{1, "10.0.1.1"}, {2, "10.0.1.2"}, {3, "10.0.1.3"}, {4, "10.0.1.4"}})
            admit(lobby, Lobby::Id(id), from, now);
        lobby.hold(1, 500, now);
        lobby.hold(2, 300, now);
        lobby.hold(1, 100, now);  // the heaviest address shrinks
        EXPECT_TRUE(lobby.hold(3, 450, now).isEmpty());
        EXPECT_EQ(lobby.hold(4, 200, now), QList<Lobby::Id>{3});
        EXPECT_EQ(lobby.bytes(), 600);
    }
}

TEST(LobbyTest, ThePhonesAddressHasEveryPlaceAndNeverGivesWayToAStranger)
{
    const auto now = Lobby::Clock::now();
    Lobby::Limits limits = small();
    limits.maxConnections = 70;
    Lobby lobby(limits);
    lobby.trust(addressOf("192.168.1.20"), now);
    Lobby::Id next = 1;
    // Far past the share of an address: 64 at once, nothing closed.
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(admit(lobby, next++, "192.168.1.20", now).isEmpty());
    // Past a stranger's byte budget as well.
    for (Lobby::Id id = 1; id <= 64; ++id)
        EXPECT_TRUE(lobby.hold(id, 15, now + 1s).isEmpty());
    EXPECT_EQ(lobby.bytes(), 64 * 15);

    // Strangers fill the rest, then keep coming from new addresses: they push each other out.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(admit(lobby, next++, QByteArray("10.0.0.").append(QByteArray::number(i + 1)).constData(), now).isEmpty());
    for (int i = 0; i < 20; ++i) {
        const QList<Lobby::Id> closed = admit(lobby, next++, QByteArray("10.0.1.").append(QByteArray::number(i + 1)).constData(), now);
        ASSERT_EQ(closed.size(), 1);
        EXPECT_GT(closed[0], 64u);
    }
    // The budget in all: the stranger's frame goes though the phone holds far more.
    EXPECT_EQ(lobby.hold(next - 1, 100, now + 2s), QList<Lobby::Id>{next - 1});
    for (Lobby::Id id = 1; id <= 64; ++id)
        EXPECT_TRUE(lobby.contains(id));

    // With the phone holding every place, a stranger is turned away and the phone replaces its own oldest.
    Lobby full(small());
    full.trust(addressOf("fe80::20"), now);
    for (Lobby::Id id = 1; id <= 6; ++id)
        admit(full, id, "fe80::20", now);
    EXPECT_EQ(admit(full, 7, "10.0.0.1", now), QList<Lobby::Id>{7});
    EXPECT_FALSE(full.contains(7));
    EXPECT_EQ(admit(full, 8, "fe80::20", now), QList<Lobby::Id>{1});
    // Alone past the budget in all, the phone's own largest frame goes.
    for (Lobby::Id id = 2; id <= 8; ++id)
        full.hold(id, 150, now);
    EXPECT_EQ(full.bytes(), 900);
    EXPECT_EQ(full.hold(8, 300, now), QList<Lobby::Id>{8});
}

TEST(LobbyTest, TrustTakesInTheConnectionsAlreadyHereAndLapsesAfterItsWindow)
{
    const auto start = Lobby::Clock::now();
    Lobby::Limits limits = small();
    limits.maxConnections = 20;
    limits.trustFor = 120s;
    Lobby lobby(limits);
    // The phone's first burst, before any of it was answered: past a stranger's share it waits unread.
    for (Lobby::Id id = 1; id <= 3; ++id)
        admit(lobby, id, "192.168.1.20", start);
    EXPECT_TRUE(admit(lobby, 4, "192.168.1.20", start).isEmpty());
    EXPECT_TRUE(lobby.isWaiting(4));
    EXPECT_EQ(lobby.sourceCount(), 1);
    // One answered without a proof: the waiting one is read in its place.
    lobby.remove(2, start + 1s);
    EXPECT_EQ(lobby.takeLetIn(), QList<Lobby::Id>{4});
    EXPECT_TRUE(admit(lobby, 5, "192.168.1.20", start + 1s).isEmpty());
    EXPECT_TRUE(lobby.isWaiting(5));
    // Its next answer proves the key: all of its connections are the phone's and read from now on.
    lobby.trust(*lobby.addressOf(3), start + 1s);
    EXPECT_EQ(lobby.takeLetIn(), QList<Lobby::Id>{5});
    EXPECT_EQ(lobby.sourceCount(), 0);
    EXPECT_TRUE(admit(lobby, 6, "192.168.1.20", start + 2s).isEmpty());
    EXPECT_TRUE(admit(lobby, 7, "192.168.1.20", start + 2s).isEmpty());
    EXPECT_FALSE(lobby.isWaiting(7));
    EXPECT_TRUE(lobby.isTrusted(addressOf("192.168.1.20"), start + 1s + 119s));
    // Another host of the same network is nobody's.
    EXPECT_FALSE(lobby.isTrusted(addressOf("192.168.1.21"), start + 2s));
    // Silent past the window, the address is a stranger again.
    EXPECT_FALSE(lobby.isTrusted(addressOf("192.168.1.20"), start + 1s + 120s));
    for (Lobby::Id id = 8; id <= 10; ++id)
        admit(lobby, id, "192.168.1.20", start + 121s);
    EXPECT_TRUE(admit(lobby, 11, "192.168.1.20", start + 121s).isEmpty());
    EXPECT_TRUE(lobby.isWaiting(11));
}

// How many of the lobby's connections from `first` to `last` are being read.
int reading(const Lobby& lobby, Lobby::Id first, Lobby::Id last)
{
    int count = 0;
    for (Lobby::Id id = first; id <= last; ++id)
        count += lobby.contains(id) && !lobby.isWaiting(id) ? 1 : 0;
    return count;
}

TEST(LobbyTest, AColdBurstWaitsUnreadAndIsAllServedOnceItsFirstFrameProvesTheKey)
{
    const auto start = Lobby::Clock::now();
    Lobby lobby(Lobby::Limits{});  // 8 per source, the real time-outs
    // Silent for longer than the window: 25 pushes at once, none closed, 8 read.
    for (Lobby::Id id = 1; id <= 25; ++id)
        EXPECT_TRUE(admit(lobby, id, "192.168.1.20", start).isEmpty());
    EXPECT_EQ(lobby.size(), 25);
    EXPECT_EQ(reading(lobby, 1, 25), 8);
    EXPECT_TRUE(lobby.isWaiting(9));
    EXPECT_TRUE(lobby.takeLetIn().isEmpty());
    // Waiting is no silence: nothing of it expires, however long the first ones take.
    EXPECT_TRUE(lobby.expired(start + 29s).isEmpty());
    // An answer without a proof lets the oldest waiting one in, its time-outs starting now.
    lobby.markAsked(1, start + 1s);
    lobby.remove(1, start + 1s);
    EXPECT_EQ(lobby.takeLetIn(), QList<Lobby::Id>{9});
    EXPECT_EQ(reading(lobby, 1, 25), 8);
    const QList<Lobby::Id> silent = lobby.expired(start + 30s);
    EXPECT_EQ(silent.size(), 7);  // the first seven sent nothing
    EXPECT_FALSE(silent.contains(9));
    EXPECT_TRUE(lobby.expired(start + 31s).contains(9));
    // The first proof: the sixteen still waiting are all read, in arrival order.
    lobby.trust(*lobby.addressOf(2), start + 2s);
    QList<Lobby::Id> rest;
    for (Lobby::Id id = 10; id <= 25; ++id)
        rest.append(id);
    EXPECT_EQ(lobby.takeLetIn(), rest);
    EXPECT_EQ(reading(lobby, 1, 25), 24);
}

TEST(LobbyTest, AStrangersFloodIsReadEightAtATimeAndGivesWayToThePhone)
{
    const auto start = Lobby::Clock::now();
    Lobby::Limits limits;
    limits.maxConnections = 64;
    Lobby lobby(limits);
    const Lobby::Id flood = 1000;
    // 100 at once: never more than 8 read; past the cap the flood closes its own latest waiting ones.
    for (Lobby::Id id = flood; id < flood + 100; ++id) {
        for (const Lobby::Id closed : admit(lobby, id, "10.0.0.66", start))
            EXPECT_GE(closed, flood + 8);
        EXPECT_LE(reading(lobby, flood, flood + 99), 8);
        EXPECT_LE(lobby.size(), 64);
    }
    EXPECT_EQ(reading(lobby, flood, flood + 7), 8);
    // The phone, cold, opens 25 in the full lobby: the flood's waiting ones make room, none of the phone's
    // is closed.
    for (Lobby::Id id = 1; id <= 25; ++id) {
        for (const Lobby::Id closed : admit(lobby, id, "192.168.1.20", start + 1s))
            EXPECT_GE(closed, flood + 8);
    }
    EXPECT_EQ(reading(lobby, 1, 25), 8);
    lobby.trust(addressOf("192.168.1.20"), start + 2s);
    EXPECT_EQ(lobby.takeLetIn().size(), 17);
    // The flood keeps coming and keeps the share it reads; the phone's connections are never closed.
    for (Lobby::Id id = flood + 100; id < flood + 200; ++id) {
        for (const Lobby::Id closed : admit(lobby, id, "10.0.0.66", start + 3s))
            EXPECT_GE(closed, flood);
        EXPECT_LE(reading(lobby, flood, flood + 199), 8);
    }
    EXPECT_EQ(reading(lobby, 1, 25), 25);
    // Nor by bytes: the flood's reading ones fill its budget and lose their largest frame.
    for (Lobby::Id id = flood; id < flood + 8; ++id) {
        for (const Lobby::Id dropped : lobby.hold(id, 2ll << 20, start + 4s))
            EXPECT_GE(dropped, flood);
    }
    EXPECT_LE(lobby.bytes(), limits.maxBytesPerSource);
    EXPECT_EQ(reading(lobby, 1, 25), 25);
}

TEST(LobbyTest, AHostSharingAFarNetworkTakesAPlaceOfAnotherButWaitsForItsOwn)
{
    const auto now = Lobby::Clock::now();
    Lobby lobby(small());  // 3 per source
    for (Lobby::Id id = 1; id <= 3; ++id)
        admit(lobby, id, "2001:db8:7:7::1", now);
    // Another host of the /64: the oldest of the others goes and the newcomer is read.
    EXPECT_EQ(admit(lobby, 4, "2001:db8:7:7::2", now), QList<Lobby::Id>{1});
    EXPECT_FALSE(lobby.isWaiting(4));
    // The first host again: still one of another host to close.
    EXPECT_EQ(admit(lobby, 5, "2001:db8:7:7::1", now), QList<Lobby::Id>{4});
    // Now it reads its whole share: its next one waits.
    EXPECT_TRUE(admit(lobby, 6, "2001:db8:7:7::1", now).isEmpty());
    EXPECT_TRUE(lobby.isWaiting(6));
    EXPECT_EQ(lobby.size(), 4);
}

TEST(LobbyTest, SilenceEndsAConnectionAfter30SecondsAndAFrameThatKeepsComingIsNeverCut)
{
    const auto start = Lobby::Clock::now();
    Lobby lobby(Lobby::Limits{});  // the real time-outs, on a clock the test moves
    struct Sender {
        Lobby::Id id;
        qint64 length;
        qint64 rate;  // bytes per second, sent once a second; 0: nothing
    };
    const Sender senders[] = {
        {1, 0, 0},             // connects and says nothing
        {2, 600'000, 5000},    // a weak link: 120 s for the frame, within 30 s + 150 s
        {3, 600'000, 3000},    // below the floor: cut at 30 s + 150 s, with 540,000 bytes in
        {4, 100, 0},           // announces a length, then stalls
    };
    for (const Sender& sender : senders) {
        admit(lobby, sender.id, "10.0.0.1", start);
        if (sender.length > 0) {
            lobby.announce(sender.id, sender.length);
            lobby.hold(sender.id, 0, start);
        }
    }
    QMap<Lobby::Id, int> cutAt;
    for (int ms = 0; ms <= 200'000 && lobby.size() > 0; ms += 100) {
        const auto now = start + std::chrono::milliseconds(ms);
        if (ms % 1000 == 0 && ms > 0) {
            for (const Sender& sender : senders) {
                const qint64 have = std::min(sender.length, sender.rate * ms / 1000);
                if (sender.rate > 0 && lobby.contains(sender.id) && have < sender.length)
                    lobby.hold(sender.id, have, now);
                const bool wasWhole = sender.rate * (ms - 1000) / 1000 >= sender.length;
                if (sender.rate > 0 && lobby.contains(sender.id) && have == sender.length && !wasWhole)
                    lobby.markAsked(sender.id, now);  // whole: it now waits for the main thread
            }
        }
        for (const Lobby::Id id : lobby.expired(now)) {
            cutAt[id] = ms;
            lobby.remove(id, now);
        }
    }
    EXPECT_EQ(cutAt.value(1), 30'000);
    EXPECT_EQ(cutAt.value(4), 30'000);
    EXPECT_EQ(cutAt.value(3), 180'000);
    // The weak link's frame was whole at 120 s; only the answer's own time-out ends it, 30 s later.
    EXPECT_EQ(cutAt.value(2), 150'000);
}

}  // namespace
}  // namespace kovra
