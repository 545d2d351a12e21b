/*
 * Plays the phone's half of the link over PhoneSocket, with OpenSSL doing the cryptography.
 * Pairing sends hello, reveal and poll messages as unsealed JSON; from the Mac's public key,
 * PhonePairingKey derives a secret and a six-digit code, and the secret opens the link key in the
 * final poll reply. pair() keeps that key in key_, which seal() and open() use for the requests
 * and replies of send(), so pair() or setLinkKey() must come before send(). Each message travels
 * on a connection of its own, and a failed exchange comes back as an empty optional.
 */
#include "FakePhone.h"

#include "BigEndian.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <cstring>


namespace kovra::test {

namespace {

// The label bytes as the phone app has them.
const QByteArray requestLabel("KL-REQ1");
// Requests and replies are sealed under different labels, so a request echoed back does not open
// as a reply.
const QByteArray replyLabel("KL-REP1");
const QByteArray pairIdLabel("KL-PAIRID-v1");
const QByteArray pairKeyLabel("KL-PAIRKEY");
const QByteArray codeLabel("KL-PAIRCODE-1");
const QByteArray secretLabel("KL-PAIR-SECRET");
const QByteArray pairMagic("KLPAIR1\n");

// The non-const data() detaches the array first, so writing through this pointer never changes
// another QByteArray that shared its bytes.
unsigned char* u(QByteArray& bytes)
{
    return reinterpret_cast<unsigned char*>(bytes.data());
}
const unsigned char* u(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

// Empty on failure, which code() tells by the size.
QByteArray sha256(const QByteArray& bytes)
{
    QByteArray digest(32, '\0');
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), u(digest), &length, EVP_sha256(), nullptr) != 1)
        return {};
    return digest;
}

// AES-256-GCM, nonce || ciphertext || tag.
std::optional<QByteArray> gcmSeal(const QByteArray& key, const QByteArray& plain, const QByteArray& aad)
{
    // For 5 plain bytes the box has 33: the nonce at 0 to 11, the ciphertext at 12 to 16 and the
    // tag at 17 to 32.
    QByteArray box(12 + plain.size() + 16, '\0');
    // OpenSSL reads 32 key bytes whatever the array holds, so the size is checked first. A phone
    // with no link key yet therefore seals nothing.
    if (key.size() != 32 || RAND_bytes(u(box), 12) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    // An update with a null output feeds in the additional data, which is authenticated but not
    // encrypted. The tag exists only after the final call, so it is fetched last.
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(key), u(box)) == 1
        && EVP_EncryptUpdate(ctx, nullptr, &length, u(aad), int(aad.size())) == 1
        && (plain.isEmpty() || EVP_EncryptUpdate(ctx, u(box) + 12, &length, u(plain), int(plain.size())) == 1)
        && EVP_EncryptFinal_ex(ctx, u(box) + 12 + plain.size(), &length) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, u(box) + 12 + plain.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? std::optional(box) : std::nullopt;
}

// Reverses gcmSeal: nothing comes back unless key, nonce, label and ciphertext all match the tag.
// The minimum of 28 bytes is a 12-byte nonce and a 16-byte tag around an empty text.
std::optional<QByteArray> gcmOpen(const QByteArray& key, const QByteArray& box, const QByteArray& aad)
{
    if (key.size() != 32 || box.size() < 28)
        return std::nullopt;
    const qsizetype size = box.size() - 28;
    QByteArray plain(size, '\0');
    QByteArray tag = box.right(16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    // The tag is set before the final call because that call verifies it. Until then the decrypted
    // bytes are unverified, so they are returned only when the whole chain succeeded.
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(key), u(box)) == 1
        && EVP_DecryptUpdate(ctx, nullptr, &length, u(aad), int(aad.size())) == 1
        && (size == 0 || EVP_DecryptUpdate(ctx, u(plain), &length, u(box) + 12, int(size)) == 1)
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, u(tag)) == 1
        && EVP_DecryptFinal_ex(ctx, u(plain) + size, &length) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? std::optional(plain) : std::nullopt;
}

