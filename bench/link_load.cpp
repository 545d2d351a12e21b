// Cost of the phone link under load, all on loopback. The server runs in a child process (the program's
// part), the phones and strangers in this one, so the server's CPU is its own.
//   link_load requests [seconds]   sealed push and pull requests per second with 1 and 16 phones, and the
//                                  server's CPU microseconds per request; beside each, the floor: a server
//                                  of one thread that only reads a frame, opens it, seals a reply and writes it
//   link_load idle                 resident memory, threads and descriptors of the server with 0, 200 and
//                                  1,000 idle half-open connections from 125 loopback addresses
//   link_load flood                resident memory before, during and after 5 s of full-size frames that
//                                  do not open, from 64 connections on 16 addresses
#include "link/LinkProtocol.h"
#include "link/Peer.h"
#include "link/PhoneServer.h"

#include "FakePhone.h"
#include "KnownAnswers.h"
#include "PhoneSocket.h"
#include "ProcessStats.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kovra;
using namespace std::chrono_literals;

namespace {

// Runs the server until killed; writes its port to `portPipe`.
[[noreturn]] void serve(int argc, char** argv, int portPipe)
{
    // The application object is made here, after the fork, because the parent runs without one;
    // the server needs this child's own event loop.
    QCoreApplication app(argc, argv);
    const QByteArray key = test::known::linkKey();
    // One `seen` serves every request, since the handler captures it by reference. It and the key
    // stay valid because this function never returns.
    LinkProtocol::Seen seen;
    PhoneServer::Options options;
    options.advertise = false;
    PhoneServer server(
        [&](const QByteArray& payload) -> std::optional<PhoneServer::Reply> {
            const std::optional<QByteArray> reply = LinkProtocol::respond(
                payload, key, double(QDateTime::currentMSecsSinceEpoch()), seen, [](const LinkProtocol::Request& r) {
                    // Push and pull both succeed and only pull carries text, so a run measures the
                    // link and not a clipboard. serveFloor builds the same reply, which keeps the
                    // two figures comparable.
                    LinkProtocol::Outcome outcome;
                    outcome.ok = true;
                    if (r.type == QLatin1String("pull"))
                        outcome.text = QStringLiteral("the Mac's clipboard text");
                    return outcome;
                });
            return reply ? std::optional(PhoneServer::Reply{*reply, {}}) : std::nullopt;
        },
        options);
    server.start(0, {}, {});
    // The port is read only after start and sent as the raw bytes of a quint16 in host order,
    // which is the form startServer reads back.
    const quint16 port = server.port();
    [[maybe_unused]] const ssize_t written = ::write(portPipe, &port, sizeof port);
    app.exec();
    // _Exit skips the exit handlers and the stdio flush, so text the parent had buffered at the
    // fork is not printed a second time by the child.
    std::_Exit(0);
}

// The least any server must do for a request: one thread, blocking, no replay window, no event loop.
[[noreturn]] void serveFloor(int portPipe)
{
    const QByteArray key = test::known::linkKey();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed port makes bind take any free one; getsockname then overwrites `address` with the
    // port chosen, so it has to come after bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 4096) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::_Exit(1);
    const quint16 port = ntohs(address.sin_port);
    [[maybe_unused]] const ssize_t written = ::write(portPipe, &port, sizeof port);
    for (;;) {
        // One connection is handled at a time, from accept to reply. With 16 phones the others
        // wait in the listen backlog, so this figure contains no concurrency.
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        Peer peer(fd);
        const std::optional<QByteArray> payload = peer.readFrame(4'204'096);
        if (!payload)
            continue;
        // A frame that does not open gets no answer, and the loop goes on to the next connection.
        const std::optional<LinkProtocol::Request> request = LinkProtocol::openRequest(*payload, key);
        if (!request)
            continue;
        LinkProtocol::Reply reply;
        reply.re = request->id;
        reply.ok = true;
        if (request->type == QLatin1String("pull"))
            reply.text = QStringLiteral("the Mac's clipboard text");
        if (const std::optional<QByteArray> sealed = LinkProtocol::seal(reply, key, LinkProtocol::replyAAD()))
            peer.writeFrame(*sealed);
    }
}

// A plain handle: copying it does not own the process, so whoever calls startServer must also call
// stopServer.
struct Child {
    pid_t pid = -1;
    quint16 port = 0;
};

// Forks the link server, or the floor server if `floor` is set, and returns only in the parent.
// Call it while no other threads run, because fork copies just the calling thread; load and flood
// start theirs afterwards and join them before they return.
Child startServer(int argc, char** argv, bool floor = false)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        std::exit(1);
    Child child;
    child.pid = ::fork();
    if (child.pid == 0 && floor)
        serveFloor(pipeFds[1]);
    // Reached in the child only when `floor` is false, as serveFloor never returns.
    if (child.pid == 0)
        serve(argc, argv, pipeFds[1]);
    // Blocks until the child has written its port, which both servers do after they have begun to
    // listen, so a caller can connect straight away.
    if (::read(pipeFds[0], &child.port, sizeof child.port) != sizeof child.port)
        std::exit(1);
    return child;
}

