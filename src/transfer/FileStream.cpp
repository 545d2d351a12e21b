#include "transfer/FileStream.h"

#include "link/LinkProtocol.h"
#include "transfer/FramePipeline.h"
#include "transfer/StreamFrames.h"

#include <QLoggingCategory>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <variant>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovra::FileStream {

Q_LOGGING_CATEGORY(lcStream, "KovraMonitor.stream")

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using StreamFrames::chunkSize;

constexpr auto reportEvery = std::chrono::milliseconds(100);
// Frame buffers per stream: one for each of the three steps, and one more so that no step waits for a free one.
constexpr int sendSlots = 4;
constexpr int receiveSlots = 4;
// After a failed upload's reply, how long the phone's remaining frames are read and thrown away, so that
// closing with unread bytes does not reset the connection before the phone has read why.
constexpr auto drainAfterReply = std::chrono::seconds(2);

// Elapsed time as a divisor: never below a millisecond.
double divisor(double seconds)
{
    return std::max(seconds, 0.001);
}

// The bytes the next report may carry: the first and the last always, at most ten a second in between.
class Reporter {
public:
    Reporter(const std::shared_ptr<StreamControl>& control, const Progress& progress)
        : control_(control)
        , progress_(progress)
    {
    }

    void reached(qint64 position, bool last)
    {
        const Clock::time_point now = Clock::now();
        if (!progress_ || (!last && reported_ && now - lastReport_ <= reportEvery))
            return;
        reported_ = true;
        lastReport_ = now;
        control_->post([progress = progress_, position] { progress(position); });
    }

private:
    const std::shared_ptr<StreamControl>& control_;
    const Progress& progress_;
    bool reported_ = false;
    Clock::time_point lastReport_;
};

