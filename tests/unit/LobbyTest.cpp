/*
 * Tests the bookkeeping that decides which connections must close when there are too many, when
 * they hold too many bytes or when they take too long. Connections are grouped by source; admit
 * and hold return the ids that give way, and expired lists those past a deadline. Times and ids
 * are supplied by the tests, so no sockets are opened and nothing waits.
 */
#include "link/Lobby.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Goes through a real sockaddr, so the grouping in sourceOf is tested on the form that the socket
// calls use.
Lobby::Source ipv4(const char* text)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    return Lobby::sourceOf(reinterpret_cast<const sockaddr*>(&address));
}

Lobby::Source ipv6(const char* text)
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &address.sin6_addr);
    return Lobby::sourceOf(reinterpret_cast<const sockaddr*>(&address));
}

// Small limits that a few calls can reach. One source may hold only part of each total, 3 of 6
// connections and 600 of 1000 bytes, so reaching a total takes several sources.
Lobby::Limits small()
{
    Lobby::Limits limits;
    limits.maxConnections = 6;
    limits.maxPerSource = 3;
    limits.maxBytes = 1000;
    limits.maxBytesPerSource = 600;
    limits.frameDeadline = 60s;
    limits.stallTimeout = 10s;
    limits.answerTimeout = 30s;
    return limits;
}

TEST(LobbyTest, SourcesGroupIPv6ByNetworkAndMappedIPv4ByAddress)
{
    // The first four groups, 64 bits, are the same and only the host half differs, so both count
    // as one source. The next line changes the fourth group and gets another source.
    EXPECT_EQ(ipv6("2001:db8:1:2::1"), ipv6("2001:db8:1:2:ffff::9"));
    EXPECT_NE(ipv6("2001:db8:1:2::1"), ipv6("2001:db8:1:3::1"));
    EXPECT_EQ(ipv6("::ffff:192.0.2.7"), ipv4("192.0.2.7"));
    EXPECT_NE(ipv4("192.0.2.7"), ipv4("192.0.2.8"));
}

TEST(LobbyTest, NewcomerAlwaysGetsInAtTheCostOfTheBusiestAddress)
{
    const auto now = Lobby::Clock::now();
    Lobby lobby(small());
    Lobby::Id next = 1;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lobby.admit(next++, ipv4("10.0.0.1"), now).isEmpty());  // ids 1-3
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(lobby.admit(next++, ipv4("10.0.0.2"), now).isEmpty());  // ids 4-5
    EXPECT_TRUE(lobby.admit(next++, ipv4("10.0.0.3"), now).isEmpty());      // id 6: full

    struct Case {
        const char* name;
        const char* from;
        QList<Lobby::Id> closed;
    };
    // Row one closes 1 and leaves the first address with 2, 3 and 7. It still holds the most, so
    // row two closes 2. Now .1 holds 3 and 7 while .2 holds 4 and 5, and 3 is the oldest of these.
    // All are admitted at the same time value, so age here follows the order of admission.
    const Case cases[] = {
        {"an address at its share replaces its own oldest", "10.0.0.1", {1}},
        {"a new address replaces the oldest of the address holding the most", "10.0.0.9", {2}},
        {"among equals the address holding the oldest gives way", "10.0.0.8", {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lobby.admit(next++, ipv4(c.from), now), c.closed);
        EXPECT_EQ(lobby.size(), 6);
    }
}

