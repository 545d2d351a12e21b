// The real program under attack from outside, and the CPU of a push with its notice. Starts kovra-monitor
// with a temporary home, the phone link on and a phone already paired (the link key pre-seeded), then:
//   outside_attack attack [seconds] [spread|few|held|spread6|one64|phone64|burst|burstflood] [phone address]
//       strangers hold silent, dripping and maximum-length connections (each reopened at once when it
//       closes) while the paired phone (from 127.0.0.1, or ::1) sends a sealed push every 2 s (see
//       `mixes`: 1,000 + 1,000 + 64 from 125 + 125 + 8 addresses, the same from 2 + 2 + 2, or
//       480 + 480 + 64 under the cap; spread6 and one64 from IPv6 networks, each connection from an address
//       of its own; phone64 from the phone's own /64, a network of the machine's, with every other push
//       600,000 bytes sent at 1 MB/s; burst: no strangers, and 10 s in 25 pushes at once from an address
//       the program has not seen prove the key, as from a phone silent past the trust window; burstflood:
//       that burst under spread). Push latency, and the program's resident memory, threads and
//       descriptors before, every second during, and after the attack.
//   outside_attack cpu [pushes]
//       the program's CPU over `pushes` x 10 s with one push every 10 s (each notice shows and fades),
//       against the same length with no push; the difference per push.
// Needs an X server, a session bus and port 47823 free; bench/outside_attack.sh runs it in a private
// network namespace, where the IPv6 mixes route fd6b::/32 to loopback so strangers can bind any of it. The program is build/kovra-monitor beside this one unless KOVRA_MONITOR names it.
#include "FakePhone.h"
#include "KnownAnswers.h"
#include "ProcessStats.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <endian.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr quint16 port = 47823;
constexpr quint32 maxFrame = 4'204'096;
constexpr quint32 dripLength = 4u << 20;

// --- the program ------------------------------------------------------------------------------------

struct Program {
    pid_t pid = -1;
    QString log;
};

std::string programPath(const char* argv0)
{
    if (const char* named = std::getenv("KOVRA_MONITOR"))
        return named;
    std::string self = argv0;
    const auto slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/../kovra-monitor";
}

// A home where the link is on and the phone is paired: the setting and the link key.
bool seedHome(const QTemporaryDir& home)
{
    const QString config = home.filePath(QStringLiteral(".config/Quorvel"));
    const QString data = home.filePath(QStringLiteral(".local/share/Quorvel"));
    if (!QDir().mkpath(config) || !QDir().mkpath(data))
        return false;
    QFile settings(config + QStringLiteral("/KovraMonitor.conf"));
    if (!settings.open(QIODevice::WriteOnly) || settings.write("[General]\nphoneLink=true\n") < 0)
        return false;
    settings.close();
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile key(data + QStringLiteral("/phone.key"));
    if (!key.open(QIODevice::WriteOnly) || key.write(kovra::test::known::linkKey()) != 32)
        return false;
    key.close();
    return key.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

Program startProgram(const std::string& path, const QTemporaryDir& home)
{
    Program program;
    program.log = home.filePath(QStringLiteral("monitor.log"));
    const std::string homePath = home.path().toStdString();
    const std::string log = program.log.toStdString();
    program.pid = ::fork();
    if (program.pid == 0) {
        ::setenv("HOME", homePath.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (homePath + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (homePath + "/.local/share").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (homePath + "/.cache").c_str(), 1);
        ::setenv("XDG_DOWNLOAD_DIR", (homePath + "/Downloads").c_str(), 1);
        ::unsetenv("KOVRA_HELPER_DIR");
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    return program;
}

bool running(const Program& program)
{
    return ::waitpid(program.pid, nullptr, WNOHANG) == 0;
}

// The end of the program's own output, shown when a run fails.
void showLog(const Program& program)
{
    QFile log(program.log);
    if (!log.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = log.readAll().split('\n');
    std::printf("--- last lines of the program's output:\n");
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - 20); i < lines.size(); ++i)
        std::printf("%s\n", lines[i].constData());
}

void stopProgram(const Program& program)
{
    ::kill(program.pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(program.pid, nullptr, WNOHANG) != 0)
            return;
        std::this_thread::sleep_for(100ms);
    }
    ::kill(program.pid, SIGKILL);
    ::waitpid(program.pid, nullptr, 0);
}

// --- /proc ------------------------------------------------------------------------------------------

struct Sample {
    long rssKb = -1;
    long threads = -1;
    int fds = -1;
};

Sample sample(pid_t pid)
{
    return {kovra::bench::residentKb(pid), kovra::bench::threads(pid), kovra::bench::descriptors(pid)};
}

// --- the paired phone -------------------------------------------------------------------------------

// One push; its answer's latency in milliseconds, or a negative number when it was not answered.
double push(int n, const QString& host = QStringLiteral("127.0.0.1"), const QString& local = {})
{
    kovra::test::FakePhone phone(port, host);
    phone.setLinkKey(kovra::test::known::linkKey());
    phone.setLocalAddress(local);
    const auto start = Clock::now();
    const std::optional<kovra::test::PhoneReply> reply =
        phone.send(QJsonObject{{"type", "push"}, {"text", QStringLiteral("push %1 from the phone").arg(n)}});
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!reply || !reply->json.value(QStringLiteral("ok")).toBool())
        return -1;
    return ms;
}

