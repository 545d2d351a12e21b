#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace kovra {

class NetworkWatcher;
class SleepWatcher;

// The Mac's connection to the relay server, for when the phone is on another network: one WebSocket
// that reconnects with a growing, capped delay, a watchdog that pings a silent connection and replaces
// it when no pong comes, and fresh attempts when the network comes back or the machine wakes.
//
// Over it, a binary message is a payload for `answer` (a sealed request; its reply, if any, goes back
// as a binary message), and the text message {"type":"files"} says that files wait in the relay store.
// The secret goes in the opening request as a bearer token and nowhere else.
//
// Nothing in the program creates one yet; the coordinator tears down one that exists on every apply.
class RelayClient : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<std::optional<QByteArray>(const QByteArray& payload)>;

    struct Timing {
        std::chrono::milliseconds firstDelay{1'000};
        std::chrono::milliseconds longestDelay{60'000};
        // Silence after which the watchdog pings, and again after which it gives the connection up.
        std::chrono::milliseconds watchdog{30'000};
    };
    // The system services it watches; null ones are made from the real services.
    struct Services {
        std::unique_ptr<NetworkWatcher> path;
        std::unique_ptr<SleepWatcher> wake;
    };

    RelayClient(const QUrl& url, const QString& secret, Answer answer, std::function<void()> filesWaiting,
                std::function<void(const QString& text)> status, QObject* parent = nullptr);
    RelayClient(const QUrl& url, const QString& secret, Answer answer, std::function<void()> filesWaiting,
                std::function<void(const QString& text)> status, Services services, Timing timing,
                QObject* parent = nullptr);
    ~RelayClient() override;

    // Connects now (also when a reconnect was scheduled).
    void start();

    // The coordinator's teardown, in this order: stop watching the network, stop watching for wake-ups,
    // drop the connection (closed with 1001, going away), then end the session and everything still in
    // it. Afterwards the client holds no timer, watcher or connection and sends nothing.
    void tearDown();

    const QNetworkRequest& request() const { return m_request; }
    bool isConnected() const { return m_connected; }
    bool hasConnection() const { return m_task != nullptr; }
    bool isReconnectScheduled() const { return m_next.isActive(); }
    bool isWatchdogArmed() const { return m_watchdog.isActive(); }
    bool isTornDown() const { return m_invalidated; }
    std::chrono::milliseconds delay() const { return m_delay; }
    const std::optional<QString>& network() const { return m_network; }
    // Sockets the session still owns (the open one and closing ones).
    int sessionSockets() const;

private:
    void open();
    // Ends the current connection without ending the client.
    void drop();
    void invalidateSession();
    void connectionLost();
    void scheduleReconnect();
    void watchdogFired();
    void heard();
    void received(const QByteArray& payload);
    void receivedText(const QString& text);
    void networkChanged();
    void setStatus(const QString& text);

    const QNetworkRequest m_request;
    const Answer m_answer;
    const std::function<void()> m_filesWaiting;
    const std::function<void(const QString&)> m_status;
    std::unique_ptr<QObject> m_session;  // owns every socket of this client
    QWebSocket* m_task = nullptr;
    bool m_connected = false;
    std::chrono::milliseconds m_delay;
    QTimer m_next;
    QTimer m_watchdog;
    bool m_pinged = false;
    std::unique_ptr<NetworkWatcher> m_path;
    std::optional<QString> m_network;
    std::unique_ptr<SleepWatcher> m_wake;
    Timing m_timing;
    bool m_invalidated = false;
};

}  // namespace kovra