TEST(LobbyTest, LargestFrameOfTheHeaviestAddressGoesPastTheBudget)
{
    const auto now = Lobby::Clock::now();
    Lobby lobby(small());
    lobby.admit(1, ipv4("10.0.0.1"), now);
    lobby.admit(2, ipv4("10.0.0.1"), now);
    lobby.admit(3, ipv4("10.0.0.2"), now);
    lobby.admit(4, ipv4("10.0.0.3"), now);
    EXPECT_TRUE(lobby.hold(1, 200, now).isEmpty());
    EXPECT_TRUE(lobby.hold(2, 350, now).isEmpty());
    // Per address: 10.0.0.1 passes 600 and loses its largest frame.
    EXPECT_EQ(lobby.hold(1, 300, now), QList<Lobby::Id>{2});
    // 300 + 350 is 650, over the 600 for one address, so the 350 goes. The remaining 300 also
    // shows that hold sets a connection's size: adding to the earlier 200 would give 500.
    EXPECT_EQ(lobby.bytes(), 300);
    // In all: 300 + 400 + 350 passes 1000; 10.0.0.2 holds the most.
    EXPECT_TRUE(lobby.hold(3, 400, now).isEmpty());
    EXPECT_EQ(lobby.hold(4, 350, now), QList<Lobby::Id>{3});
    EXPECT_EQ(lobby.bytes(), 650);
    lobby.remove(1);
    lobby.remove(4);
    EXPECT_EQ(lobby.bytes(), 0);
    // Ids 2 and 3 were never removed by the test, so reaching zero sources shows that hold had
    // already forgotten the connections it returned.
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
            lobby.admit(next++, ipv4(from), now);  // ids 1-6: the first address holds the most
        // Leaves the first address with id 3 alone. If its count stayed at three, the first row
        // below would close 3 instead of 4.
        lobby.remove(1);
        lobby.remove(2);
        lobby.admit(next++, ipv4("10.0.0.4"), now);  // 7
        lobby.admit(next++, ipv4("10.0.0.4"), now);  // 8: full again; .2 and .4 hold two each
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
            EXPECT_EQ(lobby.admit(next++, ipv4(c.from), now), c.closed);
            EXPECT_EQ(lobby.size(), 6);
        }
    }
    {
        SCOPED_TRACE("bytes");
        Lobby lobby(small());
        for (Lobby::Id id = 1; id <= 4; ++id)
            lobby.admit(id, ipv4(QByteArray("10.0.1.").append(QByteArray::number(id))), now);
        lobby.hold(1, 500, now);
        lobby.hold(2, 300, now);
        lobby.hold(1, 100, now);  // the heaviest address shrinks
        EXPECT_TRUE(lobby.hold(3, 450, now).isEmpty());
        // 100 + 300 + 450 + 200 is 1050, over the 1000. The heaviest is now id 3 with 450; judging
        // by the earlier 500 of id 1 would pick the wrong one. What stays is 600.
        EXPECT_EQ(lobby.hold(4, 200, now), QList<Lobby::Id>{3});
        EXPECT_EQ(lobby.bytes(), 600);
    }
}

TEST(LobbyTest, DeadlinesForSilenceStallsWholeFramesAndAnswers)
{
    const auto start = Lobby::Clock::now();
    Lobby lobby(small());
    lobby.admit(1, ipv4("10.0.0.1"), start);  // silent
    lobby.admit(2, ipv4("10.0.0.2"), start);  // grows every 5 s
    lobby.admit(3, ipv4("10.0.0.3"), start);  // whole at 1 s, then waits for its answer
    lobby.markAsked(3, start + 1s);
    struct Case {
        std::chrono::seconds at;
        QList<Lobby::Id> expired;
    };
    // Each limit takes effect on the exact second. Id 1 stalls at 10 s, and id 3 was asked at 1 s
    // and has 30 s for its answer. Id 2 never stalls but meets the 60 s frame deadline, counted
    // from its admission and not from its first bytes at 5 s.
    const Case cases[] = {
        {9s, {}},
        {10s, {1}},
        {30s, {}},
        {31s, {3}},
        {59s, {}},
        {60s, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.count());
        // The last step falls at most 4 s before the time being checked, under the 10 s stall
        // limit, so only the frame deadline can end id 2.
        for (int s = 5; s <= c.at.count(); s += 5)
            lobby.hold(2, 10, start + std::chrono::seconds(s));
        const QList<Lobby::Id> late = lobby.expired(start + c.at);
        EXPECT_EQ(late, c.expired);
        // Late connections are taken out as a caller would do, and later rows do not expect them
        // again.
        for (const Lobby::Id id : late)
            lobby.remove(id);
    }
}

}  // namespace
}  // namespace kovra
