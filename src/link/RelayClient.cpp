/*
 * Holds at most one current WebSocket in m_task and steers it by the socket's own signals, a
 * reconnect timer, a watchdog timer and the network and wake watchers. Connections start in
 * open(); a route that replaces a live socket calls drop() first, because open() overwrites m_task
 * without closing what it held. Sockets are children of m_session, so a dropped one can finish
 * closing while its successor connects. Once m_invalidated is set, open() and scheduleReconnect()
 * return at once.
 */
#include "link/RelayClient.h"

#include "system/LogindSleepWatcher.h"
#include "system/QtNetworkWatcher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include <algorithm>
#include <utility>

namespace kovra {

namespace {

QNetworkRequest openingRequest(const QUrl& url, const QString& secret)
{
    QNetworkRequest request(url);
    // Without a secret the header is left out rather than sent with an empty token.
    if (!secret.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + secret.toUtf8());
    return request;
}

}  // namespace

RelayClient::RelayClient(const QUrl& url, const QString& secret, Answer answer, std::function<void()> filesWaiting,
                         std::function<void(const QString& text)> status, QObject* parent)
    : RelayClient(url, secret, std::move(answer), std::move(filesWaiting), std::move(status), Services(), Timing(), parent)
{
}

RelayClient::RelayClient(const QUrl& url, const QString& secret, Answer answer, std::function<void()> filesWaiting,
                         std::function<void(const QString& text)> status, Services services, Timing timing,
                         QObject* parent)
    : QObject(parent)
    , m_request(openingRequest(url, secret))
    , m_answer(std::move(answer))
    , m_filesWaiting(std::move(filesWaiting))
    , m_status(std::move(status))
    , m_session(std::make_unique<QObject>())
    , m_delay(timing.firstDelay)
    , m_path(services.path ? std::move(services.path) : std::make_unique<QtNetworkWatcher>())
    , m_wake(services.wake ? std::move(services.wake) : std::make_unique<LogindSleepWatcher>())
    , m_timing(timing)
{
    // Both timers fire once per start, so each reconnect attempt and each watchdog round has to be
    // armed anew.
    m_next.setSingleShot(true);
    m_watchdog.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &RelayClient::open);
    connect(&m_watchdog, &QTimer::timeout, this, &RelayClient::watchdogFired);
    connect(m_path.get(), &NetworkWatcher::changed, this, &RelayClient::networkChanged);
    connect(m_wake.get(), &SleepWatcher::woke, this, [this] {
        // A connection from before the sleep is usually dead without knowing it.
        drop();
        // A failure right after waking is then retried soon, not after a delay that had grown
        // before the sleep.
        m_delay = m_timing.firstDelay;
        open();
    });
    // The network is noted here because m_network is otherwise set only when the watcher reports a
    // change.
    const QString description = m_path->description();
    if (!description.isEmpty())
        m_network = description;
}

RelayClient::~RelayClient()
{
    if (!m_invalidated)
        tearDown();
}

void RelayClient::start()
{
    drop();
    open();
}

void RelayClient::tearDown()
{
    m_path->cancel();
    if (m_wake) {
        m_wake->cancel();
        m_wake.reset();
    }
    // The close frame has to go out while the socket still exists; ending the session deletes it.
    drop();
    invalidateSession();
}

int RelayClient::sessionSockets() const
{
    return m_session ? int(m_session->findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly).size()) : 0;
}

