#pragma once

#include "link/LinkProtocol.h"
#include "link/Peer.h"
#include "system/NetworkInterfaces.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QObject;

namespace kovra {

class BonjourPublisher;

// The phone's TCP listener, advertised over Bonjour. Each connection carries one frame in and one frame
// out. One event loop accepts every connection and reads every frame without blocking, so a connection
// that has not shown the link key costs a few kilobytes and no thread; the loop keeps strangers within
// fair shares (see Options). Every whole frame is handed to `respond` on the main thread (the thread that
// made the server); only a frame that gets a reply gets a thread of its own, which writes the answer back
// and closes the connection, or hands the socket to the reply's continuation. Make, start, stop and
// destroy it on the main thread; a stopped server is not started again (make a new one).
class PhoneServer {
public:
    // Takes the socket over after the reply frame was written. Runs on the connection's thread, with the
    // receive and send time-outs at `Options::continuationTimeout`; it ends the connection with
    // Peer::close() (or by letting go of the peer). It must hand anything for the main thread over with a
    // queued call.
    using Continuation = std::function<void(std::shared_ptr<Peer>)>;

    struct Reply {
        QByteArray frame;   // the payload of the reply frame
        Continuation then;  // empty for an ordinary reply: the connection is then closed
        // The frame proved the link key (a fresh sealed request, or a pairing that handed the key over):
        // its address is the phone's for a while.
        bool fromPhone = false;
    };

    // Payload of the phone's frame -> the reply, or nothing (the phone gets no answer; connection closed).
    using Respond = std::function<std::optional<Reply>(const QByteArray& payload)>;
    using OnState = std::function<void(const QString& status)>;
    using Txt = QList<std::pair<QString, QString>>;

    struct Options {
        QString serviceName = QStringLiteral("KovraLink");
        bool advertise = true;  // publish over Bonjour
        bool ipv6 = true;       // false: IPv4 only (the fallback when the host has no IPv6)
        // Connections whose frame has not been answered yet, in all and per source (see Lobby::sourceOf).
        // A stranger's newcomer gets in: past the cap, a connection of the stranger holding the most goes.
        // Past its source's share it waits unread, in arrival order, and waiting ones go first. The phone's
        // address, once it proved the link key, has all its connections read, is held to the caps in all
        // only and never gives way to a stranger.
        int maxConnections = 1024;
        int maxPerSource = 8;
        // Bytes buffered for frames not answered yet, in all and per source; past either, the largest
        // frame of the stranger holding the most is dropped.
        qint64 maxPendingBytes = 64ll << 20;
        qint64 maxPendingBytesPerSource = 17ll << 19;
        quint32 maxFrame = 4'204'096;
        // A pairing frame (one that starts with the pairing magic) is a few hundred bytes.
        quint32 maxPairingFrame = 4096;
        // A connection that sends nothing for this long is closed.
        std::chrono::milliseconds idleTimeout{30'000};
        // The whole frame must arrive within this long after the connection came in, plus its announced
        // length at `minimumRate` bytes per second, so a slow link that keeps sending is never cut.
        std::chrono::milliseconds frameDeadline{30'000};
        qint64 minimumRate = 4000;
        // How long an address stays the phone's after its last proof: the replay window.
        std::chrono::milliseconds trustFor{qint64(LinkProtocol::replayWindowMs)};
        // The machine's interfaces, whose IPv6 networks hold neighbours; empty: the system's.
        std::function<QList<NetworkInterface>()> interfaces;
        // Receive and send time-out of the cycle, and the longest wait for the main thread's answer.
        std::chrono::milliseconds ioTimeout{30'000};
        std::chrono::milliseconds continuationTimeout{20'000};
        // Pause after accept fails for lack of descriptors or memory.
        std::chrono::milliseconds acceptBackoff{250};
    };

    static constexpr quint16 defaultPort = 47823;
    static constexpr const char* serviceType = "_kovralink._tcp";

    explicit PhoneServer(Respond respond);
    PhoneServer(Respond respond, Options options);
    ~PhoneServer();
    PhoneServer(const PhoneServer&) = delete;
    PhoneServer& operator=(const PhoneServer&) = delete;

    // Listens on `port` (0: any free port; see port()) and advertises it with the TXT values. Calls
    // `onState` once before it returns: "Listening on port N" or "Failed: " and the system's message.
    void start(quint16 port, const Txt& txt, const OnState& onState);

    // Stops listening, withdraws the advertisement and drops every connection still waiting for its frame
    // or its answer; returns once the listening socket is closed, at the latest after 3 seconds. Replies
    // already being written and continuations already running go on.
    void stop();

    bool isRunning() const;
    // The port listened on; 0 before a successful start.
    quint16 port() const { return port_; }
    // Connections still before their reply (tests and diagnostics).
    int openConnections() const;
    BonjourPublisher* publisher() const { return publisher_.get(); }

    struct Core;  // shared with the server's threads

private:
    std::shared_ptr<Core> core_;
    std::unique_ptr<QObject> context_;  // main-thread receiver of the frames
    std::unique_ptr<BonjourPublisher> publisher_;
    quint16 port_ = 0;
    bool started_ = false;
};

}  // namespace kovra
