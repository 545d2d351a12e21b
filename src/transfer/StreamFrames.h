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

// Seals the frames of one stream with one cipher context, in the caller's frame buffers: the file bytes
// are read straight into chunkOf(frame), sealed in place, and the whole frame goes out in one write.
class Sealer {
public:
    // Bytes of a frame buffer: length, nonce, a whole chunk, tag.
    static constexpr qsizetype frameCapacity = lengthSize + chunkSize + Seal::overhead;
    // Where the plaintext goes in a frame buffer.
    static char* chunkOf(char* frame) { return frame + lengthSize + Seal::nonceSize; }

    static std::optional<Sealer> make(QByteArrayView key, Direction direction, const QString& transfer);

    // Seals the first `size` bytes at chunkOf(frame) as frame `index` under a fresh nonce; the whole frame
    // (length, nonce, ciphertext, tag), or nothing when sealing failed.
    std::optional<QByteArrayView> seal(char* frame, qint64 index, qsizetype size);
    // As seal, with the nonce given: known-answer tests only.
    std::optional<QByteArrayView> sealWithNonce(QByteArrayView nonce, char* frame, qint64 index, qsizetype size);

private:
    Sealer(Seal::Gcm gcm, AssociatedData aad);
    static std::optional<QByteArrayView> finish(bool sealed, char* frame, qsizetype size);

    Seal::Gcm gcm_;
    AssociatedData aad_;
};

// Opens the frames of one stream with one cipher context: the sealed box of a frame is received into a
// buffer of boxCapacity bytes and opened in place.
class Opener {
public:
    static constexpr qsizetype boxCapacity = largestPhoneFrame;

    static std::optional<Opener> make(QByteArrayView key, Direction direction, const QString& transfer);

    // Whether a phone frame may announce this L.
    static bool acceptsLength(quint32 length) { return length >= smallestPhoneFrame && length <= largestPhoneFrame; }

    // Opens the `length` bytes at `box` as frame `index`; the file bytes (inside the box), or nothing when
    // the box does not open.
    std::optional<QByteArrayView> open(char* box, qint64 index, qsizetype length);

private:
    Opener(Seal::Gcm gcm, AssociatedData aad);

    Seal::Gcm gcm_;
    AssociatedData aad_;
};

}  // namespace kovra::StreamFrames
