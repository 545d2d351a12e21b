/*
 * Runs file streams between a test phone and the Mac's side over real sockets, in both directions,
 * and checks the bytes, the replies, the board's rows, the files on disk and the log lines. The
 * phone's request goes to a PhoneServer, whose handler passes it to StreamJobs; an accepted
 * request leaves a continuation that takes over the same connection for the frames. The phone's
 * half blocks, so it runs off the main thread, while inbox, outbox and board are touched on the
 * main thread. The last fixture saves to another filesystem, where finishing an upload means a
 * copy that can be held half-way.
 */
#include "transfer/FileStream.h"

#include "link/LinkProtocol.h"
#include "link/PhoneServer.h"
#include "transfer/StreamFrames.h"
#include "transfer/StreamJobs.h"

#include "BigEndian.h"
#include "FakePhone.h"
#include "FileTestHelpers.h"
#include "KnownAnswers.h"
#include "MainLoop.h"
#include "PhoneStream.h"
#include "SmallVolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::FakePhone;
using test::PhoneSocket;
namespace PhoneStream = test::PhoneStream;
using Clock = std::chrono::steady_clock;

// The error texts are compared word for word with what the phone receives. `badData` stands for a
// frame that is broken or doesn't open, `lost` for a connection that ends between two frames.
const QString badData = QStringLiteral("Bad data from the phone");
const QString lost = QStringLiteral("The connection to the phone was lost");
const QString notAccepted = QStringLiteral("Not accepted on the Mac. Update KovraLink if it never asked.");
const QString cancelledOnMac = QStringLiteral("Cancelled on the Mac");

// The stream's throughput lines, as the process log gets them.
QMutex logLock;
// Guarded by logLock, because Qt calls a message handler on whichever thread logs, and the streams
// don't all log from the test's own.
QStringList streamLog;
QtMessageHandler previousHandler = nullptr;

// Keeps the lines of the stream category for the tests and passes the others on. It has to be a
// plain function, as Qt takes a function pointer, and so the list it fills is global.
void captureStreamLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "KovraMonitor.stream") == 0) {
        QMutexLocker guard(&logLock);
        streamLog.append(message);
        return;
    }
    // The handler is already in place before SetUp has stored the previous one. In the first test
    // a message that falls in between finds a null pointer here.
    if (previousHandler)
        previousHandler(type, context, message);
}

// Random content makes a swapped, repeated or missing chunk show up in a comparison. The generator
// fills whole 32-bit words, and the loop sets what is left: for 600,001 bytes, 150,000 words cover
// 600,000 and the loop writes the last one.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        bytes[i] = char(i);
    return bytes;
}

// A test phone's stream-get or stream-put: the request's reply, and the connection left open after it.
struct Started {
    QJsonObject reply;
    std::shared_ptr<PhoneSocket> socket;
};