// Valid JSON whose top level is an array gives nothing, like a parse error.
std::optional<QJsonObject> jsonObject(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Builds a public key from an encoded P-256 point. The caller owns the result and frees it; null
// means OpenSSL refused the bytes.
EVP_PKEY* peerKey(const QByteArray& bytes)
{
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    // The builder only refers to these bytes until OSSL_PARAM_BLD_to_param copies them, so they
    // must outlive that call.
    OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, bytes.constData(), size_t(bytes.size()));
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    if (!ctx || !params || EVP_PKEY_fromdata_init(ctx) != 1
        || EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        key = nullptr;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    return key;
}

}  // namespace

// PhonePairingKey

std::optional<PhonePairingKey> PhonePairingKey::generate()
{
    QByteArray scalar(32, '\0');
    // A random scalar below the order; P-256's order is close enough to 2^256 that retrying rarely happens.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (RAND_bytes(u(scalar), 32) != 1)
            return std::nullopt;
        // fromPrivate() refuses zero and values at or above the order, so drawing again keeps the
        // scalar uniform over the valid range, which reducing it modulo the order would not.
        if (std::optional<PhonePairingKey> key = fromPrivate(scalar))
            return key;
    }
    return std::nullopt;
}

// Computes the public point from the scalar itself, so a known scalar always gives the same key
// pair.
std::optional<PhonePairingKey> PhonePairingKey::fromPrivate(const QByteArray& scalar)
{
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    BIGNUM* priv = BN_bin2bn(u(scalar), int(scalar.size()), nullptr);
    EC_POINT* point = group ? EC_POINT_new(group) : nullptr;
    QByteArray pub(65, '\0');
    // A valid private scalar lies strictly between zero and the group order. The uncompressed
    // point takes 65 bytes: one format byte, then 32 each for X and Y.
    bool ok = group && priv && point && !BN_is_zero(priv) && BN_cmp(priv, EC_GROUP_get0_order(group)) < 0
        && EC_POINT_mul(group, point, priv, nullptr, nullptr, nullptr) == 1
        && EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, u(pub), 65, nullptr) == 65;
    EVP_PKEY* key = nullptr;
    if (ok) {
        OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
        // The builder holds a reference to priv, so priv may be freed only after the parameters
        // are built.
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, priv);
        OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, pub.constData(), 65);
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        ok = ctx && params && EVP_PKEY_fromdata_init(ctx) == 1
            && EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) == 1;
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(builder);
    }
    EC_POINT_free(point);
    // Wipes the scalar from memory as it frees it. The free calls here accept null, so a failure
    // at any step above can share this cleanup.
    BN_clear_free(priv);
    EC_GROUP_free(group);
    if (!ok)
        return std::nullopt;
    // Ownership of the key passes to the returned object, whose destructor frees it.
    return PhonePairingKey(key, pub);
}

PhonePairingKey::~PhonePairingKey()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

// Leaves the source with a null key, which EVP_PKEY_free ignores, so the key is freed once.
PhonePairingKey::PhonePairingKey(PhonePairingKey&& other) noexcept
    : key_(std::exchange(other.key_, nullptr))
    , public_(std::move(other.public_))
{
}

QString PhonePairingKey::commitment() const
{
    return QString::fromLatin1(sha256(public_).toHex());
}

// Two derivations in a row: the shared value from this private key and the Mac's point, then the
// secret from that value. Bytes that are not a point on the curve give nothing.
std::optional<QByteArray> PhonePairingKey::secret(const QByteArray& macKey) const
{
    EVP_PKEY* peer = peerKey(macKey);
    EVP_PKEY_CTX* ctx = peer ? EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(key_), nullptr) : nullptr;
    QByteArray shared(32, '\0');
    // On input the length is the room in the buffer, on output the bytes written, so it is set
    // before the call and checked after it.
    size_t length = 32;
    bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1
        && EVP_PKEY_derive(ctx, u(shared), &length) == 1 && length == 32;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    if (!ok)
        return std::nullopt;
    // HKDF through the EVP_PKEY interface, with no salt set.
    QByteArray out(32, '\0');
    size_t outLength = 32;
    EVP_PKEY_CTX* kdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    // Init has to come before the digest, key and info are set. The info label ties the output to
    // this one use of the shared value.
    ok = kdf && EVP_PKEY_derive_init(kdf) == 1 && EVP_PKEY_CTX_set_hkdf_md(kdf, EVP_sha256()) == 1
        && EVP_PKEY_CTX_set1_hkdf_key(kdf, u(shared), 32) == 1
        && EVP_PKEY_CTX_add1_hkdf_info(kdf, u(secretLabel), int(secretLabel.size())) == 1
        && EVP_PKEY_derive(kdf, u(out), &outLength) == 1 && outLength == 32;
    EVP_PKEY_CTX_free(kdf);
    return ok ? std::optional(out) : std::nullopt;
}

