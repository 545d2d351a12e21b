// The relay client against a real WebSocket server on loopback.
#include "link/RelayClient.h"
#include "phone/PhoneLink.h"

#include "FakeRelayServices.h"
#include "PhoneLinkFixture.h"
#include "WaitFor.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// A relay's WebSocket side: records who connected with which header, and how each connection closed.
class WebSocketRelay : public QObject {
public:
    WebSocketRelay()
    {
        // Port 0 takes any free port on loopback, and url() reads the number back.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QWebSocket* socket = server.nextPendingConnection()) {
                // sockets and authorizations grow together and share their indexes. Entries are
                // never removed, so the size of sockets is the number of connections ever made,
                // even after some have ended.
                sockets << socket;
                authorizations << socket->request().rawHeader("Authorization");
                connect(socket, &QWebSocket::binaryMessageReceived, this,
                        [this](const QByteArray& message) { received << message; });
                connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                    // Codes are added in the order in which connections close, which need not be
                    // the order in which they were opened.
                    closeCodes << socket->closeCode();
                    socket->deleteLater();
                });
            }
        });
    }
    ~WebSocketRelay() override
    {
        // Connections go while the lists their handlers fill still exist.
        for (const QPointer<QWebSocket>& socket : std::as_const(sockets))
            delete socket.data();
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/relay").arg(server.serverPort())); }
    QWebSocket* latest() const { return sockets.isEmpty() ? nullptr : sockets.last().data(); }
    int open() const
    {
        int count = 0;
        // Skips entries whose socket has been deleted, as the pointer is null by then, and those
        // that are still closing.
        for (const QPointer<QWebSocket>& socket : sockets)
            count += socket && socket->state() == QAbstractSocket::ConnectedState;
        return count;
    }

    QWebSocketServer server{QStringLiteral("test relay"), QWebSocketServer::NonSecureMode};
    QList<QPointer<QWebSocket>> sockets;
    QList<QByteArray> authorizations;
    QList<QByteArray> received;
    QList<QWebSocketProtocol::CloseCode> closeCodes;
};

// A relay that takes the WebSocket handshake and then never says another word, not even a pong: a
// connection that died without telling.
class MuteRelay : public QObject {
public:
    MuteRelay()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray request = socket->readAll();
                    const qsizetype at = request.indexOf("Sec-WebSocket-Key:");
                    // Whatever the client sends after the upgrade, pings included, has no such
                    // header and so gets no answer.
                    if (at < 0)
                        return;
                    // The header name with its colon is 18 characters. With the name at 100 and
                    // the line end at 143, mid takes 143 - 100 - 18 = 25 characters, a blank and
                    // the 24 of the key, and trimmed drops the blank.
                    const QByteArray key = request.mid(at + 18, request.indexOf("\r\n", at) - at - 18).trimmed();
                    // WebSocket clients check this value: the SHA-1 of their key followed by a
                    // constant fixed in the protocol, in Base64. Without the right one the client
                    // would refuse the connection and never count as connected.
                    const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                                       QCryptographicHash::Sha1).toBase64();
                    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.serverPort())); }

    QTcpServer server;
    // Counts TCP connections, so a second one shows that the client gave up on the first.
    int connections = 0;
};

// Gives each test a relay and a way to build a client whose network and sleep watchers are fakes
// that the test can trigger.
class RelayClientTest : public ::testing::Test {
protected:
    WebSocketRelay relay;
    // Shared with the fakes, so the order of their shutdown can still be read after the client and
    // its watchers are gone.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    // Both point into the client made last, which owns the fakes. They are set by makeClient and
    // must not be used once that client has been destroyed.
    test::FakeNetworkWatcher* path = nullptr;
    test::FakeSleepWatcher* wake = nullptr;
    int filesWaiting = 0;
    QStringList statuses;