// The phone's own /64 in the phone64 mix, given to the machine's loopback so it is one of its networks.
const QString phonesNetwork = QStringLiteral("fd6b:0:9::1/64");
const QString phoneOnItsNetwork = QStringLiteral("fd6b:0:9::beef");

struct PacedPush {
    double ms = -1;          // from the first byte sent to the answer; negative when not answered
    double afterLastMs = -1; // from the last byte sent to the answer
};

// A push of about `bytes` bytes sent from `local` at `rate` bytes per second, in 10 ms slices.
PacedPush pacedPush(int n, const QString& local, qsizetype bytes, double rate)
{
    kovra::test::FakePhone phone(port, QStringLiteral("::1"));
    phone.setLinkKey(kovra::test::known::linkKey());
    // The seal and the JSON around the text take a little over a hundred bytes.
    const QString text = QStringLiteral("push %1 ").arg(n) + QString(bytes - 160, QLatin1Char('p'));
    const std::optional<QByteArray> payload = phone.seal(QJsonObject{{"type", "push"}, {"text", text},
        {"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()}, {"ts", kovra::test::FakePhone::nowMs()}});
    PacedPush result;
    const std::shared_ptr<kovra::test::PhoneSocket> socket =
        kovra::test::PhoneSocket::connectFrom(local, QStringLiteral("::1"), port);
    if (!payload || !socket)
        return result;
    const quint32 length = htonl(quint32(payload->size()));
    const QByteArray frame = QByteArray(reinterpret_cast<const char*>(&length), 4) + *payload;
    const auto start = Clock::now();
    const qsizetype slice = qsizetype(rate / 100);
    for (qsizetype sent = 0; sent < frame.size(); sent += slice) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(qint64(1e6 * double(sent) / rate)));
        if (!socket->sendAll(frame.constData() + sent, std::min(slice, frame.size() - sent)))
            return result;
    }
    const auto lastByte = Clock::now();
    const std::optional<QByteArray> reply = socket->receiveFrame();
    const auto end = Clock::now();
    const std::optional<kovra::test::PhoneReply> opened = reply ? phone.open(*reply) : std::nullopt;
    if (!opened || !opened->json.value(QStringLiteral("ok")).toBool())
        return result;
    result.ms = std::chrono::duration<double, std::milli>(end - start).count();
    result.afterLastMs = std::chrono::duration<double, std::milli>(end - lastByte).count();
    return result;
}

// Waits until the program answers the phone (the link is up); whether it did within `limit`.
bool waitForLink(const Program& program, std::chrono::seconds limit)
{
    const auto until = Clock::now() + limit;
    while (Clock::now() < until && running(program)) {
        if (push(0) >= 0)
            return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

// --- the strangers ----------------------------------------------------------------------------------

enum class Kind { silent, dripping, maximum };

struct Stranger {
    Kind kind = Kind::silent;
    in_addr from{};
    // IPv6: the /64 network the stranger's connections come from; every connection takes a new address in it.
    bool ipv6 = false;
    in6_addr network{};
    int fd = -1;
    bool connected = false;
    qint64 sent = 0;            // bytes of the frame sent (maximum-length and dripping)
    Clock::time_point nextDrip; // dripping: when the next byte goes
};

struct AttackCounts {
    std::atomic<long> opened{0};      // connect() calls
    std::atomic<long> established{0}; // connections that came up
    std::atomic<long> closed{0};      // closed by the program
    std::atomic<long> failed{0};      // connect failed
    std::atomic<long> bytes{0};       // bytes sent
};

class Attacker {
public:
    Attacker(std::vector<Stranger> strangers, AttackCounts& counts)
        : strangers_(std::move(strangers)), counts_(counts)
    {
        frame_.resize(4 + maxFrame);
        const quint32 big = htonl(maxFrame);
        std::memcpy(frame_.data(), &big, 4);
        for (size_t i = 4; i < frame_.size(); ++i)
            frame_[i] = char('a' + i % 23);
        const quint32 drip = htonl(dripLength);
        std::memcpy(dripHead_, &drip, 4);
    }

    void run(const std::atomic<bool>& going)
    {
        poll_ = ::epoll_create1(EPOLL_CLOEXEC);
        for (size_t i = 0; i < strangers_.size(); ++i)
            open(i);
        epoll_event events[512];
        auto lastDrip = Clock::now();
        while (going) {
            const int ready = ::epoll_wait(poll_, events, 512, 50);
            for (int e = 0; e < ready; ++e)
                handle(size_t(events[e].data.u64), events[e].events);
            for (const size_t i : std::exchange(retry_, {}))
                open(i);
            const auto now = Clock::now();
            if (now - lastDrip >= 100ms) {
                lastDrip = now;
                for (size_t i = 0; i < strangers_.size(); ++i) {
                    Stranger& s = strangers_[i];
                    if (s.kind == Kind::dripping && s.connected && now >= s.nextDrip) {
                        s.nextDrip = now + 1s;
                        if (::send(s.fd, "d", 1, MSG_NOSIGNAL) == 1)
                            counts_.bytes++;
                    }
                }
            }
        }
        for (Stranger& s : strangers_)
            if (s.fd >= 0)
                ::close(s.fd);
        ::close(poll_);
    }

private:
    void watch(size_t i, int op, quint32 events)
    {
        epoll_event event{};
        event.events = events;
        event.data.u64 = i;
        ::epoll_ctl(poll_, op, strangers_[i].fd, &event);
    }

    void open(size_t i)
    {
        Stranger& s = strangers_[i];
        s.connected = false;
        s.sent = 0;
        s.fd = ::socket(s.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s.fd < 0) {
            counts_.failed++;
            retry_.push_back(i);
            return;
        }
        const int one = 1;
        ::setsockopt(s.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_storage local{};
        sockaddr_storage to{};
        socklen_t length = 0;
        if (s.ipv6) {
            // The address is routed to loopback but not assigned: binding it needs freebind.
            ::setsockopt(s.fd, IPPROTO_IPV6, IPV6_FREEBIND, &one, sizeof one);
            auto& mine = reinterpret_cast<sockaddr_in6&>(local);
            mine.sin6_family = AF_INET6;
            mine.sin6_addr = s.network;
            const quint64 host = htobe64(++nextHost_);
            std::memcpy(mine.sin6_addr.s6_addr + 8, &host, 8);
            auto& program = reinterpret_cast<sockaddr_in6&>(to);
            program.sin6_family = AF_INET6;
            program.sin6_port = htons(port);
            program.sin6_addr = in6addr_loopback;
            length = sizeof(sockaddr_in6);
        } else {
            auto& mine = reinterpret_cast<sockaddr_in&>(local);
            mine.sin_family = AF_INET;
            mine.sin_addr = s.from;
            auto& program = reinterpret_cast<sockaddr_in&>(to);
            program.sin_family = AF_INET;
            program.sin_port = htons(port);
            program.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(sockaddr_in);
        }
        counts_.opened++;
        if (::bind(s.fd, reinterpret_cast<sockaddr*>(&local), length) != 0
            || (::connect(s.fd, reinterpret_cast<sockaddr*>(&to), length) != 0 && errno != EINPROGRESS)) {
            counts_.failed++;
            ::close(s.fd);
            s.fd = -1;
            retry_.push_back(i);
            return;
        }
        watch(i, EPOLL_CTL_ADD, EPOLLOUT | EPOLLIN | EPOLLRDHUP);
    }

    // Closed or refused: reopened at once.
    void reopen(size_t i, bool byProgram)
    {
        Stranger& s = strangers_[i];
        (byProgram ? counts_.closed : counts_.failed)++;
        ::close(s.fd);
        s.fd = -1;
        open(i);
    }

    void handle(size_t i, quint32 events)
    {
        Stranger& s = strangers_[i];
        if (s.fd < 0)
            return;
        if (!s.connected) {
            int error = 0;
            socklen_t length = sizeof error;
            if ((events & (EPOLLERR | EPOLLHUP)) || ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0
                || error != 0)
                return reopen(i, false);
            if (!(events & EPOLLOUT))
                return;
            s.connected = true;
            counts_.established++;
            if (s.kind == Kind::dripping) {
                if (::send(s.fd, dripHead_, 4, MSG_NOSIGNAL) == 4)
                    counts_.bytes += 4;
                s.sent = 4;
                s.nextDrip = Clock::now() + 1s;
            }
            if (s.kind != Kind::maximum)
                watch(i, EPOLL_CTL_MOD, EPOLLIN | EPOLLRDHUP);
        }
        if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
            char sink[256];
            const ssize_t got = ::recv(s.fd, sink, sizeof sink, 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR) || (events & (EPOLLHUP | EPOLLERR)))
                return reopen(i, true);
        }
        if (s.kind == Kind::maximum && (events & EPOLLOUT) && s.sent < qint64(frame_.size())) {
            const ssize_t put =
                ::send(s.fd, frame_.data() + s.sent, frame_.size() - size_t(s.sent), MSG_NOSIGNAL);
            if (put < 0 && errno != EAGAIN && errno != EINTR)
                return reopen(i, true);
            if (put > 0) {
                s.sent += put;
                counts_.bytes += put;
            }
            if (s.sent == qint64(frame_.size()))
                watch(i, EPOLL_CTL_MOD, EPOLLIN | EPOLLRDHUP);  // all sent: hold it
        }
    }

    std::vector<Stranger> strangers_;
    AttackCounts& counts_;
    std::vector<char> frame_;
    char dripHead_[4];
    std::vector<size_t> retry_;
    quint64 nextHost_ = 0;
    int poll_ = -1;
};

in_addr address(int a, int b, int c)
{
    in_addr out{};
    out.s_addr = htonl((127u << 24) | (quint32(a) << 16) | (quint32(b) << 8) | quint32(c));
    return out;
}

// fd6b:0:<net>:<a>::/64
in6_addr network64(int net, int a)
{
    in6_addr out{};
    out.s6_addr[0] = 0xfd;
    out.s6_addr[1] = 0x6b;
    out.s6_addr[4] = quint8(net >> 8);
    out.s6_addr[5] = quint8(net);
    out.s6_addr[6] = quint8(a >> 8);
    out.s6_addr[7] = quint8(a);
    return out;
}

// `count` strangers of one kind from `addresses` addresses in 127.<net>.0.0/16, or from as many /64
// networks in fd6b:0:<net>::/48.
void add(std::vector<Stranger>& into, Kind kind, int count, int addresses, int net, bool ipv6, bool onPhonesNetwork)
{
    for (int i = 0; i < count; ++i) {
        const int a = i % addresses;
        Stranger stranger;
        stranger.kind = kind;
        stranger.ipv6 = ipv6;
        if (onPhonesNetwork)
            stranger.network = network64(9, 0);
        else if (ipv6)
            stranger.network = network64(net, a);
        else
            stranger.from = address(net, 1 + a / 250, 1 + a % 250);
        into.push_back(stranger);
    }
}

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 16384);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// How many strangers of each kind, from how many addresses.
// IPv6 strangers come from /64 networks (`...From` counts networks), each connection from a new address.
struct Mix {
    const char* name;
    int silent, silentFrom, dripping, drippingFrom, maximum, maximumFrom;
    bool ipv6 = false;
    // Every stranger on the phone's own /64, one of the machine's networks; every other push is large.
    bool onPhonesNetwork = false;
    // Pushes sent at once, 10 s in, from an address that has not proved the key yet.
    int burst = 0;
};

// Where the burst comes from: the phone, but an address the program has not seen proving the key.
const QString coldAddress = QStringLiteral("127.0.0.250");

constexpr Mix mixes[] = {
    // Twice the cap of 1,024 unanswered connections, 8 per address: strangers crowd each other out.
    {"spread", 1000, 125, 1000, 125, 64, 8},
    // The same from 2 addresses per kind, far more than their share of 8 each.
    {"few", 1000, 2, 1000, 2, 64, 2},
    // Under the cap, so every connection stays until its own time-out and the maximum-length frames
    // meet the byte budget.
    {"held", 480, 60, 480, 60, 64, 8},
    // "spread" from IPv6 networks.
    {"spread6", 1000, 125, 1000, 125, 64, 8, true},
    // Every kind from one /64 network, each connection from a new address in it: still one source.
    {"one64", 1000, 1, 1000, 1, 64, 1, true},
    // "one64" on the phone's own network, while every other push is 600,000 bytes sent at 1 MB/s.
    {"phone64", 1000, 1, 1000, 1, 64, 1, true, true},
    // No strangers: a cold burst of 25 pushes at once.
    {"burst", 0, 1, 0, 1, 0, 1, false, false, 25},
    // The cold burst under "spread".
    {"burstflood", 1000, 125, 1000, 125, 64, 8, false, false, 25},
};

// Routes fd6b::/32 to loopback, so strangers can bind any address in it; only in a private namespace.
bool routeStrangerNetworks()
{
    if (!std::getenv("KOVRA_IN_NAMESPACE")) {
        std::fprintf(stderr, "the IPv6 mixes change routes: run them through bench/outside_attack.sh\n");
        return false;
    }
    return std::system("ip -6 route replace local fd6b::/32 dev lo") == 0;
}

// Gives the machine the phone's /64 as a network of its own (on loopback, the namespace's only link), and
// the phone its address there, which it binds without freebind.
bool joinPhonesNetwork()
{
    const std::string network = "ip -6 addr replace " + phonesNetwork.toStdString() + " dev lo nodad";
    const std::string phone = "ip -6 addr replace " + phoneOnItsNetwork.toStdString() + "/128 dev lo nodad";
    return std::system(network.c_str()) == 0 && std::system(phone.c_str()) == 0;
}

// The program in `home`, paired and answering the phone; nothing (and why, on stderr) otherwise.
std::optional<Program> startPaired(const std::string& path, const QTemporaryDir& home)
{
    if (!home.isValid() || !seedHome(home)) {
        std::fprintf(stderr, "could not prepare a home\n");
        return std::nullopt;
    }
    const Program program = startProgram(path, home);
    if (!waitForLink(program, 60s)) {
        std::fprintf(stderr, "the program did not answer the phone\n");
        stopProgram(program);
        showLog(program);
        return std::nullopt;
    }
    return program;
}

int attack(const std::string& path, int seconds, const Mix& mix, const QString& phoneHost)
{
    raiseDescriptorLimit();
    if (mix.ipv6 && !routeStrangerNetworks())
        return 1;
    if (mix.onPhonesNetwork && !joinPhonesNetwork())
        return 1;
    QTemporaryDir home;
    const std::optional<Program> started = startPaired(path, home);
    if (!started)
        return 1;
    const Program& program = *started;
    // Let the first notice fade and the program settle.
    std::this_thread::sleep_for(8s);
    const Sample before = sample(program.pid);

    std::vector<Stranger> strangers;
    add(strangers, Kind::silent, mix.silent, mix.silentFrom, 1, mix.ipv6, mix.onPhonesNetwork);
    add(strangers, Kind::dripping, mix.dripping, mix.drippingFrom, 2, mix.ipv6, mix.onPhonesNetwork);
    add(strangers, Kind::maximum, mix.maximum, mix.maximumFrom, 3, mix.ipv6, mix.onPhonesNetwork);
    std::printf("program %s, pid %d\n", path.c_str(), int(program.pid));
    std::printf("attack \"%s\": %d s; %d silent from %d %s, %d dripping from %d, %d maximum-length from %d; "
                "the phone pushes every 2 s to %s\n",
                mix.name, seconds, mix.silent, mix.silentFrom, mix.ipv6 ? "/64 networks" : "addresses", mix.dripping,
                mix.drippingFrom, mix.maximum, mix.maximumFrom,
                qPrintable(mix.onPhonesNetwork ? QStringLiteral("::1 from ") + phoneOnItsNetwork
                                                     + QStringLiteral(", every other push 600,000 bytes at 1 MB/s")
                                               : phoneHost));
    const double cpuBefore = kovra::bench::cpuMs(program.pid);

    AttackCounts counts;
    std::atomic<bool> going{true};
    Attacker attacker(std::move(strangers), counts);
    std::thread strangersThread([&] { attacker.run(going); });

    std::mutex lock;
    std::vector<double> latencies;
    int pushes = 0, answered = 0, withinSecond = 0;
    // phone64: the large pushes, timed from the first and from the last byte sent.
    std::vector<double> largeLatencies, largeAfterLast;
    int largePushes = 0, largeAnswered = 0, largeWithinSecond = 0;
    const QString phoneLocal = mix.onPhonesNetwork ? phoneOnItsNetwork : QString();
    const QString phoneTo = mix.onPhonesNetwork ? QStringLiteral("::1") : phoneHost;
    std::vector<double> burstLatencies;
    int burstAnswered = 0, burstWithinSecond = 0;
    std::thread phone([&] {
        auto next = Clock::now() + 2s;
        for (int n = 1; going; ++n) {
            std::this_thread::sleep_until(next);
            next += 2s;
            if (!going)
                break;
            if (mix.burst > 0 && n == 5) {
                std::vector<double> ms(size_t(mix.burst), -1);
                std::vector<std::thread> sending;
                for (int i = 0; i < mix.burst; ++i)
                    sending.emplace_back([&, i] { ms[size_t(i)] = push(n * 100 + i, phoneHost, coldAddress); });
                for (std::thread& thread : sending)
                    thread.join();
                std::lock_guard guard(lock);
                for (const double one : ms) {
                    if (one >= 0) {
                        ++burstAnswered;
                        burstLatencies.push_back(one);
                        burstWithinSecond += one <= 1000 ? 1 : 0;
                    }
                }
                std::printf("  push %2d, %d at once from %s: %d answered\n", n, mix.burst, qPrintable(coldAddress),
                            burstAnswered);
                std::fflush(stdout);
                continue;
            }
            if (mix.onPhonesNetwork && n % 2 == 0) {
                const PacedPush large = pacedPush(n, phoneLocal, 600'000, 1e6);
                std::lock_guard guard(lock);
                ++largePushes;
                if (large.ms >= 0) {
                    ++largeAnswered;
                    largeLatencies.push_back(large.ms);
                    largeAfterLast.push_back(large.afterLastMs);
                    largeWithinSecond += large.afterLastMs <= 1000 ? 1 : 0;
                }
                std::printf("  push %2d, 600,000 bytes at 1 MB/s: %s\n", n,
                            large.ms >= 0 ? qPrintable(QStringLiteral("%1 ms, %2 ms after the last byte")
                                                           .arg(large.ms, 0, 'f', 1).arg(large.afterLastMs, 0, 'f', 1))
                                          : "not answered");
                std::fflush(stdout);
                continue;
            }
            const double ms = push(n, phoneTo, phoneLocal);
            std::lock_guard guard(lock);
            ++pushes;
            if (ms >= 0) {
                ++answered;
                latencies.push_back(ms);
                withinSecond += ms <= 1000 ? 1 : 0;
            }
            std::printf("  push %2d: %s\n", n, ms >= 0 ? qPrintable(QStringLiteral("%1 ms").arg(ms, 0, 'f', 1)) : "not answered");
            std::fflush(stdout);
        }
    });

    Sample peak = before;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int second = 1; Clock::now() < end && running(program); ++second) {
        std::this_thread::sleep_for(1s);
        const Sample now = sample(program.pid);
        peak.rssKb = std::max(peak.rssKb, now.rssKb);
        peak.threads = std::max(peak.threads, now.threads);
        peak.fds = std::max(peak.fds, now.fds);
        std::printf("  t=%2d s  RSS %7ld kB  threads %3ld  descriptors %5d  opened %8ld  closed by it %8ld\n", second,
                    now.rssKb, now.threads, now.fds, counts.opened.load(), counts.closed.load());
        std::fflush(stdout);
    }
    going = false;
    const double cpuDuring = kovra::bench::cpuMs(program.pid) - cpuBefore;
    strangersThread.join();
    phone.join();
    const bool alive = running(program);

    std::vector<Sample> after;
    for (int i = 0; i < 3 && alive; ++i) {
        std::this_thread::sleep_for(5s);
        after.push_back(sample(program.pid));
    }
    const double afterPush = alive ? push(1000, phoneTo, phoneLocal) : -1;

    std::printf("\n| | |\n|---|---|\n");
    std::printf("| pushes answered / sent | %d / %d (within 1 s: %d) |\n", answered, pushes, withinSecond);
    if (!latencies.empty())
        std::printf("| push latency median / max | %.1f ms / %.1f ms |\n", median(latencies),
                    *std::max_element(latencies.begin(), latencies.end()));
    if (mix.onPhonesNetwork) {
        std::printf("| 600,000-byte pushes at 1 MB/s answered / sent | %d / %d (within 1 s of the last byte: %d) |\n",
                    largeAnswered, largePushes, largeWithinSecond);
        if (!largeLatencies.empty())
            std::printf("| their latency from the first byte median / max; from the last byte median / max | "
                        "%.1f ms / %.1f ms; %.1f ms / %.1f ms |\n",
                        median(largeLatencies), *std::max_element(largeLatencies.begin(), largeLatencies.end()),
                        median(largeAfterLast), *std::max_element(largeAfterLast.begin(), largeAfterLast.end()));
    }
    if (mix.burst > 0) {
        std::printf("| cold burst answered / sent | %d / %d (within 1 s: %d) |\n", burstAnswered, mix.burst,
                    burstWithinSecond);
        if (!burstLatencies.empty())
            std::printf("| its latency median / max | %.1f ms / %.1f ms |\n", median(burstLatencies),
                        *std::max_element(burstLatencies.begin(), burstLatencies.end()));
    }
    std::printf("| RSS before / max during | %ld kB / %ld kB |\n", before.rssKb, peak.rssKb);
    for (size_t i = 0; i < after.size(); ++i)
        std::printf("| RSS %zu s after | %ld kB (%+ld kB) |\n", 5 * (i + 1), after[i].rssKb, after[i].rssKb - before.rssKb);
    std::printf("| threads before / max / after | %ld / %ld / %ld |\n", before.threads, peak.threads,
                after.empty() ? -1L : after.back().threads);
    std::printf("| descriptors before / max / after | %d / %d / %d |\n", before.fds, peak.fds,
                after.empty() ? -1 : after.back().fds);
    std::printf("| attacker connections opened / came up / closed by the program / failed | %ld / %ld / %ld / %ld |\n",
                counts.opened.load(), counts.established.load(), counts.closed.load(), counts.failed.load());
    std::printf("| attacker bytes sent | %.1f MB |\n", double(counts.bytes.load()) / 1e6);
    std::printf("| program's CPU during the attack | %.1f s in %d s |\n", cpuDuring / 1000.0, seconds);
    std::printf("| push after the attack | %s |\n",
                afterPush >= 0 ? qPrintable(QStringLiteral("%1 ms").arg(afterPush, 0, 'f', 1)) : "not answered");
    std::printf("| program still running | %s |\n", alive ? "yes" : "NO");

    const bool rssOk = peak.rssKb < 150 * 1024 && !after.empty() && after.back().rssKb - before.rssKb <= 20 * 1000;
    const bool ok = alive && pushes > 0 && withinSecond == pushes && largeWithinSecond == largePushes && afterPush >= 0
        && burstWithinSecond == mix.burst && rssOk;
    stopProgram(program);
    if (!ok)
        showLog(program);
    std::printf("verdict: %s\n", ok ? "held" : "FAILED");
    return ok ? 0 : 1;
}

int cpu(const std::string& path, int pushes)
{
    QTemporaryDir home;
    const std::optional<Program> started = startPaired(path, home);
    if (!started)
        return 1;
    const Program& program = *started;
    // The pointer far from the notch, so it stays collapsed as a user would have it.
    [[maybe_unused]] const int moved = std::system("xdotool mousemove 200 900 >/dev/null 2>&1");
    std::this_thread::sleep_for(10s);
    const auto span = std::chrono::seconds(10 * pushes);

    // The scheduler's nanoseconds of the live threads, and whole clock ticks of the process as a check.
    struct Reading {
        double ms;
        double tickMs;
        long threads;
        QMap<QString, double> byThread;
    };
    const auto read = [&] {
        return Reading{kovra::bench::threadsCpuMs(program.pid), kovra::bench::cpuMs(program.pid),
                       kovra::bench::threads(program.pid), kovra::bench::threadsCpuMsByName(program.pid)};
    };
    Reading start = read();
    std::this_thread::sleep_for(span);
    Reading end = read();
    const double idle = end.ms - start.ms;
    const double idleTicks = end.tickMs - start.tickMs;
    QMap<QString, double> idleByThread;
    for (auto it = end.byThread.cbegin(); it != end.byThread.cend(); ++it)
        idleByThread[it.key()] = it.value() - start.byThread.value(it.key());
    bool sameThreads = start.threads == end.threads;

    int answered = 0;
    std::vector<double> latencies;
    start = read();
    const auto began = Clock::now();
    for (int n = 1; n <= pushes; ++n) {
        const double ms = push(n);
        if (ms >= 0) {
            ++answered;
            latencies.push_back(ms);
        }
        std::this_thread::sleep_until(began + n * 10s);
    }
    end = read();
    const double busy = end.ms - start.ms;
    const double busyTicks = end.tickMs - start.tickMs;
    QMap<QString, double> pushByThread;
    for (auto it = end.byThread.cbegin(); it != end.byThread.cend(); ++it)
        pushByThread[it.key()] = (it.value() - start.byThread.value(it.key()) - idleByThread.value(it.key())) / pushes;
    sameThreads = sameThreads && start.threads == end.threads;
    const bool alive = running(program);
    std::printf("program %s: %d pushes, one every 10 s, collapsed notch\n", path.c_str(), pushes);
    std::printf("| | |\n|---|---|\n");
    std::printf("| CPU with no push over %d s | %.1f ms |\n", 10 * pushes, idle);
    std::printf("| CPU with %d pushes over %d s | %.1f ms |\n", pushes, 10 * pushes, busy);
    std::printf("| CPU per push, notice included | %.2f ms |\n", (busy - idle) / pushes);
    std::printf("| the same in clock ticks of the process | %.1f ms |\n", (busyTicks - idleTicks) / pushes);
    for (auto it = pushByThread.cbegin(); it != pushByThread.cend(); ++it)
        if (std::abs(it.value()) >= 0.05)
            std::printf("| of it, thread %s | %.2f ms |\n", qPrintable(it.key()), it.value());
    if (!sameThreads)
        std::printf("| note | threads came or went: their time is missing from the first figures |\n");
    std::printf("| pushes answered | %d / %d (median %.1f ms) |\n", answered, pushes, median(latencies));
    std::printf("| resident memory at the end | %ld kB |\n", kovra::bench::residentKb(program.pid));
    stopProgram(program);
    return alive && answered == pushes ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs an X server and a session bus: bench/outside_attack.sh\n");
        return 2;
    }
    const std::string mode = argc > 1 ? argv[1] : "attack";
    const std::string path = programPath(argv[0]);
    if (mode == "cpu")
        return cpu(path, argc > 2 ? std::max(1, std::atoi(argv[2])) : 6);
    const std::string mixName = argc > 3 ? argv[3] : "spread";
    for (const Mix& mix : mixes)
        if (mixName == mix.name)
            return attack(path, argc > 2 ? std::max(5, std::atoi(argv[2])) : 60, mix,
                          QString::fromLocal8Bit(argc > 4 ? argv[4] : "127.0.0.1"));
    std::fprintf(stderr, "no attack named %s (spread, few, held, spread6, one64, phone64, burst, burstflood)\n", mixName.c_str());
    return 2;
}