void RelayClient::open()
{
    if (m_invalidated)
        return;
    m_next.stop();
    // Offline, no timer is left running: the next attempt comes from networkChanged(), a wake-up
    // or start().
    if (m_path->isOnline() == false) {
        setStatus(QStringLiteral("Waiting for network"));
        return;
    }
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, m_session.get());
    m_task = socket;
    // Every signal checks that it comes from the current connection: a dropped one may still report.
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket != m_task)
            return;
        m_connected = true;
        m_delay = m_timing.firstDelay;
        setStatus(QStringLiteral("Connected"));
        // This arms the watchdog for the new connection; while a socket is still connecting, none
        // runs.
        heard();
        // Files may have arrived while there was no connection.
        if (m_filesWaiting)
            m_filesWaiting();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        // Deletion waits for the event loop, since the socket is still emitting this signal. A
        // dropped socket is deleted here too, but it is no longer m_task and so causes no
        // reconnect.
        socket->deleteLater();
        if (socket == m_task)
            connectionLost();
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray& payload) {
        if (socket == m_task)
            received(payload);
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
        if (socket == m_task)
            receivedText(text);
    });
    connect(socket, &QWebSocket::pong, this, [this, socket] {
        if (socket == m_task)
            heard();
    });
    setStatus(QStringLiteral("Connecting"));
    socket->open(m_request);
}

void RelayClient::drop()
{
    m_next.stop();
    m_watchdog.stop();
    // m_task is cleared before close() runs, so a disconnected signal raised during the call does
    // not count as a lost connection.
    if (QWebSocket* socket = std::exchange(m_task, nullptr)) {
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        // The close frame leaves now; the socket stays in the session until it is gone.
        socket->flush();
    }
    m_connected = false;
    m_pinged = false;
}

void RelayClient::invalidateSession()
{
    m_invalidated = true;
    // Sockets still closing are cut off; nothing of this session sends again.
    m_session.reset();
}

void RelayClient::connectionLost()
{
    drop();
    scheduleReconnect();
}

void RelayClient::scheduleReconnect()
{
    if (m_invalidated)
        return;
    // Rounds up to whole seconds: 1500 ms shows as (1500 + 999) / 1000 = 2, and 1 ms still shows
    // as 1.
    setStatus(QStringLiteral("Reconnecting in %1 s").arg((m_delay.count() + 999) / 1000));
    m_next.start(m_delay);
    // Doubles the delay for the next failure. The default timing gives 1, 2, 4, 8, 16, 32 and then
    // 60 s, as 64 is over the cap.
    m_delay = std::min(m_delay * 2, m_timing.longestDelay);
}

void RelayClient::heard()
{
    m_pinged = false;
    m_watchdog.start(m_timing.watchdog);
}

// Works in two rounds. With the default 30 s, the first silent round sends a ping and the second
// ends the connection, about 60 s after the last sign of life. A message clears m_pinged just as a
// pong does, through heard().
void RelayClient::watchdogFired()
{
    if (!m_task)
        return;
    if (m_pinged) {
        // Not even a pong: the connection is gone without telling.
        connectionLost();
        return;
    }
    m_pinged = true;
    m_task->ping();
    m_watchdog.start(m_timing.watchdog);
}

void RelayClient::received(const QByteArray& payload)
{
    heard();
    if (!m_answer)
        return;
    const std::optional<QByteArray> reply = m_answer(payload);
    // The callback is the caller's code and may have dropped the connection, so m_task is tested
    // after it has run.
    if (reply && m_task)
        m_task->sendBinaryMessage(*reply);
}

void RelayClient::receivedText(const QString& text)
{
    heard();
    const QJsonDocument message = QJsonDocument::fromJson(text.toUtf8());
    // Other text is ignored, but it has already counted as a sign of life.
    if (message.isObject() && message.object().value(QLatin1String("type")) == QLatin1String("files") && m_filesWaiting)
        m_filesWaiting();
}

void RelayClient::networkChanged()
{
    const QString description = m_path->description();
    m_network = description.isEmpty() ? std::nullopt : std::optional(description);
    if (m_path->isOnline() == false) {
        drop();
        setStatus(QStringLiteral("Waiting for network"));
        return;
    }
    // Back on a network, or on another one: a fresh connection at once.
    drop();
    m_delay = m_timing.firstDelay;
    open();
}

void RelayClient::setStatus(const QString& text)
{
    if (m_status)
        m_status(text);
}

}  // namespace kovra
