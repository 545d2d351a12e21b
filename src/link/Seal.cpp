/*
 * Wraps OpenSSL for AES-256-GCM sealing, SHA-256, HKDF, random bytes and P-256 key agreement. A
 * sealed box is nonce, ciphertext and tag in a row; Gcm keeps one keyed context per direction, and
 * the free seal() and open() build a Gcm for a single call. P256Key::agree() runs ECDH and passes
 * the shared secret through hkdfSha256() to get a SymmetricKey. Failures come back as an empty
 * optional or false, without a reason.
 */
#include "link/Seal.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>
#include <utility>

namespace kovra::Seal {

namespace {

// Makes an OpenSSL free function part of the pointer's type, so the early returns below release
// what was created so far. For SecretBignum that function is BN_clear_free, which also clears the
// number.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const { Free(p); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using Kdf = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF_free>>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using SecretBignum = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;

// OpenSSL takes int lengths; feed longer inputs in pieces.
constexpr qsizetype largestPiece = 1 << 30;

const unsigned char* bytesOf(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

// A null output pointer tells OpenSSL that the bytes are associated data: authenticated, but not
// encrypted. This must run after the nonce is set and before transform(). Empty data makes no call
// at all.
bool addAad(EVP_CIPHER_CTX* ctx, QByteArrayView aad, bool encrypt)
{
    for (qsizetype done = 0; done < aad.size();) {
        const int piece = int(std::min(aad.size() - done, largestPiece));
        int written = 0;
        const int ok = encrypt ? EVP_EncryptUpdate(ctx, nullptr, &written, bytesOf(aad) + done, piece)
                               : EVP_DecryptUpdate(ctx, nullptr, &written, bytesOf(aad) + done, piece);
        if (ok != 1)
            return false;
        done += piece;
    }
    return true;
}

bool transform(EVP_CIPHER_CTX* ctx, QByteArrayView in, unsigned char* out, bool encrypt)
{
    for (qsizetype done = 0; done < in.size();) {
        // With pieces of at most 1 GiB, an input of 2.5 GiB goes in as 1, 1 and 0.5 GiB.
        const int piece = int(std::min(in.size() - done, largestPiece));
        int written = 0;
        const int ok = encrypt ? EVP_EncryptUpdate(ctx, out + done, &written, bytesOf(in) + done, piece)
                               : EVP_DecryptUpdate(ctx, out + done, &written, bytesOf(in) + done, piece);
        // GCM writes as many bytes as it reads. The next piece goes to out + done, which is right
        // only while both counts agree.
        if (ok != 1 || written != piece)
            return false;
        done += piece;
    }
    return true;
}

// The order matters: the nonce length can be set once the cipher is chosen, and the key follows.
// No nonce is given yet, so the key schedule is computed once and each box later supplies just its
// nonce.
CipherCtx makeContext(QByteArrayView key, bool encrypt)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return {};
    const int ok = encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr)
                           : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    if (ok != 1 || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceSize), nullptr) != 1)
        return {};
    const int keyed = encrypt ? EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), nullptr)
                              : EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), nullptr);
    if (keyed != 1)
        return {};
    return ctx;
}

// The peer's public key: 65 bytes, uncompressed, a point on P-256.
Pkey publicKeyFrom(QByteArrayView bytes)
{
    // The size is tested first, so an empty view is not indexed. 0x04 marks the uncompressed form:
    // one byte, then 32 for each coordinate, 65 in total.
    if (bytes.size() != publicKeySize || bytes[0] != 0x04)
        return {};
    ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder
        || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, bytes.data(), size_t(bytes.size()))
            != 1)
        return {};
    // The builder refers to the pushed bytes until this call copies them into the parameter array,
    // so they must stay alive up to here.
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return {};
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return {};
    return Pkey(key);
}

std::optional<QByteArray> encodedPublicKey(EVP_PKEY* key)
{
    QByteArray out(publicKeySize, Qt::Uninitialized);
    size_t length = 0;
    // The length and first byte are checked because an EC key can also be encoded in compressed
    // form, which takes 33 bytes and starts with 2 or 3.
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
            reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()), &length)
            != 1
        || length != size_t(publicKeySize) || out[0] != 0x04)
        return std::nullopt;
    return out;
}

}  // namespace

