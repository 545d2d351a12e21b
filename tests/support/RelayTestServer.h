#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

// A relay for tests: HTTP/1.1 on a loopback port, on the thread that made it, storing blobs in memory.
//   GET    /v1/rooms/<room>/blob/<dir>            {"files": [ids with a blob there, first stored first]}
//   PUT    /v1/rooms/<room>/blob/<dir>/<id>/<p>   stores the body, 201
//   GET    /v1/rooms/<room>/blob/<dir>/<id>/<p>   the body, or 404
//   DELETE /v1/rooms/<room>/blob/<dir>/<id>       removes every blob of the file, 204
// Faults can be armed for requests matching a method and a path pattern: another status, an answer that
// stalls or trickles, one cut short, or one far larger than any blob.
namespace kovra::test {

class RelayTestServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;  // as sent, from the room on: "blob/to-mac/<id>/0"
        QByteArray body;
        QString room;
    };

    enum class Fault {
        status,        // answer `status` with a short text body
        stall,         // send the head of a 200 answer, then nothing
        slow,          // a 200 answer with the stored body in 16 or more pieces, one every 20 ms
        truncated,     // a 200 answer announcing the stored body's length, cut off after half of it
        oversized,     // a 200 answer of `size` bytes, announced
        unannounced,   // a 200 answer of `size` bytes streamed without a length, then closed
        drop,          // close the connection without an answer
        echo,          // store a PUT's body and send it back in a 200 answer, announced
        held,          // nothing until release(), then the usual answer
    };
    struct Armed {
        QByteArray method;
        QRegularExpression path;
        Fault fault = Fault::status;
        int status = 500;
        qint64 size = 0;
        int times = 1;  // -1: always
    };

    explicit RelayTestServer(QObject* parent = nullptr);
    ~RelayTestServer() override;

    quint16 port() const { return m_server.serverPort(); }
    // http://127.0.0.1:<port>/
    QUrl base() const;

    void arm(Armed fault) { m_faults.append(std::move(fault)); }
    void disarm() { m_faults.clear(); }
    // Answers the held requests as if they had just arrived.
    void release();

    // The store: path under the room ("blob/<dir>/<id>/<part>") -> bytes.
    void put(const QString& room, const QString& path, const QByteArray& bytes);
    std::optional<QByteArray> blob(const QString& room, const QString& path) const;
    // Ids with a blob under `dir`, in the order they first appeared.
    QStringList ids(const QString& room, const QString& dir) const;
    int blobCount() const { return int(m_blobs.size()); }

    const QList<Request>& requests() const { return m_requests; }
    // The most requests that were waiting for their whole answer at one time.
    int mostAtOnce() const { return m_mostAtOnce; }
    // "METHOD path" of every request so far.
    QStringList log() const;

private:
    struct Connection;
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    bool answerFault(QTcpSocket* socket, const Request& request);
    void answerPlainly(QTcpSocket* socket, const Request& request);
    static void send(QTcpSocket* socket, int status, const QByteArray& body);

    struct Held {
        QPointer<QTcpSocket> socket;
        Request request;
    };

    QTcpServer m_server;
    QHash<QString, QByteArray> m_blobs;  // "<room>/<path>"
    QStringList m_order;                 // keys in the order first stored
    QList<Request> m_requests;
    QList<Armed> m_faults;
    QList<Held> m_held;
    int m_answering = 0;
    int m_mostAtOnce = 0;
};

}  // namespace kovra::test
