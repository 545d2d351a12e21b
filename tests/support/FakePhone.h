#pragma once

#include "PhoneSocket.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The phone's side of KovraLink for tests and benchmarks, written apart from the program's own link code:
// its own OpenSSL calls, label bytes as literals, its own JSON and frame handling. Checked against known
// answers, so a mistake made the same way on both sides cannot pass unnoticed.
//
// Blocking calls: run them off the main thread when the server under test answers on the main thread.
namespace kovra::test {

// What came back for one sealed request.
struct PhoneReply {
    QByteArray frame;     // the sealed reply payload as received
    QJsonObject json;     // the opened reply
    bool bulk = false;    // it came in the bulk form (length, JSON, raw tail)
    std::optional<QByteArray> data;  // "data" decoded from base64, or the bulk tail
    std::shared_ptr<PhoneSocket> socket;  // still open: a bulk stream goes on here
};

// The phone's key pair for one pairing attempt, and the phone's computations around it.
class PhonePairingKey {
public:
    static std::optional<PhonePairingKey> generate();
    // From the 32-byte private scalar (known answers).
    static std::optional<PhonePairingKey> fromPrivate(const QByteArray& scalar);
    ~PhonePairingKey();
    PhonePairingKey(PhonePairingKey&& other) noexcept;
    PhonePairingKey& operator=(PhonePairingKey&&) = delete;

    QByteArray publicKey() const { return public_; }  // 65 bytes, uncompressed
    QString commitment() const;                       // lower-case hex SHA-256 of publicKey()
    // ECDH with the Mac's key, then HKDF-SHA256 (empty salt, the pairing info), 32 bytes.
    std::optional<QByteArray> secret(const QByteArray& macKey) const;
    // The code the phone shows for the Mac's key.
    QString code(const QByteArray& macKey) const;
    // Opens the "k" of the "yes" poll reply with the secret: the link key.
    static std::optional<QByteArray> openLinkKey(const QByteArray& secret, const QString& k);

private:
    explicit PhonePairingKey(void* key, QByteArray publicKey) : key_(key), public_(std::move(publicKey)) { }
    void* key_ = nullptr;  // EVP_PKEY
    QByteArray public_;
};

class FakePhone {
public:
    using Timeout = PhoneSocket::Timeout;

    explicit FakePhone(quint16 port, QString host = QStringLiteral("127.0.0.1"));

    void setLinkKey(const QByteArray& key) { key_ = key; }
    // Connects from this local address (one of 127.0.0.0/8), as a phone of its own would; empty: any.
    void setLocalAddress(const QString& local) { local_ = local; }
    QByteArray linkKey() const { return key_; }

    // What the phone reads from the QR code: the "k" of a kovralink://pair link (base64url, no padding).
    static std::optional<QByteArray> keyFromPairingLink(const QString& link);
    // The "id" a phone expects in the Mac's TXT record for a key.
    static QString pairingID(const QByteArray& key);

    // Seals a request: the plain form, or the framed form when `raw` is given (raw becomes the data).
    std::optional<QByteArray> seal(const QJsonObject& request, const std::optional<QByteArray>& raw = {}) const;
    // Opens a sealed reply in either form.
    std::optional<PhoneReply> open(const QByteArray& frame) const;

    // Fills in "id" (a fresh UUID) and "ts" (now) where missing, seals, sends on a new connection and
    // opens the reply. Nothing when the Mac closed the connection without a reply or the reply did not open.
    std::optional<PhoneReply> send(QJsonObject request, const std::optional<QByteArray>& raw = {});
    // Sends any payload as one frame on a new connection; the reply payload, or nothing.
    std::optional<QByteArray> exchange(const QByteArray& payload);

    // One pairing message ("t" and its keys) on its own connection; the reply object, or nothing.
    std::optional<QJsonObject> pairMessage(const QJsonObject& message);
    static QByteArray pairingFrame(const QJsonObject& message);

    struct Pairing {
        QString session;
        QString code;             // what this phone shows
        QString status;           // "yes" or "no"
        QByteArray linkKey;       // on "yes"
    };
    // The whole handshake: hello, reveal, then poll every `pollEvery` until the answer is not "wait" or
    // `timeout` passed. On "yes" the link key is kept for send(). `onCode` sees the code after reveal.
    std::optional<Pairing> pair(const PhonePairingKey& key, Timeout timeout = Timeout(10000),
        Timeout pollEvery = Timeout(20), const std::function<void(const QString& session, const QString& code)>& onCode = {});

    static double nowMs();

private:
    QString host_;
    quint16 port_;
    QByteArray key_;
    QString local_;
};

}  // namespace kovra::test
