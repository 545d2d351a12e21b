/*
 * Acts as the phone in relay tests: it derives the room from the link key, encrypts files into the
 * relay's store and decrypts what is stored for the phone. Uploading seals the chunks and then a
 * JSON manifest; fetching opens the manifest first, because its chunk count says which blobs to
 * read. Both directions use the same seal and open pair, and the direction, file id and part that
 * form a blob's path are also authenticated with it. The link key is the only state, so calls do
 * not depend on each other.
 */
#include "PhoneRelay.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

namespace kovra::test {

namespace {

const QByteArray blobLabel("KLBLOB-01");
const QByteArray roomSalt("KovraLink-relay-v1");
const QByteArray roomInfo("room");

unsigned char* u(QByteArray& bytes)
{
    return reinterpret_cast<unsigned char*>(bytes.data());
}
const unsigned char* u(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

QByteArray aad(const QString& dir, const QString& id, const QString& part)
{
    // For example to-mac, f1 and 0 give KLBLOB-01to-mac:f1:0. A blob moved to another path, or a
    // chunk swapped with its neighbour, therefore fails its tag check.
    return blobLabel + dir.toUtf8() + ':' + id.toUtf8() + ':' + part.toUtf8();
}

}  // namespace

PhoneRelay::PhoneRelay(QByteArray linkKey)
    : m_key(std::move(linkKey))
{
}

QString PhoneRelay::room(const QByteArray& key)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    QByteArray out(32, '\0');
    char digest[] = "SHA256";
    // OpenSSL's constructors take non-const pointers, so the parameters point into these local
    // copies, which have to live until the derive call is done.
    QByteArray ikm = key, salt = roomSalt, info = roomInfo;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), size_t(ikm.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), size_t(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), size_t(info.size())),
        OSSL_PARAM_construct_end(),
    };
    const bool ok = ctx && EVP_KDF_derive(ctx, u(out), 32, params) == 1;
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    // A null string on failure, otherwise 64 hex digits.
    return ok ? QString::fromLatin1(out.toHex()) : QString();
}

std::optional<QByteArray> PhoneRelay::seal(const QByteArray& plain, const QString& dir, const QString& id,
                                           const QString& part) const
{
    const QByteArray ad = aad(dir, id, part);
    // GCM adds no padding, so an empty plaintext still gives a box of 28 bytes: 12 of nonce and 16
    // of tag.
    QByteArray box(12 + plain.size() + 16, '\0');
    if (m_key.size() != 32 || RAND_bytes(u(box), 12) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    // The update without an output buffer feeds the associated data and has to come before the
    // plaintext. The tag can be read only after the final call.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(m_key), u(box)) == 1
        && EVP_EncryptUpdate(ctx, nullptr, &length, u(ad), int(ad.size())) == 1
        && (plain.isEmpty() || EVP_EncryptUpdate(ctx, u(box) + 12, &length, u(plain), int(plain.size())) == 1)
        && EVP_EncryptFinal_ex(ctx, u(box) + 12 + plain.size(), &length) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, u(box) + 12 + plain.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? std::optional(box) : std::nullopt;
}

std::optional<QByteArray> PhoneRelay::open(const QByteArray& blob, const QString& dir, const QString& id,
                                           const QString& part) const
{
    if (m_key.size() != 32 || blob.size() < 28)
        return std::nullopt;
    const QByteArray ad = aad(dir, id, part);
    const qsizetype size = blob.size() - 28;
    QByteArray plain(size, '\0');
    QByteArray tag = blob.right(16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    // Decryption fills plain before the tag has been checked; the final call does that check, so
    // plain is returned only when it succeeds.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(m_key), u(blob)) == 1
        && EVP_DecryptUpdate(ctx, nullptr, &length, u(ad), int(ad.size())) == 1
        && (size == 0 || EVP_DecryptUpdate(ctx, u(plain), &length, u(blob) + 12, int(size)) == 1)
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, u(tag)) == 1
        && EVP_DecryptFinal_ex(ctx, u(plain) + size, &length) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? std::optional(plain) : std::nullopt;
}

void PhoneRelay::upload(RelayTestServer& relay, const Upload& file) const
{
    const QString dir = QStringLiteral("to-mac");
    const qint64 size = file.bytes.size();
    // Rounds up: 1,200,001 bytes at 600,000 each is 1,800,000 / 600,000 = 3 chunks. An empty file
    // still gets one chunk, with an empty plaintext.
    const qint64 chunks = size == 0 ? 1 : (size + file.chunkSize - 1) / file.chunkSize;
    const qint64 toSend = file.chunksToSend < 0 ? chunks : file.chunksToSend;
    for (qint64 i = 0; i < toSend; ++i) {
        const QString part = QString::number(i);
        relay.put(room(), QStringLiteral("blob/%1/%2/%3").arg(dir, file.id, part),
                  *seal(file.bytes.mid(i * file.chunkSize, file.chunkSize), dir, file.id, part));
    }
    // The overrides change only what the manifest claims, not the chunks sent above.
    QJsonObject manifest{
        {"name", file.name},
        {"size", file.manifestSize < 0 ? size : file.manifestSize},
        {"chunks", file.manifestChunks < 0 ? chunks : file.manifestChunks},
        {"ts", file.ts},
    };
    if (!file.batch.isEmpty())
        manifest.insert("batch", file.batch);
    if (file.count > 0)
        manifest.insert("count", file.count);
    // The part name m cannot clash with the decimal chunk numbers.
    relay.put(room(), QStringLiteral("blob/%1/%2/m").arg(dir, file.id),
              *seal(QJsonDocument(manifest).toJson(QJsonDocument::Compact), dir, file.id, QStringLiteral("m")));
}

std::optional<PhoneRelay::Fetched> PhoneRelay::fetch(const RelayTestServer& relay, const QString& id) const
{
    const QString dir = QStringLiteral("to-phone");
    const std::optional<QByteArray> sealed = relay.blob(room(), QStringLiteral("blob/%1/%2/m").arg(dir, id));
    const std::optional<QByteArray> plain = sealed ? open(*sealed, dir, id, QStringLiteral("m")) : std::nullopt;
    if (!plain)
        return std::nullopt;
    Fetched fetched;
    fetched.manifest = QJsonDocument::fromJson(*plain).object();
    // Without a usable count this is -1, the loop does not run and the result has empty bytes.
    const qint64 chunks = fetched.manifest.value("chunks").toInteger(-1);
    for (qint64 i = 0; i < chunks; ++i) {
        const QString part = QString::number(i);
        const std::optional<QByteArray> blob = relay.blob(room(), QStringLiteral("blob/%1/%2/%3").arg(dir, id, part));
        const std::optional<QByteArray> bytes = blob ? open(*blob, dir, id, part) : std::nullopt;
        // One missing or unopenable chunk drops the whole file, so a caller does not get partial
        // bytes.
        if (!bytes)
            return std::nullopt;
        fetched.bytes += *bytes;
    }
    return fetched;
}

}  // namespace kovra::test
