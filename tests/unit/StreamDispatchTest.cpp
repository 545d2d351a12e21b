/*
 * Checks how the phone link answers "stream-get" and "stream-put" and what the jobs left in its
 * replies do. A request goes through send(), and an accepted one comes back with a continuation in
 * `then`. runContinuation() runs that on a thread of its own with one end of a socket pair, while
 * the test plays the phone on the other end. Progress and the end of a stream are handled on the
 * main thread, so a test that waits for them has to let events run. A started thread is joined
 * before the test looks at what the job left behind.
 */
#include "phone/PhoneLink.h"

#include "PhoneLinkFixture.h"
#include "PhoneStream.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>

#include <functional>

#include <gtest/gtest.h>

#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kovra {
namespace {

using test::PhoneReply;

// A connected socket for the stream job to take over.
std::shared_ptr<Peer> socketPeer(int& other)
{
    // The job's end goes to the Peer and the other end to the caller, who has to close it. On
    // failure the result is null and `other` keeps its value.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return nullptr;
    other = fds[1];
    return std::make_shared<Peer>(fds[0]);
}

// Exactly `count` bytes from the phone's end of the socket, or nothing.
std::optional<QByteArray> readExactly(int fd, qsizetype count)
{
    // Left uninitialized because the buffer is returned only once every byte of it has been
    // received.
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype have = 0;
    // A stream socket may hand over a part of what was asked for, so reading goes on from `have`
    // until the count is reached.
    while (have < count) {
        pollfd entry{fd, POLLIN, 0};
        // Five seconds for each wait, not for the whole read. A timeout and a poll error both give
        // nothing.
        if (::poll(&entry, 1, 5000) != 1)
            return std::nullopt;
        const ssize_t got = ::recv(fd, bytes.data() + have, size_t(count - have), 0);
        // 0 means that the other end closed before all the bytes came; below 0 is an error.
        if (got <= 0)
            return std::nullopt;
        have += got;
    }
    return bytes;
}

// The dispatch of "stream-get" and "stream-put" and the stream jobs it leaves, on a socket pair in place
// of the phone's connection (the whole stream over TCP is tested with the server running).
class StreamDispatchTest : public test::PhoneLinkFixture {
protected:
    // -1 while no socket is open. A test that closes it must set it back, or TearDown() would
    // close that number again, which may belong to something else by then.
    int phoneEnd = -1;

    void SetUp() override
    {
        PhoneLinkFixture::SetUp();
        turnOn();
    }
    // The phone's end is closed before the fixture is taken down, so that a job still using the
    // other end gets an error or the end of the stream instead of waiting.
    void TearDown() override
    {
        if (phoneEnd >= 0)
            ::close(phoneEnd);
        PhoneLinkFixture::TearDown();
    }

