/*
 * Speaks the encrypted bulk file stream over a socket, one numbered AES-256-GCM frame per chunk.
 * Both directions split the work between two threads joined by a ring of buffers: in a download
 * the extra thread reads frames and the caller opens them, in an upload the caller seals and the
 * extra thread sends. A buffer belongs to one thread at a time and changes hands under the ring's
 * lock. Results kept outside the ring are read only after the extra thread is joined. Single
 * frames can also be sealed and opened without threads or a socket.
 */
#include "PhoneStream.h"

#include "BigEndian.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace kovra::test::PhoneStream {

namespace {

constexpr qsizetype nonceSize = 12;
constexpr qsizetype tagSize = 16;
// 12 bytes of nonce + 600,000 of file data + 16 of tag; the 4 length bytes are not counted.
constexpr quint32 largestMacFrame = 600'028;

unsigned char* u(char* bytes)
{
    return reinterpret_cast<unsigned char*>(bytes);
}
const unsigned char* u(const char* bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes);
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
        // A wrong key size or a failed set-up leaves ctx_ null, which makes seal and open return
        // false.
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
        return seal(box, box + nonceSize, plainSize, aad);
    }

    // As above, with the plaintext taken from `plain` instead of the box.
    bool seal(char* box, const char* plain, qsizetype plainSize, const QByteArray& aad)
    {
        int length = 0;
        unsigned char* text = u(box) + nonceSize;
        // Null cipher and key keep the ones set by the constructor and only load this frame's
        // nonce from the front of the box. The associated data must go in before the text, and the
        // tag exists only after the final call.
        return ctx_ && encrypt_ && EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, nullptr, u(box)) == 1
            && EVP_EncryptUpdate(ctx_.get(), nullptr, &length, u(aad.constData()), int(aad.size())) == 1
            && (plainSize == 0 || EVP_EncryptUpdate(ctx_.get(), text, &length, u(plain), int(plainSize)) == 1)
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
        // The text is decrypted over itself before its tag is checked, so on false the box may
        // hold unverified bytes in place of the ciphertext.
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
    // Transfer t1 and index 3 from the Mac give KLSTREAM>t1:3, so a frame replayed in the other
    // direction, in another transfer or at another place does not open.
    return label + transfer.toUtf8() + ':' + QByteArray::number(index);
}

std::optional<QByteArray> sealFrame(const QByteArray& key, const QByteArray& label, const QString& transfer,
    qint64 index, const QByteArray& plain, const std::optional<QByteArray>& nonce)
{
    QByteArray frame(4 + nonceSize + plain.size() + tagSize, '\0');
    // L leaves out its own 4 bytes: 5 bytes of plaintext give L = 33 and a frame of 37.
    putBe32(frame.data(), quint32(nonceSize + plain.size() + tagSize));
    // A nonce of another size is ignored and a random one used instead.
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
    // Opening works in place, so it gets a copy and the caller's box stays as it was.
    QByteArray copy = box;
    PhoneGcm gcm(key, false);
    if (!gcm.open(copy.data(), copy.size(), associatedData(label, transfer, index)))
        return std::nullopt;
    return copy.mid(nonceSize, copy.size() - nonceSize - tagSize);
}

namespace {

// Frames handed from one thread to another over a ring of four buffers, so that the phone's socket work
// and its crypto overlap like a phone app's would.
class Ring {
public:
    static constexpr int size = 4;

    explicit Ring(qsizetype capacity)
    {
        for (QByteArray& buffer : buffers_)
            buffer = QByteArray(capacity, Qt::Uninitialized);
    }

    // Items count up without wrapping; item 5 lives in slot 5 % 4 = 1. No lock is taken here: a
    // slot belongs to the producer from waitFree to produced, and to the consumer from waitFull to
    // consumed.
    char* buffer(qint64 item) { return buffers_[size_t(item % size)].data(); }
    qsizetype& length(qint64 item) { return lengths_[size_t(item % size)]; }

