/*
 * Exercises a blocking, framed connection over a real local socket pair, with a Peer on one end
 * and plain socket calls on the other. A frame is a four-byte big-endian length followed by that
 * many bytes, and a read yields the full count or nothing. Threads appear where one end would
 * otherwise block the other. Closing ends the traffic at once, while the descriptor lives until
 * the Peer is destroyed.
 */
#include "link/Peer.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// A connected pair of stream sockets: `peer` is ours, `phone` plays the other end.
class PeerTest : public ::testing::Test {
protected:
    PeerTest()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        peer = std::make_shared<Peer>(fds[0]);
        phone = fds[1];
    }
    ~PeerTest() override
    {
        // A test that closes the phone's end itself sets phone to -1, because a second close could
        // hit another descriptor that has since been given the same number.
        if (phone >= 0)
            ::close(phone);
    }

    void phoneSends(const QByteArray& bytes) { ASSERT_EQ(::send(phone, bytes.data(), bytes.size(), 0), bytes.size()); }

    static QByteArray length(quint32 value)
    {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    }

    std::shared_ptr<Peer> peer;
    int phone = -1;
};

TEST_F(PeerTest, ReadsExactlyAcrossSmallPieces)
{
    std::thread sender([this] {
        const QByteArray frame = length(10) + "0123456789";
        // Fourteen one-byte sends split both the length and the payload, so a reader that trusts a
        // single receive call would come up short.
        for (char byte : frame) {
            ::send(phone, &byte, 1, 0);
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_EQ(peer->readFrame(4'204'096), QByteArray("0123456789"));
    sender.join();
    // Reading zero bytes succeeds with an empty array, unlike the nullopt of a failed read, and
    // does not wait for data.
    EXPECT_EQ(peer->read(0), QByteArray());
}

TEST_F(PeerTest, FrameLengthsOutsideTheLimitAreRefusedUnread)
{
    struct Case {
        const char* name;
        quint32 length;
        bool accepted;
    };
    const Case cases[] = {{"zero", 0, false}, {"one", 1, true}, {"the limit", 4'204'096, true},
        {"one past the limit", 4'204'097, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own pair, since bytes left over from a refused frame would be taken
        // for the next length.
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        Peer reader(fds[0]);
        const QByteArray frame = length(c.length) + QByteArray(qsizetype(c.accepted ? c.length : 8), 'p');
        // Sent from a thread because 4 MB may not fit into the socket's buffer, and send would
        // then block until the reader takes data out.
        std::thread sender([&] { ::send(fds[1], frame.data(), frame.size(), MSG_NOSIGNAL); });
        const std::optional<QByteArray> payload = reader.readFrame(4'204'096, Peer::Clock::now() + 5s);
        sender.join();
        EXPECT_EQ(payload.has_value(), c.accepted);
        if (payload) {
            EXPECT_EQ(payload->size(), qsizetype(c.length));
        } else {
            // Refused before the payload: its bytes are still in the socket.
            EXPECT_EQ(reader.read(8, Peer::Clock::now() + 1s), QByteArray(8, 'p'));
        }
        ::close(fds[1]);
    }
}

TEST_F(PeerTest, ReadFailsWhenThePhoneClosesShortOfTheCount)
{
    phoneSends(length(100) + "partial");
    ::close(phone);
    phone = -1;
    // A huge announced length costs nothing: the read ends with the phone's close.
    EXPECT_FALSE(peer->readFrame(4'204'096));
}

TEST_F(PeerTest, DeadlineEndsASlowFrame)
{
    phoneSends(length(100) + "slow");
    const auto started = Peer::Clock::now();
    // The four bytes that did arrive are not returned: an incomplete frame is a failure.
    EXPECT_FALSE(peer->readFrame(4'204'096, started + 200ms));
    EXPECT_GE(Peer::Clock::now() - started, 200ms);
}

TEST_F(PeerTest, ReceiveTimeoutEndsASilentReadEvenBeforeTheDeadline)
{
    ASSERT_TRUE(peer->setTimeouts(100ms));
    EXPECT_FALSE(peer->read(4));
    const auto started = Peer::Clock::now();
    EXPECT_FALSE(peer->read(4, started + 60s));
    // With the deadline 60 s away, an end within 10 s can only come from the 100 ms socket
    // timeout.
    EXPECT_LT(Peer::Clock::now() - started, 10s);
}

TEST_F(PeerTest, WritesEveryByteOfBothParts)
{
    const QByteArray body(3'000'000, 'b');
    // The body is too large to count on one send taking it all, so the write runs in a thread
    // while this one drains the socket.
    std::thread writer([&] { EXPECT_TRUE(peer->write("head", body)); });
    QByteArray received;
    char buffer[65536];
    while (received.size() < 4 + body.size()) {
        const ssize_t got = ::recv(phone, buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0);
        received.append(buffer, got);
    }
    writer.join();
    EXPECT_EQ(received, "head" + body);
    EXPECT_TRUE(peer->write({}));
}

TEST_F(PeerTest, WriteToAVanishedPhoneFailsWithoutASignal)
{
    ::close(phone);
    phone = -1;
    // Sending to a closed socket raises SIGPIPE by default, which would end the whole test program
    // instead of returning false.
    EXPECT_FALSE(peer->write(QByteArray(1'000'000, 'x')));
}

TEST_F(PeerTest, CloseRunsOnceAndKeepsTheDescriptorUntilTheLastOwner)
{
    const int fd = peer->fd();
    std::thread a([&] { peer->close(); });
    std::thread b([&] { peer->close(); });
    a.join();
    b.join();
    EXPECT_TRUE(peer->isClosed());
    // The phone sees the end of the connection...
    char byte;
    EXPECT_EQ(::recv(phone, &byte, 1, 0), 0);
    // ...but the descriptor is still ours, so its number cannot be given to another connection.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    EXPECT_FALSE(peer->write("late"));
    EXPECT_FALSE(peer->read(1));
    // The fixture holds the last shared pointer, so this destroys the Peer, and only then is the
    // descriptor closed.
    peer.reset();
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST_F(PeerTest, CloseWakesAReadBlockedInAnotherThread)
{
    std::optional<QByteArray> result = QByteArray("unset");
    std::thread reader([&] { result = peer->read(10); });
    // The pause lets the reader block first. If it is slower than that, the read meets a closed
    // peer and fails as well, so the result does not depend on timing.
    std::this_thread::sleep_for(50ms);
    peer->close();
    reader.join();
    EXPECT_FALSE(result);
}

}  // namespace
}  // namespace kovra
