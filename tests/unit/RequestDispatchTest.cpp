#include "link/PhoneLink.h"

#include "PhoneLinkFixture.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

#include <sys/socket.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::PhoneReply;

QStringList keysOf(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

class RequestDispatchTest : public test::PhoneLinkFixture {
protected:
    void SetUp() override
    {
        PhoneLinkFixture::SetUp();
        turnOn();
        asked.clear();
    }

    QString macFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::writeFile(path, bytes));
        return path;
    }

    // Offers a file of `size` patterned bytes; its offer id.
    QString offered(const QString& name, qint64 size, QByteArray* bytes = nullptr)
    {
        QByteArray content(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            content[i] = char((i * 7 + i / 251) & 0xff);
        if (bytes)
            *bytes = content;
        EXPECT_EQ(link->offer(macFile(name, content)), "Ready for your phone. Tap Get from Mac.");
        return link->outbox().offers().isEmpty() ? QString() : link->outbox().offers().last().offer.id;
    }

    // A batch the user accepted; the file ids.
    QList<LinkProtocol::Offer> accepted(const QList<qint64>& sizes)
    {
        QList<LinkProtocol::Offer> files;
        for (qsizetype i = 0; i < sizes.size(); ++i)
            files.append({test::newId(), QStringLiteral("photo-%1.jpg").arg(i + 1), sizes[i]});
        const QString batch = test::newId();
        EXPECT_EQ(announce(batch, files), "waiting");
        const std::optional<IncomingPrompt> prompt = lastAsked();
        EXPECT_TRUE(prompt);
        if (prompt)
            link->decide(*prompt, true);
        return files;
    }
};

TEST_F(RequestDispatchTest, EveryTypeAnswersWithItsExactReply)
{
    const QString stranger = test::newId();
    struct Case {
        const char* name;
        QJsonObject request;
        bool ok;
        QString error;        // empty: no error field
        QStringList fields;   // the reply's keys
    };
    const QStringList refused{"error", "ok", "re"};
    const QStringList plain{"ok", "re"};
    const Case cases[] = {
        {"push without text", {{"type", "push"}}, false, "Nothing to send", refused},
        {"push of empty text", {{"type", "push"}, {"text", ""}}, false, "Nothing to send", refused},
        {"push", {{"type", "push"}, {"text", "from the phone"}}, true, {}, plain},
        {"pull with nothing copied", {{"type", "pull"}}, false, "Nothing copied on the Mac yet", refused},
        {"announce without files", {{"type", "announce"}, {"transfer", test::newId()}}, false, "Bad request", refused},
        {"announce without batch", {{"type", "announce"}, {"files", QJsonArray()}}, false, "Bad request", refused},
        {"announce of no files", {{"type", "announce"}, {"transfer", test::newId()}, {"files", QJsonArray()}}, false,
         "Send 1 to 50 files at a time", refused},
        {"file without data",
         {{"type", "file"}, {"transfer", stranger}, {"offset", 0}, {"total", 3}}, false, "Bad file chunk", refused},
        {"file without total",
         {{"type", "file"}, {"transfer", stranger}, {"offset", 0}, {"data", "YWJj"}}, false, "Bad file chunk", refused},
        {"file never accepted",
         {{"type", "file"}, {"transfer", stranger}, {"offset", 0}, {"total", 3}, {"data", "YWJj"}}, false,
         "Not accepted on the Mac. Update KovraLink if it never asked.", refused},
        {"files with nothing offered", {{"type", "files"}}, true, {}, {"files", "ok", "re"}},
        {"chunk without offset", {{"type", "chunk"}, {"transfer", stranger}}, false, "Bad request", refused},
        {"chunk of no offer", {{"type", "chunk"}, {"transfer", stranger}, {"offset", 0}}, false,
         "That file is no longer offered. Send it again from the Mac.", refused},
        {"done without transfer", {{"type", "done"}}, true, {}, plain},
        {"done of no offer", {{"type", "done"}, {"transfer", stranger}}, true, {}, plain},
        {"stream-get without the stream", {{"type", "stream-get"}, {"transfer", stranger}, {"offset", 0}}, false,
         "Unknown request. Update Kovra Monitor.", refused},
        {"stream-put without the stream", {{"type", "stream-put"}, {"transfer", stranger}, {"total", 5}}, false,
         "Unknown request. Update Kovra Monitor.", refused},
        {"capitalised type", {{"type", "Push"}, {"text", "x"}}, false, "Unknown request. Update Kovra Monitor.",
         refused},
        {"unknown type", {{"type", "wipe"}}, false, "Unknown request. Update Kovra Monitor.", refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PhoneReply> reply = send(c.request);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->json.value("ok").toBool(), c.ok);
        EXPECT_EQ(reply->json.value("error").toString(), c.error);
        EXPECT_EQ(keysOf(reply->json), c.fields);
    }
    // Only the good push reached the model; no refusal raised a question or left a transfer.
    EXPECT_EQ(pushed, QStringList{"from the phone"});
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(link->transfers().rows().isEmpty());
}

