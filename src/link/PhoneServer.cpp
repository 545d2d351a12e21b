#include "link/PhoneServer.h"

#include "link/BonjourPublisher.h"
#include "link/PairHandshake.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QtEndian>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovra {

Q_LOGGING_CATEGORY(lcServer, "KovraMonitor.link", QtWarningMsg)

namespace {

// A connection's frame on its way to the main thread and back. `lock` guards `answer` and `reply`; it may
// be taken while the server's lock is held, never the other way round.
struct Connection {
    enum class Answer { Waiting, Answered, Dropped };
    explicit Connection(std::shared_ptr<Peer> p) : peer(std::move(p)) { }

    // Ends the wait without a reply, unless an answer is already there.
    void drop()
    {
        std::lock_guard guard(lock);
        if (answer == Answer::Waiting)
            answer = Answer::Dropped;
        changed.notify_all();
    }

    const std::shared_ptr<Peer> peer;
    std::mutex lock;
    std::condition_variable changed;
    Answer answer = Answer::Waiting;
    std::optional<PhoneServer::Reply> reply;
};

// Rides along with the queued call: if Qt drops the call (the server or the application went away first),
// the connection stops waiting for a main thread that will never answer.
struct DropGuard {
    explicit DropGuard(std::shared_ptr<Connection> c) : connection(std::move(c)) { }
    ~DropGuard() { connection->drop(); }
    DropGuard(const DropGuard&) = delete;
    DropGuard& operator=(const DropGuard&) = delete;
    const std::shared_ptr<Connection> connection;
};

QString failure(int error)
{
    return QStringLiteral("Failed: ") + QString::fromStdString(std::system_category().message(error));
}

// The listening socket: IPv6 with IPv4-mapped addresses, or IPv4 alone where the host has no IPv6.
// Returns the descriptor, or -1 with `error` set.
int listenOn(quint16 port, bool ipv6, int& error)
{
    // Linux drops SYNs well before a small backlog is really full, costing a phone a 1-second retry;
    // room for the whole connection cap avoids that.
    constexpr int backlog = 64;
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

    mutable std::mutex lock;
    std::condition_variable changed;
    Respond respond;  // main thread only; cleared at stop
    const Options options;
    bool running = false;
    bool acceptDone = false;
    QObject* context = nullptr;  // null once the server is gone
    int wakeFd = -1;             // wakes the accept thread at stop; closed with the last owner
    int counted = 0;             // connections holding a slot of the cap
    std::set<std::shared_ptr<Connection>> waiting;  // connections before their reply

    void wake() const
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    void releaseSlot()
    {
        std::lock_guard guard(lock);
        --counted;
    }

    // Accept thread.
    void acceptLoop(const std::shared_ptr<Core>& self, int listenFd);
    // Connection thread: the whole cycle of one connection.
    static void serve(std::shared_ptr<Core> self, int fd);
    // The frame as a whole; nothing when it is too long, too slow or cut short.
    std::optional<QByteArray> readFrame(Peer& peer) const;
    // Hands the frame to the main thread and waits for its answer (or for a reason to stop waiting).
    std::optional<Reply> askMainThread(
        const std::shared_ptr<Core>& self, const std::shared_ptr<Connection>& connection, QByteArray payload);
    static void answerOnMainThread(
        const std::shared_ptr<Core>& self, const std::shared_ptr<Connection>& connection, const QByteArray& payload);
};

void PhoneServer::Core::acceptLoop(const std::shared_ptr<Core>& self, int listenFd)
{
    for (;;) {
        pollfd entries[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(entries, 2, 1000);
        {
            std::lock_guard guard(lock);
            if (!running)
                break;
        }
        if (ready <= 0 || !(entries[0].revents & POLLIN))
            continue;  // time-out, interruption or a failed wait: look again
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the pending connection stays readable, so pause instead of spinning.
                pollfd wake{wakeFd, POLLIN, 0};
                ::poll(&wake, 1, int(options.acceptBackoff.count()));
            }
            continue;
        }
        {
            std::lock_guard guard(lock);
            if (counted >= options.maxConnections) {
                ::close(fd);
                continue;
            }
            ++counted;
        }
        try {
            std::thread(&Core::serve, self, fd).detach();
        } catch (const std::system_error& error) {
            qCWarning(lcServer) << "no thread for a connection:" << error.what();
            ::close(fd);
            releaseSlot();
        }
    }
    ::close(listenFd);
    std::lock_guard guard(lock);
    acceptDone = true;
    changed.notify_all();
}

std::optional<QByteArray> PhoneServer::Core::readFrame(Peer& peer) const
{
    const auto deadline = Peer::Clock::now() + options.frameDeadline;
    char length[4];
    if (!peer.readInto(length, 4, deadline))
        return std::nullopt;
    const quint32 count = qFromBigEndian<quint32>(length);
    if (count == 0 || count > options.maxFrame)
        return std::nullopt;
    // Read the head first: a pairing frame, which anyone may send, is held to a small size.
    QByteArray payload;
    const qsizetype head = std::min<qsizetype>(count, PairHandshake::magic.size());
    if (!peer.readAppend(payload, head, deadline))
        return std::nullopt;
    if (PairHandshake::isPairingFrame(payload) && count > options.maxPairingFrame)
        return std::nullopt;
    if (!peer.readAppend(payload, qsizetype(count) - head, deadline))
        return std::nullopt;
    return payload;
}