    // The timing holds the first reconnect delay, the largest one and the watchdog's interval, in
    // that order. Payloads come back with "re:" in front, except "silent", which gets no answer.
    std::unique_ptr<RelayClient> makeClient(const QUrl& url, RelayClient::Timing timing = {})
    {
        auto network = std::make_unique<test::FakeNetworkWatcher>(log);
        auto sleep = std::make_unique<test::FakeSleepWatcher>(log);
        path = network.get();
        wake = sleep.get();
        return std::make_unique<RelayClient>(
            url, QStringLiteral("s3cret"),
            [](const QByteArray& payload) -> std::optional<QByteArray> {
                if (payload == "silent")
                    return std::nullopt;
                return "re:" + payload;
            },
            [this] { ++filesWaiting; }, [this](const QString& text) { statuses << text; },
            RelayClient::Services{std::move(network), std::move(sleep)}, timing);
    }
};

// Covers one normal session: the token in the header, the status, and what the client does with
// each kind of message.
TEST_F(RelayClientTest, ConnectsAnswersPayloadsAndReportsWaitingFiles)
{
    std::unique_ptr<RelayClient> client = makeClient(relay.url());
    client->start();
    // The two ends learn of the connection at different moments, so the test waits for both before
    // using the relay's socket.
    ASSERT_TRUE(test::waitFor([&] { return client->isConnected() && relay.latest(); }));
    EXPECT_EQ(relay.authorizations, QList<QByteArray>{"Bearer s3cret"});
    EXPECT_EQ(statuses.last(), QStringLiteral("Connected"));
    EXPECT_TRUE(client->isWatchdogArmed());
    // Connecting looks for files that arrived meanwhile.
    EXPECT_EQ(filesWaiting, 1);

    relay.latest()->sendTextMessage(QStringLiteral(R"({"type":"files"})"));
    relay.latest()->sendTextMessage(QStringLiteral(R"({"type":"other"})"));
    relay.latest()->sendBinaryMessage("silent");
    relay.latest()->sendBinaryMessage("ping-1");
    // Messages keep their order on a connection. Once the answer to the last one is here, the
    // three before it have been handled, and an answer to "silent" would have arrived first.
    ASSERT_TRUE(test::waitFor([&] { return relay.received.size() == 1; }));
    EXPECT_EQ(relay.received, QList<QByteArray>{"re:ping-1"});
    // One for connecting and one for the "files" message. The message of another type adds
    // nothing.
    EXPECT_EQ(filesWaiting, 2);
}

// Teardown has a fixed order: the watchers go while the connection still exists, so neither can
// start a new connection once it has been closed.
TEST_F(RelayClientTest, TearDownRunsInOrderAndLeavesNothing)
{
    std::unique_ptr<RelayClient> client = makeClient(relay.url());
    client->start();
    ASSERT_TRUE(test::waitFor([&] { return client->isConnected(); }));
    // At each step, whether the connection was still there.
    QList<bool> connectedAt;
    path->onCancel = [&] { connectedAt << client->hasConnection(); };
    wake->onCancel = [&] { connectedAt << client->hasConnection(); };

    client->tearDown();
    EXPECT_EQ(*log, (QStringList{"path cancelled", "wake removed", "wake released"}));
    EXPECT_EQ(connectedAt, (QList<bool>{true, true}));
    EXPECT_FALSE(client->hasConnection());
    EXPECT_FALSE(client->isConnected());
    EXPECT_FALSE(client->isReconnectScheduled());
    EXPECT_FALSE(client->isWatchdogArmed());
    EXPECT_EQ(client->sessionSockets(), 0);
    // The close frame left before the session ended: the relay saw "going away", not a cut connection.
    ASSERT_TRUE(test::waitFor([&] { return !relay.closeCodes.isEmpty(); }));
    EXPECT_EQ(relay.closeCodes, QList<QWebSocketProtocol::CloseCode>{QWebSocketProtocol::CloseCodeGoingAway});

    // Nothing reconnects afterwards, whatever happens.
    client->start();
    // The condition is never true, so this only lets events run for 300 ms, time in which an
    // unwanted connection would show up.
    test::waitFor([] { return false; }, 300ms);
    EXPECT_EQ(relay.sockets.size(), 1);
}