// SymmetricKey

SymmetricKey::~SymmetricKey()
{
    // A plain memset on memory about to be released may be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

std::optional<SymmetricKey> SymmetricKey::fromBytes(QByteArrayView bytes)
{
    if (bytes.size() != keySize)
        return std::nullopt;
    SymmetricKey key;
    std::memcpy(key.bytes_.data(), bytes.data(), size_t(keySize));
    return key;
}

std::optional<SymmetricKey> SymmetricKey::random()
{
    SymmetricKey key;
    if (RAND_bytes(key.bytes_.data(), int(keySize)) != 1)
        return std::nullopt;
    return key;
}

bool operator==(const SymmetricKey& a, const SymmetricKey& b)
{
    // Takes the same time wherever the keys differ, while memcmp may stop at the first difference.
    return CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), size_t(keySize)) == 0;
}

// Gcm

std::optional<Gcm> Gcm::make(QByteArrayView key)
{
    // makeContext() gives OpenSSL a bare pointer, and AES-256 reads 32 bytes from it whatever the
    // view's length.
    if (key.size() != keySize)
        return std::nullopt;
    CipherCtx encrypt = makeContext(key, true);
    CipherCtx decrypt = makeContext(key, false);
    if (!encrypt || !decrypt)
        return std::nullopt;
    // Ownership passes to the Gcm once both contexts exist; until then the smart pointers free
    // whichever one was made.
    Gcm gcm;
    gcm.encrypt_ = encrypt.release();
    gcm.decrypt_ = decrypt.release();
    return gcm;
}

// The moved-from object is left with null contexts. Its seal and open calls then fail, and its
// destructor has nothing to free.
Gcm::Gcm(Gcm&& other) noexcept
    : encrypt_(std::exchange(other.encrypt_, nullptr))
    , decrypt_(std::exchange(other.decrypt_, nullptr))
{
}

Gcm& Gcm::operator=(Gcm&& other) noexcept
{
    // Without this test, self-assignment would free both contexts and then keep the dangling
    // pointers.
    if (this != &other) {
        EVP_CIPHER_CTX_free(encrypt_);
        EVP_CIPHER_CTX_free(decrypt_);
        encrypt_ = std::exchange(other.encrypt_, nullptr);
        decrypt_ = std::exchange(other.decrypt_, nullptr);
    }
    return *this;
}

Gcm::~Gcm()
{
    // Freeing the contexts cleanses their key schedules.
    EVP_CIPHER_CTX_free(encrypt_);
    EVP_CIPHER_CTX_free(decrypt_);
}

// `box` needs room for plaintext.size() + overhead bytes. With 100 bytes of plaintext, the
// ciphertext starts at nonceSize and the tag at nonceSize + 100. The caller must not use a nonce
// twice with the same key, as GCM depends on that; seal() draws a random one for each box.
bool Gcm::sealWithNonce(QByteArrayView nonce, QByteArrayView plaintext, QByteArrayView aad, char* box)
{
    if (!encrypt_ || nonce.size() != nonceSize)
        return false;
    auto* out = reinterpret_cast<unsigned char*>(box);
    // memmove allows the nonce to lie inside the box already.
    std::memmove(out, nonce.data(), size_t(nonceSize));
    // Passing just a nonce keeps the key and begins a new message, which also discards what an
    // earlier or failed call left in the context.
    if (EVP_EncryptInit_ex(encrypt_, nullptr, nullptr, nullptr, out) != 1 || !addAad(encrypt_, aad, true)
        || !transform(encrypt_, plaintext, out + nonceSize, true))
        return false;
    int finalLength = 0;
    unsigned char* tag = out + nonceSize + plaintext.size();
    // The final call writes no bytes in GCM, so `tag` merely serves as a valid output pointer
    // there. The tag can be fetched once that call has succeeded.
    return EVP_EncryptFinal_ex(encrypt_, tag, &finalLength) == 1 && finalLength == 0
        && EVP_CIPHER_CTX_ctrl(encrypt_, EVP_CTRL_GCM_GET_TAG, int(tagSize), tag) == 1;
}

bool Gcm::seal(QByteArrayView plaintext, QByteArrayView aad, char* box)
{
    unsigned char nonce[nonceSize];
    if (RAND_bytes(nonce, int(nonceSize)) != 1)
        return false;
    return sealWithNonce(QByteArrayView(reinterpret_cast<const char*>(nonce), nonceSize), plaintext, aad, box);
}

