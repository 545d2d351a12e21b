#include "PhoneStream.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace kovra::test::PhoneStream {

namespace {

constexpr qsizetype nonceSize = 12;
constexpr qsizetype tagSize = 16;
constexpr quint32 largestMacFrame = 600'028;

unsigned char* u(char* bytes)
{
    return reinterpret_cast<unsigned char*>(bytes);
}
const unsigned char* u(const char* bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes);
}

void putBe32(char* out, quint32 value)
{
    out[0] = char(value >> 24);
    out[1] = char(value >> 16);
    out[2] = char(value >> 8);
    out[3] = char(value);
}

quint32 be32(const char* in)
{
    return quint32(uchar(in[0])) << 24 | quint32(uchar(in[1])) << 16 | quint32(uchar(in[2])) << 8 | quint32(uchar(in[3]));
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// AES-256-GCM with one context per direction of use, keyed once, as a phone app streaming many frames would.
class PhoneGcm {
public:
    PhoneGcm(const QByteArray& key, bool encrypt)
        : ctx_(EVP_CIPHER_CTX_new())
        , encrypt_(encrypt)
    {
        if (key.size() != 32 || !ctx_) {
            ctx_.reset();
            return;
        }
        const int ok = encrypt ? EVP_EncryptInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr, u(key.constData()), nullptr)
                               : EVP_DecryptInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr, u(key.constData()), nullptr);
        if (ok != 1)
            ctx_.reset();
    }

    // box = nonce ‖ plaintext (sealed in place) ‖ room for the tag.
    bool seal(char* box, qsizetype plainSize, const QByteArray& aad)
    {
        int length = 0;
        unsigned char* text = u(box) + nonceSize;
        return ctx_ && encrypt_ && EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, nullptr, u(box)) == 1
            && EVP_EncryptUpdate(ctx_.get(), nullptr, &length, u(aad.constData()), int(aad.size())) == 1
            && (plainSize == 0 || EVP_EncryptUpdate(ctx_.get(), text, &length, text, int(plainSize)) == 1)
            && EVP_EncryptFinal_ex(ctx_.get(), text + plainSize, &length) == 1
            && EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize), text + plainSize) == 1;
    }

    // Opens nonce ‖ ciphertext ‖ tag in place; the plaintext then starts at box + 12.
    bool open(char* box, qsizetype boxSize, const QByteArray& aad)
    {
        if (!ctx_ || encrypt_ || boxSize < nonceSize + tagSize)
            return false;
        const qsizetype size = boxSize - nonceSize - tagSize;
        unsigned char* text = u(box) + nonceSize;
        int length = 0;
        return EVP_DecryptInit_ex(ctx_.get(), nullptr, nullptr, nullptr, u(box)) == 1
            && EVP_DecryptUpdate(ctx_.get(), nullptr, &length, u(aad.constData()), int(aad.size())) == 1
            && (size == 0 || EVP_DecryptUpdate(ctx_.get(), text, &length, text, int(size)) == 1)
            && EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize), text + size) == 1
            && EVP_DecryptFinal_ex(ctx_.get(), text + size, &length) == 1;
    }

private:
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx_;
    bool encrypt_;
};

}  // namespace

QByteArray macToPhoneLabel()
{
    return QByteArrayLiteral("KLSTREAM>");
}

QByteArray phoneToMacLabel()
{
    return QByteArrayLiteral("KLSTRM<");
}

QByteArray associatedData(const QByteArray& label, const QString& transfer, qint64 index)
{
    return label + transfer.toUtf8() + ':' + QByteArray::number(index);
}