// Takes the first four digest bytes as a big-endian number modulo a million, padded with zeros. A
// digest starting 00 0f 42 47 is 1000007, which leaves 7 and shows as "000 007". The phone's key
// is hashed before the Mac's; swapping them would change the code.
QString PhonePairingKey::code(const QByteArray& macKey) const
{
    const QByteArray digest = sha256(codeLabel + public_ + macKey);
    if (digest.size() != 32)
        return {};
    const quint32 number = fromBe32(digest.left(4)) % 1000000;
    return QStringLiteral("%1 %2").arg(number / 1000, 3, 10, QLatin1Char('0')).arg(number % 1000, 3, 10, QLatin1Char('0'));
}

// The box is bound to the pairing key label, so another secret or label opens nothing. The length
// of the opened key is left for the caller to check, as pair() does.
std::optional<QByteArray> PhonePairingKey::openLinkKey(const QByteArray& secret, const QString& k)
{
    const QByteArray box = QByteArray::fromBase64(k.toLatin1());
    return gcmOpen(secret, box, pairKeyLabel);
}

// FakePhone

FakePhone::FakePhone(quint16 port, QString host)
    : host_(std::move(host))
    , port_(port)
{
}

// JSON numbers are doubles, and a count of milliseconds since 1970 fits in one exactly.
double FakePhone::nowMs()
{
    return double(QDateTime::currentMSecsSinceEpoch());
}

// A link without "k" decodes to no bytes and fails the size check. A full key is 43 characters of
// unpadded base64url.
std::optional<QByteArray> FakePhone::keyFromPairingLink(const QString& link)
{
    const QUrl url(link);
    if (url.scheme() != QLatin1String("kovralink") || url.host() != QLatin1String("pair"))
        return std::nullopt;
    const QString text = QUrlQuery(url).queryItemValue(QStringLiteral("k"));
    const QByteArray key = QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding);
    if (key.size() != 32)
        return std::nullopt;
    return key;
}

// Four digest bytes give eight hex digits.
QString FakePhone::pairingID(const QByteArray& key)
{
    return QString::fromLatin1(sha256(pairIdLabel + key).left(4).toHex());
}

// The framed form is a four-byte big-endian length, the JSON, then the raw bytes. With 40 bytes of
// JSON and 100 raw bytes, the text to seal starts 00 00 00 28 and is 144 bytes long. "data" is
// dropped from the JSON because the raw tail takes its place.
std::optional<QByteArray> FakePhone::seal(const QJsonObject& request, const std::optional<QByteArray>& raw) const
{
    if (!raw)
        return gcmSeal(key_, QJsonDocument(request).toJson(QJsonDocument::Compact), requestLabel);
    QJsonObject header = request;
    header.remove(QStringLiteral("data"));
    const QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    return gcmSeal(key_, be32(quint32(json.size())) + json + *raw, requestLabel);
}

// A JSON object's text cannot begin with a zero byte, while the length of a header under 16 MiB
// does, so the first byte tells the two forms apart.
std::optional<PhoneReply> FakePhone::open(const QByteArray& frame) const
{
    const std::optional<QByteArray> plain = gcmOpen(key_, frame, replyLabel);
    if (!plain || plain->isEmpty())
        return std::nullopt;
    PhoneReply reply;
    reply.frame = frame;
    if (plain->at(0) == '\0') {
        if (plain->size() < 4)
            return std::nullopt;
        const quint32 length = fromBe32(plain->left(4));
        // A length that runs past the end of the text is refused; one that ends exactly there
        // leaves an empty tail.
        if (qsizetype(length) > plain->size() - 4)
            return std::nullopt;
        const std::optional<QJsonObject> json = jsonObject(plain->mid(4, length));
        if (!json)
            return std::nullopt;
        reply.json = *json;
        reply.bulk = true;
        reply.data = plain->mid(4 + length);
        return reply;
    }
    const std::optional<QJsonObject> json = jsonObject(*plain);
    if (!json)
        return std::nullopt;
    reply.json = *json;
    // Without a "data" key the optional stays unset, so a missing value differs from an empty one.
    if (json->contains(QStringLiteral("data")))
        reply.data = QByteArray::fromBase64(json->value(QStringLiteral("data")).toString().toLatin1());
    return reply;
}

