/*
 * Builds and opens the sealed frames of a file stream inside the caller's buffers, without copying
 * the file bytes. Sealer and Opener each pair one cipher context with one AssociatedData, whose
 * bytes change with every frame index. Both sides must therefore use the same direction, transfer
 * id and index for a frame to open.
 */
#include "transfer/StreamFrames.h"

#include "link/ProtocolLabels.h"

#include <QtEndian>

#include <charconv>
#include <utility>

namespace kovra::StreamFrames {

namespace {

// Decimal digits of the largest index, with room to spare.
constexpr qsizetype indexDigits = 20;

QByteArrayView label(Direction direction)
{
    return ProtocolLabels::bytes(direction == Direction::macToPhone ? ProtocolLabels::streamMacToPhone
                                                                    : ProtocolLabels::streamPhoneToMac);
}

}  // namespace

// Returns a deep copy, since the view from forIndex() points into the local object.
QByteArray associatedData(Direction direction, const QString& transfer, qint64 index)
{
    AssociatedData aad(direction, transfer);
    return aad.forIndex(index).toByteArray();
}

AssociatedData::AssociatedData(Direction direction, const QString& transfer)
{
    bytes_ = label(direction).toByteArray() + transfer.toUtf8() + ':';
    prefix_ = bytes_.size();
    // Room for the digits is reserved once, so forIndex() writes in place for each frame. The
    // largest qint64 has 19 digits, which fits in 20.
    bytes_.resize(prefix_ + indexDigits);
}

QByteArrayView AssociatedData::forIndex(qint64 index)
{
    // Indexes never go below 0; std::to_chars writes no sign, no leading zeros and no locale's separators.
    char* first = bytes_.data() + prefix_;
    const auto [end, error] = std::to_chars(first, first + indexDigits, index < 0 ? 0 : index);
    // The view ends at the last digit written, which keeps leftovers of a longer index out: after
    // index 10, index 9 leaves "90" in the buffer, but only "9" is in the view.
    const qsizetype length = error == std::errc() ? qsizetype(end - bytes_.constData()) : prefix_;
    return QByteArrayView(bytes_.constData(), length);
}

// Sealer

std::optional<Sealer> Sealer::make(QByteArrayView key, Direction direction, const QString& transfer)
{
    std::optional<Seal::Gcm> gcm = Seal::Gcm::make(key);
    if (!gcm)
        return std::nullopt;
    return Sealer(std::move(*gcm), AssociatedData(direction, transfer));
}

Sealer::Sealer(Seal::Gcm gcm, AssociatedData aad)
    : gcm_(std::move(gcm))
    , aad_(std::move(aad))
{
}

std::optional<QByteArrayView> Sealer::seal(char* frame, qint64 index, qsizetype size)
{
    if (size < 0 || size > chunkSize)
        return std::nullopt;
    // The box is written right behind the length field, so its ciphertext lands exactly on the
    // plaintext at chunkOf(frame), past the nonce.
    return finish(gcm_.seal(QByteArrayView(chunkOf(frame), size), aad_.forIndex(index), frame + lengthSize), frame,
        size);
}

std::optional<QByteArrayView> Sealer::sealWithNonce(QByteArrayView nonce, char* frame, qint64 index, qsizetype size)
{
    if (size < 0 || size > chunkSize)
        return std::nullopt;
    return finish(
        gcm_.sealWithNonce(nonce, QByteArrayView(chunkOf(frame), size), aad_.forIndex(index), frame + lengthSize),
        frame, size);
}

std::optional<QByteArrayView> Sealer::finish(bool sealed, char* frame, qsizetype size)
{
    if (!sealed)
        return std::nullopt;
    // The length field counts the box but not itself: 600000 file bytes give a box of 600028 and a
    // frame of 600032 bytes.
    const qsizetype boxSize = size + Seal::overhead;
    qToBigEndian(quint32(boxSize), frame);
    return QByteArrayView(frame, lengthSize + boxSize);
}

// Opener

std::optional<Opener> Opener::make(QByteArrayView key, Direction direction, const QString& transfer)
{
    std::optional<Seal::Gcm> gcm = Seal::Gcm::make(key);
    if (!gcm)
        return std::nullopt;
    return Opener(std::move(*gcm), AssociatedData(direction, transfer));
}

Opener::Opener(Seal::Gcm gcm, AssociatedData aad)
    : gcm_(std::move(gcm))
    , aad_(std::move(aad))
{
}

std::optional<QByteArrayView> Opener::open(char* box, qint64 index, qsizetype length)
{
    // A box of exactly the overhead passes here and would give an empty plaintext; the minimum of
    // one file byte is set by acceptsLength().
    if (length < Seal::overhead || length > boxCapacity)
        return std::nullopt;
    // Opened in place: the plaintext overwrites the ciphertext right behind the nonce.
    char* plaintext = box + Seal::nonceSize;
    if (!gcm_.open(QByteArrayView(box, length), aad_.forIndex(index), plaintext))
        return std::nullopt;
    // The view points into the caller's box, so it must be used before the next frame is received
    // there. A box of 600064 bytes yields 600036 file bytes.
    return QByteArrayView(plaintext, length - Seal::overhead);
}

}  // namespace kovra::StreamFrames
