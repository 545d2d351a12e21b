#pragma once

#include "link/Seal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The frames of a bulk file stream, the same layout in both directions:
//   L (4 bytes, big-endian) = 28 + n ‖ nonce (12) ‖ ciphertext of n file bytes ‖ tag (16)
// sealed with AES-256-GCM under the link key. Each frame's associated data is the direction's label, the
// transfer id, ":" and the frame's index in decimal, so a frame replayed, reordered, moved to another
// transfer or sent back the other way does not open.
namespace kovra::StreamFrames {

enum class Direction { macToPhone, phoneToMac };

// File bytes per frame.
inline constexpr qint64 chunkSize = 600'000;
inline constexpr qsizetype lengthSize = 4;
// The largest frame the Mac sends (L), and the range it accepts from the phone: at least one file byte,
// and a little slack above a full chunk.
inline constexpr quint32 largestMacFrame = quint32(chunkSize + Seal::overhead);
inline constexpr quint32 smallestPhoneFrame = quint32(Seal::overhead + 1);
inline constexpr quint32 largestPhoneFrame = 600'064;

// The associated data of frame `index` of `transfer`; the transfer id is used exactly as the phone sent it.
QByteArray associatedData(Direction direction, const QString& transfer, qint64 index);

// The same, built in place for one transfer: the label and id once, then only the index per frame.
class AssociatedData {
public:
    AssociatedData(Direction direction, const QString& transfer);
    // Good until the next call.
    QByteArrayView forIndex(qint64 index);

private:
    QByteArray bytes_;
    qsizetype prefix_ = 0;
};

// Seals the frames of one stream in one buffer that is reused for every frame: the file bytes are read
// straight into chunk(), sealed in place, and the whole frame goes out in one write.
class Sealer {
public:
    static std::optional<Sealer> make(QByteArrayView key, Direction direction, const QString& transfer);

    // Room for up to chunkSize plaintext bytes.
    char* chunk() { return buffer_.data() + lengthSize + Seal::nonceSize; }
    // Seals the first `size` bytes of chunk() as frame `index` under a fresh nonce; the whole frame
    // (length, nonce, ciphertext, tag), good until the next call, or nothing when sealing failed.
    std::optional<QByteArrayView> seal(qint64 index, qsizetype size);
    // As seal, with the nonce given: known-answer tests only.
    std::optional<QByteArrayView> sealWithNonce(QByteArrayView nonce, qint64 index, qsizetype size);

private:
    Sealer(Seal::Gcm gcm, AssociatedData aad);
    std::optional<QByteArrayView> finish(bool sealed, qsizetype size);

    Seal::Gcm gcm_;
    AssociatedData aad_;
    QByteArray buffer_;
};

// Opens the frames of one stream in one reused buffer: the sealed box is received into box() and opened
// in place.
class Opener {
public:
    static std::optional<Opener> make(QByteArrayView key, Direction direction, const QString& transfer);

    // Whether a phone frame may announce this L.
    static bool acceptsLength(quint32 length) { return length >= smallestPhoneFrame && length <= largestPhoneFrame; }

    // Room for a sealed box of up to largestPhoneFrame bytes.
    char* box() { return buffer_.data(); }
    // Opens the `length` bytes at box() as frame `index`; the file bytes (inside the buffer, good until
    // the next call), or nothing when the box does not open.
    std::optional<QByteArrayView> open(qint64 index, qsizetype length);

private:
    Opener(Seal::Gcm gcm, AssociatedData aad);

    Seal::Gcm gcm_;
    AssociatedData aad_;
    QByteArray buffer_;
};

}  // namespace kovra::StreamFrames
