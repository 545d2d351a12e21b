#include "link/PhoneServer.h"

#include "link/BonjourPublisher.h"
#include "link/Lobby.h"
#include "link/PairHandshake.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovra {

Q_LOGGING_CATEGORY(lcServer, "KovraMonitor.link", QtWarningMsg)

namespace {

QString failure(int error)
{
    return QStringLiteral("Failed: ") + QString::fromStdString(std::system_category().message(error));
}

// The listening socket: IPv6 with IPv4-mapped addresses, or IPv4 alone where the host has no IPv6.
// Returns the descriptor, or -1 with `error` set.
int listenOn(quint16 port, bool ipv6, int& error)
{
    // Linux drops SYNs well before a small backlog is really full, costing a phone a 1-second retry;
    // room for a burst of strangers avoids that (the kernel caps it at somaxconn).
    constexpr int backlog = 4096;
    const int one = 1;
    const int zero = 0;
    if (ipv6) {
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_any;
            address.sin6_port = htons(port);
            if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0
                && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) == 0) {
                if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                    if (::listen(fd, backlog) == 0)
                        return fd;
                    error = errno;
                    ::close(fd);
                    return -1;
                }
                error = errno;
                ::close(fd);
                if (error != EADDRNOTAVAIL && error != EAFNOSUPPORT)
                    return -1;
            } else {
                ::close(fd);
            }
        } else if (errno != EAFNOSUPPORT && errno != EPROTONOSUPPORT) {
            error = errno;
            return -1;
        }
        qCInfo(lcServer) << "no IPv6 here; listening on IPv4 only";
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0
        || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 boundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

}  // namespace

struct PhoneServer::Core {
    explicit Core(Respond r, Options o) : respond(std::move(r)), options(std::move(o)) { }
    ~Core()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    using Id = Lobby::Id;
    struct Answer {
        Id id;
        std::optional<Reply> reply;
    };

    mutable std::mutex lock;
    std::condition_variable changed;
    Respond respond;  // main thread only; cleared at stop
    const Options options;
    bool running = false;
    bool loopDone = false;
    QObject* context = nullptr;  // null once the server is gone
    int wakeFd = -1;             // wakes the loop; closed with the last owner
    int unanswered = 0;          // connections in the loop, published for openConnections()
    int writing = 0;             // replies being written
    // Whole frames waiting for the main thread, which takes its frame when it answers. A frame whose
    // connection the loop drops goes with its entry, so a stranger's dropped frame is freed at once, not
    // left in the main thread's queue outside the byte budget.
    std::unordered_map<Id, QByteArray> asked;
    std::vector<Answer> answers;   // the main thread's answers, for the loop to act on

    void wake() const
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    // Event loop thread.
    void run(const std::shared_ptr<Core>& self, int listenFd, int pollFd);
    static void answerOnMainThread(const std::shared_ptr<Core>& self, Id id);
    // Reply thread: writes the rest of the answer after its first `sent` bytes, then closes the connection
    // or runs its continuation.
    static void writeReply(std::shared_ptr<Core> self, int fd, Reply reply, qsizetype sent);
};

namespace {

// One connection before its answer, owned by the loop thread.
struct Pending {
    int fd = -1;
    char length[4] = {};
    int lengthHave = 0;
    quint32 count = 0;
    // The frame as it arrives, received straight into parts that never move: each new part holds half
    // as much again as the ones before (at least 4 KiB, never past the announced length), added only
    // once the last is full, so an announced length costs nothing by itself and no byte is copied
    // until the frame is whole and its parts are joined.
    std::vector<QByteArray> parts;
    qsizetype have = 0;      // bytes of the frame received
    qsizetype capacity = 0;  // bytes of the parts
    bool asked = false;