TEST_F(RequestDispatchTest, PullGivesTheModelsTextOrItsReason)
{
    latest = {QStringLiteral("copied on the Mac"), std::nullopt};
    std::optional<PhoneReply> reply = send({{"type", "pull"}});
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->json.value("ok").toBool());
    EXPECT_EQ(reply->json.value("text").toString(), "copied on the Mac");
    EXPECT_FALSE(reply->json.contains("error"));

    latest = {std::nullopt, QStringLiteral("The latest copy is an image (not supported yet)")};
    reply = send({{"type", "pull"}});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->json.value("ok").toBool());
    EXPECT_FALSE(reply->json.contains("text"));
    EXPECT_EQ(reply->json.value("error").toString(), "The latest copy is an image (not supported yet)");
}

TEST_F(RequestDispatchTest, ClockReplayAndBadFramesFollowTheRequestCheck)
{
    EXPECT_FALSE(link->phoneLastSeen());
    // Not sealed under the key: no reply and nothing seen.
    EXPECT_FALSE(link->respondDirect(QByteArray(64, 'x'), linkKey()));
    EXPECT_FALSE(link->phoneLastSeen());

    // Three minutes off: a sealed refusal, the handler never runs, and the phone counts as seen.
    std::optional<PhoneReply> reply =
        send({{"type", "push"}, {"text", "late"}, {"ts", test::FakePhone::nowMs() - 180'000}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("error").toString(), LinkProtocol::clockRefusal);
    EXPECT_TRUE(pushed.isEmpty());
    EXPECT_TRUE(link->phoneLastSeen());

    // The same id again is a replay: no reply at all.
    const QJsonObject once{{"id", "F00D"}, {"type", "push"}, {"text", "once"}};
    ASSERT_TRUE(send(once));
    EXPECT_FALSE(send(once));
    EXPECT_EQ(pushed, QStringList{"once"});

    // The window survives a restart of the link.
    link->apply(true);
    EXPECT_FALSE(send(once));
}

TEST_F(RequestDispatchTest, AnnounceAsksOnceAndRepeatsTheConsent)
{
    const QList<LinkProtocol::Offer> files{{test::newId(), QStringLiteral("a.txt"), 3}};
    const QString batch = test::newId();
    std::optional<PhoneReply> reply = send({{"type", "announce"}, {"transfer", batch}, {"files", offers(files)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("text").toString(), "waiting");
    EXPECT_EQ(reply->json.value("bulk"), QJsonValue(true));
    ASSERT_EQ(asked.size(), 1);
    ASSERT_TRUE(asked[0]);
    EXPECT_EQ(asked[0]->batch, batch);
    EXPECT_EQ(asked[0]->files, files);
    EXPECT_EQ(link->asking(), batch);

    reply = send({{"type", "announce"}, {"transfer", batch}, {"files", offers(files)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("text").toString(), "waiting");
    EXPECT_EQ(reply->json.value("bulk"), QJsonValue(true));
    EXPECT_EQ(asked.size(), 1);

    link->decide(*asked[0], true);
    EXPECT_EQ(announce(batch, files), "accepted");
    // A second batch while none waits raises its own question.
    EXPECT_EQ(announce(test::newId(), {{test::newId(), QStringLiteral("b.txt"), 1}}), "waiting");
    EXPECT_EQ(asked.size(), 3);  // the first, its clearing, the second
}

TEST_F(RequestDispatchTest, ChunksOfAnAcceptedFileAreAssembledAndShownOnTheBoard)
{
    const QByteArray bytes = QByteArray("0123456789").repeated(70'000);  // 700,000 bytes
    const QList<LinkProtocol::Offer> files = accepted({bytes.size()});
    const QString transfer = files[0].id;

    ASSERT_TRUE(sendChunk(transfer, 0, bytes.size(), bytes.left(600'000)));
    const TransferRow* row = link->transfers().row(transfer);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "photo-1.jpg");
    EXPECT_FALSE(row->sending);
    EXPECT_EQ(row->via, TransferRow::viaChunks);
    EXPECT_EQ(row->done, 600'000);
    EXPECT_TRUE(receivedFiles.isEmpty());

    std::optional<PhoneReply> reply = sendChunk(transfer, 600'000, bytes.size(), bytes.mid(600'000));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->json.value("ok").toBool());
    ASSERT_EQ(receivedFiles.size(), 1);
    EXPECT_EQ(receivedFiles[0], QDir(inboxFolder()).filePath("photo-1.jpg"));
    EXPECT_EQ(test::contents(receivedFiles[0]), bytes);
    // Updated after the file was saved, with the name looked up before.
    row = link->transfers().row(transfer);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->done, bytes.size());
    EXPECT_EQ(row->name, "photo-1.jpg");

    // The phone repeats the last chunk after a lost reply: still fine, no second file.
    reply = sendChunk(transfer, 600'000, bytes.size(), bytes.mid(600'000));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->json.value("ok").toBool());
    EXPECT_EQ(receivedFiles.size(), 1);
}

TEST_F(RequestDispatchTest, CancellingAReceivingRowDeletesThePartAndRefusesLaterChunks)
{
    const QList<LinkProtocol::Offer> files = accepted({10});
    const QString transfer = files[0].id;
    ASSERT_TRUE(sendChunk(transfer, 0, 10, "abcde"));
    const QString partial = link->inbox().partialPath(transfer);
    ASSERT_TRUE(QFileInfo::exists(partial));

    link->cancelTransfer(transfer);
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_FALSE(link->transfers().row(transfer));
    const std::optional<PhoneReply> reply = sendChunk(transfer, 5, 10, "fghij");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("error").toString(), "Cancelled on the Mac");
    EXPECT_TRUE(receivedFiles.isEmpty());
}

TEST_F(RequestDispatchTest, OfferedFilesAreListedReadInChunksAndReportedFetched)
{
    QByteArray bytes;
    const QString id = offered(QStringLiteral("report.pdf"), 5'000'000, &bytes);
    ASSERT_FALSE(id.isEmpty());

    std::optional<PhoneReply> reply = send({{"type", "files"}});
    ASSERT_TRUE(reply);
    const QJsonArray listed = reply->json.value("files").toArray();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].toObject().value("id").toString(), id);
    EXPECT_EQ(listed[0].toObject().value("name").toString(), "report.pdf");
    EXPECT_EQ(listed[0].toObject().value("size").toInteger(), 5'000'000);

    // A plain chunk holds at most 600,000 bytes and comes in the plain form.
    reply = send({{"type", "chunk"}, {"transfer", id}, {"offset", 0}});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->bulk);
    ASSERT_TRUE(reply->data);
    EXPECT_EQ(*reply->data, bytes.left(600'000));
    const TransferRow* row = link->transfers().row(id);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->sending);
    EXPECT_EQ(row->via, TransferRow::viaChunks);
    EXPECT_EQ(row->done, 600'000);

    // Asked for bulk: up to 4,200,000 bytes in the bulk form.
    reply = send({{"type", "chunk"}, {"transfer", id}, {"offset", 600'000}, {"bulk", true}});
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->bulk);
    ASSERT_TRUE(reply->data);
    EXPECT_EQ(*reply->data, bytes.mid(600'000, 4'200'000));

    reply = send({{"type", "done"}, {"transfer", id}});
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->json.value("ok").toBool());
    EXPECT_EQ(fetchedNames, QStringList{"report.pdf"});
    EXPECT_TRUE(link->outbox().offers().isEmpty());
    // A second "done" is answered ok and tells the user nothing.
    ASSERT_TRUE(send({{"type", "done"}, {"transfer", id}}));
    EXPECT_EQ(fetchedNames.size(), 1);
}

TEST_F(RequestDispatchTest, CancellingASendingRowWithdrawsTheOffer)
{
    const QString id = offered(QStringLiteral("notes.txt"), 1000);
    ASSERT_TRUE(send({{"type", "chunk"}, {"transfer", id}, {"offset", 0}}));
    ASSERT_TRUE(link->transfers().row(id));
    link->cancelTransfer(id);
    EXPECT_FALSE(link->transfers().row(id));
    EXPECT_FALSE(link->outbox().contains(id));
    const std::optional<PhoneReply> reply = send({{"type", "chunk"}, {"transfer", id}, {"offset", 0}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("error").toString(), "That file is no longer offered. Send it again from the Mac.");
    EXPECT_FALSE(link->inbox().isCancelled(id));
}

// The bulk stream is built on its own; this records what the dispatch hands it, standing in for it so
// the plug-in point itself can be checked.
struct RecordedStream {
    struct Send {
        std::shared_ptr<Peer> peer;
        QString transfer;
        FileOutbox::Source source;
        qint64 offset = 0;
        std::function<bool()> keepGoing;
        std::function<void(qint64)> progress;
    };
    struct Receive {
        std::shared_ptr<Peer> peer;
        QString transfer;
        qint64 total = 0;
        std::function<std::optional<QString>(const QByteArray&, qint64)> write;
        std::function<void(const std::optional<QString>&)> done;
    };
    struct Reply {
        QString re;
        std::optional<QString> error;
    };
    QList<Send> sends;
    QList<Receive> receives;
    QList<Reply> replies;
    bool onMainThread = true;

    PhoneLink::BulkStream plug()
    {
        PhoneLink::BulkStream stream;
        stream.send = [this](std::shared_ptr<Peer> peer, const Seal::SymmetricKey&, const QString& transfer,
                             const FileOutbox::Source& source, qint64 offset, std::function<bool()> keepGoing,
                             std::function<void(qint64)> progress) {
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            sends.append({std::move(peer), transfer, source, offset, std::move(keepGoing), std::move(progress)});
        };
        stream.receive = [this](std::shared_ptr<Peer> peer, const Seal::SymmetricKey&, const QString& transfer,
                                qint64 total, auto write, auto done) {
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            receives.append({std::move(peer), transfer, total, std::move(write), std::move(done)});
        };
        stream.reply = [this](std::shared_ptr<Peer>, const Seal::SymmetricKey&, const QString& re,
                              const std::optional<QString>& error) { replies.append({re, error}); };
        return stream;
    }
};

// A connected socket for the stream job to take over.
std::shared_ptr<Peer> socketPeer(int& other)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return nullptr;
    other = fds[1];
    return std::make_shared<Peer>(fds[0]);
}

class StreamDispatchTest : public RequestDispatchTest {
protected:
    RecordedStream stream;
    int phoneEnd = -1;

    void SetUp() override
    {
        RequestDispatchTest::SetUp();
        link->setBulkStream(stream.plug());
    }
    void TearDown() override
    {
        if (phoneEnd >= 0)
            ::close(phoneEnd);
        RequestDispatchTest::TearDown();
    }

    // Runs the reply's continuation as the server does after writing the reply: on another thread.
    void runContinuation(const PhoneServer::Reply& reply)
    {
        ASSERT_TRUE(reply.then);
        std::shared_ptr<Peer> peer = socketPeer(phoneEnd);
        ASSERT_TRUE(peer);
        std::thread([then = reply.then, peer] { then(peer); }).join();
    }
};

TEST_F(StreamDispatchTest, StreamGetChecksItsPositionBeforeLeavingAJob)
{
    const QString exact = offered(QStringLiteral("exact.bin"), 600'000);
    const QString longer = offered(QStringLiteral("longer.bin"), 600'001);
    const QString empty = offered(QStringLiteral("empty.bin"), 0);
    struct Case {
        const char* name;
        QJsonObject request;
        QString error;  // empty: accepted
    };
    const Case cases[] = {
        {"no offset", {{"transfer", longer}}, "Bad request"},
        {"no transfer", {{"offset", 0}}, "Bad request"},
        {"negative", {{"transfer", longer}, {"offset", -600'000}}, "Bad request"},
        {"between chunks", {{"transfer", longer}, {"offset", 599'999}}, "Bad request"},
        {"unknown offer", {{"transfer", test::newId()}, {"offset", 0}},
         "That file is no longer offered. Send it again from the Mac."},
        {"at the end", {{"transfer", exact}, {"offset", 600'000}}, "Bad file position"},
        {"empty file", {{"transfer", empty}, {"offset", 0}}, "Bad file position"},
        {"last byte's chunk", {{"transfer", longer}, {"offset", 600'000}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject request = c.request;
        request.insert("type", "stream-get");
        std::optional<PhoneServer::Reply> whole;
        const std::optional<PhoneReply> reply = send(request, {}, &whole);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->json.value("error").toString(), c.error);
        EXPECT_EQ(reply->json.value("ok").toBool(), c.error.isEmpty());
        EXPECT_EQ(bool(whole->then), c.error.isEmpty());
    }
    // Only the request that made a job gets it: the next reply carries none.
    std::optional<PhoneServer::Reply> next;
    ASSERT_TRUE(send({{"type", "files"}}, {}, &next));
    EXPECT_FALSE(next->then);
    EXPECT_TRUE(stream.sends.isEmpty());
}

TEST_F(StreamDispatchTest, TheSendJobStreamsFromTheMainThreadUntilTheOfferGoes)
{
    const QString id = offered(QStringLiteral("movie.mp4"), 1'500'000);
    std::optional<PhoneServer::Reply> whole;
    ASSERT_TRUE(send({{"type", "stream-get"}, {"transfer", id}, {"offset", 600'000}}, {}, &whole));
    runContinuation(*whole);
    ASSERT_TRUE(test::waitFor([&] { return !stream.sends.isEmpty(); }));
    EXPECT_TRUE(stream.onMainThread);
    const RecordedStream::Send& job = stream.sends[0];
    EXPECT_EQ(job.transfer, id);
    EXPECT_EQ(job.offset, 600'000);
    EXPECT_EQ(job.source.size, 1'500'000);
    EXPECT_EQ(job.source.path, QFileInfo(dir.filePath("movie.mp4")).absoluteFilePath());

    EXPECT_TRUE(job.keepGoing());
    job.progress(1'200'000);
    const TransferRow* row = link->transfers().row(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "movie.mp4");
    EXPECT_TRUE(row->sending);
    EXPECT_EQ(row->via, TransferRow::viaStream);
    EXPECT_EQ(row->done, 1'200'000);
    // The stream does not withdraw the offer; the user's cancel does, and the stream then stops.
    EXPECT_TRUE(link->outbox().contains(id));
    link->cancelTransfer(id);
    EXPECT_FALSE(job.keepGoing());
}

TEST_F(StreamDispatchTest, StreamPutNeedsAnAcceptedFileAndReceivesIntoTheInbox)
{
    const QList<LinkProtocol::Offer> files = accepted({9});
    const QString transfer = files[0].id;
    struct Case {
        const char* name;
        QJsonObject request;
        QString error;
    };
    const Case cases[] = {
        {"no total", {{"transfer", transfer}}, "Bad request"},
        {"no transfer", {{"total", 9}}, "Bad request"},
        {"empty file", {{"transfer", transfer}, {"total", 0}}, "Bad request"},
        {"never accepted", {{"transfer", test::newId()}, {"total", 9}},
         "Not accepted on the Mac. Update KovraLink if it never asked."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject request = c.request;
        request.insert("type", "stream-put");
        std::optional<PhoneServer::Reply> whole;
        const std::optional<PhoneReply> reply = send(request, {}, &whole);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->json.value("error").toString(), c.error);
        EXPECT_FALSE(whole->then);
    }

    std::optional<PhoneServer::Reply> whole;
    const std::optional<PhoneReply> reply =
        send({{"id", "PUT-1"}, {"type", "stream-put"}, {"transfer", transfer}, {"total", 9}}, {}, &whole);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->json.value("ok").toBool());
    runContinuation(*whole);
    ASSERT_TRUE(test::waitFor([&] { return !stream.receives.isEmpty(); }));
    const RecordedStream::Receive& job = stream.receives[0];
    EXPECT_EQ(job.transfer, transfer);
    EXPECT_EQ(job.total, 9);

    EXPECT_EQ(job.write("abcd", 0), std::nullopt);
    EXPECT_EQ(link->transfers().row(transfer)->via, TransferRow::viaStream);
    EXPECT_EQ(job.write("XX", 7), std::optional<QString>("Chunk out of order. Send the file again."));
    EXPECT_EQ(job.write("efghi", 4), std::nullopt);
    ASSERT_EQ(receivedFiles.size(), 1);
    EXPECT_EQ(test::contents(receivedFiles[0]), QByteArray("abcdefghi"));
    EXPECT_EQ(link->transfers().row(transfer)->done, 9);
    job.done(std::nullopt);
    ASSERT_EQ(stream.replies.size(), 1);
    EXPECT_EQ(stream.replies[0].re, "PUT-1");
    EXPECT_EQ(stream.replies[0].error, std::nullopt);
}

TEST_F(StreamDispatchTest, AStreamThatFailsDropsItsPartialFileAndSaysWhy)
{
    const QList<LinkProtocol::Offer> files = accepted({9});
    const QString transfer = files[0].id;
    std::optional<PhoneServer::Reply> whole;
    ASSERT_TRUE(send({{"id", "PUT-2"}, {"type", "stream-put"}, {"transfer", transfer}, {"total", 9}}, {}, &whole));
    runContinuation(*whole);
    ASSERT_TRUE(test::waitFor([&] { return !stream.receives.isEmpty(); }));
    const RecordedStream::Receive& job = stream.receives[0];
    EXPECT_EQ(job.write("abcd", 0), std::nullopt);
    ASSERT_TRUE(QFileInfo::exists(link->inbox().partialPath(transfer)));
    job.done(QStringLiteral("The phone stopped sending"));
    EXPECT_FALSE(QFileInfo::exists(link->inbox().partialPath(transfer)));
    EXPECT_FALSE(link->inbox().allowance(transfer));
    ASSERT_EQ(stream.replies.size(), 1);
    EXPECT_EQ(stream.replies[0].error, std::optional<QString>("The phone stopped sending"));
}

TEST_F(StreamDispatchTest, AJobWhoseLinkIsGoneClosesTheSocket)
{
    const QString id = offered(QStringLiteral("late.bin"), 700'000);
    std::optional<PhoneServer::Reply> whole;
    ASSERT_TRUE(send({{"type", "stream-get"}, {"transfer", id}, {"offset", 0}}, {}, &whole));
    std::shared_ptr<Peer> peer = socketPeer(phoneEnd);
    ASSERT_TRUE(peer);
    std::thread([then = whole->then, peer] { then(peer); }).join();
    link.reset();
    ASSERT_TRUE(test::waitFor([&] { return peer->isClosed(); }));
    EXPECT_TRUE(stream.sends.isEmpty());
}

}  // namespace
}  // namespace kovra
