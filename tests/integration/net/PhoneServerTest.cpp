/*
 * Runs a real PhoneServer over loopback sockets and checks which connections get an answer, which
 * are cut, and when. Each test picks a responder and options, and start() listens on a port the
 * system assigns. The responders run on the main thread and fill plain fixture fields there, while
 * the blocking phone side mostly runs through test::offMainThread, so that the main thread stays
 * free to answer. Tests that need a frame to stay unanswered do the opposite and keep the main
 * thread busy or asleep. The flood tests add ReconnectingStrangers, whose own threads compete with
 * the phone for the server's connection cap.
 */
#include "link/PhoneServer.h"

#include "link/LinkProtocol.h"
#include "link/PairHandshake.h"

#include "BigEndian.h"
#include "FakePhone.h"
#include "FileTestHelpers.h"
#include "KnownAnswers.h"
#include "MainLoop.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::FakePhone;
using test::PhoneSocket;

// True when the Mac has closed the socket by now; does not wait.
bool closedAlready(const std::shared_ptr<PhoneSocket>& socket)
{
    // A zero time-out makes poll() return at once: 0 means nothing has happened on the socket, 1
    // means data, an end of stream or an error.
    pollfd entry{socket->fd(), POLLIN, 0};
    char byte;
    // recv() gives 0 after an orderly close and -1 after a reset. MSG_PEEK leaves a waiting byte
    // in place, so a later receiveFrame() still gets the whole frame; while unread data is
    // waiting, the socket counts as open.
    return ::poll(&entry, 1, 0) == 1 && ::recv(socket->fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// Needs a live QCoreApplication, since it compares against the thread that object belongs to.
bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Twenty addresses, 127.0.0.2 to .21, that keep twelve connections each to `port` open and reopen every one
// the moment it is closed, until destroyed.
class ReconnectingStrangers {
public:
    // Starts one thread per address. Each thread owns its list of sockets, so the threads share
    // only the two atomics. Together they hold at most 20 x 12 = 240 connections.
    explicit ReconnectingStrangers(quint16 port)
    {
        for (int host = 2; host < 22; ++host) {
            m_threads.emplace_back([this, host, port] {
                const QString local = QStringLiteral("127.0.0.%1").arg(host);
                std::vector<std::shared_ptr<PhoneSocket>> held;
                while (m_attacking) {
                    // By reference, so a new socket replaces the closed one in its slot. A failed
                    // connect leaves the slot null and is tried again on the next pass.
                    for (auto& socket : held) {
                        if (!socket || closedAlready(socket)) {
                            socket = PhoneSocket::connectFrom(local, QStringLiteral("127.0.0.1"), port);
                            // Counts attempts, including those that gave no socket.
                            ++m_opened;
                        }
                    }
                    // Grows by one socket per pass, after the closed ones are replaced, so a
                    // thread needs twelve passes to reach its full number.
                    if (held.size() < 12) {
                        held.push_back(PhoneSocket::connectFrom(local, QStringLiteral("127.0.0.1"), port));
                        ++m_opened;
                    }
                    std::this_thread::sleep_for(1ms);
                }
            });
        }
    }
    ~ReconnectingStrangers()
    {
        // Must come before the joins, because the threads loop until they see it.
        m_attacking = false;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    // The threads capture this, so the object must stay where it was built. Deleting the copy also
    // leaves it without a move.
    ReconnectingStrangers(const ReconnectingStrangers&) = delete;
    ReconnectingStrangers& operator=(const ReconnectingStrangers&) = delete;

    // Connections opened so far.
    int opened() const { return m_opened; }

private:
    std::atomic<bool> m_attacking{true};
    std::atomic<int> m_opened{0};
    std::vector<std::thread> m_threads;
};

// Holds the server, the state its responders write, and helpers to connect to it.
class PhoneServerTest : public ::testing::Test {
protected:
    static PhoneServer::Options quiet()
    {
        PhoneServer::Options options;
        options.advertise = false;  // Bonjour has tests of its own; these need no daemon
        return options;
    }

    // Starts the server and checks that it reports exactly one status, the port it listens on,
    // before start() returns. A failed ASSERT here leaves only this helper, not the test that
    // called it.
    void start(PhoneServer::Respond respond, PhoneServer::Options options = quiet())
    {
        server = std::make_unique<PhoneServer>(std::move(respond), options);
        // Port 0 lets the system choose a free one, so tests do not collide; the real number is
        // read back below.
        server->start(0, {}, [this](const QString& status) { states.append(status); });
        ASSERT_EQ(states.size(), 1);
        port = server->port();
        ASSERT_NE(port, 0);
        EXPECT_EQ(states[0], QStringLiteral("Listening on port %1").arg(port));
    }

    // Answers like the coordinator does: pairing frames to the handshake, everything else as sealed
    // requests under the link key; a fresh request or a finished pairing vouches for its address.
    PhoneServer::Respond link()
    {
        return [this](const QByteArray& payload) -> std::optional<PhoneServer::Reply> {
            // Once false it stays false, so a single call on another thread is enough to fail the
            // test that checks it.
            mainThreadOnly = mainThreadOnly && onMainThread();
            ++responded;
            if (PairHandshake::isPairingFrame(payload)) {
                std::optional<QByteArray> reply = handshake.handle(payload, PairHandshake::Clock::now());
                // The empty middle field means no continuation: the server sends the reply and
                // closes. The last field vouches for the address only once the handshake has
                // handed the key over.
                return reply ? std::optional(PhoneServer::Reply{*reply, {}, handshake.handedKey()}) : std::nullopt;
            }
            // Turns true only when respond() runs the handler below. A reply made without it, or
            // no reply, does not vouch for the address.
            bool fresh = false;
            const LinkProtocol::Handler handle = [this, &fresh](const LinkProtocol::Request& request) {
                fresh = true;
                handled.append(request);
                LinkProtocol::Outcome outcome;
                outcome.ok = true;
                outcome.text = request.type;
                // 4,200,000 bytes is 4,096 short of the largest frame the server accepts from a
                // phone, 4,204,096, so this is a reply of nearly full size.
                if (request.type == QLatin1String("get"))
                    outcome.data = QByteArray(4'200'000, 'g');
                return outcome;
            };
            std::optional<QByteArray> reply =
                LinkProtocol::respond(payload, key, FakePhone::nowMs(), seen, handle);
            return reply ? std::optional(PhoneServer::Reply{*reply, {}, fresh}) : std::nullopt;
        };
    }

    // A server that records every payload and answers "ok".
    PhoneServer::Respond recorder()
    {
        // The payload is stored before the reply exists, so the size of payloads tells how many
        // frames reached the responder, whatever became of their answers.
        return [this](const QByteArray& payload) -> std::optional<PhoneServer::Reply> {
            payloads.append(payload);
            return PhoneServer::Reply{"ok", {}};
        };
    }

    // Waits for the connection count without running the main thread's events, so that frames stay
    // unanswered.
    bool waitForOpenConnections(int count)
    {
        // 500 tries of 10 ms, about 5 s in all. The count must match exactly; a higher one does
        // not end the wait.
        for (int i = 0; i < 500; ++i) {
            if (server->openConnections() == count)
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    std::shared_ptr<PhoneSocket> connect(const QString& host = QStringLiteral("127.0.0.1"))
    {
        return PhoneSocket::connectTo(host, port);
    }

    std::shared_ptr<PhoneSocket> connectFrom(const QString& local)
    {
        return PhoneSocket::connectFrom(local, QStringLiteral("127.0.0.1"), port);
    }

    QByteArray key = test::known::linkKey();
    // Built on the same key that link() opens requests with, so a phone that has just paired can
    // send sealed requests straight away.
    PairHandshake handshake{test::known::linkKey()};
    LinkProtocol::Seen seen;
    QList<LinkProtocol::Request> handled;
    QList<QByteArray> payloads;
    int responded = 0;
    bool mainThreadOnly = true;
    QStringList states;
    // Declared after the state the responders use, so it is destroyed first, while that state is
    // still there.
    std::unique_ptr<PhoneServer> server;
    quint16 port = 0;
};

// Sends three requests, each on a connection of its own: plain, with bulk data going up, and with
// bulk data coming back.
TEST_F(PhoneServerTest, AnswersSealedRequestsOnTheMainThreadAndClosesAfterEachReply)
{
    start(link());
    FakePhone phone(port);
    phone.setLinkKey(key);
    const auto replies = test::offMainThread([&] {
        QList<std::optional<test::PhoneReply>> out;
        out.append(phone.send({{"type", "push"}, {"text", "from the phone"}}));
        out.append(phone.send({{"type", "chunk"}, {"offset", 0}}, QByteArray(600'000, 'c')));
        out.append(phone.send({{"type", "get"}, {"bulk", true}}));
        // The sockets are checked only after all three exchanges; each must have been closed by
        // the server once its reply was out.
        for (const auto& reply : out) {
            if (reply) {
                EXPECT_TRUE(reply->socket->closedByMac());
            }
        }
        return out;
    });
    ASSERT_EQ(replies.size(), 3);
    for (const auto& reply : replies)
        ASSERT_TRUE(reply);
    EXPECT_EQ(replies[0]->json.value("text").toString(), "push");
    // Sending bulk data does not make the reply bulk: the second request carried 600,000 bytes and
    // gets a plain answer, while the third asked for bulk and gets it.
    EXPECT_FALSE(replies[1]->bulk);
    EXPECT_TRUE(replies[2]->bulk);
    EXPECT_EQ(replies[2]->data, QByteArray(4'200'000, 'g'));
    ASSERT_EQ(handled.size(), 3);
    EXPECT_EQ(handled[0].text, "from the phone");
    EXPECT_EQ(handled[1].data, QByteArray(600'000, 'c'));
    EXPECT_TRUE(mainThreadOnly);
}

TEST_F(PhoneServerTest, PhonePairsOverTheNetworkAndThenSendsSealedRequests)
{
    start(link());
    QString askedCode;
    // Set before the phone starts, because the handshake calls it while handling a pairing frame.
    // The timer makes the answer arrive from the event loop, after ask has returned.
    handshake.ask = [&](const QString& session, const QString& code) {
        askedCode = code;
        // The user accepts in the notch a moment later.
        QTimer::singleShot(10, [this, session] { EXPECT_TRUE(handshake.answer(session, true)); });
    };
    FakePhone phone(port);
    const std::optional<test::PhonePairingKey> phoneKey = test::PhonePairingKey::generate();
    ASSERT_TRUE(phoneKey);
    const auto pairing = test::offMainThread([&] { return phone.pair(*phoneKey); });
    ASSERT_TRUE(pairing);
    EXPECT_EQ(pairing->status, "yes");
    // Both sides must arrive at the same code, as it is what the user compares.
    EXPECT_EQ(pairing->code, askedCode);
    EXPECT_EQ(pairing->linkKey, key);
    // This test never calls setLinkKey(), so the request can be opened only if pairing left the
    // phone with the right key.
    const auto reply = test::offMainThread([&] { return phone.send({{"type", "pull"}}); });
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->json.value("ok").toBool());
}

TEST_F(PhoneServerTest, ContinuationTakesTheSocketOverOnTheConnectionThread)
{
    // Written on the connection's thread and read here, hence atomic. Each starts with a value
    // that fails its check, so a continuation that never ran is noticed.
    std::atomic<bool> continuationOnMain{true};
    std::atomic<long> receiveTimeout{0};
    std::atomic<int> openWhileStreaming{-1};
    start([&](const QByteArray&) -> std::optional<PhoneServer::Reply> {
        return PhoneServer::Reply{"go", [&](std::shared_ptr<Peer> peer) {
                                      continuationOnMain = onMainThread();
                                      timeval value{};
                                      socklen_t size = sizeof value;
                                      // Reads the time-out from the socket itself, to show which
                                      // limit is in force once the continuation owns it. The
                                      // options keep their default time-outs, and 20 seconds is
                                      // expected.
                                      getsockopt(peer->fd(), SOL_SOCKET, SO_RCVTIMEO, &value, &size);
                                      receiveTimeout = value.tv_sec;
                                      // Taken before the first stream frame is written, so the
                                      // handover must already have left the count by the time the
                                      // continuation begins.
                                      openWhileStreaming = server->openConnections();
                                      peer->writeFrame("stream-1");
                                      if (std::optional<QByteArray> echo = peer->readFrame(100))
                                          peer->writeFrame(*echo);
                                      peer->close();
                                  }};
    });
    const bool streamed = test::offMainThread([&] {
        std::shared_ptr<PhoneSocket> socket = connect();
        // The chain fixes the order: the reply "go" comes first, then the continuation's own
        // frame, then the echo, then the close. The first step that fails ends it.
        return socket && socket->sendFrame("start") && socket->receiveFrame() == QByteArray("go")
            && socket->receiveFrame() == QByteArray("stream-1") && socket->sendFrame("ping")
            && socket->receiveFrame() == QByteArray("ping") && socket->closedByMac();
    });
    EXPECT_TRUE(streamed);
    EXPECT_FALSE(continuationOnMain);
    EXPECT_EQ(receiveTimeout, 20);
    EXPECT_EQ(openWhileStreaming, 0);  // a connection handed over no longer counts against the cap
}

TEST_F(PhoneServerTest, NoReplyClosesTheConnectionWithoutAnAnswer)
{
    start([&](const QByteArray&) -> std::optional<PhoneServer::Reply> {
        ++responded;
        return std::nullopt;
    });
    const bool closedSilently = test::offMainThread([&] {
        std::shared_ptr<PhoneSocket> socket = connect();
        return socket && socket->sendFrame("anything") && socket->closedByMac();
    });
    EXPECT_TRUE(closedSilently);
    // Shows that the frame did reach the responder, so the close came from the empty reply and not
    // from a frame refused earlier.
    EXPECT_EQ(responded, 1);
}

// Sends frames at and just past each length limit. A refused frame must get no answer and must
// never reach the responder.
TEST_F(PhoneServerTest, FrameLengthLimits)
{
    start(recorder());
    struct Case {
        const char* name;
        QByteArray bytes;  // what the phone sends
        bool answered;
    };
    // The frame one past the limit brings only 100 of its bytes, so it has to be refused on its
    // length alone. The pairing frames are the 8-byte magic plus padding: 8 + 4992 = 5000 is
    // refused, 8 + 4088 = 4096 passes. Three bytes cannot hold the magic, so "KLP" is served as an
    // ordinary frame.
    const Case cases[] = {
        {"length zero", test::be32(0) + "more", false},
        {"one past the limit", test::be32(4'204'097) + QByteArray(100, 'x'), false},
        {"the limit", test::be32(4'204'096) + QByteArray(4'204'096, 'x'), true},
        {"pairing frame over its cap", test::be32(5000) + "KLPAIR1\n" + QByteArray(4992, ' '), false},
        {"pairing frame at its cap", test::be32(4096) + "KLPAIR1\n" + QByteArray(4088, ' '), true},
        {"short of the magic", test::be32(3) + "KLP", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        payloads.clear();
        const std::optional<QByteArray> reply = test::offMainThread([&]() -> std::optional<QByteArray> {
            std::shared_ptr<PhoneSocket> socket = connect();
            if (!socket || !socket->sendAll(c.bytes))
                return std::nullopt;
            return socket->receiveFrame(5s);
        });
        EXPECT_EQ(reply.has_value(), c.answered);
        EXPECT_EQ(payloads.size(), c.answered ? 1 : 0);
        if (c.answered) {
            // Skips the four length bytes; the responder gets the payload without them.
            EXPECT_EQ(payloads[0], c.bytes.mid(4));
        }
    }
}

TEST_F(PhoneServerTest, SilenceClosesAConnectionAndAFrameThatKeepsComingIsRead)
{
    // The real rules a hundred times faster: 300 ms of silence, and 300 ms plus the length at 400 KB/s for
    // the whole frame.
    PhoneServer::Options options = quiet();
    options.idleTimeout = 300ms;
    options.frameDeadline = 300ms;
    options.minimumRate = 400'000;
    start(recorder(), options);
    const bool silentCut = test::offMainThread([&] {
        std::shared_ptr<PhoneSocket> socket = connect();
        // Still open after 100 ms, then closed: this tells a time-out from a connection that was
        // refused at once.
        return socket && !socket->closedByMac(100ms) && socket->closedByMac(5s);
    });
    EXPECT_TRUE(silentCut);
    const bool stalledCut = test::offMainThread([&] {
        std::shared_ptr<PhoneSocket> socket = connect();
        // Announces 100 bytes and sends 7, so the server is left waiting in the middle of a frame.
        return socket && socket->sendAll(test::be32(100) + "a start") && socket->closedByMac(5s);
    });
    EXPECT_TRUE(stalledCut);

    // 600,000 bytes in 6,000-byte slices at `rate`: the reply, or nothing when the Mac cut the frame.
    const auto sendAt = [&](qint64 rate) {
        return test::offMainThread([&]() -> std::optional<QByteArray> {
            std::shared_ptr<PhoneSocket> socket = connect();
            if (!socket || !socket->sendAll(test::be32(600'000)))
                return std::nullopt;
            const auto begun = std::chrono::steady_clock::now();
            for (qint64 sent = 0; sent < 600'000; sent += 6000) {
                // Each slice is due at a time counted from the start, so late wake-ups do not add
                // up. At 500,000 bytes/s slices are 12 ms apart, at 200,000 they are 30 ms apart;
                // both are far below the 300 ms of silence, so only the deadline for the whole
                // frame can cut the slow one.
                std::this_thread::sleep_until(begun + std::chrono::microseconds(sent * 1'000'000 / rate));
                // The first write after the other side has closed can still succeed, so the close
                // is looked for before each slice.
                if (closedAlready(socket) || !socket->sendAll(QByteArray(6000, 'w')))
                    return std::nullopt;
            }
            return socket->receiveFrame(5s);
        });
    };
    // A 5 KB/s link, scaled: 1.2 s, four times the silence time-out, well within 0.3 s + 1.5 s.
    EXPECT_EQ(sendAt(500'000), QByteArray("ok"));
    EXPECT_EQ(payloads, QList<QByteArray>{QByteArray(600'000, 'w')});
    // Below the floor, 3 s for the frame: cut at 1.8 s.
    EXPECT_FALSE(sendAt(200'000));
    // Still the one payload from the faster run: a frame that was cut is not passed on in part.
    EXPECT_EQ(payloads.size(), 1);
}

TEST_F(PhoneServerTest, PhonesConcurrentRequestsAreAllServedWhileStrangersFlood)
{
    // A cap the strangers fill many times over.
    PhoneServer::Options options = quiet();
    options.maxConnections = 100;
    start(link(), options);
    FakePhone phone(port);
    phone.setLinkKey(key);
    // Trust goes by address, so the first push and the burst below must come from the same one.
    phone.setLocalAddress(QStringLiteral("127.0.0.1"));
    const auto first = test::offMainThread([&] { return phone.send({{"type", "push"}, {"text", "first"}}); });
    ASSERT_TRUE(first);

    // Built in place because the object cannot be moved. The optional lets the test stop the flood
    // at a moment of its choosing.
    std::optional<ReconnectingStrangers> strangers(std::in_place, port);
    // The strangers hold at most 240 sockets, so past 400 attempts at least 161 were replacements
    // and the churn is well under way.
    ASSERT_TRUE(test::waitUntil([&] { return strangers->opened() > 400; }));

    // 64 pushes at once from the phone's address, each held one byte short of whole while the strangers
    // churn, then finished together.
    const int answered = test::offMainThread([&] {
        std::vector<std::shared_ptr<PhoneSocket>> sockets;
        std::vector<QByteArray> frames;
        for (int i = 0; i < 64; ++i) {
            const std::optional<QByteArray> sealed = phone.seal({{"id", test::newId()}, {"ts", FakePhone::nowMs()},
                                                                 {"type", "push"}, {"text", QString::number(i)}});
            sockets.push_back(connectFrom(QStringLiteral("127.0.0.1")));
            if (!sealed || !sockets.back())
                return -1;
            // The length prefix is added by hand because sendFrame() would send the frame whole,
            // and the last byte has to be held back.
            frames.push_back(test::be32(quint32(sealed->size())) + *sealed);
            if (!sockets.back()->sendAll(frames.back().chopped(1)))
                return -1;
        }
        const int churnedFrom = strangers->opened();
        const auto churnLimit = std::chrono::steady_clock::now() + 5s;
        // Lets the strangers make 300 more attempts while all 64 frames are incomplete, so a
        // connection that can be pushed out has every chance to be. After 5 s the test goes on
        // regardless.
        while (strangers->opened() < churnedFrom + 300 && std::chrono::steady_clock::now() < churnLimit)
            std::this_thread::sleep_for(5ms);
        for (size_t i = 0; i < sockets.size(); ++i)
            sockets[i]->sendAll(frames[i].right(1));
        int count = 0;
        for (const auto& socket : sockets) {
            const std::optional<QByteArray> reply = socket->receiveFrame(10s);
            const std::optional<test::PhoneReply> answer = reply ? phone.open(*reply) : std::nullopt;
            count += answer && answer->json.value("ok").toBool() ? 1 : 0;
        }
        return count;
    });
    strangers.reset();
    EXPECT_EQ(answered, 64);
    // The first push and the 64 of the burst, each handled once.
    EXPECT_EQ(handled.size(), 65);
}

TEST_F(PhoneServerTest, APhoneSilentPastTheTrustWindowHasABurstOf25AllAnswered)
{
    PhoneServer::Options options = quiet();
    options.trustFor = 300ms;  // the replay window, shortened
    start(link(), options);
    FakePhone phone(port);
    phone.setLinkKey(key);
    phone.setLocalAddress(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(test::offMainThread([&] { return phone.send({{"type", "push"}, {"text", "first"}}); }));
    // 400 ms is longer than the 300 ms of trust the first push earned.
    std::this_thread::sleep_for(400ms);  // silent past the window: a stranger's share again

    // 25 pushes at once, all sent before any is answered.
    const int answered = test::offMainThread([&] {
        std::vector<std::shared_ptr<PhoneSocket>> sockets;
        for (int i = 0; i < 25; ++i) {
            const std::optional<QByteArray> sealed = phone.seal({{"id", test::newId()}, {"ts", FakePhone::nowMs()},
                                                                 {"type", "push"}, {"text", QString::number(i)}});
            sockets.push_back(connectFrom(QStringLiteral("127.0.0.1")));
            // The other limits keep their defaults, so the burst has to fit into what an address
            // without trust is allowed.
            if (!sealed || !sockets.back() || !sockets.back()->sendFrame(*sealed))
                return -1;
        }
        int count = 0;
        for (const auto& socket : sockets) {
            const std::optional<QByteArray> reply = socket->receiveFrame(10s);
            const std::optional<test::PhoneReply> answer = reply ? phone.open(*reply) : std::nullopt;
            count += answer && answer->json.value("ok").toBool() ? 1 : 0;
        }
        return count;
    });
    EXPECT_EQ(answered, 25);
    // The push that opened the test and the 25 of the burst.
    EXPECT_EQ(handled.size(), 26);
}

TEST_F(PhoneServerTest, StrangersCannotCrowdOutAnotherAddress)
{
    PhoneServer::Options options = quiet();
    options.maxConnections = 16;
    // Four addresses with four connections each make 16, exactly the cap, with every address at
    // its share.
    options.maxPerSource = 4;
    start(recorder(), options);
    // Four addresses hold the whole cap with silent connections.
    std::vector<std::shared_ptr<PhoneSocket>> silent;
    for (int host = 2; host <= 5; ++host) {
        for (int i = 0; i < 4; ++i) {
            silent.push_back(connectFrom(QStringLiteral("127.0.0.%1").arg(host)));
            ASSERT_TRUE(silent.back());
        }
        // Arrival order decides which connection is the oldest.
        ASSERT_TRUE(waitForOpenConnections(int(silent.size())));
    }
    // Lists the indices of the connections closed so far, so the checks below show which ones went
    // and not just how many.
    const auto closedNow = [&] {
        return test::offMainThread([&] {
            std::vector<int> closed;
            for (size_t i = 0; i < silent.size(); ++i) {
                if (closedAlready(silent[i]))
                    closed.push_back(int(i));
            }
            return closed;
        });
    };

    // A fifth connection from an address at its share waits unread; the lobby being full, the address
    // holding the oldest among the busiest gives way.
    silent.push_back(connectFrom(QStringLiteral("127.0.0.3")));
    ASSERT_TRUE(silent.back());
    ASSERT_TRUE(test::waitUntil([&] { return closedAlready(silent[0]); }));
    EXPECT_EQ(closedNow(), std::vector<int>{0});

    // A phone from another address gets in: the waiting connection of the address holding the most goes.
    const auto reply = test::offMainThread([&]() -> std::optional<QByteArray> {
        std::shared_ptr<PhoneSocket> socket = connectFrom(QStringLiteral("127.0.0.1"));
        return socket && socket->sendFrame("phone") ? socket->receiveFrame() : std::nullopt;
    });
    EXPECT_EQ(reply, QByteArray("ok"));
    EXPECT_EQ(closedNow(), (std::vector<int>{0, 16}));
    // 17 silent connections less the two closed; the phone's own ended with its reply.
    EXPECT_EQ(server->openConnections(), 15);
}

TEST_F(PhoneServerTest, StrangersKeepAFairShareWhileReconnectingAtOnce)
{
    // Below what the strangers hold, so the waiting connections past their share keep being closed.
    PhoneServer::Options options = quiet();
    // The strangers try to hold 240, so at least 40 of their connections are always too many.
    options.maxConnections = 200;
    start(recorder(), options);
    std::optional<ReconnectingStrangers> strangers(std::in_place, port);
    ASSERT_TRUE(test::waitUntil([&] { return strangers->opened() > 400; }));
    const int answered = test::offMainThread([&] {
        int count = 0;
        // Ten requests in a row, each on a new connection. recorder() does not set the field that
        // vouches for an address, so the phone has to get in ten times as a newcomer.
        for (int i = 0; i < 10; ++i) {
            std::shared_ptr<PhoneSocket> socket = connectFrom(QStringLiteral("127.0.0.1"));
            count += socket && socket->sendFrame("phone") && socket->receiveFrame(5s) == QByteArray("ok") ? 1 : 0;
        }
        return count;
    });
    // Read while the strangers are still reconnecting, so one connection above the cap is allowed
    // for.
    EXPECT_LE(server->openConnections(), 200 + 1);
    strangers.reset();
    EXPECT_EQ(answered, 10);
    ASSERT_TRUE(test::waitUntil([&] { return server->openConnections() == 0; }));
}

// Passes first the budget of one address, then that of the whole server, and checks that a single
// frame is given up each time.
TEST_F(PhoneServerTest, LargestFrameGoesPastTheByteBudget)
{
    PhoneServer::Options options = quiet();
    options.maxPendingBytes = 2'000'000;
    options.maxPendingBytesPerSource = 1'000'000;
    start(recorder(), options);
    struct Sender {
        QString from;
        // The length announced in the prefix; sent is how much of it goes out at first, and
        // finish() sends the rest.
        int length;
        int sent;
        std::shared_ptr<PhoneSocket> socket;
    };
    // Per address: the two frames from 127.0.0.2 outgrow its share; the larger goes, the smaller stays.
    std::vector<Sender> senders = {{"127.0.0.2", 300'000, 250'000, {}}, {"127.0.0.2", 800'000, 780'000, {}}};
    for (Sender& sender : senders) {
        sender.socket = connectFrom(sender.from);
        ASSERT_TRUE(sender.socket);
        ASSERT_TRUE(sender.socket->sendAll(test::be32(quint32(sender.length)) + QByteArray(sender.sent, 'x')));
        // Gives the server time to read this part before the next sender begins.
        QThread::msleep(100);
    }
    EXPECT_TRUE(test::offMainThread([&] { return senders[1].socket->closedByMac(5s); }));
    const auto finish = [&](Sender& sender) {
        return test::offMainThread([&]() -> std::optional<QByteArray> {
            return sender.socket->sendAll(QByteArray(sender.length - sender.sent, 'x'))
                ? sender.socket->receiveFrame(5s)
                : std::nullopt;
        });
    };
    EXPECT_EQ(finish(senders[0]), QByteArray("ok"));

    // In all: three addresses together pass the budget; one frame goes and the others are served.
    payloads.clear();
    // Three times 700,000 is 2,100,000, over the budget of 2,000,000, while each address stays
    // within its own. With one frame gone, the other two can grow to their full 1,600,000.
    senders = {{"127.0.0.3", 800'000, 700'000, {}}, {"127.0.0.4", 800'000, 700'000, {}},
               {"127.0.0.5", 800'000, 700'000, {}}};
    for (Sender& sender : senders) {
        sender.socket = connectFrom(sender.from);
        ASSERT_TRUE(sender.socket);
        ASSERT_TRUE(sender.socket->sendAll(test::be32(quint32(sender.length)) + QByteArray(sender.sent, 'x')));
        QThread::msleep(100);
    }
    int served = 0;
    for (Sender& sender : senders)
        served += finish(sender) == QByteArray("ok") ? 1 : 0;
    // The three frames are the same size, so the test counts the answers and leaves open which
    // sender lost.
    EXPECT_EQ(served, 2);
}

TEST_F(PhoneServerTest, PhoneVanishingBeforeTheReplyCostsNothing)
{
    // Set on the phone's thread and read by the responder on the main thread, which holds its
    // answer back until then.
    std::atomic<bool> phoneGone{false};
    start([&](const QByteArray& payload) -> std::optional<PhoneServer::Reply> {
        if (payload != "then vanish")
            return PhoneServer::Reply{"ok", {}};
        // Answer only once the phone has reset the connection: the write must fail, not raise SIGPIPE.
        for (int i = 0; i < 500 && !phoneGone; ++i)
            QThread::msleep(10);
        EXPECT_TRUE(phoneGone);
        // The continuation must not run when the reply could not be written, so running it at all
        // is a failure.
        return PhoneServer::Reply{QByteArray(4'000'000, 'r'), [](std::shared_ptr<Peer>) { ADD_FAILURE(); }};
    });
    struct sigaction current {};
    // With no new action given, sigaction() only reads the current one.
    sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    test::offMainThread([&] {
        std::shared_ptr<PhoneSocket> socket = connect();
        ASSERT_TRUE(socket && socket->sendFrame("then vanish"));
        // Lingering for zero seconds makes close() send a reset instead of an orderly end, so the
        // server's write meets an error.
        const linger reset{1, 0};
        setsockopt(socket->fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        socket->close();
        // Only after close(), so the responder cannot go on before the reset has been caused.
        phoneGone = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return server->openConnections() == 0; }));
    // The server goes on serving.
    const auto reply = test::offMainThread([&]() -> std::optional<QByteArray> {
        std::shared_ptr<PhoneSocket> socket = connect();
        return socket && socket->sendFrame("next") ? socket->receiveFrame() : std::nullopt;
    });
    EXPECT_EQ(reply, QByteArray("ok"));
}

// Covers three states a connection can be in when the server stops: five are silent, one has half
// a frame, and one waits for the main thread.
TEST_F(PhoneServerTest, StopEndsWaitingConnectionsAndReturnsWithinThreeSeconds)
{
    start(recorder());
    std::vector<std::shared_ptr<PhoneSocket>> sockets;
    for (int i = 0; i < 5; ++i)
        sockets.push_back(connect());
    sockets.push_back(connect());
    ASSERT_TRUE(sockets.back()->sendAll(test::be32(100) + "partial"));
    // A whole frame that reaches the main thread only after stop().
    sockets.push_back(connect());
    ASSERT_TRUE(sockets.back()->sendFrame("too late"));
    // Waits without running events, so the whole frame stays queued and unanswered.
    ASSERT_TRUE(waitForOpenConnections(7));
    QThread::msleep(100);  // let the last frame be read and queued for the main thread

    const auto before = std::chrono::steady_clock::now();
    // Called on the very thread the last connection is waiting for, so stop() has to end that wait
    // itself; waiting for an answer here would never finish.
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    EXPECT_FALSE(server->isRunning());

    const int closed = test::offMainThread([&] {
        int count = 0;
        for (const auto& socket : sockets)
            count += socket->closedByMac(5s) ? 1 : 0;
        return count;
    });
    EXPECT_EQ(closed, 7);
    // Runs whatever is still queued for the main thread. The payload list must stay empty even
    // then, so a call left over from before stop() does not reach the responder.
    QCoreApplication::processEvents();
    EXPECT_TRUE(payloads.isEmpty());
    EXPECT_FALSE(connect());  // no longer listening
}

TEST_F(PhoneServerTest, DestroyingTheServerReleasesAConnectionWaitingForTheMainThread)
{
    start(recorder());
    std::shared_ptr<PhoneSocket> socket = connect();
    ASSERT_TRUE(socket && socket->sendFrame("waiting"));
    ASSERT_TRUE(waitForOpenConnections(1));
    QThread::msleep(100);
    // As with stop(), the main thread is busy here and cannot answer, so the destructor must
    // release the waiting connection for it to end.
    server.reset();
    EXPECT_TRUE(socket->closedByMac(5s));
    EXPECT_TRUE(payloads.isEmpty());
}

TEST_F(PhoneServerTest, RecoversWhenTheProcessRanOutOfDescriptors)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime opens pipes to check memory; without a free descriptor it reports errors.
    GTEST_SKIP() << "needs every descriptor of the process; not under the sanitizers";
#endif
    start(recorder());
    // Leave room for exactly one more descriptor: the phone's socket takes it, so the server's accept
    // fails with EMFILE until the limit is raised again.
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    // dup() returns the lowest free descriptor. If that is 30, a limit of 31 leaves 30 as the last
    // number that can be handed out.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = original;
    tight.rlim_cur = rlim_t(lowestFree + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The connect and the send succeed without an accept: the kernel completes the connection in
    // the listen queue and keeps the bytes until the server can take it.
    std::shared_ptr<PhoneSocket> socket = connect();
    const bool sent = socket && socket->sendFrame("starved");
    QThread::msleep(300);  // the accept thread meets EMFILE and backs off
    // The limit goes back before sent is checked, so a failure there does not leave the rest of
    // the process without descriptors.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    ASSERT_TRUE(sent);
    const auto reply = test::offMainThread([&] { return socket->receiveFrame(5s); });
    EXPECT_EQ(reply, QByteArray("ok"));
}

TEST_F(PhoneServerTest, TakenPortFailsWithTheSystemsMessage)
{
    start(recorder());
    PhoneServer second(recorder(), quiet());
    QStringList secondStates;
    // The port is held by the fixture's server. The failure has to arrive as the one status,
    // before start() returns.
    second.start(port, {}, [&](const QString& status) { secondStates.append(status); });
    EXPECT_EQ(secondStates, QStringList{QStringLiteral("Failed: Address already in use")});
    EXPECT_FALSE(second.isRunning());
    // Stopping a server that never got to listen must return at once.
    const auto before = std::chrono::steady_clock::now();
    second.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
}

TEST_F(PhoneServerTest, RestartBindsTheSamePortAtOnce)
{
    start(recorder());
    server->stop();
    PhoneServer next(recorder(), quiet());
    QStringList nextStates;
    // port still holds the number the first server was given, so this asks for that same one and
    // not for any free port.
    next.start(port, {}, [&](const QString& status) { nextStates.append(status); });
    EXPECT_EQ(nextStates, QStringList{QStringLiteral("Listening on port %1").arg(port)});
    EXPECT_TRUE(next.isRunning());
}

TEST_F(PhoneServerTest, IPv4AndIPv6PhonesReachTheSameListener)
{
    start(recorder());
    // One start() serves both rounds, so a single listener has to accept either address family.
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("::1")}) {
        SCOPED_TRACE(host.toStdString());
        const auto reply = test::offMainThread([&]() -> std::optional<QByteArray> {
            std::shared_ptr<PhoneSocket> socket = connect(host);
            return socket && socket->sendFrame("hi") ? socket->receiveFrame() : std::nullopt;
        });
        EXPECT_EQ(reply, QByteArray("ok"));
    }
}

TEST_F(PhoneServerTest, IPv4OnlyListenerServesIPv4)
{
    PhoneServer::Options options = quiet();
    options.ipv6 = false;
    start(recorder(), options);
    const auto reply = test::offMainThread([&]() -> std::optional<QByteArray> {
        std::shared_ptr<PhoneSocket> socket = connect();
        return socket && socket->sendFrame("hi") ? socket->receiveFrame() : std::nullopt;
    });
    EXPECT_EQ(reply, QByteArray("ok"));
    // No socket comes back, since nothing listens on the IPv6 side of this port.
    EXPECT_FALSE(connect(QStringLiteral("::1")));
}

}  // namespace
}  // namespace kovra