std::optional<QByteArray> Gcm::seal(QByteArrayView plaintext, QByteArrayView aad)
{
    QByteArray box(plaintext.size() + overhead, Qt::Uninitialized);
    if (!seal(plaintext, aad, box.data()))
        return std::nullopt;
    return box;
}

bool Gcm::open(QByteArrayView box, QByteArrayView aad, char* plaintext)
{
    // A box of exactly `overhead` bytes is valid and holds an empty plaintext.
    if (!decrypt_ || box.size() < overhead)
        return false;
    const QByteArrayView ciphertext = box.sliced(nonceSize, box.size() - overhead);
    unsigned char tag[tagSize];
    // Copied because the control call that sets the tag takes a non-const pointer.
    std::memcpy(tag, box.data() + box.size() - tagSize, size_t(tagSize));
    auto* out = reinterpret_cast<unsigned char*>(plaintext);
    int finalLength = 0;
    // Decrypted bytes reach `plaintext` before the final call has compared the tag, so the caller
    // must not use the buffer unless the result is true. The tag has to be set before that final
    // call.
    const bool ok = EVP_DecryptInit_ex(decrypt_, nullptr, nullptr, nullptr, bytesOf(box)) == 1
        && addAad(decrypt_, aad, false) && transform(decrypt_, ciphertext, out, false)
        && EVP_CIPHER_CTX_ctrl(decrypt_, EVP_CTRL_GCM_SET_TAG, int(tagSize), tag) == 1
        && EVP_DecryptFinal_ex(decrypt_, out + ciphertext.size(), &finalLength) == 1 && finalLength == 0;
    if (!ok && ciphertext.size() > 0)
        OPENSSL_cleanse(out, size_t(ciphertext.size()));  // never hand out unauthenticated bytes
    return ok;
}

std::optional<QByteArray> Gcm::open(QByteArrayView box, QByteArrayView aad)
{
    // Tested before the other overload is called, because the buffer size computed next would be
    // negative for a shorter box.
    if (box.size() < overhead)
        return std::nullopt;
    QByteArray plaintext(box.size() - overhead, Qt::Uninitialized);
    if (!open(box, aad, plaintext.data()))
        return std::nullopt;
    return plaintext;
}

std::optional<QByteArray> seal(QByteArrayView key, QByteArrayView plaintext, QByteArrayView aad)
{
    // Both contexts are set up for this one call; code that handles many boxes under one key can
    // keep a Gcm instead.
    std::optional<Gcm> gcm = Gcm::make(key);
    return gcm ? gcm->seal(plaintext, aad) : std::nullopt;
}

std::optional<QByteArray> open(QByteArrayView key, QByteArrayView box, QByteArrayView aad)
{
    std::optional<Gcm> gcm = Gcm::make(key);
    return gcm ? gcm->open(box, aad) : std::nullopt;
}

// Hashes, derivation, randomness

std::optional<QByteArray> sha256(std::initializer_list<QByteArrayView> parts)
{
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    // The parts are hashed as one run of bytes, without lengths or separators: "ab", "c" gives the
    // same digest as "a", "bc".
    for (QByteArrayView part : parts) {
        if (!part.isEmpty() && EVP_DigestUpdate(ctx.get(), part.data(), size_t(part.size())) != 1)
            return std::nullopt;
    }
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1 || length != 32)
        return std::nullopt;
    return digest;
}

std::optional<QByteArray> hkdfSha256(QByteArrayView secret, QByteArrayView info, qsizetype length)
{
    return hkdfSha256(secret, {}, info, length);
}