// The request is a copy, so the caller's object is not changed. An "id" or "ts" already in it is
// kept, which lets a test repeat an id or choose a time.
std::optional<PhoneReply> FakePhone::send(QJsonObject request, const std::optional<QByteArray>& raw)
{
    if (!request.contains(QStringLiteral("id")))
        request.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!request.contains(QStringLiteral("ts")))
        request.insert(QStringLiteral("ts"), nowMs());
    const std::optional<QByteArray> payload = seal(request, raw);
    if (!payload)
        return std::nullopt;
    std::shared_ptr<PhoneSocket> socket = PhoneSocket::connectFrom(local_, host_, port_);
    if (!socket || !socket->sendFrame(*payload))
        return std::nullopt;
    const std::optional<QByteArray> frame = socket->receiveFrame();
    if (!frame)
        return std::nullopt;
    std::optional<PhoneReply> reply = open(*frame);
    if (reply)
        reply->socket = std::move(socket);
    return reply;
}

// The payload goes out as it stands, neither sealed nor checked, so it also serves for pairing
// messages and malformed frames.
std::optional<QByteArray> FakePhone::exchange(const QByteArray& payload)
{
    std::shared_ptr<PhoneSocket> socket = PhoneSocket::connectFrom(local_, host_, port_);
    if (!socket || !socket->sendFrame(payload))
        return std::nullopt;
    return socket->receiveFrame();
}

// Pairing messages are not sealed, since there is no link key yet; the prefix stands where a
// sealed frame has its nonce.
QByteArray FakePhone::pairingFrame(const QJsonObject& message)
{
    return pairMagic + QJsonDocument(message).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> FakePhone::pairMessage(const QJsonObject& message)
{
    const std::optional<QByteArray> reply = exchange(pairingFrame(message));
    return reply ? jsonObject(*reply) : std::nullopt;
}

// Nothing means a failed step or a timeout. Any answer other than "wait" returns a Pairing, even a
// reply without "st", so callers must check the status before using the link key.
std::optional<FakePhone::Pairing> FakePhone::pair(const PhonePairingKey& key, Timeout timeout, Timeout pollEvery,
    const std::function<void(const QString&, const QString&)>& onCode)
{
    // The hash goes out before the Mac's key is seen, so the phone is bound to its key and cannot
    // pick another to steer the code.
    const std::optional<QJsonObject> hello = pairMessage({{"t", "hello"}, {"c", key.commitment()}});
    if (!hello || !hello->value("s").isString())
        return std::nullopt;
    Pairing pairing;
    pairing.session = hello->value("s").toString();
    const QByteArray macKey = QByteArray::fromBase64(hello->value("b").toString().toLatin1());
    const std::optional<QByteArray> secret = key.secret(macKey);
    if (!secret)
        return std::nullopt;
    pairing.code = key.code(macKey);
    const std::optional<QJsonObject> revealed = pairMessage(
        {{"t", "reveal"}, {"s", pairing.session}, {"a", QString::fromLatin1(key.publicKey().toBase64())}});
    if (!revealed || revealed->value("ok") != QJsonValue(true))
        return std::nullopt;
    // Runs on the calling thread before the first poll, and the deadline is set only afterwards,
    // so time spent in the callback does not count against the timeout.
    if (onCode)
        onCode(pairing.session, pairing.code);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The deadline is checked between polls, so a poll or sleep already under way can run past it.
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<QJsonObject> polled = pairMessage({{"t", "poll"}, {"s", pairing.session}});
        if (!polled)
            return std::nullopt;
        const QString status = polled->value("st").toString();
        if (status == QLatin1String("wait")) {
            QThread::msleep(ulong(pollEvery.count()));
            continue;
        }
        pairing.status = status;
        if (status == QLatin1String("yes")) {
            const std::optional<QByteArray> linkKey = PhonePairingKey::openLinkKey(*secret, polled->value("k").toString());
            if (!linkKey || linkKey->size() != 32)
                return std::nullopt;
            pairing.linkKey = *linkKey;
            // Replaced only after a "yes" whose key opened with the right size; otherwise the
            // phone keeps the key it had.
            key_ = *linkKey;
        }
        return pairing;
    }
    return std::nullopt;
}

}  // namespace kovra::test
