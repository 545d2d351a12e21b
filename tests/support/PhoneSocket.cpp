/*
 * Opens and drives a single TCP connection with plain POSIX calls, under time limits that turn a
 * silent peer into a failed call. Connecting is done in non-blocking mode, and the socket is then
 * switched to blocking for the send and receive calls. The frame calls build on the byte calls: a
 * length prefix, then the payload. The descriptor is the only state; the object owns it, and it is
 * -1 once closed.
 */
#include "PhoneSocket.h"

#include "BigEndian.h"

#include <cerrno>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovra::test {

std::shared_ptr<PhoneSocket> PhoneSocket::connectTo(const QString& host, quint16 port, Timeout timeout)
{
    return connectFrom({}, host, port, timeout);
}

std::shared_ptr<PhoneSocket> PhoneSocket::connectFrom(
    const QString& local, const QString& host, quint16 port, Timeout timeout)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // Numeric only: a host name is refused rather than looked up, so no DNS wait comes before the
    // time-out applies.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return nullptr;
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && !local.isEmpty()) {
        addrinfo* mine = nullptr;
        // Port 0 lets the kernel choose the local port.
        const bool bound = getaddrinfo(local.toUtf8().constData(), "0", &hints, &mine) == 0
            && ::bind(fd, mine->ai_addr, mine->ai_addrlen) == 0;
        if (mine)
            freeaddrinfo(mine);
        if (!bound) {
            ::close(fd);
            // Marks the descriptor as gone, so the shared failure path below does not close it
            // twice.
            fd = -1;
        }
    }
    bool connected = fd >= 0 && (::connect(fd, found->ai_addr, found->ai_addrlen) == 0 || errno == EINPROGRESS);
    freeaddrinfo(found);
    if (connected) {
        // A pending connect ends by making the socket writable, on failure as well as on success;
        // SO_ERROR tells which.
        pollfd entry{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        connected = ::poll(&entry, 1, int(timeout.count())) == 1
            && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (!connected) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    // Blocking from here on; every wait below is bounded by poll.
    const int one = 1;
    ::fcntl(fd, F_SETFL, 0);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::shared_ptr<PhoneSocket>(new PhoneSocket(fd));
}

PhoneSocket::~PhoneSocket()
{
    close();
}

void PhoneSocket::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void PhoneSocket::shutdownWrite()
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_WR);
}

bool PhoneSocket::sendAll(const QByteArray& bytes)
{
    return sendAll(bytes.constData(), bytes.size());
}

bool PhoneSocket::sendAll(const char* bytes, qsizetype count)
{
    qsizetype done = 0;
    while (done < count) {
        pollfd entry{fd_, POLLOUT, 0};
        if (::poll(&entry, 1, 10000) != 1)
            return false;
        // Without MSG_NOSIGNAL, writing to a connection the Mac has closed would raise SIGPIPE,
        // which ends the process by default. A short count is normal; the loop sends the rest.
        const ssize_t sent = ::send(fd_, bytes + done, size_t(count - done), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += sent;
    }
    return true;
}

bool PhoneSocket::sendFrame(const QByteArray& payload)
{
    return sendAll(be32(quint32(payload.size())) + payload);
}

std::optional<QByteArray> PhoneSocket::receive(qsizetype count, Timeout timeout)
{
    QByteArray bytes(count, '\0');
    qsizetype have = 0;
    // One deadline covers all pieces, unlike in receiveInto. Bytes read before a failure are
    // dropped, so the caller cannot pick the stream up again at a frame boundary.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (have < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, int(left.count())) != 1)
            return std::nullopt;
        const ssize_t got = ::recv(fd_, bytes.data() + have, size_t(count - have), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        have += got;
    }
    return bytes;
}

bool PhoneSocket::receiveInto(char* out, qsizetype count, Timeout timeout)
{
    // A blocking receive of the whole count, bounded by the receive time-out between pieces: one wake-up
    // per frame rather than one per arriving piece.
    timeval limit{};
    // 1,500 ms becomes 1 s and 500,000 µs. The option stays on the socket for later recv calls.
    limit.tv_sec = time_t(timeout.count() / 1000);
    limit.tv_usec = suseconds_t(timeout.count() % 1000 * 1000);
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
        return false;
    qsizetype have = 0;
    while (have < count) {
        // MSG_WAITALL can still return short, on a signal or the time-out, hence the loop.
        const ssize_t got = ::recv(fd_, out + have, size_t(count - have), MSG_WAITALL);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        have += got;
    }
    return true;
}

std::optional<QByteArray> PhoneSocket::receiveFrame(Timeout timeout)
{
    const std::optional<QByteArray> length = receive(4, timeout);
    if (!length)
        return std::nullopt;
    // The payload gets the full time-out again, and a length of 0 gives an empty array, not
    // nullopt.
    return receive(qsizetype(fromBe32(*length)), timeout);
}

bool PhoneSocket::closedByMac(Timeout timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, int(left.count())) != 1)
            return false;
        // The check reads from the stream, so a byte that did arrive is consumed.
        char byte;
        const ssize_t got = ::recv(fd_, &byte, 1, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return true;
        if (got > 0)
            return false;  // the Mac sent more
    }
}

}  // namespace kovra::test