// Reads exactly `count` bytes at `offset`; false on an error or when the file ends first (it shrank).
bool readExactly(int fd, char* out, qint64 count, qint64 offset)
{
    qint64 have = 0;
    while (have < count) {
        const ssize_t got = ::pread(fd, out + have, size_t(count - have), off_t(offset + have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        have += got;
    }
    return true;
}

// The wait for the next frame of an upload, which a failing later step cuts short.
class FrameWait {
public:
    FrameWait()
        : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }

    // True when the next frame's bytes (or the end of the connection) are there; false when the receive
    // time-out passed in silence or the wait was cut short.
    bool waitForFrame(const Peer& peer) const
    {
        timeval timeout{};
        socklen_t size = sizeof timeout;
        int silence = -1;
        if (getsockopt(peer.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, &size) == 0
            && (timeout.tv_sec > 0 || timeout.tv_usec > 0))
            silence = int(timeout.tv_sec * 1000 + timeout.tv_usec / 1000);
        pollfd entries[2] = {{peer.fd(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(entries, wake_.get() >= 0 ? 2 : 1, silence);
            if (ready < 0 && errno == EINTR)
                continue;
            return ready > 0 && !(entries[1].revents & POLLIN);
        }
    }

    void signal() const
    {
        const quint64 one = 1;
        if (wake_.get() >= 0)
            [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    }

private:
    ReceivedFiles::Descriptor wake_;
};

// Half-closes, reads whatever the phone still sends for a short while, then closes.
void lingerAndClose(Peer& peer)
{
    if (!peer.isClosed() && ::shutdown(peer.fd(), SHUT_WR) == 0) {
        char scratch[64 * 1024];
        const Clock::time_point deadline = Clock::now() + drainAfterReply;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd entry{peer.fd(), POLLIN, 0};
            if (left <= 0 || ::poll(&entry, 1, int(left)) <= 0)
                break;
            const ssize_t got = ::recv(peer.fd(), scratch, sizeof scratch, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                break;
        }
    }
    peer.close();
}

}  // namespace

QString fileErrorText(int code)
{
    return QStringLiteral("Mac file error: ") + QString::fromStdString(std::generic_category().message(code));
}

SendEnd send(const std::shared_ptr<Peer>& peer, QByteArrayView key, const Outgoing& file,
    const std::shared_ptr<StreamControl>& control, const Progress& progress)
{
    control->attach(peer);
    const FileOutbox::Result<int> opened = FileOutbox::openChecked(file.path, file.identity);
    if (!std::holds_alternative<int>(opened) || file.offset < 0) {
        if (const int* fd = std::get_if<int>(&opened))
            ::close(*fd);
        peer->close();
        control->end();
        return SendEnd::notOpened;
    }
    ReceivedFiles::Descriptor source(std::get<int>(opened));
    std::optional<StreamFrames::Sealer> sealer
        = StreamFrames::Sealer::make(key, StreamFrames::Direction::macToPhone, file.transfer);

    // Read, seal and send overlap, each on its own thread, over a few frame buffers.
    struct Slot {
        QByteArray frame;
        qint64 offset = 0;
        qint64 count = 0;
        QByteArrayView sealed;
    };
    std::array<Slot, sendSlots> ring;
    Reporter reporter(control, progress);
    qint64 nextOffset = file.offset;  // read step only
    qint64 position = file.offset;    // send step only: the bytes the phone was sent
    SendEnd readEnd = SendEnd::finished;
    std::atomic<bool> sealFailed = !sealer;  // set by the seal step, read by the read step
    bool writeFailed = false;
    Clock::duration reading{};
    Clock::duration sealing{};
    const Clock::time_point start = Clock::now();
    const FramePipeline pipeline(3, sendSlots);
    pipeline.run([&](int step, qint64 item) {
        Slot& slot = ring[size_t(item % sendSlots)];
        const Clock::time_point t0 = Clock::now();
        if (step == 0) {
            if (nextOffset >= file.size || sealFailed)
                return false;
            if (control->isStopped()) {
                readEnd = SendEnd::stopped;
                return false;
            }
            const qint64 count = std::min(file.size - nextOffset, chunkSize);
            if (slot.frame.isEmpty())
                slot.frame = QByteArray(StreamFrames::Sealer::frameCapacity, Qt::Uninitialized);
            if (!readExactly(source.get(), StreamFrames::Sealer::chunkOf(slot.frame.data()), count, nextOffset)) {
                readEnd = SendEnd::shortRead;
                return false;
            }
            slot.offset = nextOffset;
            slot.count = count;
            nextOffset += count;
            reading += Clock::now() - t0;
            return true;
        }
        if (step == 1) {
            const std::optional<QByteArrayView> frame
                = sealer->seal(slot.frame.data(), file.offset / chunkSize + item, slot.count);
            if (!frame) {
                sealFailed = true;
                return false;
            }
            slot.sealed = *frame;
            sealing += Clock::now() - t0;
            return true;
        }
        // Length and box in one write.
        if (!peer->write(slot.sealed)) {
            writeFailed = true;
            return false;
        }
        position = slot.offset + slot.count;
        reporter.reached(position, position >= file.size);
        return true;
    });
    source = ReceivedFiles::Descriptor();
    peer->close();

    const double elapsed = Seconds(Clock::now() - start).count();
    const qint64 sent = position - file.offset;
    // The time of both preparing steps together: they overlap the send and each other, so the share can
    // pass 100 %, and then preparing holds the stream back more than the network does.
    const double preparing = Seconds(reading + sealing).count();
    qCInfo(lcStream,
        "KovraLink stream send (socket): %ld MB in %.1f s = %.1f MB/s; preparing frames %.0f%%, the rest waiting "
        "for the network",
        long(sent / 1'000'000), elapsed, double(sent) / 1e6 / divisor(elapsed), preparing / divisor(elapsed) * 100);
    control->end();
    return writeFailed ? SendEnd::writeFailed : sealFailed ? SendEnd::sealFailed : readEnd;
}

void receive(const std::shared_ptr<Peer>& peer, QByteArrayView key, const QString& transfer, qint64 total,
    ReceivedFiles::Descriptor file, const std::shared_ptr<StreamControl>& control, const Progress& progress,
    Done done)
{
    std::optional<StreamFrames::Opener> opener
        = StreamFrames::Opener::make(key, StreamFrames::Direction::phoneToMac, transfer);

    // Receive, open and write overlap, each on its own thread, over a few frame buffers.
    struct Slot {
        QByteArray box;
        qsizetype length = 0;
        qint64 offset = 0;
        QByteArrayView chunk;
    };
    // A step's failure and the frame it happened at: the earliest frame's failure is the stream's.
    struct Failure {
        qint64 item = -1;
        QString text;
    };
    std::array<Slot, receiveSlots> ring;
    Reporter reporter(control, progress);
    FrameWait wake;
    qint64 announced = 0;  // receive step: bytes the frames read so far carry
    qint64 opened = 0;     // open step: bytes the opened frames carry
    qint64 received = 0;   // write step: bytes in the file
    std::array<Failure, 3> failures;
    if (!opener)
        failures[0] = {0, badData};
    Clock::duration opening{};
    Clock::duration writing{};
    const Clock::time_point start = Clock::now();
    const FramePipeline pipeline(3, receiveSlots);
    pipeline.run([&](int step, qint64 item) {
        Slot& slot = ring[size_t(item % receiveSlots)];
        const auto fail = [&](const QString& text) {
            failures[size_t(step)] = {item, text};
            // The receiving step may be waiting for a frame the phone holds back until it hears why.
            if (step > 0)
                wake.signal();
            return false;
        };
        if (step == 0) {
            if (announced >= total || !opener)
                return false;
            char length[StreamFrames::lengthSize];
            if (!wake.waitForFrame(*peer) || !peer->readInto(length, StreamFrames::lengthSize))
                return fail(lostConnection);
            const quint32 boxSize = qFromBigEndian<quint32>(length);
            if (!StreamFrames::Opener::acceptsLength(boxSize))
                return fail(badData);
            if (slot.box.isEmpty())
                slot.box = QByteArray(StreamFrames::Opener::boxCapacity, Qt::Uninitialized);
            if (!peer->readInto(slot.box.data(), qsizetype(boxSize)))
                return fail(badData);
            slot.length = qsizetype(boxSize);
            announced += boxSize - Seal::overhead;
            return true;
        }
        const Clock::time_point t0 = Clock::now();
        if (step == 1) {
            const std::optional<QByteArrayView> chunk = opener->open(slot.box.data(), item, slot.length);
            if (!chunk)
                return fail(badData);
            if (chunk->size() > total - opened)
                return fail(badChunk);
            // Where the chunk would go to the inbox: a transfer cancelled or dropped meanwhile gets no more.
            if (control->isStopped())
                return fail(control->reason());
            slot.offset = opened;
            slot.chunk = *chunk;
            opened += chunk->size();
            opening += Clock::now() - t0;
            return true;
        }
        if (const int error = ReceivedFiles::writeAt(
                file.get(), slot.offset, QByteArray::fromRawData(slot.chunk.data(), slot.chunk.size())))
            return fail(fileErrorText(error));
        received = slot.offset + slot.chunk.size();
        writing += Clock::now() - t0;
        reporter.reached(received, received >= total);
        return true;
    });
    file = ReceivedFiles::Descriptor();

    std::optional<QString> failure;
    qint64 failedAt = -1;
    for (const Failure& step : failures) {
        if (step.item >= 0 && (failedAt < 0 || step.item < failedAt)) {
            failedAt = step.item;
            failure = step.text;
        }
    }
    if (!failure && received < total)
        failure = lostConnection;
    if (!failure) {
        const double elapsed = Seconds(Clock::now() - start).count();
        // Opening and writing overlap each other and the receive: their sum can pass the elapsed time.
        const double busyShare = Seconds(opening + writing).count() / divisor(elapsed) * 100;
        qCInfo(lcStream,
            "KovraLink stream receive (socket): %ld MB in %.1f s = %.1f MB/s; decrypting and writing %.0f%%, "
            "waiting for the phone %.0f%%",
            long(received / 1'000'000), elapsed, double(received) / 1e6 / divisor(elapsed), busyShare,
            100 - busyShare);
    }
    control->post([done = std::move(done), failure] { done(failure); });
}

void reply(const std::shared_ptr<Peer>& peer, QByteArrayView key, const QString& requestId,
    const std::optional<QString>& error)
{
    LinkProtocol::Reply answer;
    answer.re = requestId;
    answer.ok = !error;
    answer.error = error;
    std::optional<QByteArray> sealed = LinkProtocol::seal(answer, key, LinkProtocol::replyAAD());
    if (!sealed) {
        peer->close();
        return;
    }
    try {
        std::thread([peer, frame = std::move(*sealed), failed = error.has_value()] {
            if (!peer->writeFrame(frame))
                peer->close();
            else if (failed)
                lingerAndClose(*peer);
            else
                peer->close();
        }).detach();
    } catch (const std::system_error&) {
        peer->close();
    }
}

}  // namespace kovra::FileStream
