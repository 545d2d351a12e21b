/*
 * Serves a small HTTP blob store on a loopback port, with faults that a test can arm by method and
 * path. Bytes from a socket gather until they make a whole request, which is logged and then
 * answered by the first matching fault or else by the plain store. m_blobs holds the bodies and
 * m_order the sequence in which their keys first came, so the two must change together.
 * m_answering counts requests still being answered, and m_mostAtOnce keeps its peak.
 */
#include "RelayTestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <utility>

namespace kovra::test {

namespace {

const QString roomsPrefix = QStringLiteral("/v1/rooms/");

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 429: return "Too Many Requests";
    default: return "Status";
    }
}

// Without a length, a client can tell the end of the body only by the connection closing, so the
// close header is then added even when `close` is false. The blank line is included, so a body can
// follow directly.
QByteArray head(int status, std::optional<qint64> length, bool close = false)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    if (length)
        text += "Content-Length: " + QByteArray::number(*length) + "\r\n";
    if (close || !length)
        text += "Connection: close\r\n";
    return text + "\r\n";
}

}  // namespace

// Bytes of a connection not yet making a whole request.
struct RelayTestServer::Connection {
    QByteArray pending;
};

RelayTestServer::RelayTestServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            serve(socket);
    });
    // Port 0 lets the system pick a free one, so servers in tests running side by side do not
    // collide.
    m_server.listen(QHostAddress::LocalHost, 0);
}

RelayTestServer::~RelayTestServer()
{
    // A socket takes its `slow` timer with it, and that timer's destroyed handler changes
    // m_answering.
    m_server.close();
    // Connections go while everything their handlers touch still exists.
    qDeleteAll(m_server.findChildren<QTcpSocket*>());
}

QUrl RelayTestServer::base() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port()));
}

void RelayTestServer::put(const QString& room, const QString& path, const QByteArray& bytes)
{
    const QString key = room + QLatin1Char('/') + path;
    // Overwriting a blob keeps its first place in m_order, so the listing does not change.
    if (!m_blobs.contains(key))
        m_order.append(key);
    m_blobs.insert(key, bytes);
}

std::optional<QByteArray> RelayTestServer::blob(const QString& room, const QString& path) const
{
    const auto found = m_blobs.constFind(room + QLatin1Char('/') + path);
    if (found == m_blobs.constEnd())
        return std::nullopt;
    return *found;
}

QStringList RelayTestServer::ids(const QString& room, const QString& dir) const
{
    // The closing slash keeps "to-mac" from matching "to-mac2". Keys r/blob/to-mac/a1/0 and
    // r/blob/to-mac/a1/1 both give a1, which is listed once.
    const QString prefix = room + QStringLiteral("/blob/") + dir + QLatin1Char('/');
    QStringList ids;
    for (const QString& key : m_order) {
        if (!key.startsWith(prefix))
            continue;
        const QString id = key.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

QStringList RelayTestServer::log() const
{
    QStringList lines;
    for (const Request& request : m_requests)
        lines << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    return lines;
}

void RelayTestServer::serve(QTcpSocket* socket)
{
    // Shared with the handler below, so the buffer lives as long as the socket's connection to it.
    auto connection = std::make_shared<Connection>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection] {
        connection->pending += socket->readAll();
        // One read can bring part of a request or several at once, so the loop runs until the
        // buffer holds no whole request.
        for (;;) {
            const qsizetype end = connection->pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Splitting at the line feed leaves a carriage return on each line, which the
            // trimmed() calls take off.
            const QList<QByteArray> lines = connection->pending.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            qint64 length = 0;
            for (const QByteArray& line : lines.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            // The 4 is the blank line's own length: with the head ending at 100 and a length of
            // 50, 154 bytes are needed. Until then nothing is removed, and the head is parsed
            // again on the next read.
            if (connection->pending.size() < end + 4 + length)
                return;
            Request request;
            request.method = first.value(0);
            QString target = QString::fromLatin1(first.value(1));
            request.body = connection->pending.mid(end + 4, length);
            connection->pending.remove(0, end + 4 + length);
            // "/v1/rooms/r/blob/to-mac" gives room "r" and path "blob/to-mac". Any other target
            // leaves the room empty, which answerPlainly() turns into 404.
            if (target.startsWith(roomsPrefix)) {
                target = target.mid(roomsPrefix.size());
                request.room = target.section(QLatin1Char('/'), 0, 0);
                request.path = target.section(QLatin1Char('/'), 1);
            } else {
                request.path = target;
            }
            m_requests.append(request);
            answer(socket, request);
            // Faults such as drop and truncated end the connection, so requests still in the
            // buffer get no answer.
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
        }
    });
}

void RelayTestServer::send(QTcpSocket* socket, int status, const QByteArray& body)
{
    socket->write(head(status, body.size()) + body);
}

bool RelayTestServer::answerFault(QTcpSocket* socket, const Request& request)
{
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Armed& armed = m_faults[i];
        if (armed.method != request.method || !armed.path.match(request.path).hasMatch())
            continue;
        // Copied because removeAt() below invalidates the reference. With `times` at 2 the fault
        // answers two requests and is then gone; at 0 it stays armed.
        const Armed fault = armed;
        if (armed.times > 0 && --armed.times == 0)
            m_faults.removeAt(i);
        const QByteArray stored = blob(request.room, request.path).value_or(QByteArray("stored body"));
        // Slow and held requests stay counted after this call: one until its timer is destroyed,
        // the other until release().
        if (fault.fault != Fault::slow && fault.fault != Fault::held)
            --m_answering;
        switch (fault.fault) {
        case Fault::status:
            send(socket, fault.status, "refused");
            break;
        case Fault::stall:
            // Promises 1000 bytes and sends none while the connection stays open, so the client is
            // left waiting.
            socket->write(head(200, 1000));
            break;
        case Fault::slow: {
            socket->write(head(200, stored.size()));
            auto sent = std::make_shared<qsizetype>(0);
            auto* timer = new QTimer(socket);
            const QPointer<QTcpSocket> guard(socket);
            // The timer is the socket's child, so this runs once whether the last piece went out
            // or the connection ended midway.
            connect(timer, &QTimer::destroyed, this, [this] { --m_answering; });
            connect(timer, &QTimer::timeout, socket, [guard, timer, sent, stored] {
                if (!guard)
                    return;
                // 1600 bytes go as 16 pieces of 100, about 320 ms in all; 40 bytes go as five
                // pieces of the minimum 8.
                const QByteArray piece = stored.mid(*sent, std::max<qsizetype>(8, stored.size() / 16));
                guard->write(piece);
                *sent += piece.size();
                if (*sent >= stored.size())
                    timer->deleteLater();
            });
            timer->start(20);
            break;
        }
        case Fault::truncated:
            // Announces the full length but closes after half of it.
            socket->write(head(200, stored.size(), true) + stored.left(stored.size() / 2));
            socket->disconnectFromHost();
            break;
        case Fault::oversized:
            // The announced length is true here, so a client can refuse from the head alone; with
            // unannounced it has to count the bytes.
            socket->write(head(200, fault.size) + QByteArray(fault.size, 'x'));
            break;
        case Fault::unannounced:
            socket->write(head(200, std::nullopt));
            // A size of 100,000 goes out as 65,536 and then 34,464 bytes.
            for (qint64 sent = 0; sent < fault.size; sent += 65536)
                socket->write(QByteArray(std::min<qint64>(65536, fault.size - sent), 'y'));
            socket->disconnectFromHost();
            break;
        case Fault::drop:
            socket->abort();
            break;
        case Fault::held:
            // A guarded pointer, since the client may hang up before release().
            m_held.append({QPointer<QTcpSocket>(socket), request});
            break;
        case Fault::echo:
            put(request.room, request.path, request.body);
            socket->write(head(200, request.body.size()) + request.body);
            break;
        }
        return true;
    }
    return false;
}

