#include "link/Peer.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kovra {

namespace {

// A buffer starts this small and doubles as bytes arrive.
constexpr qsizetype firstBufferSize = 64 * 1024;

}  // namespace

Peer::Peer(int fd)
    : fd_(fd)
{
}

Peer::~Peer()
{
    // The last owner releases the descriptor; only now may the number be handed out again.
    if (fd_ >= 0)
        ::close(fd_);
}

bool Peer::setTimeouts(std::chrono::milliseconds timeout)
{
    receiveTimeoutMs_.store(timeout.count());
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    timeval value{};
    value.tv_sec = time_t(micros / 1'000'000);
    value.tv_usec = suseconds_t(micros % 1'000'000);
    return setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0
        && setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

bool Peer::waitReadable(std::optional<Clock::time_point> deadline)
{
    if (!deadline)
        return true;  // the receive time-out bounds a blocking read
    for (;;) {
        const long long left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // The receive time-out still bounds the silence between two pieces.
        const long long idle = receiveTimeoutMs_.load();
        const bool idleFirst = idle > 0 && idle < left;
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, int(std::min<long long>(idleFirst ? idle : left, 3'600'000)));
        if (ready > 0)
            return true;
        if (ready == 0 && idleFirst)
            return false;  // silent for the whole receive time-out
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool Peer::readInto(char* out, qsizetype count, std::optional<Clock::time_point> deadline)
{
    qsizetype have = 0;
    while (have < count) {
        if (closed_.load() || !waitReadable(deadline))
            return false;
        // Without a deadline, one wake-up for the whole count instead of one per arriving piece (a bulk
        // stream's frames are 600 KB); the receive time-out still ends a silent wait.
        const ssize_t got = ::recv(fd_, out + have, size_t(count - have), deadline ? 0 : MSG_WAITALL);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // closed by the phone, an error, or the receive time-out
        have += got;
    }
    return true;
}

std::optional<QByteArray> Peer::read(qsizetype count, std::optional<Clock::time_point> deadline)
{
    QByteArray buffer;
    if (!readAppend(buffer, count, deadline))
        return std::nullopt;
    return buffer;
}

bool Peer::readAppend(QByteArray& into, qsizetype count, std::optional<Clock::time_point> deadline)
{
    if (count < 0)
        return false;
    const qsizetype start = into.size();
    const qsizetype end = start + count;
    qsizetype have = start;
    while (have < end) {
        if (into.size() == have)
            into.resize(std::min(end, have + std::max(firstBufferSize, have - start)));
        if (closed_.load() || !waitReadable(deadline)) {
            into.truncate(start);
            return false;
        }
        const ssize_t got = ::recv(fd_, into.data() + have, size_t(into.size() - have), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            into.truncate(start);
            return false;
        }
        have += got;
    }
    return true;
}

bool Peer::write(QByteArrayView bytes)
{
    return write(bytes, {});
}

bool Peer::write(QByteArrayView head, QByteArrayView body)
{
    iovec parts[2] = {{const_cast<char*>(head.data()), size_t(head.size())},
        {const_cast<char*>(body.data()), size_t(body.size())}};
    int first = 0;
    while (first < 2 && parts[first].iov_len == 0)
        ++first;
    while (first < 2) {
        if (closed_.load())
            return false;
        msghdr message{};
        message.msg_iov = parts + first;
        message.msg_iovlen = size_t(2 - first);
        // MSG_NOSIGNAL: a vanished phone costs an error return, never a SIGPIPE.
        ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        while (first < 2 && size_t(sent) >= parts[first].iov_len) {
            sent -= ssize_t(parts[first].iov_len);
            parts[first].iov_len = 0;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + sent;
            parts[first].iov_len -= size_t(sent);
        }
        while (first < 2 && parts[first].iov_len == 0)
            ++first;
    }
    return true;
}

bool Peer::writeFrame(QByteArrayView payload)
{
    if (quint64(payload.size()) > 0xFFFF'FFFFull)
        return false;
    char length[4];
    qToBigEndian(quint32(payload.size()), length);
    return write(QByteArrayView(length, 4), payload);
}

std::optional<QByteArray> Peer::readFrame(quint32 maxLength, std::optional<Clock::time_point> deadline)
{
    char length[4];
    if (!readInto(length, 4, deadline))
        return std::nullopt;
    const quint32 count = qFromBigEndian<quint32>(length);
    if (count == 0 || count > maxLength)
        return std::nullopt;
    return read(qsizetype(count), deadline);
}

void Peer::close()
{
    std::lock_guard guard(lock_);
    if (closed_.load())
        return;
    closed_.store(true);
    // Wakes a read or write blocked on this socket in another thread; the descriptor stays ours.
    ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace kovra