    QByteArray joined()
    {
        if (parts.size() == 1)
            return std::exchange(parts.front(), {});
        QByteArray whole;
        whole.reserve(have);
        for (const QByteArray& part : parts)
            whole.append(part);
        return whole;
    }
};

constexpr Lobby::Id listenId = 0;
constexpr Lobby::Id wakeId = 1;
// The loop looks at deadlines this often while it has any.
constexpr auto sweepInterval = std::chrono::milliseconds(100);
// Read at most this much from one connection per turn, so that every connection gets its turn.
constexpr qsizetype readSlice = 256 * 1024;
// After this many bytes buffered by strangers, the freed memory is handed back to the system once the
// buffers are gone.
constexpr qint64 trimAfter = 8ll << 20;

// How often the machine's own networks are read again while peers keep coming.
constexpr auto interfacesRefresh = std::chrono::seconds(10);

Lobby::Limits limitsOf(const PhoneServer::Options& options)
{
    Lobby::Limits limits;
    limits.maxConnections = options.maxConnections;
    limits.maxPerSource = options.maxPerSource;
    limits.maxBytes = options.maxPendingBytes;
    limits.maxBytesPerSource = options.maxPendingBytesPerSource;
    limits.idleTimeout = options.idleTimeout;
    limits.frameDeadline = options.frameDeadline;
    limits.minimumRate = options.minimumRate;
    limits.answerTimeout = options.ioTimeout;
    limits.trustFor = options.trustFor;
    return limits;
}

QList<InterfaceAddress> ownAddresses(const PhoneServer::Options& options)
{
    QList<InterfaceAddress> addresses;
    for (const NetworkInterface& interface : options.interfaces ? options.interfaces() : upInterfaces())
        addresses.append(interface.addresses);
    return addresses;
}

// The cap of connections needs as many descriptors; the usual soft limit of 1,024 is below it.
void raiseDescriptorLimit(int needed)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= rlim_t(needed))
        return;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(needed));
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Writes what the socket takes now of the frame (its length, then `payload`) without waiting: the bytes
// written, or -1 when the frame cannot go out at all.
qsizetype writeAtOnce(int fd, const QByteArray& payload)
{
    if (quint64(payload.size()) > 0xFFFF'FFFFull)
        return -1;
    char length[4];
    qToBigEndian(quint32(payload.size()), length);
    iovec parts[2] = {{length, 4}, {const_cast<char*>(payload.constData()), size_t(payload.size())}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    for (;;) {
        // MSG_NOSIGNAL: a vanished phone costs an error return, never a SIGPIPE.
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return sent;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

}  // namespace

void PhoneServer::Core::run(const std::shared_ptr<Core>& self, int listenFd, int pollFd)
{
    Lobby lobby(limitsOf(options));
    std::unordered_map<Id, Pending> pending;
    Id nextId = wakeId + 1;
    std::vector<Answer> taken;
    auto lastSweep = Lobby::Clock::now();
    Lobby::Clock::time_point acceptPausedUntil{};
    bool acceptPaused = false;
    qint64 peakBytes = 0;
    QList<InterfaceAddress> own;
    std::optional<Lobby::Clock::time_point> ownReadAt;

    const auto watch = [&](int op, int fd, Id id, quint32 events) {
        epoll_event event{};
        event.events = events;
        event.data.u64 = id;
        return ::epoll_ctl(pollFd, op, fd, &event) == 0;
    };
    // Ends a connection that has not been answered: no reply, socket closed.
    const auto drop = [&](Id id) {
        const auto found = pending.find(id);
        if (found == pending.end())
            return;
        if (found->second.asked) {
            std::lock_guard guard(lock);
            asked.erase(id);
        }
        ::close(found->second.fd);  // also leaves the epoll set
        pending.erase(found);
        lobby.remove(id, Lobby::Clock::now());
    };
    const auto dropAll = [&](const QList<Id>& ids) {
        for (const Id id : ids)
            drop(id);
    };
    const auto act = [&](Answer& answer) {
        const auto found = pending.find(answer.id);
        if (found == pending.end())
            return;  // dropped meanwhile; the reply goes nowhere
        if (!answer.reply)
            return drop(answer.id);
        const int fd = found->second.fd;
        if (answer.reply->fromPhone) {
            if (const std::optional<Lobby::Source> address = lobby.addressOf(answer.id))
                lobby.trust(*address, Lobby::Clock::now());
        }
        pending.erase(found);
        lobby.remove(answer.id, Lobby::Clock::now());
        {
            std::lock_guard guard(lock);
            asked.erase(answer.id);
            ++writing;
            unanswered = lobby.size();
        }
        // A reply that fits the socket's buffer, the usual case, is written here at once and needs no thread.
        const qsizetype sent = writeAtOnce(fd, answer.reply->frame);
        if (sent == 4 + answer.reply->frame.size() && !answer.reply->then) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            std::lock_guard guard(lock);
            --writing;
            return;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        try {
            std::thread(&Core::writeReply, self, fd, std::move(*answer.reply), sent).detach();
        } catch (const std::system_error& error) {
            qCWarning(lcServer) << "no thread for a reply:" << error.what();
            ::close(fd);
            std::lock_guard guard(lock);
            --writing;
        }
    };
    const auto accept = [&] {
        for (int i = 0; i < 64; ++i) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int fd = ::accept4(
                listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: the pending connection stays readable, so pause instead of spinning.
                    watch(EPOLL_CTL_MOD, listenFd, listenId, 0);
                    acceptPaused = true;
                    acceptPausedUntil = Lobby::Clock::now() + options.acceptBackoff;
                }
                return;
            }
            const Id id = nextId++;
            const auto now = Lobby::Clock::now();
            if (address.ss_family == AF_INET6 && (!ownReadAt || now - *ownReadAt >= interfacesRefresh)) {
                own = ownAddresses(options);
                ownReadAt = now;
            }
            const auto* from = reinterpret_cast<const sockaddr*>(&address);
            dropAll(lobby.admit(id, Lobby::sourceOf(from, own), Lobby::addressOf(from), now));
            if (!lobby.contains(id)) {
                ::close(fd);  // no room left beside the phone's connections
                continue;
            }
            // Past its source's share it waits unread, nothing buffered, until the lobby lets it in.
            if (!lobby.isWaiting(id) && !watch(EPOLL_CTL_ADD, fd, id, EPOLLIN | EPOLLRDHUP)) {
                lobby.remove(id, now);
                ::close(fd);
                continue;
            }
            Pending connection;
            connection.fd = fd;
            pending.emplace(id, std::move(connection));
        }
    };
    // Starts reading the waiting connections the lobby let in; what they sent meanwhile is still there.
    const auto readLetIn = [&] {
        for (const Id id : lobby.takeLetIn()) {
            const auto found = pending.find(id);
            if (found != pending.end() && !watch(EPOLL_CTL_ADD, found->second.fd, id, EPOLLIN | EPOLLRDHUP))
                drop(id);
        }
    };
    // Reads what the connection has; hands a whole frame to the main thread.
    const auto read = [&](Id id) {
        const auto found = pending.find(id);
        if (found == pending.end() || found->second.asked)
            return;
        Pending& connection = found->second;
        const int fd = connection.fd;
        if (connection.lengthHave < 4) {
            const ssize_t got = ::recv(fd, connection.length + connection.lengthHave, 4 - connection.lengthHave, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            if (got <= 0)
                return drop(id);  // closed by the phone before its frame was whole, or an error
            connection.lengthHave += int(got);
            if (connection.lengthHave == 4) {
                connection.count = qFromBigEndian<quint32>(connection.length);
                if (connection.count == 0 || connection.count > options.maxFrame)
                    return drop(id);  // refused without reading the payload
                lobby.announce(id, connection.count);
            }
            lobby.hold(id, 0, Lobby::Clock::now());
            return;
        }
        const qsizetype before = connection.have;
        const qsizetype count = connection.count;
        // Up to a slice per turn, straight into the parts.
        while (connection.have - before < readSlice && connection.have < count) {
            if (connection.have == connection.capacity) {
                // A new part only for bytes known to be waiting: the turn's first read, which the poll announced.
                if (connection.have != before)
                    break;
                const qsizetype room =
                    std::min(std::max(connection.capacity / 2, qsizetype(4096)), count - connection.capacity);
                connection.parts.emplace_back(room, Qt::Uninitialized);
                connection.capacity += room;
            }
            QByteArray& part = connection.parts.back();
            const qsizetype filled = part.size() - (connection.capacity - connection.have);
            const qsizetype want = std::min(part.size() - filled, readSlice - (connection.have - before));
            const ssize_t got = ::recv(fd, part.data() + filled, size_t(want), 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                break;
            if (got <= 0)
                return drop(id);  // closed by the phone before its frame was whole, or an error
            connection.have += got;
            if (got < want)
                break;  // nothing more for now
        }
        if (connection.have == before)
            return;
        const auto now = Lobby::Clock::now();
        // A pairing frame, which anyone may send, is held to a small size (the first part holds its head).
        const qsizetype head = std::min<qsizetype>(count, PairHandshake::magic.size());
        if (connection.have >= head && before < head
            && PairHandshake::isPairingFrame(QByteArrayView(connection.parts.front()).first(head))
            && connection.count > options.maxPairingFrame)
            return drop(id);
        const QList<Id> over = lobby.hold(id, connection.capacity, now);
        peakBytes = std::max(peakBytes, lobby.bytes());
        dropAll(over);
        if (over.contains(id) || connection.have < count)
            return;
        // Whole: stop reading and let the main thread judge it.
        watch(EPOLL_CTL_DEL, fd, id, 0);
        connection.asked = true;
        lobby.markAsked(id, now);
        std::lock_guard guard(lock);
        if (!running || !context)
            return;
        asked.emplace(id, connection.joined());
        // Posted under the lock so the receiver cannot be deleted meanwhile.
        QMetaObject::invokeMethod(context, [self, id] { answerOnMainThread(self, id); }, Qt::QueuedConnection);
    };

    epoll_event events[128];
    for (;;) {
        readLetIn();
        // With nobody waiting and nothing paused there is no deadline to watch: sleep until something comes.
        const bool idle = lobby.size() == 0 && !acceptPaused;
        const int ready = ::epoll_wait(pollFd, events, 128, idle ? -1 : int(sweepInterval.count()));
        {
            std::lock_guard guard(lock);
            taken.swap(answers);
        }
        // Answers given before stop() are still written.
        for (Answer& answer : taken)
            act(answer);
        taken.clear();
        {
            std::lock_guard guard(lock);
            if (!running)
                break;
        }
        for (int i = 0; i < ready; ++i) {
            const Id id = events[i].data.u64;
            if (id == listenId) {
                accept();
            } else if (id == wakeId) {
                quint64 count = 0;
                [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof count);
            } else if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP)) {
                read(id);
            }
        }
        const auto now = Lobby::Clock::now();
        if (acceptPaused && now >= acceptPausedUntil) {
            acceptPaused = false;
            watch(EPOLL_CTL_MOD, listenFd, listenId, EPOLLIN);
        }
        if (now - lastSweep >= sweepInterval) {
            lastSweep = now;
            dropAll(lobby.expired(now));
        }
        // A burst of strangers' frames leaves the allocator holding their memory; give it back.
        if (peakBytes >= trimAfter && lobby.bytes() < peakBytes / 8) {
            peakBytes = 0;
            ::malloc_trim(0);
        }
        std::lock_guard guard(lock);
        unanswered = lobby.size();
    }
    for (auto& [id, connection] : pending)
        ::close(connection.fd);
    ::close(listenFd);
    ::close(pollFd);
    std::lock_guard guard(lock);
    unanswered = 0;
    asked.clear();
    loopDone = true;
    changed.notify_all();
}

void PhoneServer::Core::answerOnMainThread(const std::shared_ptr<Core>& self, Id id)
{
    Respond respond;
    QByteArray payload;
    {
        std::lock_guard guard(self->lock);
        // The flag is read right before respond runs: a frame that arrives after stop() gets no reply.
        // A connection the loop dropped meanwhile gets no answer either.
        const auto found = self->asked.find(id);
        if (!self->running || found == self->asked.end())
            return;
        payload = std::exchange(found->second, {});
        respond = self->respond;  // a copy: respond may stop the server
    }
    std::optional<Reply> reply = respond ? respond(payload) : std::nullopt;
    {
        std::lock_guard guard(self->lock);
        self->answers.push_back({id, std::move(reply)});
    }
    self->wake();
}

void PhoneServer::Core::writeReply(std::shared_ptr<Core> self, int fd, Reply reply, qsizetype sent)
{
    auto peer = std::make_shared<Peer>(fd);
    const auto done = [&] {
        std::lock_guard guard(self->lock);
        --self->writing;
    };
    char length[4];
    qToBigEndian(quint32(reply.frame.size()), length);
    // Nothing of the frame went out when the socket already failed (sent < 0).
    const qsizetype written = std::max<qsizetype>(sent, 0);
    const QByteArrayView head = QByteArrayView(length, 4).sliced(std::min<qsizetype>(written, 4));
    const QByteArrayView body = QByteArrayView(reply.frame).sliced(std::max<qsizetype>(written - 4, 0));
    if (!peer->setTimeouts(self->options.ioTimeout) || sent < 0 || !peer->write(head, body) || !reply.then) {
        peer->close();
        return done();
    }
    // Handed over: the connection has proved itself and no longer counts against the cap of strangers.
    peer->setTimeouts(self->options.continuationTimeout);
    Continuation then = std::move(reply.then);
    reply = {};
    done();
    self.reset();
    try {
        then(peer);
    } catch (const std::exception& error) {
        qCWarning(lcServer) << "continuation failed:" << error.what();
        peer->close();
    }
}

PhoneServer::PhoneServer(Respond respond)
    : PhoneServer(std::move(respond), Options())
{
}

PhoneServer::PhoneServer(Respond respond, Options options)
    : core_(std::make_shared<Core>(std::move(respond), std::move(options)))
    , context_(std::make_unique<QObject>())
    , publisher_(std::make_unique<BonjourPublisher>())
{
    core_->context = context_.get();
}

PhoneServer::~PhoneServer()
{
    stop();
    Respond respond;
    {
        std::lock_guard guard(core_->lock);
        core_->context = nullptr;
        respond = std::exchange(core_->respond, {});
    }
    // Deleting the receiver drops calls still queued for it; their frames are let go with them.
    context_.reset();
}

void PhoneServer::start(quint16 port, const Txt& txt, const OnState& onState)
{
    static std::once_flag ignoreSigpipe;
    std::call_once(ignoreSigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    const auto report = [&](const QString& status) {
        if (onState)
            onState(status);
    };
    if (started_)
        return report(failure(EALREADY));
    started_ = true;

    int error = 0;
    const int listenFd = listenOn(port, core_->options.ipv6, error);
    if (listenFd < 0)
        return report(failure(error));
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        error = errno;
        ::close(listenFd);
        return report(failure(error));
    }
    const int pollFd = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event listenEvent{EPOLLIN, {.u64 = listenId}};
    epoll_event wakeEvent{EPOLLIN, {.u64 = wakeId}};
    if (pollFd < 0 || ::epoll_ctl(pollFd, EPOLL_CTL_ADD, listenFd, &listenEvent) != 0
        || ::epoll_ctl(pollFd, EPOLL_CTL_ADD, wakeFd, &wakeEvent) != 0) {
        error = errno;
        if (pollFd >= 0)
            ::close(pollFd);
        ::close(wakeFd);
        ::close(listenFd);
        return report(failure(error));
    }
    raiseDescriptorLimit(core_->options.maxConnections + 1024);
    {
        std::lock_guard guard(core_->lock);
        core_->wakeFd = wakeFd;
        core_->running = true;
    }
    try {
        std::thread([core = core_, listenFd, pollFd] { core->run(core, listenFd, pollFd); }).detach();
    } catch (const std::system_error& failed) {
        {
            std::lock_guard guard(core_->lock);
            core_->running = false;
        }
        ::close(pollFd);
        ::close(listenFd);
        return report(failure(failed.code().value()));
    }
    port_ = boundPort(listenFd);
    if (core_->options.advertise)
        publisher_->publish({core_->options.serviceName, QString::fromLatin1(serviceType), port_, txt});
    report(QStringLiteral("Listening on port ") + QString::number(port_));
}

void PhoneServer::stop()
{
    Respond respond;
    {
        std::lock_guard guard(core_->lock);
        if (!core_->running)
            return;
        core_->running = false;
        respond = std::exchange(core_->respond, {});
    }
    // The loop closes whatever has not been answered yet (it would get no reply anyway) and the
    // listening socket.
    core_->wake();
    publisher_->withdraw();
    std::unique_lock guard(core_->lock);
    core_->changed.wait_for(guard, std::chrono::seconds(3), [this] { return core_->loopDone; });
}

bool PhoneServer::isRunning() const
{
    std::lock_guard guard(core_->lock);
    return core_->running;
}

int PhoneServer::openConnections() const
{
    std::lock_guard guard(core_->lock);
    return core_->unanswered + core_->writing;
}

}  // namespace kovra