std::optional<QByteArray> hkdfSha256(QByteArrayView secret, QByteArrayView salt, QByteArrayView info, qsizetype length)
{
    // HKDF can expand to at most 255 blocks of the hash size, here 255 * 32 = 8160 bytes.
    if (length <= 0 || length > 255 * 32)
        return std::nullopt;
    Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    KdfCtx ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!ctx)
        return std::nullopt;
    char digest[] = "SHA256";
    // Without a salt parameter HKDF extracts with an empty salt.
    OSSL_PARAM params[5];
    // The five slots are digest, key, salt, info and the end marker; without a salt four are used,
    // and the end marker follows info directly.
    OSSL_PARAM* param = params;
    *param++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    *param++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(secret.data()), size_t(secret.size()));
    if (!salt.isEmpty())
        *param++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), size_t(salt.size()));
    *param++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), size_t(info.size()));
    *param = OSSL_PARAM_construct_end();
    QByteArray out(length, Qt::Uninitialized);
    if (EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), size_t(length), params) != 1) {
        wipe(out);
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> randomBytes(qsizetype count)
{
    // RAND_bytes takes an int, so a larger count is refused rather than cut short. A count of zero
    // gives an empty array.
    if (count < 0 || count > INT_MAX)
        return std::nullopt;
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(count)) != 1)
        return std::nullopt;
    return out;
}

// Clears this array's own buffer. If the data is shared, data() detaches first and the other
// holders keep their bytes, so a secret should have a single holder when it is wiped.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// P256Key

std::optional<P256Key> P256Key::generate()
{
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", SN_X9_62_prime256v1));
    if (!key)
        return std::nullopt;
    // Encoded once here and stored beside the private key, as fromPrivate() does too.
    std::optional<QByteArray> publicKey = encodedPublicKey(key.get());
    if (!publicKey)
        return std::nullopt;
    return P256Key(key.release(), *publicKey);
}

std::optional<P256Key> P256Key::fromPrivate(QByteArrayView scalar)
{
    if (scalar.size() != 32)
        return std::nullopt;
    Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    SecretBignum priv(BN_bin2bn(bytesOf(scalar), int(scalar.size()), nullptr));
    // A P-256 private scalar lies between 1 and the group order minus 1, so zero and values from
    // the order upwards are refused.
    if (!group || !priv || BN_is_zero(priv.get()) || BN_cmp(priv.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return std::nullopt;
    Point point(EC_POINT_new(group.get()));
    unsigned char encoded[publicKeySize];
    // Computes the public point as the scalar times the curve's generator; the null arguments mean
    // that no second point is added.
    if (!point || EC_POINT_mul(group.get(), point.get(), priv.get(), nullptr, nullptr, nullptr) != 1
        || EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, encoded, sizeof encoded, nullptr)
            != sizeof encoded)
        return std::nullopt;
    ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder
        || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0) != 1
        || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()) != 1
        || OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded) != 1)
        return std::nullopt;
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1
        || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return std::nullopt;
    return P256Key(key, QByteArray(reinterpret_cast<const char*>(encoded), publicKeySize));
}

P256Key::P256Key(P256Key&& other) noexcept
    : key_(std::exchange(other.key_, nullptr))
    , public_(std::move(other.public_))
{
}

P256Key& P256Key::operator=(P256Key&& other) noexcept
{
    if (this != &other) {
        EVP_PKEY_free(key_);
        key_ = std::exchange(other.key_, nullptr);
        public_ = std::move(other.public_);
    }
    return *this;
}

P256Key::~P256Key()
{
    EVP_PKEY_free(key_);
}

// Both ends get the same key when each combines its private key with the other's public key and
// they use the same `info`.
std::optional<SymmetricKey> P256Key::agree(QByteArrayView peerPublic, QByteArrayView info) const
{
    Pkey peer = publicKeyFrom(peerPublic);
    if (!key_ || !peer)
        return std::nullopt;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr));
    size_t length = 0;
    // The last argument of the set-peer call asks OpenSSL to validate the peer's key. Deriving
    // into a null buffer just reports the size, 32 bytes for P-256.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 1) != 1
        || EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1 || length != 32)
        return std::nullopt;
    QByteArray shared(qsizetype(length), Qt::Uninitialized);
    std::optional<QByteArray> derived;
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(shared.data()), &length) == 1 && length == 32)
        derived = hkdfSha256(shared, info, keySize);
    // Runs whether or not the derivation worked, so the raw shared secret does not outlast this
    // step.
    wipe(shared);
    if (!derived)
        return std::nullopt;
    // The SymmetricKey holds its own copy, so the derived bytes can be wiped right after.
    std::optional<SymmetricKey> key = SymmetricKey::fromBytes(*derived);
    wipe(*derived);
    return key;
}

}  // namespace kovra::Seal