    // Runs the reply's continuation as the server does after writing the reply: on the connection's
    // thread, here one of its own. The peer, for the test to look at.
    std::shared_ptr<Peer> runContinuation(const PhoneServer::Reply& reply, std::thread& thread)
    {
        // EXPECT and not ASSERT, because this returns a value. The caller checks nothing further
        // here but must join the thread.
        EXPECT_TRUE(reply.then);
        std::shared_ptr<Peer> peer = socketPeer(phoneEnd);
        EXPECT_TRUE(peer);
        // The thread gets its own copies of the continuation and the peer, so neither depends on
        // how long the reply lives.
        if (peer && reply.then)
            thread = std::thread([then = reply.then, peer] { then(peer); });
        return peer;
    }
};

TEST_F(StreamDispatchTest, StreamGetChecksItsPositionBeforeLeavingAJob)
{
    // Chunks are 600,000 bytes. `exact` ends on a chunk boundary, `longer` has a second chunk of a
    // single byte, and `empty` has no chunk at all.
    const QString exact = offered(QStringLiteral("exact.bin"), 600'000);
    const QString longer = offered(QStringLiteral("longer.bin"), 600'001);
    const QString empty = offered(QStringLiteral("empty.bin"), 0);
    struct Case {
        const char* name;
        QJsonObject request;
        QString error;  // empty: accepted
    };
    // An offset must be a multiple of 600,000 and lie below the file's size. 600,000 is therefore
    // past the last chunk of `exact` but valid for `longer`, where one byte is left. In the empty
    // file even 0 is already the end.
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
        // A continuation comes with an accepted request and with no refused one, so the server has
        // nothing to run after an error.
        EXPECT_EQ(bool(whole->then), c.error.isEmpty());
    }
    // Only the request that made a job gets it: the next reply carries none.
    std::optional<PhoneServer::Reply> next;
    ASSERT_TRUE(send({{"type", "files"}}, {}, &next));
    EXPECT_FALSE(next->then);
}

TEST_F(StreamDispatchTest, TheSendJobStreamsOnTheConnectionThreadUntilTheUserCancels)
{
    // Far more than the socket's buffers hold, so the job is sure to be stuck in the middle once
    // the phone stops reading.
    const QString id = offered(QStringLiteral("movie.mp4"), 30'000'000);
    std::optional<PhoneServer::Reply> whole;
    // Offset 600,000 starts the stream at the second chunk, which is frame index 1.
    ASSERT_TRUE(send({{"type", "stream-get"}, {"transfer", id}, {"offset", 600'000}}, {}, &whole));
    std::thread connection;
    const std::shared_ptr<Peer> peer = runContinuation(*whole, connection);
    // The phone takes one frame, index 1, then reads no more: the Mac is held up sending.
    const std::optional<QByteArray> length = readExactly(phoneEnd, 4);
    ASSERT_TRUE(length);
    // Big-endian 0x000927dc is 600,028: a full chunk of 600,000 bytes and 28 more that sealing
    // adds.
    EXPECT_EQ(length->toHex(), "000927dc");
    ASSERT_TRUE(readExactly(phoneEnd, 600'028));
    // The row is made on the main thread from progress the job has queued, so it appears only
    // after events have run.
    ASSERT_TRUE(test::waitFor([&] { return link->transfers().row(id) != nullptr; }));
    const TransferRow* row = link->transfers().row(id);
    EXPECT_EQ(row->name, "movie.mp4");
    EXPECT_TRUE(row->sending);
    EXPECT_EQ(row->via, TransferRow::viaStream);
    // The first progress reported is the end of the first frame sent: 600,000 to start from and
    // 600,000 in the frame.
    EXPECT_EQ(row->first, 1'200'000);
    EXPECT_EQ(link->runningStreams(), 1);
    // The stream does not withdraw the offer; the user's cancel does, and the stream ends at once.
    EXPECT_TRUE(link->outbox().contains(id));
    link->cancelTransfer(id);
    // The phone still reads nothing, so this returns only if the cancel itself frees the job from
    // its blocked send.
    connection.join();
    EXPECT_TRUE(peer->isClosed());
    EXPECT_EQ(link->runningStreams(), 0);
    EXPECT_FALSE(link->transfers().row(id));
}

TEST_F(StreamDispatchTest, CancellingBeforeTheFirstProgressIsSeenStillWithdrawsTheOffer)
{
    const QString id = offered(QStringLiteral("movie.mp4"), 30'000'000);
    std::optional<PhoneServer::Reply> whole;
    ASSERT_TRUE(send({{"type", "stream-get"}, {"transfer", id}, {"offset", 0}}, {}, &whole));
    std::thread connection;
    const std::shared_ptr<Peer> peer = runContinuation(*whole, connection);
    // A frame has gone out, but no event has run: the stream's progress, and with it the row, is still queued.
    ASSERT_TRUE(readExactly(phoneEnd, 4 + 600'028));
    // ASSERT, because the rest means something only while there is no row: cancelTransfer() must
    // then find the transfer by its offer or its stream.
    ASSERT_FALSE(link->transfers().row(id));
    link->cancelTransfer(id);
    EXPECT_FALSE(link->outbox().contains(id));
    connection.join();
    // Delivers the progress that was queued before the cancel. It comes late and must not bring up
    // a row for a cancelled transfer.
    QCoreApplication::processEvents();
    EXPECT_EQ(link->runningStreams(), 0);
    EXPECT_FALSE(link->transfers().row(id));
}

TEST_F(StreamDispatchTest, StreamPutNeedsAnAcceptedFileNotAlreadyStreaming)
{
    const QList<LinkProtocol::Offer> files = accepted({9});
    const QString transfer = files[0].id;
    struct Case {
        const char* name;
        QJsonObject request;
        QString error;
    };
    // Both fields are needed and the total must be above 0. A request in good form is still
    // refused if its id was never accepted.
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

    // Must outlive the second request: it holds the upload's job, and a job dropped unrun sets the
    // file free, as a later test shows.
    std::optional<PhoneServer::Reply> first;
    const std::optional<PhoneReply> reply =
        send({{"type", "stream-put"}, {"transfer", transfer}, {"total", 9}}, {}, &first);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->json.value("ok").toBool());
    EXPECT_TRUE(first->then);
    // The partial file is there as soon as the request is accepted, before the job has run or a
    // byte has come.
    EXPECT_TRUE(QFileInfo::exists(link->inbox().partialPath(transfer)));
    // A second upload of the file while the first one is on its way is refused; the first goes on.
    std::optional<PhoneServer::Reply> second;
    const std::optional<PhoneReply> refused =
        send({{"type", "stream-put"}, {"transfer", transfer}, {"total", 9}}, {}, &second);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->json.value("error").toString(), "Chunk out of order. Send the file again.");
    // Refusing the second upload must not take away the acceptance that the first one still relies
    // on.
    EXPECT_TRUE(link->inbox().allowance(transfer));
}

TEST_F(StreamDispatchTest, AnUploadLandsInTheInboxAndAFailedOneDropsItsPartialFile)
{
    // Two files, because either outcome uses up the acceptance of its file.
    const QList<LinkProtocol::Offer> files = accepted({9, 9});
    struct Case {
        const char* name;
        QString transfer;
        QByteArray sends;
        std::optional<QString> error;
    };
    // Seals a frame as the phone would, at index 0 of the transfer, under the label for the
    // direction from phone to Mac.
    const auto frame = [&](const QString& transfer, const QByteArray& plain) {
        return test::PhoneStream::sealFrame(phone.linkKey(), test::PhoneStream::phoneToMacLabel(), transfer, 0, plain)
            .value_or(QByteArray());
    };
    // 0x1c is 28, just what sealing adds, so such a frame would carry no data at all. No bytes
    // follow the length, so the job has to refuse on the length alone.
    const Case cases[] = {
        {"whole", files[0].id, frame(files[0].id, "abcdefghi"), std::nullopt},
        {"too short a frame", files[1].id, QByteArray::fromHex("0000001c"), QStringLiteral("Bad data from the phone")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request's own id; the final reply names it in "re", which ties the two together.
        const QString re = test::newId();
        std::optional<PhoneServer::Reply> whole;
        ASSERT_TRUE(send({{"id", re}, {"type", "stream-put"}, {"transfer", c.transfer}, {"total", 9}}, {}, &whole));
        std::thread connection;
        runContinuation(*whole, connection);
        // Without MSG_NOSIGNAL, writing to an end that is already closed would raise SIGPIPE and
        // kill the test program.
        ASSERT_EQ(::send(phoneEnd, c.sends.constData(), size_t(c.sends.size()), MSG_NOSIGNAL), c.sends.size());
        // The final reply comes from the main thread's handling of the stream's end.
        std::optional<QByteArray> length;
        // Polls without waiting, so that events can run between the tries. Going straight to
        // readExactly() would block the main thread, which is the one that has to produce the
        // reply.
        ASSERT_TRUE(test::waitFor([&] {
            pollfd entry{phoneEnd, POLLIN, 0};
            return ::poll(&entry, 1, 0) == 1;
        }));
        length = readExactly(phoneEnd, 4);
        ASSERT_TRUE(length);
        // The reply is framed like the stream: four bytes of big-endian length, then that many
        // sealed bytes.
        const std::optional<QByteArray> sealed = readExactly(phoneEnd, qFromBigEndian<quint32>(length->constData()));
        ASSERT_TRUE(sealed);
        const std::optional<PhoneReply> final = phone.open(*sealed);
        ASSERT_TRUE(final);
        EXPECT_EQ(final->json.value("re").toString(), re);
        EXPECT_EQ(final->json.value("ok").toBool(), !c.error);
        EXPECT_EQ(final->json.value("error").toString(), c.error.value_or(QString()));
        connection.join();
        ::close(phoneEnd);
        // The next case's runContinuation() stores a new socket here.
        phoneEnd = -1;
        EXPECT_FALSE(QFileInfo::exists(link->inbox().partialPath(c.transfer)));
        // The acceptance is used up by a failed upload as well as by a finished one.
        EXPECT_FALSE(link->inbox().allowance(c.transfer));
    }
    // One file from two cases: the failed upload delivers nothing.
    ASSERT_EQ(receivedFiles.size(), 1);
    EXPECT_EQ(test::contents(receivedFiles[0]), QByteArray("abcdefghi"));
    EXPECT_EQ(link->transfers().row(files[0].id)->done, 9);
}

TEST_F(StreamDispatchTest, TheSendJobStopsWhenItsOfferGoesAsACancelStopsIt)
{
    struct Case {
        const char* name;
        std::function<void(const QString& id)> takeAway;
    };
    // The offer goes in one case because the phone reports the file as done, in the other because
    // the same file is offered again. Neither goes through cancelTransfer().
    const Case cases[] = {
        {"fetched", [&](const QString& id) { ASSERT_TRUE(send({{"type", "done"}, {"transfer", id}})); }},
        {"offered again",
         [&](const QString&) {
             EXPECT_EQ(link->offer(dir.filePath("again.bin")), "Ready for your phone. Tap Get from Mac.");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = offered(QStringLiteral("again.bin"), 30'000'000);
        std::optional<PhoneServer::Reply> whole;
        ASSERT_TRUE(send({{"type", "stream-get"}, {"transfer", id}, {"offset", 0}}, {}, &whole));
        std::thread connection;
        const std::shared_ptr<Peer> peer = runContinuation(*whole, connection);
        // One frame read, then the phone holds back: the Mac is in the middle of the stream.
        ASSERT_TRUE(readExactly(phoneEnd, 4 + 600'028));
        c.takeAway(id);
        // The socket stays open and unread, so the join returns only if losing the offer stops the
        // job.
        connection.join();
        EXPECT_TRUE(peer->isClosed());
        EXPECT_EQ(link->runningStreams(), 0);
        ::close(phoneEnd);
        phoneEnd = -1;
    }
}

TEST_F(StreamDispatchTest, AnUploadWhoseReplyWasNeverWrittenLeavesTheFileFreeForAnotherTry)
{
    const QString transfer = accepted({9})[0].id;
    {
        // Lives in this block alone. At the closing brace the reply goes, and with it the job that
        // never ran.
        std::optional<PhoneServer::Reply> whole;
        ASSERT_TRUE(send({{"type", "stream-put"}, {"transfer", transfer}, {"total", 9}}, {}, &whole));
        ASSERT_TRUE(whole->then);
        // The file counts as streaming from the accepted request on, not from the first byte, so
        // dropping the job has to undo this.
        EXPECT_TRUE(link->inbox().isStreaming(transfer));
        // The server could not write the reply: it drops the job unrun.
    }
    ASSERT_TRUE(test::waitFor([&] { return !link->inbox().isStreaming(transfer); }));
    EXPECT_FALSE(QFileInfo::exists(link->inbox().partialPath(transfer)));
    EXPECT_EQ(link->runningStreams(), 0);
    // Still accepted: the phone's next try by chunks is taken, not refused as out of order.
    const std::optional<PhoneReply> chunk = sendChunk(transfer, 0, 9, "abcdefghi");
    ASSERT_TRUE(chunk);
    EXPECT_TRUE(chunk->json.value("ok").toBool()) << chunk->json.value("error").toString().toStdString();
    // Nine bytes from position 0 of 9 are the whole file, so this single chunk finishes it.
    ASSERT_EQ(receivedFiles.size(), 1);
    EXPECT_EQ(test::contents(receivedFiles[0]), QByteArray("abcdefghi"));
}

TEST_F(StreamDispatchTest, AnotherTotalThanTheAcceptedSizeIsToldInTheFinalReply)
{
    const QString transfer = accepted({9})[0].id;
    const QString re = test::newId();
    std::optional<PhoneServer::Reply> whole;
    // The accepted size is 9 but the request says 10. The first reply is still ok, so the
    // difference shows up only once the job has run.
    const std::optional<PhoneReply> reply =
        send({{"id", re}, {"type", "stream-put"}, {"transfer", transfer}, {"total", 10}}, {}, &whole);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->json.value("ok").toBool());
    std::thread connection;
    runContinuation(*whole, connection);
    // Ten bytes, to match the total in the request, so that the refusal comes from the accepted
    // size and not from a frame that does not fit its total.
    const QByteArray frame = test::PhoneStream::sealFrame(
        phone.linkKey(), test::PhoneStream::phoneToMacLabel(), transfer, 0, "0123456789").value_or(QByteArray());
    ASSERT_EQ(::send(phoneEnd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL), frame.size());
    ASSERT_TRUE(test::waitFor([&] {
        pollfd entry{phoneEnd, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    }));
    const std::optional<QByteArray> length = readExactly(phoneEnd, 4);
    ASSERT_TRUE(length);
    const std::optional<QByteArray> sealed = readExactly(phoneEnd, qFromBigEndian<quint32>(length->constData()));
    ASSERT_TRUE(sealed);
    const std::optional<PhoneReply> final = phone.open(*sealed);
    ASSERT_TRUE(final);
    // The whole object is compared, so the final reply may hold nothing beyond these three fields.
    EXPECT_EQ(final->json, QJsonObject({{"re", re},
                                        {"ok", false},
                                        {"error", "Not accepted on the Mac. Update KovraLink if it never asked."}}));
    connection.join();
    EXPECT_FALSE(QFileInfo::exists(link->inbox().partialPath(transfer)));
    // The refused upload uses up the acceptance, as the failed one above does.
    EXPECT_FALSE(link->inbox().allowance(transfer));
    EXPECT_TRUE(receivedFiles.isEmpty());
}

TEST_F(StreamDispatchTest, AJobWhoseLinkIsGoneClosesTheSocket)
{
    const QString id = offered(QStringLiteral("late.bin"), 700'000);
    std::optional<PhoneServer::Reply> whole;
    ASSERT_TRUE(send({{"type", "stream-get"}, {"transfer", id}, {"offset", 0}}, {}, &whole));
    // The link is destroyed while `whole` still holds its job. The job has to notice that when it
    // runs, and close the socket instead of reaching into the link.
    link.reset();
    std::thread connection;
    const std::shared_ptr<Peer> peer = runContinuation(*whole, connection);
    connection.join();
    EXPECT_TRUE(peer->isClosed());
}

}  // namespace
}  // namespace kovra
