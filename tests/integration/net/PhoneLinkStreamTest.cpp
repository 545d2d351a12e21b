// Bulk file streams as a phone meets them: the real coordinator and server on a loopback port, and the
// test phone speaking the stream over TCP.

#include "phone/PhoneLink.h"

#include "FakePhone.h"
#include "FileTestHelpers.h"
#include "LinkFixture.h"
#include "MainLoop.h"
#include "PhoneLinkFixture.h"
#include "PhoneStream.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace kovra {
namespace {

using namespace std::chrono_literals;
namespace PhoneStream = test::PhoneStream;
using test::patterned;

// These tests move whole files over one connection: a request opens the stream, and the socket
// that comes with the reply then carries the sealed frames. The phone's side runs on another
// thread while the main thread keeps the link going, and onMainThread() hops back when a test has
// to cancel in mid-stream. SetUp() turns the link on and connects a TCP phone that shares the key
// of the base fixture's phone. TearDown() lets running streams end before the base fixture is
// taken down.
class PhoneLinkStreamTest : public test::PhoneLinkFixture {
protected:
    void SetUp() override
    {
        PhoneLinkFixture::SetUp();
        turnOn();
        // A fatal failure here keeps the test body from running, so no test meets a null overTcp.
        ASSERT_NE(link->port(), 0);
        overTcp = std::make_unique<test::FakePhone>(link->port());
        // With the key already known, the TCP phone can talk to the link without going through
        // pairing.
        overTcp->setLinkKey(phone.linkKey());
    }

    void TearDown() override
    {
        // Streams may outlast the test body, and they still belong to the link. The result is
        // ignored: after 10s the teardown goes ahead anyway.
        test::waitUntil([this] { return link->runningStreams() == 0; }, 10s);
        PhoneLinkFixture::TearDown();
    }

    // Runs `work` on the main thread from the phone's thread and waits for it.
    static void onMainThread(const std::function<void()>& work)
    {
        // The queued lambda refers to work and done on this stack frame, so the method must not
        // return before done is set. It must not be called on the main thread either: the wait
        // would block the very loop that has to run the lambda.
        std::atomic<bool> done{false};
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                work();
                done = true;
            },
            Qt::QueuedConnection);
        while (!done)
            std::this_thread::sleep_for(1ms);
    }

    // The closing reply comes as one more frame on the stream's own socket, so started has to stay
    // alive until it is read. The result is empty if no frame arrives or it can't be opened.
    std::optional<test::PhoneReply> finalReply(test::PhoneReply& started)
    {
        const std::optional<QByteArray> frame = started.socket->receiveFrame();
        return frame ? overTcp->open(*frame) : std::nullopt;
    }

    std::unique_ptr<test::FakePhone> overTcp;
};

TEST_F(PhoneLinkStreamTest, AShelfFileIsFetchedByStream)
{
    const QByteArray bytes = patterned(1'300'000, 1);
    EXPECT_EQ(link->offer(macFile(QStringLiteral("shelf.bin"), bytes)), "Ready for your phone. Tap Get from Mac.");
    // The offer just made is the last one in the outbox; its id is what the phone asks for.
    const QString id = link->outbox().offers().last().offer.id;
    QByteArray got;
    const auto download = test::offMainThread([&]() -> std::optional<PhoneStream::Download> {
        const std::optional<test::PhoneReply> reply
            = overTcp->send({{"type", "stream-get"}, {"transfer", id}, {"offset", 0}});
        if (!reply || !reply->json.value("ok").toBool())
            return std::nullopt;
        PhoneStream::Download result = PhoneStream::download(*reply->socket, phone.linkKey(), id, 0, bytes.size(),
            [&](const char* data, qsizetype count, qint64) { got.append(data, count); });
        // The phone says it has the file.
        overTcp->send({{"type", "done"}, {"transfer", id}});
        return result;
    });
    ASSERT_TRUE(download);
    EXPECT_TRUE(download->complete) << download->failure.toStdString();
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print over a megabyte of bytes.
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(fetchedNames, QStringList{"shelf.bin"});
    // Once the phone reports "done" the offer leaves the outbox, but its row stays in the transfer
    // list, marked as finished.
    EXPECT_FALSE(link->outbox().contains(id));
    const TransferRow* row = link->transfers().row(id);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->sending);
    EXPECT_EQ(row->via, TransferRow::viaStream);
    EXPECT_TRUE(row->finished);
}