TEST_F(RelayClientTest, TearDownWithoutAConnectionCancelsPendingWork)
{
    // Nothing listens there: the first attempt fails and a reconnect is scheduled.
    relay.server.close();
    // A first delay of two seconds keeps the reconnect pending long enough for teardown to find it
    // and cancel it.
    std::unique_ptr<RelayClient> client = makeClient(relay.url(), {2000ms, 60'000ms, 30'000ms});
    client->start();
    ASSERT_TRUE(test::waitFor([&] { return client->isReconnectScheduled(); }));
    client->tearDown();
    EXPECT_FALSE(client->isReconnectScheduled());
    EXPECT_FALSE(client->isWatchdogArmed());
    EXPECT_FALSE(client->isConnected());
}

// While the relay is away the delay grows from 20 ms and stops at 80 ms. A successful connection
// sets it back to the start.
TEST_F(RelayClientTest, ReconnectsWithACappedGrowingDelay)
{
    // Read before the server closes, as serverPort() gives the number only while it is listening,
    // and the relay has to return on the same port later.
    const QUrl url = relay.url();
    relay.server.close();
    std::unique_ptr<RelayClient> client = makeClient(url, {20ms, 80ms, 30'000ms});
    client->start();
    std::vector<std::chrono::milliseconds> delays;
    ASSERT_TRUE(test::waitFor([&] {
        // Notes the delay each time it differs from the last one seen. Steps between two looks can
        // be missed, so only the first value and the cap are checked.
        if (delays.empty() || client->delay() != delays.back())
            delays.push_back(client->delay());
        // Five attempts show that the client keeps trying after reaching the cap and that the
        // delay does not grow beyond it.
        return client->delay() == 80ms && statuses.count(QStringLiteral("Connecting")) >= 5;
    }, 20s));
    EXPECT_EQ(delays.front(), 20ms);
    EXPECT_EQ(client->delay(), 80ms);

    // The relay comes back: the next attempt gets in and the delay starts over.
    ASSERT_TRUE(relay.server.listen(QHostAddress::LocalHost, quint16(url.port())));
    ASSERT_TRUE(test::waitFor([&] { return client->isConnected(); }, 20s));
    EXPECT_EQ(client->delay(), 20ms);
}

// The relay closes the connection itself, and the client must open another without any help from
// the network or sleep watcher.
TEST_F(RelayClientTest, LostConnectionIsReplaced)
{
    std::unique_ptr<RelayClient> client = makeClient(relay.url(), {20ms, 80ms, 30'000ms});
    client->start();
    ASSERT_TRUE(test::waitFor([&] { return client->isConnected(); }));
    relay.latest()->close();
    ASSERT_TRUE(test::waitFor([&] { return relay.sockets.size() == 2 && client->isConnected(); }));
    EXPECT_EQ(relay.open(), 1);
}

// Goes through three connections: the first ends when the network is lost, the second starts when
// it returns, and waking from sleep replaces that one although it still works.
TEST_F(RelayClientTest, NetworkAndWakeStartAFreshConnection)
{
    std::unique_ptr<RelayClient> client = makeClient(relay.url());
    client->start();
    ASSERT_TRUE(test::waitFor([&] { return client->isConnected(); }));

    path->set(false);
    ASSERT_TRUE(test::waitFor([&] { return relay.open() == 0; }));
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(statuses.last(), QStringLiteral("Waiting for network"));
    // Without a network there is nothing to retry, so the client waits for the watcher to report
    // one instead of running a timer.
    EXPECT_FALSE(client->isReconnectScheduled());

    path->set(true, QStringLiteral("WiFi"));
    ASSERT_TRUE(test::waitFor([&] { return client->isConnected() && relay.open() == 1; }));
    EXPECT_EQ(client->network(), QStringLiteral("WiFi"));

    wake->wake();
    ASSERT_TRUE(test::waitFor([&] { return relay.sockets.size() == 3 && client->isConnected() && relay.open() == 1; }));
    // The first code belongs to the loss of the network, the second to the wake. value(1) gives a
    // default instead of failing if only one close has been recorded.
    EXPECT_EQ(relay.closeCodes.value(1), QWebSocketProtocol::CloseCodeGoingAway);
}

// With an interval of 100 ms, the 600 ms of silence give the watchdog several turns. QWebSocket
// answers pings by itself, so none of them may lead to a new connection.
TEST_F(RelayClientTest, WatchdogPingsASilentConnection)
{
    std::unique_ptr<RelayClient> client = makeClient(relay.url(), {20ms, 80ms, 100ms});
    client->start();
    ASSERT_TRUE(test::waitFor([&] { return client->isConnected(); }));
    // The relay answers pings, so the connection stays the one it was.
    test::waitFor([] { return false; }, 600ms);
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(relay.sockets.size(), 1);
}

// The client believes it is connected, as the upgrade succeeded, and only the missing pongs can
// tell it otherwise.
TEST_F(RelayClientTest, WatchdogReplacesAConnectionThatNeverAnswers)
{
    MuteRelay mute;
    std::unique_ptr<RelayClient> client = makeClient(mute.url(), {20ms, 80ms, 100ms});
    client->start();
    ASSERT_TRUE(test::waitFor([&] { return client->isConnected(); }));
    ASSERT_TRUE(test::waitFor([&] { return mute.connections >= 2; }, 10s));
    // The delays here lie between 20 and 80 ms, yet the status says 1 s: the text does not go
    // below a whole second.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Reconnecting in 1 s")));
}

// Turning the link off must drop the relay client and the cloud store, and still close the
// connection with a proper code.
TEST_F(RelayClientTest, ApplyTearsTheClientDown)
{
    QTemporaryDir dir;
    Settings store(dir.filePath(QStringLiteral("KovraMonitor.conf")));
    PhoneLink::Options options = test::loopbackLinkOptions(&store, 60s);
    // Both folders lie in the temporary directory, so the test leaves the user's own keys and
    // downloads alone. The link is declared after the directory and the settings and so is
    // destroyed before them.
    options.keyFolder = dir.filePath(QStringLiteral("support"));
    options.inboxFolder = dir.filePath(QStringLiteral("Downloads"));
    PhoneLink link(options);
    link.apply(true);
    const Seal::SymmetricKey key = *Seal::SymmetricKey::random();
    link.relayPath().setCloud(CloudFiles(QUrl(QStringLiteral("http://127.0.0.1:1/")), key));
    // Puts the test's client in place after the link has been turned on. The link owns it from
    // here, so it is reached through relayPath().
    link.relayPath().setRelay(makeClient(relay.url()));
    link.relayPath().relay()->start();
    ASSERT_TRUE(test::waitFor([&] { return link.relayPath().relay()->isConnected(); }));

    link.apply(false);
    EXPECT_EQ(link.relayPath().relay(), nullptr);
    EXPECT_FALSE(link.relayPath().cloud());
    EXPECT_EQ(link.relayStatus(), QStringLiteral("Off"));
    // The client is gone by now, but the log is shared and can still be read. Only the first two
    // steps are compared here; the full order has a test of its own above.
    EXPECT_EQ(log->mid(0, 2), (QStringList{"path cancelled", "wake removed"}));
    ASSERT_TRUE(test::waitFor([&] { return !relay.closeCodes.isEmpty(); }));
    EXPECT_EQ(relay.closeCodes.first(), QWebSocketProtocol::CloseCodeGoingAway);
}

}  // namespace
}  // namespace kovra
