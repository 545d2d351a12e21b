#include "transfer/FileStream.h"

#include "link/LinkProtocol.h"
#include "transfer/StreamFrames.h"

#include <QLoggingCategory>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <variant>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovra::FileStream {

Q_LOGGING_CATEGORY(lcStream, "KovraMonitor.stream")

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using StreamFrames::chunkSize;

constexpr auto reportEvery = std::chrono::milliseconds(100);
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
    Reporter reporter(control, progress);
    qint64 position = file.offset;
    qint64 index = file.offset / chunkSize;
    Clock::duration preparing{};
    const Clock::time_point start = Clock::now();
    SendEnd end = sealer ? SendEnd::finished : SendEnd::sealFailed;
    while (sealer && position < file.size) {
        const Clock::time_point t0 = Clock::now();
        const qint64 count = std::min(file.size - position, chunkSize);
        if (control->isStopped()) {
            end = SendEnd::stopped;
            break;
        }
        if (!readExactly(source.get(), sealer->chunk(), count, position)) {
            end = SendEnd::shortRead;
            break;
        }
        const std::optional<QByteArrayView> frame = sealer->seal(index, count);
        if (!frame) {
            end = SendEnd::sealFailed;
            break;
        }
        preparing += Clock::now() - t0;
        if (!peer->write(*frame)) {
            end = SendEnd::writeFailed;
            break;
        }
        position += count;
        index += 1;
        reporter.reached(position, position >= file.size);
    }
    source = ReceivedFiles::Descriptor();
    peer->close();

    const double elapsed = Seconds(Clock::now() - start).count();
    const qint64 sent = position - file.offset;
    qCInfo(lcStream,
        "KovraLink stream send (socket): %ld MB in %.1f s = %.1f MB/s; preparing frames %.0f%%, the rest waiting "
        "for the network",
        long(sent / 1'000'000), elapsed, double(sent) / 1e6 / divisor(elapsed),
        Seconds(preparing).count() / divisor(elapsed) * 100);
    control->end();
    return end;
}

void receive(const std::shared_ptr<Peer>& peer, QByteArrayView key, const QString& transfer, qint64 total,
    ReceivedFiles::Descriptor file, const std::shared_ptr<StreamControl>& control, const Progress& progress,
    Done done)
{
    std::optional<StreamFrames::Opener> opener
        = StreamFrames::Opener::make(key, StreamFrames::Direction::phoneToMac, transfer);
    Reporter reporter(control, progress);
    std::optional<QString> failure;
    if (!opener)
        failure = badData;
    qint64 received = 0;
    qint64 index = 0;
    Clock::duration busy{};
    const Clock::time_point start = Clock::now();
    while (!failure && received < total) {
        char length[StreamFrames::lengthSize];
        if (!peer->readInto(length, StreamFrames::lengthSize)) {
            failure = lostConnection;
            break;
        }
        const quint32 boxSize = qFromBigEndian<quint32>(length);
        if (!StreamFrames::Opener::acceptsLength(boxSize) || !peer->readInto(opener->box(), qsizetype(boxSize))) {
            failure = badData;
            break;
        }
        const Clock::time_point t0 = Clock::now();
        const std::optional<QByteArrayView> chunk = opener->open(index, qsizetype(boxSize));
        if (!chunk) {
            failure = badData;
            break;
        }
        if (chunk->size() > total - received) {
            failure = badChunk;
            break;
        }
        // Where the chunk would go to the inbox: a transfer cancelled or dropped meanwhile gets no more bytes.
        if (control->isStopped()) {
            failure = control->reason();
            break;
        }
        if (const int error = ReceivedFiles::writeAt(
                file.get(), received, QByteArray::fromRawData(chunk->data(), chunk->size()))) {
            failure = fileErrorText(error);
            break;
        }
        busy += Clock::now() - t0;
        received += chunk->size();
        index += 1;
        reporter.reached(received, received >= total);
    }
    file = ReceivedFiles::Descriptor();

    if (!failure) {
        const double elapsed = Seconds(Clock::now() - start).count();
        const double busyShare = Seconds(busy).count() / divisor(elapsed) * 100;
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