    // Producer: waits for a free buffer; false once the consumer gave up.
    bool waitFree(qint64 item)
    {
        std::unique_lock guard(lock_);
        // With nothing consumed, item 4 must wait, since 4 - 0 is not below 4; once item 0 is
        // consumed, 4 - 1 = 3 lets it reuse slot 0.
        spinThenWait(guard, [&] { return stopped_ || item - consumed_ < size; });
        return !stopped_;
    }
    void produced(qint64 item)
    {
        std::lock_guard guard(lock_);
        produced_ = item + 1;
        changed_.notify_all();
    }
    // Consumer: waits for the item; false when the producer ended first.
    bool waitFull(qint64 item)
    {
        std::unique_lock guard(lock_);
        spinThenWait(guard, [&] { return stopped_ || ended_ || produced_ > item; });
        // After end() the items already produced are still handed out; after stop() they are not.
        return produced_ > item && !stopped_;
    }
    void consumed(qint64 item)
    {
        std::lock_guard guard(lock_);
        consumed_ = item + 1;
        changed_.notify_all();
    }
    void end()
    {
        std::lock_guard guard(lock_);
        ended_ = true;
        changed_.notify_all();
    }
    void stop()
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    // A phone app hands frames between its threads without a system call when the other side is only a
    // moment behind: look again a while before sleeping.
    template <class Ready>
    void spinThenWait(std::unique_lock<std::mutex>& guard, const Ready& ready)
    {
        // The lock is dropped between looks, or the other thread could not change what ready
        // tests.
        for (int round = 0; round < 256 && !ready(); ++round) {
            guard.unlock();
            for (int pause = 0; pause < 32; ++pause) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            guard.lock();
        }
        changed_.wait(guard, ready);
    }

    std::array<QByteArray, size> buffers_;
    std::array<qsizetype, size> lengths_{};
    std::mutex lock_;
    std::condition_variable changed_;
    qint64 produced_ = 0;
    qint64 consumed_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
};

}  // namespace

Download download(PhoneSocket& socket, const QByteArray& key, const QString& transfer, qint64 offset, qint64 size,
    const Sink& sink, std::optional<int> stopAfterFrames)
{
    Download result;
    Ring ring(largestMacFrame);
    QString readFailure;
    QList<quint32> lengths;
    // The reader takes the frames off the socket while this thread opens them.
    std::thread reader([&] {
        // Counted from the frame lengths alone, so the reader knows when the last frame is in
        // without waiting for it to be opened.
        qint64 announced = offset;
        for (qint64 item = 0; announced < size; ++item) {
            if ((stopAfterFrames && item >= *stopAfterFrames) || !ring.waitFree(item))
                break;
            char length[4];
            if (!socket.receiveInto(length, 4)) {
                readFailure = QStringLiteral("connection ended at %1 of %2").arg(announced).arg(size);
                break;
            }
            const quint32 boxSize = readBe32(length);
            lengths.append(boxSize);
            // The smallest L is 12 + 16 + 1 = 29, as an empty frame would not move announced
            // forward. The largest is the size of a ring buffer, so the read below cannot overrun
            // it.
            if (boxSize < nonceSize + tagSize + 1 || boxSize > largestMacFrame) {
                readFailure = QStringLiteral("frame length %1").arg(boxSize);
                break;
            }
            if (!socket.receiveInto(ring.buffer(item), boxSize)) {
                readFailure = QStringLiteral("frame cut short");
                break;
            }
            // Written before produced(), whose lock makes length and bytes visible to the other
            // thread.
            ring.length(item) = boxSize;
            announced += boxSize - nonceSize - tagSize;
            ring.produced(item);
        }
        // Reached on every way out of the loop; without it the opening thread could wait for a
        // frame that never comes.
        ring.end();
    });

    PhoneGcm gcm(key, false);
    qint64 position = offset;
    // A download resumed at 1,200,000 starts at index 1,200,000 / 600,000 = 2.
    qint64 index = offset / chunkSize;
    const QByteArray label = macToPhoneLabel();
    for (qint64 item = 0; position < size && result.failure.isEmpty(); ++item, ++index) {
        if (!ring.waitFull(item))
            break;
        const qsizetype boxSize = ring.length(item);
        char* box = ring.buffer(item);
        if (!gcm.open(box, boxSize, associatedData(label, transfer, index))) {
            result.failure = QStringLiteral("frame %1 does not open").arg(index);
            break;
        }
        const qsizetype count = boxSize - nonceSize - tagSize;
        // A frame that opens can still be too long for what is left; it is refused before the sink
        // sees it.
        if (count > size - position) {
            result.failure = QStringLiteral("frame %1 reaches past the end").arg(index);
            break;
        }
        if (sink)
            sink(box + nonceSize, count, position);
        result.indexes.append(index);
        position += count;
        result.received += count;
        // From here the reader may overwrite the buffer, so the sink must be done with the pointer
        // when it returns.
        ring.consumed(item);
    }
    // Frees a reader waiting for a buffer, so that join can return; one in the middle of a socket
    // read first ends that read or times out.
    ring.stop();
    reader.join();
    result.lengths = lengths;
    if (result.failure.isEmpty() && position < size) {
        result.failure = stopAfterFrames ? QStringLiteral("stopped by the phone") : readFailure;
        // Closed only after the join, as the reader uses the same descriptor.
        if (stopAfterFrames)
            socket.close();
    }
    if (!result.failure.isEmpty())
        return result;
    if (!socket.closedByMac()) {
        result.failure = QStringLiteral("the Mac did not close after the last frame");
        return result;
    }
    result.complete = true;
    return result;
}

