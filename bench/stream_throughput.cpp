// Bulk file stream throughput on loopback, against the two limits it cannot beat, all in one run:
//   1. a raw loopback TCP copy of the same bytes (no crypto, no file),
//   2. AES-256-GCM sealing of 600,000-byte blocks on one core (OpenSSL EVP),
//   3. the Mac-to-phone stream of a file on tmpfs to the test phone,
//   4. the phone-to-Mac stream from the test phone into the inbox on tmpfs,
//   5. beside them, TLS 1.3 AES-256-GCM over loopback through openssl s_server/s_client (tls_loopback.sh).
// The five are measured one after the other in each round, and the rounds repeated, so that whatever else
// the machine does hits the limits and the streams alike; each stream is reported as a share of the lower
// limit of its own round, and the median of the rounds is the figure.
//
//   stream_throughput [MiB per transfer, default 512] [rounds, default 5] [down|up: that stream only, for perf]
#include "link/LinkProtocol.h"
#include "link/PhoneServer.h"
#include "transfer/FileInbox.h"
#include "transfer/FileOutbox.h"
#include "transfer/LiveTransferBoard.h"
#include "transfer/StreamJobs.h"

#include "FakePhone.h"
#include "PhoneStream.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace kovra;
using Clock = std::chrono::steady_clock;

// Plaintext bytes carried by one frame; the last frame of a transfer may carry fewer. The value
// must stay a multiple of 4, because randomBlock fills a block as 32-bit words, and the limits and
// file writing use the same size, so that all figures pay the same cost per block.
constexpr qint64 chunk = 600'000;
// The largest sealed box: it is 28 bytes longer than its plaintext, so 600,028 bytes for a full
// block. The 4-byte length in front of it is not counted here, which is why rawTcp adds 4 again
// and a full frame takes 600,032 bytes on the wire.
constexpr qint64 frameSize = chunk + 28;

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts decimal megabytes of payload, without framing: 536,870,912 bytes in 0.5 s give about 1074
// MB/s. Each measure passes its payload size here, so the rates can be divided by each other.
double mbPerSecond(qint64 bytes, double elapsed)
{
    return double(bytes) / 1e6 / elapsed;
}

// From the stream's own log line: the share of the stream's time its busiest step on the Mac worked (reading
// or sealing; opening or writing). The rest of the time the Mac waited for the network or the phone.
std::mutex busyLock;
// Empty until a stream has logged its line, and emptied again when lastBusyShare takes the value.
// The message handler runs on whichever thread logs, so both sides hold busyLock.
std::optional<double> macBusy;

// Installed by main as the handler for all Qt messages, so while the bench runs Qt's log output is
// read here and not printed. A line with "preparing frames 83%" stores 83; a line that matches
// neither wording is dropped. Rewording the stream's log line would silently turn the busy columns
// into 0.
void takeBusyShare(QtMsgType, const QMessageLogContext&, const QString& message)
{
    static const QRegularExpression share(QStringLiteral("(?:preparing frames|decrypting and writing) (\\d+)%"));
    const QRegularExpressionMatch match = share.match(message);
    if (match.hasMatch()) {
        std::lock_guard guard(busyLock);
        macBusy = match.captured(1).toDouble();
    }
}

