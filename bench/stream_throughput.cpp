// Bulk file stream throughput on loopback, against the two limits it cannot beat, all in one run:
//   1. a raw loopback TCP copy of the same bytes (no crypto, no file),
//   2. AES-256-GCM sealing of 600,000-byte blocks on one core (OpenSSL EVP),
//   3. the Mac-to-phone stream of a file on tmpfs to the test phone,
//   4. the phone-to-Mac stream from the test phone into the inbox on tmpfs.
// Each stream is reported as a share of the lower limit. Build with -DCMAKE_BUILD_TYPE=Release.
//
//   stream_throughput [MiB]        (default 1024)
#include "link/LinkProtocol.h"
#include "link/PhoneServer.h"
#include "transfer/FileInbox.h"
#include "transfer/FileOutbox.h"
#include "transfer/LiveTransferBoard.h"
#include "transfer/StreamJobs.h"

#include "FakePhone.h"
#include "PhoneStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace kovra;
using Clock = std::chrono::steady_clock;

constexpr qint64 chunk = 600'000;
constexpr qint64 frameSize = chunk + 28;

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double mbPerSecond(qint64 bytes, double elapsed)
{
    return double(bytes) / 1e6 / elapsed;
}

// Runs `work` on a thread of its own while the main thread answers the server's frames.
template <class Work>
auto whileServing(Work work)
{
    auto result = std::async(std::launch::async, std::move(work));
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return result.get();
}

// Limit 1: the same bytes, framed the same way, through a loopback TCP connection.
double rawTcp(qint64 total)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 0;
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);

    const Clock::time_point start = Clock::now();
    std::thread sender([server, total] {
        QByteArray frame(4 + frameSize, 's');
        for (qint64 sent = 0; sent < total;) {
            const qint64 count = std::min(chunk, total - sent);
            const char* at = frame.constData();
            qint64 left = 4 + count + 28;
            while (left > 0) {
                const ssize_t n = ::send(server, at, size_t(left), MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                at += n;
                left -= n;
            }
            sent += count;
        }
    });
    QByteArray buffer(4 + frameSize, Qt::Uninitialized);
    qint64 wanted = (total / chunk) * (4 + frameSize) + (total % chunk ? 4 + total % chunk + 28 : 0);
    while (wanted > 0) {
        const ssize_t n = ::recv(client, buffer.data(), size_t(std::min<qint64>(wanted, buffer.size())), 0);
        if (n <= 0)
            break;
        wanted -= n;
    }
    const double elapsed = seconds(start);
    sender.join();
    ::close(client);
    ::close(server);
    return mbPerSecond(total, elapsed);
}

// Limit 2: sealing 600,000-byte blocks with one reused context on one core.
double gcmSealing(qint64 total)
{
    unsigned char key[32];
    unsigned char nonce[12] = {};
    unsigned char tag[16];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<unsigned char>(i);
    const QByteArray aad = "KLSTREAM>" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() + ":123";
    QByteArray plain(chunk, 'p');
    QByteArray sealed(chunk, Qt::Uninitialized);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nullptr);
    const Clock::time_point start = Clock::now();
    for (qint64 done = 0; done < total;) {
        const int count = int(std::min(chunk, total - done));
        int length = 0;
        ++nonce[0];
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce);
        EVP_EncryptUpdate(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()), int(aad.size()));
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(sealed.data()), &length,
            reinterpret_cast<const unsigned char*>(plain.constData()), count);
        EVP_EncryptFinal_ex(ctx, tag, &length);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        done += count;
    }
    const double elapsed = seconds(start);
    EVP_CIPHER_CTX_free(ctx);
    return mbPerSecond(total, elapsed);
}

// The Mac's side as the coordinator has it: a server whose stream requests go to StreamJobs.
struct Mac {
    explicit Mac(const QString& folder)
        : inbox(folder)
        , jobs(inbox, outbox, board)
    {
        PhoneServer::Options options;
        options.advertise = false;
        server = std::make_unique<PhoneServer>(
            [this](const QByteArray& payload) -> std::optional<PhoneServer::Reply> {
                PhoneServer::Continuation pending;
                const LinkProtocol::Handler handle = [&](const LinkProtocol::Request& request) {
                    const StreamJobs::Started started = request.type == QLatin1String("stream-get")
                        ? jobs.get(request, key, Clock::now())
                        : jobs.put(request, key, Clock::now());
                    LinkProtocol::Outcome outcome;
                    if (const auto* job = std::get_if<StreamJobs::Job>(&started)) {
                        pending = *job;
                        outcome.ok = true;
                    } else {
                        outcome.error = std::get<QString>(started);
                    }
                    return outcome;
                };
                const auto frame = LinkProtocol::respond(payload, key, test::FakePhone::nowMs(), seen, handle);
                if (!frame)
                    return std::nullopt;
                return PhoneServer::Reply{*frame, pending};
            },
            options);
        server->start(0, {}, {});
    }