void PhoneServer::Core::answerOnMainThread(
    const std::shared_ptr<Core>& self, const std::shared_ptr<Connection>& connection, const QByteArray& payload)
{
    Respond respond;
    {
        std::lock_guard guard(self->lock);
        // The flag is read right before respond runs: a frame that arrives after stop() gets no reply.
        if (!self->running)
            return connection->drop();
        respond = self->respond;  // a copy: respond may stop the server
    }
    {
        std::lock_guard guard(connection->lock);
        if (connection->answer != Connection::Answer::Waiting)
            return;  // the connection gave up meanwhile
    }
    std::optional<Reply> reply = respond ? respond(payload) : std::nullopt;
    std::lock_guard guard(connection->lock);
    if (connection->answer == Connection::Answer::Waiting) {
        connection->answer = Connection::Answer::Answered;
        connection->reply = std::move(reply);
    }
    connection->changed.notify_all();
}

std::optional<PhoneServer::Reply> PhoneServer::Core::askMainThread(
    const std::shared_ptr<Core>& self, const std::shared_ptr<Connection>& connection, QByteArray payload)
{
    {
        std::lock_guard guard(lock);
        if (!running || !context)
            return std::nullopt;
        // Posted under the lock so the receiver cannot be deleted meanwhile.
        QMetaObject::invokeMethod(
            context,
            [self, connection, payload = std::move(payload), dropGuard = std::make_shared<DropGuard>(connection)] {
                answerOnMainThread(self, connection, payload);
            },
            Qt::QueuedConnection);
    }
    std::unique_lock guard(connection->lock);
    // Bounded: a main thread that never gets to it (the program is quitting) cannot hold this thread.
    connection->changed.wait_for(
        guard, options.ioTimeout, [&] { return connection->answer != Connection::Answer::Waiting; });
    if (connection->answer != Connection::Answer::Answered) {
        connection->answer = Connection::Answer::Dropped;
        return std::nullopt;
    }
    return std::exchange(connection->reply, std::nullopt);
}

void PhoneServer::Core::serve(std::shared_ptr<Core> self, int fd)
{
    auto peer = std::make_shared<Peer>(fd);
    auto connection = std::make_shared<Connection>(peer);
    {
        std::lock_guard guard(self->lock);
        if (!self->running) {
            --self->counted;
            return;  // the peer's end of life closes the socket
        }
        self->waiting.insert(connection);
    }
    const auto leave = [&] {
        std::lock_guard guard(self->lock);
        self->waiting.erase(connection);
        --self->counted;
    };

    std::optional<Reply> reply;
    if (peer->setTimeouts(self->options.ioTimeout)) {
        if (std::optional<QByteArray> payload = self->readFrame(*peer))
            reply = self->askMainThread(self, connection, std::move(*payload));
    }
    if (!reply || !peer->writeFrame(reply->frame) || !reply->then) {
        peer->close();
        leave();
        return;
    }
    // Handed over: the connection has proved itself and no longer counts against the cap of strangers.
    peer->setTimeouts(self->options.continuationTimeout);
    Continuation then = std::move(reply->then);
    reply.reset();
    leave();
    self.reset();
    connection.reset();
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
    // Deleting the receiver drops calls still queued for it; their guards release the waiting threads.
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
    {
        std::lock_guard guard(core_->lock);
        core_->wakeFd = wakeFd;
        core_->running = true;
    }
    try {
        std::thread([core = core_, listenFd] { core->acceptLoop(core, listenFd); }).detach();
    } catch (const std::system_error& failed) {
        {
            std::lock_guard guard(core_->lock);
            core_->running = false;
        }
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
    std::set<std::shared_ptr<Connection>> dropped;
    {
        std::lock_guard guard(core_->lock);
        if (!core_->running)
            return;
        core_->running = false;
        respond = std::exchange(core_->respond, {});
        dropped = core_->waiting;
    }
    // Whatever has not been answered yet would get no reply anyway: end it now.
    for (const std::shared_ptr<Connection>& connection : dropped) {
        std::lock_guard guard(connection->lock);
        if (connection->answer == Connection::Answer::Waiting) {
            connection->answer = Connection::Answer::Dropped;
            connection->peer->close();
        }
        connection->changed.notify_all();
    }
    core_->wake();
    publisher_->withdraw();
    std::unique_lock guard(core_->lock);
    core_->changed.wait_for(guard, std::chrono::seconds(3), [this] { return core_->acceptDone; });
}

bool PhoneServer::isRunning() const
{
    std::lock_guard guard(core_->lock);
    return core_->running;
}

int PhoneServer::openConnections() const
{
    std::lock_guard guard(core_->lock);
    return int(core_->waiting.size());
}

}  // namespace kovra