// The share of the last stream, once its log line is there (the send line comes just after the close).
double lastBusyShare()
{
    // A stream that never logs its line must not hang the bench: after two seconds the answer is
    // 0. A 0 in the busy column can therefore also mean that no line came.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        {
            std::lock_guard guard(busyLock);
            if (macBusy || Clock::now() > deadline) {
                const double share = macBusy.value_or(0);
                // Taking the value empties it, so the next call waits for the next stream's line
                // and does not report this one again.
                macBusy.reset();
                return share;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Runs `work` on a thread of its own while the main thread answers the server's frames.
template <class Work>
auto whileServing(Work work)
{
    // The work blocks on its socket, so it cannot run on the main thread: the server was made
    // there and needs that thread's event loop to answer. The loop waits at most 1 ms between
    // passes, a delay that falls inside the measured time but is small beside a transfer of
    // hundreds of megabytes.
    auto result = std::async(std::launch::async, std::move(work));
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    // One more pass for events that were posted while the work was finishing; then get() hands
    // over the result, or throws again what the work threw.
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
    // The port in the zeroed address is 0, so the kernel picks a free one and getsockname reads it
    // back into the same struct for the connect below. Since the socket already listens, connect
    // can complete before accept4 is called, and one thread can do both.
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
            // Length prefix, payload and the 28 extra bytes of a sealed box. The contents don't
            // matter, so each frame is sent from the start of the same buffer; the inner loop
            // carries on after a partial send.
            qint64 left = 4 + count + 28;
            while (left > 0) {
                // MSG_NOSIGNAL makes a closed peer show up as an error return; without it the
                // SIGPIPE would end the whole bench.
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
    // The exact number of bytes the sender will write, so the receiver knows when to stop without
    // waiting for a close. For 512 MiB: 894 full frames of 600,032 bytes and one of 4 + 470,912 +
    // 28 make 536,899,552. When the total divides evenly there is no short frame and the last term
    // is 0.
    qint64 wanted = (total / chunk) * (4 + frameSize) + (total % chunk ? 4 + total % chunk + 28 : 0);
    while (wanted > 0) {
        // Reads whatever has arrived, without regard to frame borders. The clock stops at the last
        // byte, before the join, so ending the thread is not counted.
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
    // Sets cipher and key once, before the clock starts. The calls in the loop pass null for both
    // and give just a new nonce, so the key schedule is not worked out again for each block.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nullptr);
    const Clock::time_point start = Clock::now();
    for (qint64 done = 0; done < total;) {
        const int count = int(std::min(chunk, total - done));
        int length = 0;
        ++nonce[0];
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce);
        // A null output buffer tells OpenSSL that these bytes are additional authenticated data.
        // They have to go in before the block's plaintext.
        EVP_EncryptUpdate(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()), int(aad.size()));
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(sealed.data()), &length,
            reinterpret_cast<const unsigned char*>(plain.constData()), count);
        // The tag exists only after the final call, so it is fetched afterwards. It is then
        // overwritten by the next block's; fetching it keeps the full cost of sealing in the
        // figure.
        EVP_EncryptFinal_ex(ctx, tag, &length);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        done += count;
    }
    const double elapsed = seconds(start);
    EVP_CIPHER_CTX_free(ctx);
    return mbPerSecond(total, elapsed);
}

// Not part of the limit, for where the time goes: writing the same bytes into a new file on tmpfs in
// 600,000-byte pieces on one thread, as the receiving stream's last step does.
double fileWriting(const QString& folder, qint64 total)
{
    const QString path = QDir(folder).filePath(QStringLiteral("written.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    const QByteArray block(chunk, 'w');
    const Clock::time_point start = Clock::now();
    for (qint64 done = 0; done < total;) {
        const qint64 count = std::min(chunk, total - done);
        // Writes through the descriptor at an explicit offset, past QFile's own buffer. A short
        // write counts as a failure and makes the figure 0.
        if (::pwrite(file.handle(), block.constData(), size_t(count), off_t(done)) != count)
            return 0;
        done += count;
    }
    const double elapsed = seconds(start);
    file.close();
    QFile::remove(path);
    return mbPerSecond(total, elapsed);
}

// The Mac's side as the coordinator has it: a server whose stream requests go to StreamJobs.
struct Mac {
    explicit Mac(const QString& folder)
        : inbox(folder)
        , saves(inbox, board)
        , jobs(inbox, outbox, board, saves)
    {
        PhoneServer::Options options;
        options.advertise = false;
        server = std::make_unique<PhoneServer>(
            [this](const QByteArray& payload) -> std::optional<PhoneServer::Reply> {
                // Filled by the handler while respond runs, which is why it is captured by
                // reference. An accepted request gives an ok outcome and leaves its job here, to
                // travel with the sealed reply as the continuation; a refused one leaves it empty
                // and sends the error text.
                PhoneServer::Continuation pending;
                const LinkProtocol::Handler handle = [&](const LinkProtocol::Request& request) {
                    // Everything that is not a stream-get is handled as a put. That is enough
                    // here, as the phones in this bench send just stream-get and stream-put.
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
    // The order of these members matters: they are built from top to bottom, and saves and jobs
    // take references to the ones above them.
    FileInbox inbox;
    FileOutbox outbox;
    LiveTransferBoard board;
    SaveJobs saves;
    StreamJobs jobs;
    LinkProtocol::Seen seen;
    // Declared last, so it is destroyed first: its callback uses the key, the jobs and the replay
    // record above, and must be gone before they are.
    std::unique_ptr<PhoneServer> server;
};

QByteArray randomBlock()
{
    QByteArray block(chunk, Qt::Uninitialized);
    // Fills 150,000 words of 4 bytes, exactly the 600,000 bytes of the block, which starts out
    // uninitialized.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), chunk / 4);
    return block;
}

// A file of `total` random bytes in `folder` for the Mac to send; empty when it cannot be written.
QString writeFilm(const QString& folder, qint64 total)
{
    const QString path = QDir(folder).filePath(QStringLiteral("film.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // One random block is written again and again, with the last write cut to fit: 894 whole
    // blocks and 470,912 bytes for 512 MiB. The QFile closes on return, so the data is flushed
    // before the outbox is given the path.
    const QByteArray block = randomBlock();
    for (qint64 written = 0; written < total; written += chunk)
        file.write(block.constData(), std::min(chunk, total - written));
    return path;
}

// Writing and offering the file happen before the clock starts; the request, its reply and the
// opening of the frames by the phone are inside it. The file is removed afterwards because on
// tmpfs it occupies memory. A failed transfer reports 0, which pulls the median down and is not
// left out.
double macToPhone(Mac& mac, const QString& folder, qint64 total)
{
    const QString path = writeFilm(folder, total);
    if (path.isEmpty())
        return 0;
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

// Whether the upload arrived whole; it is removed either way.
bool takeUpload(Mac& mac, qint64 total)
{
    const QString path = QDir(mac.inbox.folder()).filePath(QStringLiteral("upload.bin"));
    // A missing file has size 0, and a total is at least 1 MiB, so an upload that never arrived is
    // not taken as whole. The size is compared, not the contents.
    const bool whole = QFile(path).size() == total;
    QFile::remove(path);
    return whole;
}

double phoneToMac(Mac& mac, qint64 total)
{
    const QString batch = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString transfer = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The transfer is announced and accepted before the phone connects, so that the put below
    // names one the inbox already knows and nobody has to answer a prompt.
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
            [&](qsizetype, qint64) { return block.constData(); });
        // After the last frame the phone waits for the Mac's sealed answer and opens it. The
        // measured time therefore runs until the Mac has reported the result, not just until the
        // bytes have left the phone.
        const std::optional<QByteArray> final = sent ? reply->socket->receiveFrame() : std::nullopt;
        const auto opened = final ? phone.open(*final) : std::nullopt;
        return opened && opened->json.value("ok").toBool();
    });
    const double elapsed = seconds(start);
    const bool whole = takeUpload(mac, total);
    if (!ok || !whole) {
        std::fprintf(stderr, "phone -> Mac failed\n");
        return 0;
    }
    return mbPerSecond(total, elapsed);
}

// The Mac's side alone, Mac to phone: a phone that only takes the frames off the socket, without opening them.
double macToPhoneAlone(Mac& mac, const QString& folder, qint64 total)
{
    const QString path = writeFilm(folder, total);
    if (path.isEmpty())
        return 0;
    const QString id = std::get<LinkProtocol::Offer>(mac.outbox.add(path, Clock::now())).id;
    test::FakePhone phone(mac.server->port());
    phone.setLinkKey(mac.key);
    const Clock::time_point start = Clock::now();
    const bool whole = whileServing([&] {
        const auto reply = phone.send({{"type", "stream-get"}, {"transfer", id}, {"offset", 0}});
        if (!reply || !reply->json.value("ok").toBool())
            return false;
        QByteArray box(frameSize, Qt::Uninitialized);
        for (qint64 received = 0; received < total;) {
            char length[4];
            if (!reply->socket->receiveInto(length, 4))
                return false;
            const qsizetype boxSize = qFromBigEndian<quint32>(length);
            // The length is checked before the read because box holds frameSize bytes. A box of 28
            // bytes or fewer would carry no payload and the count would not advance. A last box of
            // 470,940 bytes adds 470,912.
            if (boxSize <= 28 || boxSize > frameSize || !reply->socket->receiveInto(box.data(), boxSize))
                return false;
            received += boxSize - 28;
        }
        // Having all the bytes is not enough: the run counts when the Mac also closes the
        // connection.
        return reply->socket->closedByMac();
    });
    const double elapsed = seconds(start);
    QFile::remove(path);
    return whole ? mbPerSecond(total, elapsed) : 0;
}

// The Mac's side alone, phone to Mac: a phone that sends frames it sealed before the clock started.
double phoneToMacAlone(Mac& mac, qint64 total)
{
    const QString batch = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString transfer = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mac.inbox.announce(batch, {{transfer, QStringLiteral("upload.bin"), total}}, Clock::now());
    mac.inbox.decide(batch, true, std::nullopt, Clock::now());
    const QByteArray block = randomBlock();
    // Holds the whole transfer sealed in memory, so a larger size needs that much more on top of
    // the inbox's file on tmpfs. Frames are numbered from 0 by at / chunk, up to 894 for 512 MiB,
    // and must be sent in that order.
    std::vector<QByteArray> frames;
    for (qint64 at = 0; at < total; at += chunk) {
        const auto frame = test::PhoneStream::sealFrame(mac.key, test::PhoneStream::phoneToMacLabel(), transfer,
            at / chunk, block.left(std::min(chunk, total - at)));
        if (!frame)
            return 0;
        frames.push_back(*frame);
    }
    test::FakePhone phone(mac.server->port());
    phone.setLinkKey(mac.key);
    const Clock::time_point start = Clock::now();
    const bool ok = whileServing([&] {
        const auto reply = phone.send({{"type", "stream-put"}, {"transfer", transfer}, {"total", total}});
        if (!reply || !reply->json.value("ok").toBool())
            return false;
        for (const QByteArray& frame : frames) {
            if (!reply->socket->sendAll(frame))
                return false;
        }
        const std::optional<QByteArray> final = reply->socket->receiveFrame();
        const auto opened = final ? phone.open(*final) : std::nullopt;
        return opened && opened->json.value("ok").toBool();
    });
    const double elapsed = seconds(start);
    const bool whole = takeUpload(mac, total);
    return ok && whole ? mbPerSecond(total, elapsed) : 0;
}

// TLS 1.3 AES-256-GCM through openssl s_server/s_client for `seconds`, by the script beside this file; 0 when
// it could not run.
double tlsLoopback(int seconds)
{
    QProcess script;
    script.start(QStringLiteral("bash"),
        {QStringLiteral(KOVRA_BENCH_DIR "/tls_loopback.sh"), QString::number(seconds)});
    // Allows the script 30 seconds beyond its measuring time, 33,000 ms for a 3-second run. A bash
    // that does not start also ends up here as 0. The result is read from the first "= N MB/s" in
    // the output, not from the exit code.
    if (!script.waitForFinished((seconds + 30) * 1000))
        return 0;
    const QString out = QString::fromUtf8(script.readAllStandardOutput());
    const QRegularExpressionMatch rate = QRegularExpression(QStringLiteral("= (\\d+) MB/s")).match(out);
    return rate.hasMatch() ? rate.captured(1).toDouble() : 0;
}

// Takes a copy, since sorting would mix up the caller's order of rounds. An even count averages
// the middle two: 70, 74, 78, 90 give 76. The list must not be empty; main ensures that by running
// at least one round.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double share(double rate, double limit)
{
    // The limit is 0 when rawTcp could not set up its connection; the share is then 0 instead of a
    // division by zero.
    return limit > 0 ? rate / limit * 100 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so the size is never below 1 MiB,
    // nor the rounds below one.
    const qint64 mebibytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 512;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QByteArray only = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    const qint64 total = mebibytes * 1024 * 1024;
    // Declared before the Mac, so the folder is removed after the server and the inbox inside it
    // are gone.
    QTemporaryDir shm(QStringLiteral("/dev/shm/kovra-bench-XXXXXX"));
    if (!shm.isValid()) {
        std::fprintf(stderr, "no tmpfs at /dev/shm\n");
        return 1;
    }
    Mac mac(QDir(shm.path()).filePath(QStringLiteral("inbox")));
    // Line buffering lets each round's row appear as it finishes, even when the output goes to a
    // pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qInstallMessageHandler(takeBusyShare);

    // The order must match names below, and the table further down calls these by index from 0 to
    // 3.
    const std::function<double()> measures[] = {
        [&] { return macToPhone(mac, shm.path(), total); },
        [&] { return phoneToMac(mac, total); },
        [&] { return macToPhoneAlone(mac, shm.path(), total); },
        [&] { return phoneToMacAlone(mac, total); },
    };
    const char* names[] = {"down", "up", "down-alone", "up-alone"};
    for (int which = 0; which < 4; ++which) {
        // Besides down and up, the two -alone names are accepted as well. A word that matches
        // none, or no word, falls through to the full table.
        if (only != names[which])
            continue;
        for (int round = 0; round < rounds; ++round) {
            const double rate = measures[which]();
            std::printf("%s %8.0f MB/s, the Mac's busiest step busy %3.0f%% of the time\n", names[which], rate,
                lastBusyShare());
        }
        return 0;
    }

    constexpr int tlsSeconds = 3;
    std::printf(
        "stream throughput, %lld MiB (%lld bytes) per transfer, MB = 1,000,000 bytes, %d rounds, each round in this order:\n"
        "  TCP    raw loopback TCP copy of the same frames\n"
        "  AES    AES-256-GCM sealing on one core; limit = the lower of the two\n"
        "  file   writing the bytes into a new file on tmpfs on one thread (not in the limit: the receiving\n"
        "         stream's last step)\n"
        "  down   Mac -> phone stream, file on tmpfs, to the test phone (which opens every frame)\n"
        "  up     phone -> Mac stream, from the test phone (which seals every frame) into the inbox on tmpfs\n"
        "  down*  the same with a phone that takes the frames without opening them (the Mac's side alone)\n"
        "  up*    the same with a phone that sends frames sealed before the clock started (the Mac's side alone)\n"
        "  TLS    TLS 1.3 AES-256-GCM over loopback, openssl s_server/s_client, %d s\n"
        "  (%%) share of the round's own limit; busy = share of the stream's time the Mac's busiest step worked,\n"
        "  the rest it waited for the network or the phone\n"
        "round    TCP    AES  limit   file |  down   (%%)  busy |    up   (%%)  busy | down*   (%%) |   up*   (%%) |  TLS  (%%)\n",
        mebibytes, total, rounds, tlsSeconds);
    std::vector<double> tcps, gcms, limits, files, downs, ups, downsAlone, upsAlone, tlss;
    std::vector<double> downShares, upShares, downAloneShares, upAloneShares, tlsShares;
    for (int round = 1; round <= rounds; ++round) {
        const double tcp = rawTcp(total);
        const double gcm = gcmSealing(total);
        const double written = fileWriting(shm.path(), total);
        const double down = measures[0]();
        const double downBusy = lastBusyShare();
        const double up = measures[1]();
        const double upBusy = lastBusyShare();
        const double downAlone = measures[2]();
        // Discards the share logged by the stream that just ran alone. If it stayed, a later call
        // would find it and report it for the wrong stream.
        lastBusyShare();
        const double upAlone = measures[3]();
        lastBusyShare();
        const double tls = tlsLoopback(tlsSeconds);
        // The slower of the two limits in this round. With TCP at 2500 and AES at 4000 it is 2500,
        // and a stream at 1900 then gets 76%.
        const double limit = std::min(tcp, gcm);
        tcps.push_back(tcp);
        gcms.push_back(gcm);
        limits.push_back(limit);
        files.push_back(written);
        downs.push_back(down);
        ups.push_back(up);
        downsAlone.push_back(downAlone);
        upsAlone.push_back(upAlone);
        tlss.push_back(tls);
        downShares.push_back(share(down, limit));
        upShares.push_back(share(up, limit));
        downAloneShares.push_back(share(downAlone, limit));
        upAloneShares.push_back(share(upAlone, limit));
        tlsShares.push_back(share(tls, limit));
        std::printf("%5d %6.0f %6.0f %6.0f %6.0f | %5.0f (%3.0f%%) %3.0f%% | %5.0f (%3.0f%%) %3.0f%% | %5.0f (%3.0f%%) | %5.0f "
                    "(%3.0f%%) | %4.0f (%2.0f%%)\n",
            round, tcp, gcm, limit, written, down, downShares.back(), downBusy, up, upShares.back(), upBusy, downAlone,
            downAloneShares.back(), upAlone, upAloneShares.back(), tls, tlsShares.back());
    }
    const double downShare = median(downShares);
    const double upShare = median(upShares);
    // Each column has its own median, so the printed rate and limit need not give the printed
    // share. Rates 900, 1000, 2800 under limits 1000, 2000, 4000 have shares of 90, 50 and 70%:
    // the median share is 70%, while the median rate is half the median limit.
    std::printf("median %5.0f %6.0f %6.0f %6.0f | %5.0f (%3.0f%%)      | %5.0f (%3.0f%%)      | %5.0f (%3.0f%%) | %5.0f "
                "(%3.0f%%) | %4.0f (%2.0f%%)\n",
        median(tcps), median(gcms), median(limits), median(files), median(downs), downShare, median(ups), upShare,
        median(downsAlone), median(downAloneShares), median(upsAlone), median(upAloneShares), median(tlss),
        median(tlsShares));
    std::printf("(a median share is the median of the rounds' shares)\n");
    const bool goal = downShare >= 70 && upShare >= 70;
    std::printf("goal (each direction >= 70%% of the lower limit, median of the rounds): %s\n",
        goal ? "met" : "NOT met");
    // A script can tell the outcomes apart: 0 when both directions reach the goal, 3 when either
    // falls short, 1 when there was no tmpfs. The runs of a single stream return 0 whatever their
    // rate.
    return goal ? 0 : 3;
}