TEST_F(PhoneLinkStreamTest, AnAcceptedFileStreamedFromThePhoneLandsInDownloads)
{
    const QList<LinkProtocol::Offer> files = accepted({1'500'000});
    const QByteArray bytes = patterned(1'500'000, 2);
    const auto reply = test::offMainThread([&]() -> std::optional<test::PhoneReply> {
        // The id comes back as "re" in the closing reply, which ties that reply to this request.
        // The total equals the size that was accepted.
        std::optional<test::PhoneReply> started = overTcp->send(
            {{"id", "PUT-1"}, {"type", "stream-put"}, {"transfer", files[0].id}, {"total", bytes.size()}});
        if (!started || !started->json.value("ok").toBool())
            return std::nullopt;
        PhoneStream::upload(*started->socket, phone.linkKey(), files[0].id, bytes.size(),
            [&](char* out, qsizetype count, qint64 offset) { std::memcpy(out, bytes.constData() + offset, size_t(count)); });
        return finalReply(*started);
    });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json, QJsonObject({{"re", "PUT-1"}, {"ok", true}}));
    const QString saved = QDir(inboxFolder()).filePath(QStringLiteral("photo-1.jpg"));
    // The phone can have its reply before the main thread has noted the file, so the list is
    // polled rather than read once.
    ASSERT_TRUE(test::waitUntil([&] { return receivedFiles == QStringList{saved}; }));
    EXPECT_TRUE(test::contents(saved) == bytes);
    // Hidden files are listed too, so a leftover partial file would show up here.
    EXPECT_EQ(QDir(inboxFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"photo-1.jpg"});
    const TransferRow* row = link->transfers().row(files[0].id);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->sending);
    EXPECT_EQ(row->via, TransferRow::viaStream);
    EXPECT_TRUE(row->finished);
}

TEST_F(PhoneLinkStreamTest, CancellingOnTheMacStopsEitherDirection)
{
    // Large enough that plenty is still to come when the first piece arrives; a small file might
    // already have been sent in full before the cancel took effect.
    const QByteArray big = patterned(40'000'000, 3);
    EXPECT_EQ(link->offer(macFile(QStringLiteral("big.bin"), big)), "Ready for your phone. Tap Get from Mac.");
    const QString id = link->outbox().offers().last().offer.id;
    const auto download = test::offMainThread([&]() -> std::optional<PhoneStream::Download> {
        const std::optional<test::PhoneReply> reply
            = overTcp->send({{"type", "stream-get"}, {"transfer", id}, {"offset", 0}});
        if (!reply)
            return std::nullopt;
        bool cancelled = false;
        return PhoneStream::download(*reply->socket, phone.linkKey(), id, 0, big.size(),
            [&](const char*, qsizetype, qint64) {
                // exchange() returns the old value, so only the first piece cancels and later ones
                // skip it. onMainThread() returns after the cancel has run, so the download goes
                // on with the transfer already called off.
                if (!std::exchange(cancelled, true))
                    onMainThread([&] { link->cancelTransfer(id); });
            });
    });
    ASSERT_TRUE(download);
    EXPECT_FALSE(download->complete);
    EXPECT_FALSE(link->outbox().contains(id));

    // The upload is 1,800,000 bytes in three frames of 600,000: frame 0 goes out before the
    // cancel, frames 1 and 2 after it.
    const QList<LinkProtocol::Offer> files = accepted({1'800'000});
    const QString transfer = files[0].id;
    const auto reply = test::offMainThread([&]() -> std::optional<test::PhoneReply> {
        std::optional<test::PhoneReply> started
            = overTcp->send({{"type", "stream-put"}, {"transfer", transfer}, {"total", 1'800'000}});
        if (!started)
            return std::nullopt;
        const QByteArray label = PhoneStream::phoneToMacLabel();
        for (int index = 0; index < 3; ++index) {
            if (index == 1)
                onMainThread([&] { link->cancelTransfer(transfer); });
            const auto frame = PhoneStream::sealFrame(phone.linkKey(), label, transfer, index, patterned(600'000, index));
            // The result of sending is not checked, since the Mac may stop reading after the
            // cancel. What counts is the closing reply, which must still reach the phone and give
            // the reason.
            started->socket->sendAll(*frame);
        }
        return finalReply(*started);
    });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("error").toString(), "Cancelled on the Mac");
    ASSERT_TRUE(test::waitUntil([&] { return link->runningStreams() == 0; }));
    EXPECT_TRUE(QDir(inboxFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(receivedFiles.isEmpty());
    // Neither direction leaves a row: a cancelled transfer vanishes from the list, unlike a
    // finished one.
    EXPECT_TRUE(link->transfers().rows().isEmpty());
}

TEST_F(PhoneLinkStreamTest, APhoneThatGivesUpMidUploadLeavesNothingBehind)
{
    const QList<LinkProtocol::Offer> files = accepted({1'200'000});
    const QString transfer = files[0].id;
    const bool sent = test::offMainThread([&] {
        const std::optional<test::PhoneReply> started
            = overTcp->send({{"type", "stream-put"}, {"transfer", transfer}, {"total", 1'200'000}});
        if (!started)
            return false;
        // One frame of 600,000 bytes out of the promised 1,200,000, so the socket closes with
        // exactly half the file sent.
        const auto frame = PhoneStream::sealFrame(
            phone.linkKey(), PhoneStream::phoneToMacLabel(), transfer, 0, patterned(600'000, 9));
        // Kept so the test can tell that the frame really went out; otherwise an upload that never
        // began would also leave an empty folder.
        const bool ok = started->socket->sendAll(*frame);
        started->socket->close();
        return ok;
    });
    EXPECT_TRUE(sent);
    // Waits for two things: the stream has ended, and the inbox no longer holds an allowance for
    // this transfer. The folder is read after both, when the partial file must be gone.
    ASSERT_TRUE(test::waitUntil([&] { return link->runningStreams() == 0 && !link->inbox().allowance(transfer); }));
    EXPECT_TRUE(QDir(inboxFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(receivedFiles.isEmpty());
}

}  // namespace
}  // namespace kovra