// SIGKILL, because neither server has a way to end by itself. Waiting for the child also removes
// its /proc entry, so every reading of it must be taken before this call.
void stopServer(const Child& child)
{
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
}

struct Load {
    double perSecond = 0;
    // Microseconds of server CPU for each answered request. What failed requests cost is in the
    // sum too, though they are not in the divisor.
    double cpuPerRequest = 0;
    long failed = 0;
};

// Each phone sends its next request only when the last one has returned, so the rate depends on
// the round trip as well as on the server's capacity. Every call gets a fresh server, and nothing
// carries over between rows.
Load load(int argc, char** argv, bool floor, const char* type, int phones, int seconds)
{
    const Child server = startServer(argc, argv, floor);
    std::atomic<bool> running{true};
    std::atomic<long> answered{0}, failed{0};
    // Lets the server finish starting, so that its start-up CPU falls before the first reading.
    std::this_thread::sleep_for(200ms);
    const double cpuBefore = bench::cpuMs(server.pid) * 1000;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int p = 0; p < phones; ++p) {
        threads.emplace_back([&, p] {
            test::FakePhone phone(server.port);
            phone.setLinkKey(test::known::linkKey());
            phone.setLocalAddress(QStringLiteral("127.0.1.%1").arg(p + 1));
            while (running) {
                QJsonObject request{{"type", type}};
                if (QLatin1String(type) == QLatin1String("push"))
                    request.insert("text", "a line of text from the phone");
                (phone.send(request) ? answered : failed)++;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    running = false;
    for (std::thread& thread : threads)
        thread.join();
    // Time and CPU are both read after the joins, since requests still in flight when `running`
    // fell are counted in `answered` as well. A rise of 50 ms is 50,000 us, which over 1,000
    // answers gives 50 us each.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = bench::cpuMs(server.pid) * 1000 - cpuBefore;
    stopServer(server);
    return {double(answered) / elapsed, cpu / double(std::max(1L, answered.load())), failed.load()};
}

void requests(int argc, char** argv, int seconds)
{
    std::printf("request phones | link server: requests/s  CPU us/request | floor: requests/s  CPU us/request | CPU ratio\n");
    for (const char* type : {"push", "pull"}) {
        for (const int phones : {1, 16}) {
            // The two servers run one after the other so that they do not compete for the
            // processor. With two types and two phone counts that makes eight runs of `seconds`
            // each.
            const Load link = load(argc, argv, false, type, phones, seconds);
            const Load floor = load(argc, argv, true, type, phones, seconds);
            std::printf("%-7s %6d | %24.0f %15.1f | %17.0f %15.1f | %8.2fx  (%ld / %ld failed)\n", type, phones,
                        link.perSecond, link.cpuPerRequest, floor.perSecond, floor.cpuPerRequest,
                        link.cpuPerRequest / std::max(1e-9, floor.cpuPerRequest), link.failed, floor.failed);
        }
    }
}

void idle(int argc, char** argv)
{
    const Child server = startServer(argc, argv);
    std::vector<std::shared_ptr<test::PhoneSocket>> held;
    // Reads held.size() at each call, so the same lambda labels the rows 0, 200, 1000 and 0. The
    // pause lets the server take in the latest change first.
    const auto report = [&](const char* what) {
        std::this_thread::sleep_for(500ms);
        std::printf("%5zu %-28s RSS %ld kB, threads %ld, descriptors %d\n", held.size(), what,
                    bench::residentKb(server.pid), bench::threads(server.pid), bench::descriptors(server.pid));
    };
    report("idle connections");
    // The targets are totals: the second round keeps the first 200 connections and adds 800.
    for (const int target : {200, 1000}) {
        // Eight per address, the share of one address.
        while (int(held.size()) < target) {
            const int n = int(held.size());
            const QString from = QStringLiteral("127.0.%1.%2").arg(2 + n / 8 / 250).arg(1 + (n / 8) % 250);
            if (auto socket = test::PhoneSocket::connectFrom(from, QStringLiteral("127.0.0.1"), server.port))
                held.push_back(socket);
        }
        report("idle half-open connections");
    }
    held.clear();
    report("after they closed");
    stopServer(server);
}

// Strangers send full-size frames that do not open, back to back, from 16 addresses (64 connections);
// resident memory before, during and after.
void flood(int argc, char** argv)
{
    const Child server = startServer(argc, argv);
    const auto rss = [&] { return bench::residentKb(server.pid); };
    std::printf("before the flood   RSS %ld kB\n", rss());
    std::atomic<bool> running{true};
    std::atomic<long> sent{0};
    std::vector<std::thread> threads;
    // The first four bytes are room for the length, which each thread fills in its own copy. Those
    // 64 copies take memory in this process, not in the server being measured.
    const QByteArray frame = QByteArray(4, '\0') + QByteArray(4'204'096, 'g');
    for (int t = 0; t < 64; ++t) {
        threads.emplace_back([&, t] {
            QByteArray bytes = frame;
            const quint32 length = 4'204'096;
            // The length goes out most significant byte first and leaves out these four bytes:
            // 4,204,096 is 00 40 26 40 in hex.
            bytes[0] = char(length >> 24), bytes[1] = char(length >> 16), bytes[2] = char(length >> 8), bytes[3] = char(length);
            while (running) {
                auto socket = test::PhoneSocket::connectFrom(
                    QStringLiteral("127.0.2.%1").arg(1 + t % 16), QStringLiteral("127.0.0.1"), server.port);
                if (socket && socket->sendAll(bytes))
                    ++sent;
                // Holds the connection for up to 2 s for the server to close it, so the joins
                // below may take about that long after `running` falls.
                if (socket)
                    socket->closedByMac(std::chrono::milliseconds(2000));
            }
        });
    }
    std::string peak;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(500ms);
        std::printf("during the flood   RSS %ld kB\n", rss());
    }
    running = false;
    for (std::thread& thread : threads)
        thread.join();
    // The strangers are gone by now; this gives the server time to let go of their connections
    // before the last reading.
    std::this_thread::sleep_for(1500ms);
    std::printf("after the flood    RSS %ld kB (%ld frames of 4,204,096 bytes sent)\n", rss(), sent.load());
    stopServer(server);
}

}  // namespace

int main(int argc, char** argv)
{
    // Any word other than idle or flood runs the requests mode, for 5 s a run unless a second
    // argument is given.
    const std::string mode = argc > 1 ? argv[1] : "requests";
    if (mode == "idle")
        idle(argc, argv);
    else if (mode == "flood")
        flood(argc, argv);
    else
        requests(argc, argv, argc > 2 ? std::atoi(argv[2]) : 5);
    return 0;
}
