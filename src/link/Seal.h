#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <initializer_list>
#include <optional>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_pkey_st EVP_PKEY;

// The link's cryptography, on OpenSSL 3 EVP: AES-256-GCM sealed boxes (nonce 12 || ciphertext || tag 16),
// SHA-256, HKDF-SHA256 with an empty salt, P-256 key agreement with 65-byte uncompressed public keys, and
// random bytes. Every failure is a value (nullopt or false), never an exception or a crash.
namespace kovra::Seal {

inline constexpr qsizetype keySize = 32;
inline constexpr qsizetype nonceSize = 12;
inline constexpr qsizetype tagSize = 16;
inline constexpr qsizetype overhead = nonceSize + tagSize;
inline constexpr qsizetype publicKeySize = 65;

// 32 secret bytes that are wiped when they go (every copy wipes its own).
class SymmetricKey {
public:
    SymmetricKey() = default;
    SymmetricKey(const SymmetricKey&) = default;
    SymmetricKey& operator=(const SymmetricKey&) = default;
    ~SymmetricKey();

    // Exactly 32 bytes, else nothing.
    static std::optional<SymmetricKey> fromBytes(QByteArrayView bytes);
    static std::optional<SymmetricKey> random();

    QByteArrayView bytes() const { return QByteArrayView(reinterpret_cast<const char*>(bytes_.data()), keySize); }
    QByteArray toByteArray() const { return bytes().toByteArray(); }

    friend bool operator==(const SymmetricKey&, const SymmetricKey&);

private:
    std::array<unsigned char, keySize> bytes_{};
};

// One AES-256-GCM key set up once and reused for many messages: a stream seals or opens every chunk with
// the same context. Not thread-safe; give each thread its own.
class Gcm {
public:
    // The key must be 32 bytes.
    static std::optional<Gcm> make(QByteArrayView key);
    Gcm(Gcm&& other) noexcept;
    Gcm& operator=(Gcm&& other) noexcept;
    Gcm(const Gcm&) = delete;
    Gcm& operator=(const Gcm&) = delete;
    ~Gcm();

    // Writes nonce || ciphertext || tag, plaintext.size() + overhead bytes, to `box` under a fresh nonce.
    bool seal(QByteArrayView plaintext, QByteArrayView aad, char* box);
    std::optional<QByteArray> seal(QByteArrayView plaintext, QByteArrayView aad);
    // As seal, with the nonce given: known-answer tests only; a reused nonce breaks GCM.
    bool sealWithNonce(QByteArrayView nonce, QByteArrayView plaintext, QByteArrayView aad, char* box);

    // Writes box.size() - overhead plaintext bytes to `plaintext`; false when the box is too short or does
    // not authenticate (wrong key, wrong associated data, altered bytes). On false `plaintext` is zeroed.
    bool open(QByteArrayView box, QByteArrayView aad, char* plaintext);
    std::optional<QByteArray> open(QByteArrayView box, QByteArrayView aad);

private:
    Gcm() = default;
    EVP_CIPHER_CTX* encrypt_ = nullptr;
    EVP_CIPHER_CTX* decrypt_ = nullptr;
};

// One-shot forms for a single message.
std::optional<QByteArray> seal(QByteArrayView key, QByteArrayView plaintext, QByteArrayView aad);
std::optional<QByteArray> open(QByteArrayView key, QByteArrayView box, QByteArrayView aad);

// SHA-256 over the parts, in order.
std::optional<QByteArray> sha256(std::initializer_list<QByteArrayView> parts);

// HKDF-SHA256 with an empty salt.
std::optional<QByteArray> hkdfSha256(QByteArrayView secret, QByteArrayView info, qsizetype length);
// HKDF-SHA256 with the given salt (an empty one is the same as none).
std::optional<QByteArray> hkdfSha256(QByteArrayView secret, QByteArrayView salt, QByteArrayView info, qsizetype length);

std::optional<QByteArray> randomBytes(qsizetype count);

// Overwrites the bytes (OPENSSL_cleanse) and empties the buffer. Only the buffer of this object is wiped:
// call it on a buffer no other QByteArray shares.
void wipe(QByteArray& bytes);

// A P-256 key-agreement private key.
class P256Key {
public:
    static std::optional<P256Key> generate();
    // From the 32-byte big-endian private scalar (known-answer tests); the public key is computed.
    static std::optional<P256Key> fromPrivate(QByteArrayView scalar);
    P256Key(P256Key&& other) noexcept;
    P256Key& operator=(P256Key&& other) noexcept;
    P256Key(const P256Key&) = delete;
    P256Key& operator=(const P256Key&) = delete;
    ~P256Key();

    // The 65-byte uncompressed X9.63 public key: 0x04 || x || y.
    QByteArray publicKey() const { return public_; }

    // Key agreement with the peer's 65-byte public key (any other length or a point off the curve fails),
    // then HKDF-SHA256 (empty salt, `info`) to 32 bytes. The raw shared secret never leaves this call.
    std::optional<SymmetricKey> agree(QByteArrayView peerPublic, QByteArrayView info) const;

private:
    P256Key(EVP_PKEY* key, QByteArray publicKey) : key_(key), public_(std::move(publicKey)) { }
    EVP_PKEY* key_ = nullptr;
    QByteArray public_;
};

}  // namespace kovra::Seal