namespace {

// Fills or points at each chunk, seals it and hands it to a sending thread.
bool uploadFrames(PhoneSocket& socket, const QByteArray& key, const QString& transfer, qint64 total,
    const Bytes& bytes, const Source& source)
{
    Ring ring(4 + nonceSize + chunkSize + tagSize);
    bool sendFailed = false;
    // The sender puts sealed frames on the socket while this thread fills and seals the next ones.
    std::thread sender([&] {
        for (qint64 item = 0;; ++item) {
            if (!ring.waitFull(item))
                return;
            if (!socket.sendAll(ring.buffer(item), ring.length(item))) {
                sendFailed = true;
                // Wakes the sealing thread if it is waiting for a free buffer.
                ring.stop();
                return;
            }
            ring.consumed(item);
        }
    });
    PhoneGcm gcm(key, true);
    const QByteArray label = phoneToMacLabel();
    qint64 position = 0;
    bool sealed = true;
    for (qint64 index = 0; position < total; ++index) {
        if (!ring.waitFree(index))
            break;
        // A total of 1,300,000 gives frames of 600,000, 600,000 and 100,000 bytes.
        const qsizetype count = qsizetype(std::min(chunkSize, total - position));
        char* frame = ring.buffer(index);
        char* box = frame + 4;
        // This holds for a Source, which writes straight into the box to be sealed in place. With
        // Bytes the plaintext stays elsewhere and only the ciphertext is written into the box.
        const char* plain = box + nonceSize;
        if (bytes)
            plain = bytes(count, position);
        else
            source(box + nonceSize, count, position);
        // One key seals every frame, and GCM must not use a nonce twice under the same key, so
        // each frame draws a new one.
        if (RAND_bytes(u(box), int(nonceSize)) != 1
            || !gcm.seal(box, plain, count, associatedData(label, transfer, index))) {
            sealed = false;
            break;
        }
        putBe32(frame, quint32(nonceSize + count + tagSize));
        ring.length(index) = 4 + nonceSize + count + tagSize;
        ring.produced(index);
        position += count;
    }
    // Uses end() and not stop(), because frames already sealed still have to be sent before the
    // thread returns.
    ring.end();
    sender.join();
    // position stays short of total when waitFree reports a stop. With a total of 0 no frame is
    // sent and the result is true.
    return sealed && !sendFailed && position >= total;
}

}  // namespace

bool upload(PhoneSocket& socket, const QByteArray& key, const QString& transfer, qint64 total, const Source& source)
{
    return uploadFrames(socket, key, transfer, total, Bytes(), source);
}

bool upload(PhoneSocket& socket, const QByteArray& key, const QString& transfer, qint64 total, const Bytes& bytes)
{
    return uploadFrames(socket, key, transfer, total, bytes, Source());
}

}  // namespace kovra::test::PhoneStream