    QByteArray key = QByteArray(32, 'k');
    FileInbox inbox;
    FileOutbox outbox;
    LiveTransferBoard board;
    StreamJobs jobs;
    LinkProtocol::Seen seen;
    std::unique_ptr<PhoneServer> server;
};

QByteArray randomBlock()
{
    QByteArray block(chunk, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), chunk / 4);
    return block;
}

double macToPhone(Mac& mac, const QString& folder, qint64 total)
{
    const QString path = QDir(folder).filePath(QStringLiteral("film.bin"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        const QByteArray block = randomBlock();
        for (qint64 written = 0; written < total; written += chunk)
            file.write(block.constData(), std::min(chunk, total - written));
    }
    const auto added = mac.outbox.add(path, Clock::now());
    const QString id = std::get<LinkProtocol::Offer>(added).id;
    test::FakePhone phone(mac.server->port());
    phone.setLinkKey(mac.key);
    const Clock::time_point start = Clock::now();
    const test::PhoneStream::Download download = whileServing([&] {
        const auto reply = phone.send({{"type", "stream-get"}, {"transfer", id}, {"offset", 0}});
        if (!reply || !reply->json.value("ok").toBool())
            return test::PhoneStream::Download{};
        return test::PhoneStream::download(*reply->socket, mac.key, id, 0, total, {});
    });
    const double elapsed = seconds(start);
    QFile::remove(path);
    if (!download.complete) {
        std::fprintf(stderr, "Mac -> phone failed: %s\n", qPrintable(download.failure));
        return 0;
    }
    return mbPerSecond(total, elapsed);
}

double phoneToMac(Mac& mac, qint64 total)
{
    const QString batch = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString transfer = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mac.inbox.announce(batch, {{transfer, QStringLiteral("upload.bin"), total}}, Clock::now());
    mac.inbox.decide(batch, true, std::nullopt, Clock::now());
    QString savedAs;
    test::FakePhone phone(mac.server->port());
    phone.setLinkKey(mac.key);
    const QByteArray block = randomBlock();
    const Clock::time_point start = Clock::now();
    const bool ok = whileServing([&] {
        const auto reply = phone.send({{"type", "stream-put"}, {"transfer", transfer}, {"total", total}});
        if (!reply || !reply->json.value("ok").toBool())
            return false;
        const bool sent = test::PhoneStream::upload(*reply->socket, mac.key, transfer, total,
            [&](char* out, qsizetype count, qint64) { std::memcpy(out, block.constData(), size_t(count)); });
        const std::optional<QByteArray> final = sent ? reply->socket->receiveFrame() : std::nullopt;
        const auto opened = final ? phone.open(*final) : std::nullopt;
        return opened && opened->json.value("ok").toBool();
    });
    const double elapsed = seconds(start);
    const QString path = QDir(mac.inbox.folder()).filePath(QStringLiteral("upload.bin"));
    const bool whole = QFile(path).size() == total;
    QFile::remove(path);
    if (!ok || !whole) {
        std::fprintf(stderr, "phone -> Mac failed\n");
        return 0;
    }
    return mbPerSecond(total, elapsed);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mebibytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1024;
    const qint64 total = mebibytes * 1024 * 1024;
    QTemporaryDir shm(QStringLiteral("/dev/shm/kovra-bench-XXXXXX"));
    if (!shm.isValid()) {
        std::fprintf(stderr, "no tmpfs at /dev/shm\n");
        return 1;
    }
    Mac mac(QDir(shm.path()).filePath(QStringLiteral("inbox")));

    // The machine may be busy with other work: each figure is the best of a few runs.
    constexpr int runs = 3;
    const auto best = [&](const std::function<double()>& measure) {
        double top = 0;
        for (int run = 0; run < runs; ++run)
            top = std::max(top, measure());
        return top;
    };
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("stream throughput, %lld MiB (%lld bytes), MB = 1,000,000 bytes, best of %d runs\n", mebibytes,
        total, runs);
    const double tcp = best([&] { return rawTcp(total); });
    std::printf("  raw loopback TCP copy          %8.0f MB/s\n", tcp);
    const double gcm = best([&] { return gcmSealing(total); });
    std::printf("  AES-256-GCM sealing, one core  %8.0f MB/s\n", gcm);
    const double limit = std::min(tcp, gcm);
    std::printf("  lower limit                    %8.0f MB/s\n", limit);
    const double down = best([&] { return macToPhone(mac, shm.path(), total); });
    std::printf("  Mac -> phone stream            %8.0f MB/s  = %3.0f%% of the lower limit\n", down, down / limit * 100);
    const double up = best([&] { return phoneToMac(mac, total); });
    std::printf("  phone -> Mac stream (tmpfs)    %8.0f MB/s  = %3.0f%% of the lower limit\n", up, up / limit * 100);
    const bool goal = down >= limit * 0.7 && up >= limit * 0.7;
    std::printf("goal (each direction >= 70%% of the lower limit): %s\n", goal ? "met" : "NOT met");
    return goal ? 0 : 3;
}