void RelayTestServer::answer(QTcpSocket* socket, const Request& request)
{
    // Counted before the fault is looked up, so requests that overlap while held or slow show in
    // the peak.
    m_mostAtOnce = std::max(m_mostAtOnce, ++m_answering);
    if (answerFault(socket, request))
        return;
    --m_answering;
    answerPlainly(socket, request);
}

void RelayTestServer::release()
{
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& request : held) {
        // Lowered even when the socket is gone, because the request was counted when it arrived.
        --m_answering;
        if (request.socket)
            answerPlainly(request.socket, request.request);
    }
}

void RelayTestServer::answerPlainly(QTcpSocket* socket, const Request& request)
{
    // The number of path parts picks the operation: blob/dir lists ids, blob/dir/id is deleted
    // whole, and blob/dir/id/part is stored or read. Another method on these shapes gets 405.
    const QStringList parts = request.path.split(QLatin1Char('/'));
    if (request.room.isEmpty() || parts.value(0) != QStringLiteral("blob")) {
        send(socket, 404, "no such path");
        return;
    }
    if (parts.size() == 2 && request.method == "GET") {
        const QJsonObject listing{{"files", QJsonArray::fromStringList(ids(request.room, parts[1]))}};
        send(socket, 200, QJsonDocument(listing).toJson(QJsonDocument::Compact));
    } else if (parts.size() == 4 && request.method == "PUT") {
        put(request.room, request.path, request.body);
        send(socket, 201, {});
    } else if (parts.size() == 4 && request.method == "GET") {
        const std::optional<QByteArray> stored = blob(request.room, request.path);
        if (stored)
            send(socket, 200, *stored);
        else
            send(socket, 404, "no such blob");
    } else if (parts.size() == 3 && request.method == "DELETE") {
        // The closing slash keeps a delete of a1 away from a10.
        const QString prefix = request.room + QLatin1Char('/') + request.path + QLatin1Char('/');
        for (auto it = m_blobs.begin(); it != m_blobs.end();)
            it = it.key().startsWith(prefix) ? m_blobs.erase(it) : std::next(it);
        // The same keys must leave m_order, or ids() would go on listing a file whose blobs are
        // gone. Deleting an unknown id changes nothing and still answers 204.
        m_order.erase(std::remove_if(m_order.begin(), m_order.end(), [&](const QString& key) { return key.startsWith(prefix); }),
                      m_order.end());
        send(socket, 204, {});
    } else {
        send(socket, 405, "not here");
    }
}

}  // namespace kovra::test
