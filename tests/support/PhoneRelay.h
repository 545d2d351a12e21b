#pragma once

#include "RelayTestServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The phone's side of the relay file store, written apart from the program's: its own OpenSSL calls and
// the label bytes as literals, so a mistake made the same way on both sides cannot pass.
namespace kovra::test {

class PhoneRelay {
public:
    explicit PhoneRelay(QByteArray linkKey);

    // The room: HKDF-SHA256(key, salt "KovraLink-relay-v1", info "room"), 32 bytes as lower-case hex.
    static QString room(const QByteArray& key);
    QString room() const { return room(m_key); }

    // nonce || ciphertext || tag under "KLBLOB-01" + dir ":" id ":" part.
    std::optional<QByteArray> seal(const QByteArray& plain, const QString& dir, const QString& id, const QString& part) const;
    std::optional<QByteArray> open(const QByteArray& blob, const QString& dir, const QString& id, const QString& part) const;

    struct Upload {
        QString id;
        QString name;
        QByteArray bytes;
        double ts = 0;
        QString batch;    // empty: none
        qint64 count = 0; // 0: none
        qint64 chunkSize = 600000;
        qint64 chunksToSend = -1;      // -1: all; fewer leaves chunks out
        qint64 manifestChunks = -1;    // -1: the right count
        qint64 manifestSize = -1;      // -1: the right size
    };
    // Puts a file's chunks, then its manifest, into the relay's store under "to-mac", as the phone's
    // upload leaves them.
    void upload(RelayTestServer& relay, const Upload& file) const;
    // A file the Mac uploaded under "to-phone": its manifest JSON and its bytes, when every blob opens.
    struct Fetched {
        QJsonObject manifest;
        QByteArray bytes;
    };
    std::optional<Fetched> fetch(const RelayTestServer& relay, const QString& id) const;

private:
    QByteArray m_key;
};

}  // namespace kovra::test