std::optional<QByteArray> sealFrame(const QByteArray& key, const QByteArray& label, const QString& transfer,
    qint64 index, const QByteArray& plain, const std::optional<QByteArray>& nonce)
{
    QByteArray frame(4 + nonceSize + plain.size() + tagSize, '\0');
    putBe32(frame.data(), quint32(nonceSize + plain.size() + tagSize));
    if (nonce && nonce->size() == nonceSize)
        std::memcpy(frame.data() + 4, nonce->constData(), nonceSize);
    else if (RAND_bytes(u(frame.data() + 4), int(nonceSize)) != 1)
        return std::nullopt;
    std::memcpy(frame.data() + 4 + nonceSize, plain.constData(), size_t(plain.size()));
    PhoneGcm gcm(key, true);
    if (!gcm.seal(frame.data() + 4, plain.size(), associatedData(label, transfer, index)))
        return std::nullopt;
    return frame;
}

std::optional<QByteArray> openBox(
    const QByteArray& key, const QByteArray& label, const QString& transfer, qint64 index, const QByteArray& box)
{
    QByteArray copy = box;
    PhoneGcm gcm(key, false);
    if (!gcm.open(copy.data(), copy.size(), associatedData(label, transfer, index)))
        return std::nullopt;
    return copy.mid(nonceSize, copy.size() - nonceSize - tagSize);
}

Download download(PhoneSocket& socket, const QByteArray& key, const QString& transfer, qint64 offset, qint64 size,
    const Sink& sink, std::optional<int> stopAfterFrames)
{
    Download result;
    PhoneGcm gcm(key, false);
    QByteArray box(largestMacFrame, Qt::Uninitialized);
    qint64 position = offset;
    qint64 index = offset / chunkSize;
    const QByteArray label = macToPhoneLabel();
    while (position < size) {
        if (stopAfterFrames && result.lengths.size() >= *stopAfterFrames) {
            socket.close();
            result.failure = QStringLiteral("stopped by the phone");
            return result;
        }
        char length[4];
        if (!socket.receiveInto(length, 4)) {
            result.failure = QStringLiteral("connection ended at %1 of %2").arg(position).arg(size);
            return result;
        }
        const quint32 boxSize = be32(length);
        result.lengths.append(boxSize);
        if (boxSize < nonceSize + tagSize + 1 || boxSize > largestMacFrame) {
            result.failure = QStringLiteral("frame length %1").arg(boxSize);
            return result;
        }
        if (!socket.receiveInto(box.data(), boxSize)) {
            result.failure = QStringLiteral("frame cut short");
            return result;
        }
        if (!gcm.open(box.data(), boxSize, associatedData(label, transfer, index))) {
            result.failure = QStringLiteral("frame %1 does not open").arg(index);
            return result;
        }
        const qsizetype count = boxSize - nonceSize - tagSize;
        if (count > size - position) {
            result.failure = QStringLiteral("frame %1 reaches past the end").arg(index);
            return result;
        }
        if (sink)
            sink(box.constData() + nonceSize, count, position);
        result.indexes.append(index);
        position += count;
        result.received += count;
        index += 1;
    }
    if (!socket.closedByMac()) {
        result.failure = QStringLiteral("the Mac did not close after the last frame");
        return result;
    }
    result.complete = true;
    return result;
}

bool upload(PhoneSocket& socket, const QByteArray& key, const QString& transfer, qint64 total, const Source& source)
{
    PhoneGcm gcm(key, true);
    QByteArray frame(4 + nonceSize + chunkSize + tagSize, Qt::Uninitialized);
    const QByteArray label = phoneToMacLabel();
    qint64 position = 0;
    for (qint64 index = 0; position < total; ++index) {
        const qsizetype count = qsizetype(std::min(chunkSize, total - position));
        char* box = frame.data() + 4;
        if (RAND_bytes(u(box), int(nonceSize)) != 1)
            return false;
        source(box + nonceSize, count, position);
        if (!gcm.seal(box, count, associatedData(label, transfer, index)))
            return false;
        putBe32(frame.data(), quint32(nonceSize + count + tagSize));
        if (!socket.sendAll(frame.constData(), 4 + nonceSize + count + tagSize))
            return false;
        position += count;
    }
    return true;
}

}  // namespace kovra::test::PhoneStream