// A small Mac: server, stream jobs, inbox, outbox and board are the real classes, and the
// fixture's respond() stands where the coordinator would. Members are destroyed from the last up,
// so phone and server go before the objects their requests reach.
class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Assigned into the existing member and not built anew elsewhere, since `saves` was
        // constructed with that very object.
        inbox = FileInbox(dir.filePath(QStringLiteral("inbox")));
        jobs = std::make_unique<StreamJobs>(inbox, outbox, board, saves,
            StreamJobs::Hooks{[this](const QString& path) { saved.append(path); }});
        // Builds a history for each transfer id. One signal records all rows, so a value may be
        // listed twice when another row changed; tests look at the first and last values or ask
        // whether one occurs.
        QObject::connect(&board, &LiveTransferBoard::rowsChanged, [this] {
            for (const TransferRow& row : board.rows())
                progress[row.id].append(row.done);
        });
        {
            // The list is global and would otherwise still hold the lines of the test before.
            QMutexLocker guard(&logLock);
            streamLog.clear();
        }
        previousHandler = qInstallMessageHandler(captureStreamLog);

        PhoneServer::Options options;
        options.advertise = false;
        server = std::make_unique<PhoneServer>(respond(), options);
        // Port 0 lets the system choose a free port, and the phone below asks the server which one
        // it became.
        server->start(0, {}, {});
        ASSERT_TRUE(server->isRunning());
        phone = std::make_unique<FakePhone>(server->port());
        phone->setLinkKey(key);
    }

    void TearDown() override
    {
        // The order matters. Without the server no new request can start a job; then the running
        // ones are waited out, as they still report to the inbox and the board. The log handler
        // goes back last, since a stream may log as it ends.
        server.reset();
        // Streams and copies end on their own; wait for them so that none outlives the objects it reports to.
        test::waitUntil([this] { return jobs->running() == 0 && saves.running() == 0; }, 10s);
        jobs.reset();
        qInstallMessageHandler(previousHandler);
    }

    // Answers like the coordinator: stream requests through StreamJobs, "custom" through `custom`.
    PhoneServer::Respond respond()
    {
        return [this](const QByteArray& payload) -> std::optional<PhoneServer::Reply> {
            // Filled by the handler, which runs inside LinkProtocol::respond() below, and then
            // sent along with the reply. After a refusal it stays empty, and that is what makes
            // the connection close without a stream.
            PhoneServer::Continuation pending;
            const LinkProtocol::Handler handle = [&](const LinkProtocol::Request& request) {
                LinkProtocol::Outcome outcome;
                // Starts out as a refusal, so a type that matches no branch, or "custom" with no
                // function set, is answered with this text.
                StreamJobs::Started started = QStringLiteral("Unknown request. Update Kovra Monitor.");
                if (request.type == QLatin1String("stream-get"))
                    started = jobs->get(request, key, Clock::now());
                else if (request.type == QLatin1String("stream-put"))
                    started = jobs->put(request, key, Clock::now());
                else if (request.type == QLatin1String("custom") && custom)
                    started = custom(request);
                if (auto* job = std::get_if<StreamJobs::Job>(&started)) {
                    pending = std::move(*job);
                    outcome.ok = true;
                } else {
                    outcome.error = std::get<QString>(started);
                }
                return outcome;
            };
            const std::optional<QByteArray> frame = LinkProtocol::respond(payload, key, FakePhone::nowMs(), seen, handle);
            if (!frame)
                return std::nullopt;
            return PhoneServer::Reply{*frame, std::move(pending)};
        };
    }

    // Phone side, off the main thread: sends the request and keeps the connection.
    std::optional<Started> start(QJsonObject request)
    {
        // Nothing comes back when there was no reply at all. A refusal is still a Started, with
        // "ok" false in its reply, so callers check both.
        const std::optional<test::PhoneReply> reply = phone->send(std::move(request));
        if (!reply)
            return std::nullopt;
        return Started{reply->json, reply->socket};
    }

    // Puts a file on disk and offers it as the Mac's user would. If the outbox refuses it, the
    // expectation fails and std::get throws, so no test goes on with an offer that isn't there.
    LinkProtocol::Offer offer(const QByteArray& bytes, const QString& name = QStringLiteral("film.mov"))
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::writeFile(path, bytes));
        const FileOutbox::Result<LinkProtocol::Offer> added = outbox.add(path, Clock::now());
        EXPECT_TRUE(std::holds_alternative<LinkProtocol::Offer>(added));
        return std::get<LinkProtocol::Offer>(added);
    }

    // Announces and accepts one file; its transfer id.
    QString accept(const QString& name, qint64 size, const std::optional<QString>& destination = std::nullopt)
    {
        // The decision names the batch and so has to follow the announcement. Without a
        // destination the file ends up in the inbox's own folder.
        const QString batch = test::newId();
        const QString transfer = test::newId();
        const FileInbox::AnnounceResult announced = inbox.announce(batch, {{transfer, name, size}}, Clock::now());
        EXPECT_TRUE(std::holds_alternative<FileInbox::Announcement>(announced));
        inbox.decide(batch, true, destination, Clock::now());
        return transfer;
    }

    // The two ways the Mac lets go of a transfer in the middle, and the error the phone then reads.
    struct Drop {
        const char* name;
        std::function<void(const QString& transfer)> onMac;
        QString error;
    };
    // Both ways must stop the work and remove the row, but the phone reads different errors,
    // because in one the inbox still knows the transfer and in the other it doesn't.
    std::vector<Drop> waysTheMacDrops()
    {
        return {
            {"cancelled by the user",
                [this](const QString& transfer) {
                    inbox.cancel(transfer);
                    jobs->cancel(transfer);
                    board.remove(transfer);
                },
                cancelledOnMac},
            {"the link applied again, as when the program quits",
                [this](const QString&) {
                    // A new inbox on the same folder has not heard of the transfer, so the phone
                    // gets the "not accepted" text here and not the "cancelled" one.
                    inbox = FileInbox(dir.filePath(QStringLiteral("inbox")));
                    jobs->stopAll();
                    board.clear();
                },
                notAccepted},
        };
    }

    // Every file in the inbox's folder, hidden ones included.
    QStringList inboxEntries() const
    {
        // Partial files may have names that begin with a dot, which QDir leaves out unless asked
        // for hidden entries. Without the flag, a leftover would go unseen.
        return QDir(inbox.folder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QStringList logLines() const
    {
        QMutexLocker guard(&logLock);
        return streamLog;
    }

    // Runs `work` on the main thread from the phone's thread and waits for it.
    static void onMainThread(const std::function<void()>& work)
    {
        // The lambda below holds references to this flag and to `work`; both stay valid because
        // the loop doesn't leave before the flag is set. Called on the main thread itself this
        // would hang, as the queued call could not run while the loop spins.
        std::atomic<bool> done{false};
        QMetaObject::invokeMethod(qApp, [&] {
            work();
            done = true;
        }, Qt::QueuedConnection);
        while (!done)
            std::this_thread::sleep_for(1ms);
    }

    QTemporaryDir dir;
    QByteArray key = test::known::linkKey();
    FileInbox inbox{QString()};
    FileOutbox outbox;
    LiveTransferBoard board;
    SaveJobs saves{inbox, board};
    std::unique_ptr<StreamJobs> jobs;
    LinkProtocol::Seen seen;
    // Lets a test hand in its own job for a request of type "custom", to reach FileStream with
    // values that stream-get and stream-put refuse.
    std::function<StreamJobs::Started(const LinkProtocol::Request&)> custom;
    QStringList saved;
    QHash<QString, QList<qint64>> progress;  // every `done` a row showed, by id
    std::unique_ptr<PhoneServer> server;
    std::unique_ptr<FakePhone> phone;
};

// A download can start at any chunk boundary inside the file. Frame indexes count from the start
// of the file, not of the stream, so a phone that resumes at 600,000 gets index 1 first.
TEST_F(FileStreamTest, DownloadsFromAnOffsetByteForByte)
{
    struct Case {
        const char* name;
        qint64 size;
        qint64 offset;
        QList<quint32> lengths;
        QList<qint64> indexes;
    };
    // Each frame is 28 bytes longer than its piece of the file. 1,500,000 bytes split into
    // 600,000, 600,000 and 300,000, which gives the three lengths of the first case; one byte past
    // a chunk gives 29. The last case ends on a boundary and must not add an empty frame.
    const Case cases[] = {
        {"three chunks, the last partial", 1'500'000, 0, {600'028, 600'028, 300'028}, {0, 1, 2}},
        {"resumed at the second chunk", 1'500'000, 600'000, {600'028, 300'028}, {1, 2}},
        {"one byte past a chunk", 600'001, 600'000, {29}, {1}},
        {"whole chunks only", 1'200'000, 0, {600'028, 600'028}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = randomBytes(c.size);
        const LinkProtocol::Offer offered = offer(bytes);
        // The signal also fired for the case before, and the check of the first value below is to
        // see this one alone.
        progress.clear();
        QByteArray got;
        const auto download = test::offMainThread([&]() -> std::optional<PhoneStream::Download> {
            const std::optional<Started> started
                = start({{"type", "stream-get"}, {"transfer", offered.id}, {"offset", c.offset}});
            if (!started || !started->reply.value("ok").toBool())
                return std::nullopt;
            return PhoneStream::download(*started->socket, key, offered.id, c.offset, c.size,
                [&](const char* data, qsizetype count, qint64) { got.append(data, count); });
        });
        ASSERT_TRUE(download);
        EXPECT_TRUE(download->complete) << download->failure.toStdString();
        EXPECT_EQ(download->lengths, c.lengths);
        EXPECT_EQ(download->indexes, c.indexes);
        EXPECT_TRUE(got == bytes.mid(c.offset));
        // The first chunk and the last always show on the board, sending, by stream.
        ASSERT_TRUE(test::waitUntil([&] { return progress.value(offered.id).contains(c.size); }));
        // The first value shown is the offset plus the first chunk. In the third case the chunk is
        // the one byte left, so it is 600,000 + 1.
        EXPECT_EQ(progress.value(offered.id).first(), c.offset + std::min<qint64>(c.size - c.offset, 600'000));
        const TransferRow* row = board.row(offered.id);
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->sending);
        EXPECT_EQ(row->via, QStringLiteral("stream"));
        EXPECT_EQ(row->first, progress.value(offered.id).first());
        // The offer stays for the phone's "done".
        EXPECT_TRUE(outbox.contains(offered.id));
        board.clear();
    }
    // One line for each of the four downloads, waited for because the phone can have its last
    // frame before the Mac has logged.
    ASSERT_TRUE(test::waitUntil([&] { return logLines().size() == 4; }));
    const QRegularExpression sendLine(QStringLiteral(
        R"(^KovraLink stream send \(socket\): 1 MB in \d+\.\d s = \d+\.\d MB/s; preparing frames \d+%, the rest waiting for the network$)"));
    EXPECT_TRUE(sendLine.match(logLines()[0]).hasMatch()) << logLines()[0].toStdString();
    // The third download started at 600,000 of 600,001 bytes. The line counts what was sent, one
    // byte, and not the file's size, so it says 0 MB.
    EXPECT_TRUE(logLines()[2].startsWith(QStringLiteral("KovraLink stream send (socket): 0 MB in ")));
}

TEST_F(FileStreamTest, StreamGetRefusals)
{
    // Exactly one chunk long, so that 600,000 is a valid multiple and yet the end of the file,
    // which separates the two kinds of refusal below.
    const LinkProtocol::Offer offered = offer(randomBytes(600'000));
    const LinkProtocol::Offer empty = offer({}, QStringLiteral("empty.txt"));
    struct Case {
        const char* name;
        QJsonObject request;
        QString error;
    };
    // An offset that is missing, negative or no multiple of 600,000 is a bad request whatever the
    // file. One on the grid has to lie before the end: 600,000 of 600,000 does not, and in an
    // empty file not even 0 does.
    const Case cases[] = {
        {"no offset", {{"transfer", offered.id}}, "Bad request"},
        {"no transfer", {{"offset", 0}}, "Bad request"},
        {"negative", {{"transfer", offered.id}, {"offset", -600'000}}, "Bad request"},
        {"off the chunk grid", {{"transfer", offered.id}, {"offset", 599'999}}, "Bad request"},
        {"at the end", {{"transfer", offered.id}, {"offset", 600'000}}, "Bad file position"},
        {"an empty file", {{"transfer", empty.id}, {"offset", 0}}, "Bad file position"},
        {"not offered", {{"transfer", test::newId()}, {"offset", 0}},
            "That file is no longer offered. Send it again from the Mac."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject request = c.request;
        request.insert("type", "stream-get");
        const auto answer = test::offMainThread([&]() -> std::optional<std::pair<QJsonObject, bool>> {
            const std::optional<Started> started = start(request);
            if (!started)
                return std::nullopt;
            return std::pair(started->reply, started->socket->closedByMac());
        });
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->first.value("ok").toBool());
        EXPECT_EQ(answer->first.value("error").toString(), c.error);
        EXPECT_TRUE(answer->second) << "no stream follows a refusal";
    }
    EXPECT_EQ(jobs->running(), 0);
}

// stream-get refuses an empty file, so FileStream::send is called through a "custom" job to see
// that zero bytes end cleanly: the send finishes, the connection closes and a line is logged.
TEST_F(FileStreamTest, SendingAnEmptyFileClosesAtOnceAndLogsZeroBytes)
{
    const QString path = dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(test::writeFile(path, {}));
    const FileOutbox::Result<LinkProtocol::Offer> added = outbox.add(path, Clock::now());
    const FileOutbox::Result<FileOutbox::Source> source
        = outbox.source(std::get<LinkProtocol::Offer>(added).id, Clock::now());
    ASSERT_TRUE(std::holds_alternative<FileOutbox::Source>(source));
    StreamRegistry registry;
    custom = [&](const LinkProtocol::Request&) -> StreamJobs::Started {
        const FileStream::Outgoing file{"t", path, std::get<FileOutbox::Source>(source).identity, 0, 0};
        // The file and the control are copied into the job, because it runs after the handler that
        // made them has returned.
        return StreamJobs::Job([file, control = registry.open("t", true), this](std::shared_ptr<Peer> peer) {
            EXPECT_EQ(FileStream::send(peer, key, file, control, {}), FileStream::SendEnd::finished);
        });
    };
    const bool closedAtOnce = test::offMainThread([&] {
        const std::optional<Started> started = start({{"type", "custom"}});
        return started && started->reply.value("ok").toBool() && started->socket->closedByMac(5s);
    });
    EXPECT_TRUE(closedAtOnce);
    ASSERT_TRUE(test::waitUntil([&] { return logLines().size() == 1; }));
    EXPECT_TRUE(logLines()[0].startsWith(QStringLiteral("KovraLink stream send (socket): 0 MB in ")));
}

// An upload doesn't replace a file that is already there. With photo.jpg taken, the first case
// becomes "photo 2.jpg", which in turn pushes the second to "photo 3.jpg".
TEST_F(FileStreamTest, UploadLandsByteForByteUnderAFreeName)
{
    ASSERT_TRUE(QDir().mkpath(inbox.folder()));
    ASSERT_TRUE(test::writeFile(QDir(inbox.folder()).filePath("photo.jpg"), "already here"));
    struct Case {
        const char* name;
        QList<qint64> frames;  // file bytes per frame
        QString savedAs;
    };
    // Uploaded frames needn't follow the 600,000 grid of the downloads. A single byte is enough,
    // and 600,036 is the most: sealed it makes 600,064, one below the length that is refused among
    // the bad uploads.
    const Case cases[] = {
        {"a full chunk and a partial one", {600'000, 400'000}, "photo 2.jpg"},
        {"the smallest and the largest frame", {1, 600'036}, "photo 3.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 total = 0;
        for (qint64 size : c.frames)
            total += size;
        const QByteArray bytes = randomBytes(total);
        const QString transfer = accept("photo.jpg", total);
        const QString requestId = test::newId();
        const auto reply = test::offMainThread([&]() -> std::optional<test::PhoneReply> {
            const std::optional<Started> started
                = start({{"id", requestId}, {"type", "stream-put"}, {"transfer", transfer}, {"total", total}});
            if (!started || !started->reply.value("ok").toBool())
                return std::nullopt;
            qint64 at = 0;
            for (int index = 0; index < c.frames.size(); ++index) {
                // The index counts frames, whatever their size, so the frame after the one-byte
                // frame is index 1.
                const auto frame = PhoneStream::sealFrame(
                    key, PhoneStream::phoneToMacLabel(), transfer, index, bytes.mid(at, c.frames[index]));
                if (!frame || !started->socket->sendAll(*frame))
                    return std::nullopt;
                at += c.frames[index];
            }
            // The second reply comes over the same connection once all announced bytes have
            // arrived, and carries the id of the request that opened the stream.
            const std::optional<QByteArray> final = started->socket->receiveFrame();
            return final ? phone->open(*final) : std::nullopt;
        });
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->json, QJsonObject({{"re", requestId}, {"ok", true}}));
        const QString path = QDir(inbox.folder()).filePath(c.savedAs);
        ASSERT_TRUE(test::waitUntil([&] { return saved.contains(path); }));
        EXPECT_TRUE(test::contents(path) == bytes);
        EXPECT_FALSE(test::entryExists(inbox.partialPath(transfer)));
        // Once saved, the transfer has no allowance left, so its id can't be used to send a second
        // file.
        EXPECT_FALSE(inbox.allowance(transfer));
        const TransferRow* row = board.row(transfer);
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->sending);
        EXPECT_EQ(row->via, QStringLiteral("stream"));
        EXPECT_TRUE(row->finished);
        EXPECT_EQ(progress.value(transfer).last(), total);
    }
    ASSERT_TRUE(test::waitUntil([&] { return logLines().size() == 2; }));
    // The overlapping steps' summed time may pass the elapsed time; the phone's share is what remains.
    const QRegularExpression receiveLine(QStringLiteral(
        R"(^KovraLink stream receive \(socket\): 1 MB in \d+\.\d s = \d+\.\d MB/s; decrypting and writing (\d+)%, waiting for the phone (-?\d+)%$)"));
    const QRegularExpressionMatch line = receiveLine.match(logLines()[0]);
    ASSERT_TRUE(line.hasMatch()) << logLines()[0].toStdString();
    // The two shares are rounded separately, so their sum may be off by one. If the steps overlap
    // so far that work shows 103%, the phone's share has to read about -3%.
    EXPECT_NEAR(line.captured(1).toInt() + line.captured(2).toInt(), 100, 1) << logLines()[0].toStdString();
}

// A total of 0 is refused as malformed, even for an accepted transfer. An id that was not accepted
// gets the text that tells the user what to do.
TEST_F(FileStreamTest, StreamPutRefusals)
{
    const QString accepted = accept("a.txt", 10);
    struct Case {
        const char* name;
        QJsonObject request;
        QString error;
    };
    const Case cases[] = {
        {"no total", {{"transfer", accepted}}, "Bad request"},
        {"total 0", {{"transfer", accepted}, {"total", 0}}, "Bad request"},
        {"never accepted", {{"transfer", test::newId()}, {"total", 10}}, notAccepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject request = c.request;
        request.insert("type", "stream-put");
        const auto answer = test::offMainThread([&]() -> std::optional<QJsonObject> {
            const std::optional<Started> started = start(request);
            return started ? std::optional(started->reply) : std::nullopt;
        });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->value("error").toString(), c.error);
    }
    EXPECT_TRUE(inboxEntries().isEmpty());
}

// The counterpart of sending an empty file: stream-put refuses a total of 0, so
// FileStream::receive is called directly. It has to report success without waiting for a frame, as
// the phone sends none.
TEST_F(FileStreamTest, ReceivingNothingRepliesAtOnceWithoutReading)
{
    StreamRegistry registry;
    // The outer optional tells whether the callback ran; the inner one is its error, empty on
    // success.
    std::optional<std::optional<QString>> result;
    custom = [&](const LinkProtocol::Request& request) -> StreamJobs::Started {
        // The id is copied out because the request is a reference that is good only while the
        // handler runs, and the job runs later.
        return StreamJobs::Job([&, id = request.id, control = registry.open("t", false)](std::shared_ptr<Peer> peer) {
            // The descriptor is a default one with no file behind it. With nothing announced,
            // there is nothing to write to it.
            FileStream::receive(peer, key, "t", 0, ReceivedFiles::Descriptor(), control, {},
                [&, peer, id](const std::optional<QString>& error) {
                    // Set before the reply goes out, so it stands by the time the phone has read
                    // that reply.
                    result = error;
                    FileStream::reply(peer, key, id, error);
                });
        });
    };
    const auto reply = test::offMainThread([&]() -> std::optional<test::PhoneReply> {
        const std::optional<Started> started = start({{"id", "r0"}, {"type", "custom"}});
        const std::optional<QByteArray> final = started ? started->socket->receiveFrame(5s) : std::nullopt;
        return final ? phone->open(*final) : std::nullopt;
    });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json, QJsonObject({{"re", "r0"}, {"ok", true}}));
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    ASSERT_TRUE(test::waitUntil([&] { return logLines().size() == 1; }));
    EXPECT_TRUE(logLines()[0].startsWith(QStringLiteral("KovraLink stream receive (socket): 0 MB in ")));
}

// What a misbehaving phone sends after its "stream-put" was accepted.
struct Misbehaviour {
    const char* name;
    std::function<QByteArray(const QByteArray& key, const QString& transfer, const QByteArray& bytes)> sends;
    bool halfClose;  // the phone ends its side after that and waits for the answer
    QString error;
};

// Gives an empty array when sealing fails, so the cases can join frames with + and need no check
// of their own.
QByteArray frameOf(const QByteArray& key, const QByteArray& label, const QString& transfer, qint64 index,
    const QByteArray& plain)
{
    return PhoneStream::sealFrame(key, label, transfer, index, plain).value_or(QByteArray());
}

// Each case breaks one rule of the stream after a proper start. The phone must be told why, and
// the Mac must keep neither the partial file nor the permission to send it.
TEST_F(FileStreamTest, BadUploadsFailAndLeaveNoFileBehind)
{
    const QByteArray phoneLabel = PhoneStream::phoneToMacLabel();
    // The two bare lengths lie just outside the range: 28 leaves no room for a single byte of the
    // file, and 600,065 is one more than 600,036 + 28. No data follows them, so the answer has to
    // come from the length alone.
    const Misbehaviour cases[] = {
        {"altered ciphertext",
            [&](const QByteArray& k, const QString& t, const QByteArray& b) {
                QByteArray frame = frameOf(k, phoneLabel, t, 0, b.first(600'000));
                // Byte 100 lies well behind the four bytes of the length. The frame still arrives
                // whole, and it is the opening that fails.
                frame[100] = char(frame[100] ^ 0x40);
                return frame;
            },
            false, badData},
        {"first frame sealed as index 1",
            [&](const QByteArray& k, const QString& t, const QByteArray& b) {
                return frameOf(k, phoneLabel, t, 1, b.first(600'000));
            },
            false, badData},
        {"second frame replays index 0",
            [&](const QByteArray& k, const QString& t, const QByteArray& b) {
                // Both frames are properly sealed, but the second one carries index 0 where 1 is
                // due. Without that check, old data could be written twice.
                return frameOf(k, phoneLabel, t, 0, b.first(600'000)) + frameOf(k, phoneLabel, t, 0, b.mid(600'000));
            },
            false, badData},
        {"another transfer's frame",
            [&](const QByteArray& k, const QString&, const QByteArray& b) {
                return frameOf(k, phoneLabel, test::newId(), 0, b.first(600'000));
            },
            false, badData},
        {"the Mac's direction",
            [&](const QByteArray& k, const QString& t, const QByteArray& b) {
                return frameOf(k, PhoneStream::macToPhoneLabel(), t, 0, b.first(600'000));
            },
            false, badData},
        {"another key",
            [&](const QByteArray&, const QString& t, const QByteArray& b) {
                return frameOf(QByteArray(32, 'x'), phoneLabel, t, 0, b.first(600'000));
            },
            false, badData},
        {"frame length 28", [&](const QByteArray&, const QString&, const QByteArray&) { return test::be32(28); },
            false, badData},
        {"frame length 600,065",
            [&](const QByteArray&, const QString&, const QByteArray&) { return test::be32(600'065); }, false,
            badData},
        {"more bytes than announced",
            [&](const QByteArray& k, const QString& t, const QByteArray& b) {
                // Both frames open, but 600,000 + 400,001 is one byte above the 1,000,000
                // announced. That is why the text is about the chunk and not about bad data.
                return frameOf(k, phoneLabel, t, 0, b.first(600'000))
                    + frameOf(k, phoneLabel, t, 1, b.mid(600'000) + "x");
            },
            false, "Bad file chunk"},
        {"frame cut short",
            [&](const QByteArray& k, const QString& t, const QByteArray& b) {
                // The connection ends inside a frame here, which is bad data. In the next case it
                // ends right after a whole frame, and that counts as a lost connection.
                return frameOf(k, phoneLabel, t, 0, b.first(600'000)).first(300'000);
            },
            true, badData},
        {"phone stops after the first frame",
            [&](const QByteArray& k, const QString& t, const QByteArray& b) {
                return frameOf(k, phoneLabel, t, 0, b.first(600'000));
            },
            true, lost},
    };
    for (const Misbehaviour& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = randomBytes(1'000'000);
        const QString transfer = accept("report.pdf", bytes.size());
        const QString requestId = test::newId();
        const auto reply = test::offMainThread([&]() -> std::optional<test::PhoneReply> {
            const std::optional<Started> started = start(
                {{"id", requestId}, {"type", "stream-put"}, {"transfer", transfer}, {"total", bytes.size()}});
            if (!started || !started->reply.value("ok").toBool())
                return std::nullopt;
            started->socket->sendAll(c.sends(key, transfer, bytes));
            // Closes the sending side alone. The Mac sees the end of the data, while the phone can
            // still read the answer.
            if (c.halfClose)
                started->socket->shutdownWrite();
            const std::optional<QByteArray> final = started->socket->receiveFrame();
            return final ? phone->open(*final) : std::nullopt;
        });
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->json, QJsonObject({{"re", requestId}, {"ok", false}, {"error", c.error}}));
        // The transfer was dropped with its partial file: the phone must send the file again.
        ASSERT_TRUE(test::waitUntil([&] { return !inbox.allowance(transfer); }));
        EXPECT_TRUE(inboxEntries().isEmpty()) << inboxEntries().join(' ').toStdString();
        EXPECT_TRUE(saved.isEmpty());
    }
    // A failed upload logs no throughput line.
    EXPECT_TRUE(logLines().isEmpty());
}

// With the phone gone there is nobody to reply to. What counts is that the job ends on its own and
// that the state left behind fits the direction.
TEST_F(FileStreamTest, PhoneVanishingMidStreamEndsEitherDirectionCleanly)
{
    const QByteArray bytes = randomBytes(6'000'000);
    const LinkProtocol::Offer offered = offer(bytes);
    const auto download = test::offMainThread([&]() -> std::optional<PhoneStream::Download> {
        const std::optional<Started> started
            = start({{"type", "stream-get"}, {"transfer", offered.id}, {"offset", 0}});
        if (!started)
            return std::nullopt;
        return PhoneStream::download(*started->socket, key, offered.id, 0, bytes.size(), {}, 1);
    });
    ASSERT_TRUE(download);
    EXPECT_FALSE(download->complete);
    // A download that breaks off still logs its line, unlike an upload that fails.
    ASSERT_TRUE(test::waitUntil([&] { return jobs->running() == 0 && logLines().size() == 1; }));
    // The offer survives, so the phone can come back and ask for the rest from a later offset.
    EXPECT_TRUE(outbox.contains(offered.id));

    const QString transfer = accept("notes.txt", bytes.size());
    const bool sent = test::offMainThread([&] {
        const std::optional<Started> started
            = start({{"type", "stream-put"}, {"transfer", transfer}, {"total", bytes.size()}});
        if (!started)
            return false;
        const QByteArray frame = frameOf(key, PhoneStream::phoneToMacLabel(), transfer, 0, bytes.first(600'000));
        // One whole frame and the first 1000 bytes of another, so the Mac is in the middle of a
        // frame when the socket closes.
        const bool ok = started->socket->sendAll(frame + frame.first(1000));
        started->socket->close();
        return ok;
    });
    EXPECT_TRUE(sent);
    // An upload can't be resumed like a download: allowance and partial file both go.
    ASSERT_TRUE(test::waitUntil([&] { return jobs->running() == 0 && !inbox.allowance(transfer); }));
    EXPECT_TRUE(inboxEntries().isEmpty());
    EXPECT_TRUE(saved.isEmpty());
}

TEST_F(FileStreamTest, CancelOnTheMacStopsADownloadAtAChunkBoundary)
{
    // Far more than the socket buffers hold, so the Mac is still sending when the user cancels.
    const QByteArray bytes = randomBytes(60'000'000);
    const LinkProtocol::Offer offered = offer(bytes);
    const auto download = test::offMainThread([&]() -> std::optional<PhoneStream::Download> {
        const std::optional<Started> started
            = start({{"type", "stream-get"}, {"transfer", offered.id}, {"offset", 0}});
        if (!started)
            return std::nullopt;
        bool cancelled = false;
        return PhoneStream::download(*started->socket, key, offered.id, 0, bytes.size(),
            [&](const char*, qsizetype, qint64) {
                // Cancels on the first data alone; the frames already in the socket buffers still
                // come through here afterwards.
                if (cancelled)
                    return;
                cancelled = true;
                // The user presses the row's cancel button: the offer goes, then the row.
                onMainThread([&] {
                    outbox.remove(offered.id);
                    jobs->cancel(offered.id);
                    board.remove(offered.id);
                });
            });
    });
    ASSERT_TRUE(download);
    EXPECT_FALSE(download->complete);
    // Fewer bytes than the file has proves that the cancel took hold while the Mac was sending,
    // and not after the end.
    EXPECT_LT(download->received, bytes.size());
    EXPECT_EQ(download->received % 600'000, 0);  // whole frames only
    ASSERT_TRUE(test::waitUntil([&] { return jobs->running() == 0; }));
    // No late progress brings the row back.
    test::waitUntil([] { return false; }, 200ms);
    EXPECT_FALSE(board.row(offered.id));
}

// Three chunks of 600,000, with the drop after the first. The phone doesn't know of it and sends
// the other two, and it must then find the reason on the same connection.
TEST_F(FileStreamTest, AnUploadStopsAtTheNextChunkWhenTheMacDropsIt)
{
    for (const Drop& c : waysTheMacDrops()) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = randomBytes(1'800'000);
        const QString transfer = accept("clip.mp4", bytes.size());
        const auto reply = test::offMainThread([&]() -> std::optional<test::PhoneReply> {
            const std::optional<Started> started
                = start({{"type", "stream-put"}, {"transfer", transfer}, {"total", bytes.size()}});
            if (!started || !started->reply.value("ok").toBool())
                return std::nullopt;
            const QByteArray label = PhoneStream::phoneToMacLabel();
            started->socket->sendAll(frameOf(key, label, transfer, 0, bytes.first(600'000)));
            // Once the Mac has the first chunk, it drops the transfer; the phone goes on sending.
            while (!test::entryExists(inbox.partialPath(transfer))
                || QFileInfo(inbox.partialPath(transfer)).size() < 600'000)
                std::this_thread::sleep_for(1ms);
            // Inbox, jobs and board belong to the main thread, so the drop is carried out there
            // while this thread waits for it.
            onMainThread([&] { c.onMac(transfer); });
            started->socket->sendAll(frameOf(key, label, transfer, 1, bytes.mid(600'000, 600'000)));
            started->socket->sendAll(frameOf(key, label, transfer, 2, bytes.mid(1'200'000)));
            const std::optional<QByteArray> final = started->socket->receiveFrame();
            return final ? phone->open(*final) : std::nullopt;
        });
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->json.value("error").toString(), c.error);
        ASSERT_TRUE(test::waitUntil([&] { return jobs->running() == 0; }));
        EXPECT_TRUE(inboxEntries().isEmpty());
        EXPECT_TRUE(saved.isEmpty());
        EXPECT_FALSE(board.row(transfer));
    }
    // Neither way of dropping an upload counts as a finished stream, so no throughput is logged.
    EXPECT_TRUE(logLines().isEmpty());
}

// The size was fixed when the file was offered. When reads come up short, the stream has to end
// early, so the phone sees an incomplete download and not a wait without end.
TEST_F(FileStreamTest, AFileCutShortWhileStreamingEndsTheStream)
{
    const QByteArray bytes = randomBytes(60'000'000);
    const LinkProtocol::Offer offered = offer(bytes, QStringLiteral("growing.log"));
    const QString path = dir.filePath(QStringLiteral("growing.log"));
    const auto download = test::offMainThread([&]() -> std::optional<PhoneStream::Download> {
        const std::optional<Started> started
            = start({{"type", "stream-get"}, {"transfer", offered.id}, {"offset", 0}});
        if (!started)
            return std::nullopt;
        bool cut = false;
        return PhoneStream::download(*started->socket, key, offered.id, 0, bytes.size(),
            [&](const char*, qsizetype, qint64) {
                // Something on the Mac truncates the file while the phone takes its first frame.
                if (!std::exchange(cut, true))
                    QFile::resize(path, 0);
            });
    });
    ASSERT_TRUE(download);
    EXPECT_FALSE(download->complete);
    EXPECT_LT(download->received, bytes.size());
    ASSERT_TRUE(test::waitUntil([&] { return jobs->running() == 0 && logLines().size() == 1; }));
}

// Uploads into a folder on a tmpfs of the test's own, another filesystem than the inbox's. Each copy is
// held after its first block, so what happens while it runs is seen for certain.
class CopyAcrossTest : public FileStreamTest {
protected:
    // The base comes first, as it checks the folder that everything here lies in. The mount point
    // has to exist before the volume is mounted on it.
    void SetUp() override
    {
        FileStreamTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(disk()));
        volume = std::make_unique<test::SmallVolume>(disk(), "16m");
        // Where the volume can't be set up, the test is skipped with the reason. TearDown still
        // runs after that.
        if (!volume->missing().empty())
            GTEST_SKIP() << volume->missing();
        saves.setBeforeBlock([this](qint64 copied) {
            // Holds the copy at one point alone, when 1,048,576 bytes are over. The loop gives up
            // after 10,000 sleeps of a millisecond, so a test that fails before it releases the
            // copy doesn't hang.
            if (copied != firstBlock)
                return;
            held = true;
            for (int i = 0; i < 10'000 && !released; ++i)
                std::this_thread::sleep_for(1ms);
        });
    }
    void TearDown() override
    {
        // Has to come before the base's TearDown, which waits for running copies; one still held
        // would use up that time.
        released = true;
        FileStreamTest::TearDown();
        // The inbox lets go of what it knows about files on the volume before the volume is
        // removed, as a filesystem with open files can't be unmounted in the ordinary way.
        inbox = FileInbox(QString());
        volume.reset();
    }

    QString disk() const { return dir.filePath(QStringLiteral("usb")); }
    // SetUp makes the disk's folder but not this one, so saving an upload has to create it. Until
    // then the list of entries below is simply empty.
    QString films() const { return QDir(disk()).filePath(QStringLiteral("Films")); }
    QStringList filmsEntries() const { return QDir(films()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    // Sends the whole upload from a thread of its own; the final reply lands in `final`.
    std::thread upload(const QString& transfer, const QByteArray& bytes, const QString& requestId)
    {
        // The thread outlives this call, so transfer, bytes and id are copied into it.
        return std::thread([this, transfer, bytes, requestId] {
            const std::optional<Started> started
                = start({{"id", requestId}, {"type", "stream-put"}, {"transfer", transfer}, {"total", bytes.size()}});
            if (started && started->reply.value("ok").toBool()) {
                // Cuts at 600,000: 2,000,000 bytes make indexes 0 to 3, and mid() shortens the
                // last to 200,000.
                for (qint64 at = 0, index = 0; at < bytes.size(); at += 600'000, ++index)
                    started->socket->sendAll(frameOf(key, PhoneStream::phoneToMacLabel(), transfer, index,
                        bytes.mid(at, 600'000)));
                // The wait is long because the reply is held back as long as the copy is, which
                // can be about ten seconds.
                if (const std::optional<QByteArray> frame = started->socket->receiveFrame(30s)) {
                    if (const std::optional<test::PhoneReply> reply = phone->open(*frame)) {
                        // The first thing the phone does with the reply: look for the file.
                        inPlaceAtReply = test::contents(QDir(films()).filePath(QStringLiteral("film.mov"))) == bytes;
                        final = reply->json;
                    }
                }
            }
            // Set at the very end and also when something failed, so the main thread doesn't wait
            // in vain. Being atomic, it also makes `final` readable there once it is seen.
            replied = true;
        });
    }

    // 1,048,576 bytes. Files in these tests have to be larger than this, or the copy would end
    // without reaching the hold.
    static constexpr qint64 firstBlock = 1 << 20;
    std::unique_ptr<test::SmallVolume> volume;
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::atomic<bool> replied{false};
    std::atomic<bool> inPlaceAtReply{false};
    QJsonObject final;  // written by the upload's thread before `replied`
};

// The phone may treat the final "ok" as proof that the file is in its place, so on another
// filesystem the reply has to wait for the copy. The copy in turn must not keep the server from
// answering others.
TEST_F(CopyAcrossTest, TheFinalReplyComesOnceTheFileIsInPlaceAndNothingWaitsForIt)
{
    const QByteArray bytes = randomBytes(3'000'000);
    const QString transfer = accept("film.mov", bytes.size(), films());
    const QString requestId = test::newId();
    std::thread phoneSide = upload(transfer, bytes, requestId);

    ASSERT_TRUE(test::waitUntil([&] { return held.load(); }, 20s));
    // The row shows the copy.
    EXPECT_TRUE(test::waitUntil([&] {
        const TransferRow* row = board.row(transfer);
        return row && row->via == QStringLiteral("saving") && row->done == firstBlock && !row->finished;
    }));
    EXPECT_FALSE(replied);
    // The copy grows under a hidden name beside its target, so no half-written film.mov can be
    // seen in the folder.
    EXPECT_EQ(filmsEntries(), QStringList{"." + transfer + ".part"});
    // Other requests are answered meanwhile.
    const auto other = test::offMainThread([&] {
        // This request is refused like any id that was not accepted. What matters is that the
        // answer comes while the copy is held.
        return start({{"type", "stream-put"}, {"transfer", test::newId()}, {"total", 5}});
    });
    ASSERT_TRUE(other);
    EXPECT_EQ(other->reply.value("error").toString(), notAccepted);
    EXPECT_FALSE(replied);

    released = true;
    ASSERT_TRUE(test::waitUntil([&] { return replied.load(); }, 20s));
    // Joined before `final` is read, so the upload's thread can't be writing any more.
    phoneSide.join();
    EXPECT_EQ(final, QJsonObject({{"re", requestId}, {"ok", true}}));
    EXPECT_TRUE(inPlaceAtReply);
    EXPECT_EQ(filmsEntries(), QStringList{QStringLiteral("film.mov")});
    // The whole list is compared, so a second report of the same file would fail here.
    EXPECT_EQ(saved, QStringList{QDir(films()).filePath(QStringLiteral("film.mov"))});
    EXPECT_TRUE(inboxEntries().isEmpty());
    const TransferRow* row = board.row(transfer);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->finished);
    EXPECT_EQ(saves.running(), 0);
}

TEST_F(CopyAcrossTest, CancelOrQuitDuringTheCopyRemovesIt)
{
    for (const Drop& c : waysTheMacDrops()) {
        SCOPED_TRACE(c.name);
        // The flags belong to one copy. Left over from the case before, `released` would let the
        // next copy run past the hold, and `held` would end the wait too soon.
        held = false;
        released = false;
        replied = false;
        const QByteArray bytes = randomBytes(2'000'000);
        const QString transfer = accept("film.mov", bytes.size(), films());
        std::thread phoneSide = upload(transfer, bytes, test::newId());
        ASSERT_TRUE(test::waitUntil([&] { return held.load(); }, 20s));
        // The copy is stuck in the hook at this moment, so the drop has to remove its file without
        // help from it.
        c.onMac(transfer);
        // Gone at once, though the copy is still held mid-way.
        EXPECT_TRUE(filmsEntries().isEmpty());
        released = true;
        // Waits for the reply and for the copy's end, since a copy that goes on after the release
        // must not bring its file back.
        ASSERT_TRUE(test::waitUntil([&] { return replied.load() && saves.running() == 0; }, 20s));
        phoneSide.join();
        EXPECT_EQ(final.value("error").toString(), c.error);
        EXPECT_TRUE(filmsEntries().isEmpty());
        EXPECT_TRUE(inboxEntries().isEmpty());
        EXPECT_TRUE(saved.isEmpty());
        EXPECT_FALSE(board.row(transfer));
    }
}

}  // namespace
}  // namespace kovra
