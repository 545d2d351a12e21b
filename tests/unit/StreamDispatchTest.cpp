#include "link/PhoneLink.h"

#include "PhoneLinkFixture.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

#include <sys/socket.h>

namespace kovra {
namespace {

using test::PhoneReply;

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

class StreamDispatchTest : public test::PhoneLinkFixture {
protected:
    RecordedStream stream;
    int phoneEnd = -1;

    void SetUp() override
    {
        PhoneLinkFixture::SetUp();
        turnOn();
        link->setBulkStream(stream.plug());
    }
    void TearDown() override
    {
        if (phoneEnd >= 0)
            ::close(phoneEnd);
        PhoneLinkFixture::TearDown();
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
