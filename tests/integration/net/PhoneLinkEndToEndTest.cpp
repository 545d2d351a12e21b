// The phone link as a phone meets it: the real coordinator and server on a loopback port, the notch model
// with its callbacks, and FakePhone speaking the protocol over TCP.

#include "core/AppPaths.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "model/Monitor.h"
#include "phone/PhoneLink.h"

#include "FakePasteboard.h"
#include "FakePhone.h"
#include "FileTestHelpers.h"
#include "LinkFixture.h"
#include "MainLoop.h"
#include "QuietMonitor.h"
#include "Services.h"
#include "WaitFor.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::FakePhone;
using test::PhonePairingKey;
using test::PhoneReply;

// Fixture that wires one settings store, one fake pasteboard, the link and the notch model
// together. Members are destroyed in reverse order of declaration, so the store and the temporary
// folder outlast the link and the monitor that use them.
class PhoneLinkEndToEndTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings store{dir.filePath(QStringLiteral("KovraMonitor.conf"))};
    // Shared by the link and the monitor, so a push from the phone and a copy made by a test meet
    // on the same clipboard.
    std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
    std::unique_ptr<PhoneLink> link;
    std::unique_ptr<Monitor> monitor;

    // Each test calls this itself instead of relying on SetUp, because the question timeout is
    // fixed when the link is built. Until it has run, link and monitor are null and the helpers
    // below must not be used.
    void start(std::chrono::milliseconds questionTimeout = 60s)
    {
        PhoneLink::Options options = test::loopbackLinkOptions(&store, questionTimeout);
        // Keeps the link's key folder inside the temporary directory, so each test starts with a
        // fresh one.
        options.keyFolder = dir.filePath(QStringLiteral("support"));
        options.pasteboard = pasteboard;
        link = std::make_unique<PhoneLink>(options);

        store.setValue(SettingsKey::phoneLink, true);
        monitor = std::make_unique<Monitor>(store, test::quietMonitorOptions(link.get(), pasteboard));
    }

    // The monitor was built with a raw pointer to the link, so it has to go first; the other order
    // would leave it holding a dangling pointer.
    void TearDown() override
    {
        monitor.reset();
        link.reset();
    }

    FakePhone pairedPhone()
    {
        return test::pairedPhone(*link);
    }

    // An empty result means there was no reply, so callers assert on it before they read the JSON.
    std::optional<PhoneReply> send(FakePhone& phone, const QJsonObject& request,
                                   const std::optional<QByteArray>& raw = {})
    {
        return test::sendOffMainThread(phone, request, raw);
    }
};

TEST_F(PhoneLinkEndToEndTest, TheSettingStartsTheServerAndTheQrCodeReadsAsThePairingLink)
{
    // The QR image is decoded by the external zbarimg program, so this test depends on that tool
    // being installed.
    KOVRA_REQUIRE(test::missingZbar());
    start();
    ASSERT_NE(link->port(), 0);
    EXPECT_EQ(link->status(), QStringLiteral("Listening on port %1").arg(link->port()));
    ASSERT_FALSE(link->pairingLink().isEmpty());

    const QString png = dir.filePath(QStringLiteral("pairing.png"));
    ASSERT_TRUE(link->qrImage().save(png));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    // This must succeed before the exit code and the output mean anything; it also returns false
    // when the program could not be started.
    ASSERT_TRUE(zbar.waitForFinished(20'000));
    EXPECT_EQ(zbar.exitCode(), 0) << zbar.readAllStandardError().toStdString();
    // The decoder ends its output with a newline, which trimmed() removes before the comparison.
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), link->pairingLink());

    // Switching the setting off stops the server: the phone can no longer connect.
    const quint16 port = link->port();
    // The checks that follow do not wait, so the change of setting has to take effect before
    // setValue returns. The port was read beforehand so that the phone still aims at the place
    // where the server was listening.
    store.setValue(SettingsKey::phoneLink, false);
    EXPECT_EQ(link->status(), "Off");
    EXPECT_TRUE(link->pairingLink().isEmpty());
    FakePhone phone(port);
    EXPECT_FALSE(test::offMainThread([&] { return phone.exchange("anything"); }));
}

TEST_F(PhoneLinkEndToEndTest, APhonePairsOnceTheUserAcceptsItsCodeInTheNotch)
{
    start();
    const std::optional<PhonePairingKey> key = PhonePairingKey::generate();
    ASSERT_TRUE(key);
    FakePhone phone(link->port());
    // Guards phoneCode, which the pairing thread writes and the main thread reads.
    std::mutex lock;
    QString phoneCode;
    // Pairing needs an answer that this thread gives further down, so it runs on its own thread.
    // The lambda captures locals by reference; the future is declared after them, and its
    // destructor waits for the thread, so a failed assertion cannot leave the thread with dead
    // references.
    auto pairing = std::async(std::launch::async, [&] {
        return phone.pair(*key, 20s, 20ms, [&](const QString&, const QString& code) {
            std::lock_guard guard(lock);
            phoneCode = code;
        });
    });
    // The question is up once the Mac read the phone's key; the phone shows its code once it read the reply.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return monitor->incoming().has_value() && !phoneCode.isEmpty();
    }));
    // Taken as a copy because decide() empties incoming(), and the prompt is still needed as its
    // argument.
    const IncomingPrompt prompt = *monitor->incoming();
    EXPECT_TRUE(prompt.isPairing());
    EXPECT_EQ(monitor->mode(), NotchMode::prompt);
    {
        std::lock_guard guard(lock);
        // Both sides must show the same code, since comparing the two is how the user recognises
        // the phone.
        EXPECT_EQ(prompt.pairCode, std::optional(phoneCode));
    }
    link->decide(prompt, true);
    EXPECT_FALSE(monitor->incoming());
    // A zero wait only polls the future, so waitUntil keeps control between checks. Calling get()
    // straight away would block this thread until pairing ended.
    ASSERT_TRUE(test::waitUntil([&] { return pairing.wait_for(0s) == std::future_status::ready; }, 30s));
    const std::optional<FakePhone::Pairing> paired = pairing.get();
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->status, "yes");
    EXPECT_EQ(paired->linkKey, FakePhone::keyFromPairingLink(link->pairingLink()));

    // The key it got opens the Mac's replies.
    const std::optional<PhoneReply> reply = send(phone, {{"type", "files"}});
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->json.value("ok").toBool());
    EXPECT_TRUE(link->phoneLastSeen());
}

TEST_F(PhoneLinkEndToEndTest, TextTravelsBothWaysThroughTheClipboard)
{
    start();
    FakePhone phone = pairedPhone();
    std::optional<PhoneReply> reply = send(phone, {{"type", "push"}, {"text", "from the phone"}});
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->json.value("ok").toBool());
    EXPECT_EQ(pasteboard->text(), std::optional<QString>("from the phone"));
    EXPECT_EQ(monitor->alertText(), std::optional<QString>("Clipboard received from your phone"));

    pasteboard->copyText(QStringLiteral("copied on the Mac"));
    reply = send(phone, {{"type", "pull"}});
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->json.value("ok").toBool());
    EXPECT_EQ(reply->json.value("text").toString(), "copied on the Mac");

    pasteboard->copy({{PasteboardType::png, test::pngBytes(8, Qt::blue)}});
    // Waits until the image is the newest clip in the monitor, so the next pull is judged against
    // the image and not the earlier text.
    ASSERT_TRUE(test::waitFor([&] { return !monitor->clips().isEmpty() && monitor->clips().first().isImage(); }));
    reply = send(phone, {{"type", "pull"}});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->json.value("ok").toBool());
    // The refusal must not carry the text that was copied before the image.
    EXPECT_FALSE(reply->json.contains("text"));
    EXPECT_EQ(reply->json.value("error").toString(), "The latest copy is an image (not supported yet)");
}

TEST_F(PhoneLinkEndToEndTest, AnAcceptedBatchArrivesInDownloadsAndOnTheShelf)
{
    start();
    FakePhone phone = pairedPhone();
    const QByteArray big = test::patterned(1'500'000, 1);
    const QByteArray small = test::patterned(321, 2);
    const QList<LinkProtocol::Offer> files{{test::newId(), QStringLiteral("holiday.mov"), big.size()},
                                           {test::newId(), QStringLiteral("note.txt"), small.size()}};
    // The batch has an id of its own: announcements name the batch, while the chunks sent later
    // name the single file.
    const QString batch = test::newId();
    std::optional<PhoneReply> reply =
        send(phone, {{"type", "announce"}, {"transfer", batch}, {"files", test::offers(files)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("text").toString(), "waiting");
    ASSERT_TRUE(monitor->incoming());
    EXPECT_FALSE(monitor->incoming()->isPairing());
    EXPECT_EQ(monitor->incoming()->files, files);

    link->decide(*monitor->incoming(), true);
    EXPECT_FALSE(monitor->incoming());
    // Repeating the same announcement is how the phone learns the decision: the first reply was
    // "waiting", and this one is "accepted".
    reply = send(phone, {{"type", "announce"}, {"transfer", batch}, {"files", test::offers(files)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("text").toString(), "accepted");

    // The order matters below: the shelf lists the files as they arrived, and the alert names the
    // last one, note.txt.
    ASSERT_TRUE(test::sendFileInChunks(phone, files[0].id, big));
    ASSERT_TRUE(test::sendFileInChunks(phone, files[1].id, small));
    const QString folder = AppPaths::receivedFilesFolder();
    EXPECT_EQ(folder, QDir::homePath() + "/Downloads/KovraLink");
    const QString moviePath = QDir(folder).filePath("holiday.mov");
    const QString notePath = QDir(folder).filePath("note.txt");
    EXPECT_EQ(test::contents(moviePath), big);
    EXPECT_EQ(test::contents(notePath), small);
    EXPECT_EQ(monitor->shelf(), (QStringList{moviePath, notePath}));
    EXPECT_EQ(monitor->alertText(), std::optional<QString>("Saved to KovraLink: note.txt"));
    EXPECT_TRUE(monitor->transferring());
    // The hidden partial file, named after the file's id, must be gone once the transfer is
    // complete.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath("." + files[0].id + ".part")));
}

TEST_F(PhoneLinkEndToEndTest, AShelfFileSentToThePhoneIsFetchedInChunks)
{
    start();
    FakePhone phone = pairedPhone();
    const QByteArray bytes = test::patterned(700'000, 3);
    const QString path = dir.filePath(QStringLiteral("slides.key"));
    ASSERT_TRUE(test::writeFile(path, bytes));
    monitor->sendToPhone({path});
    EXPECT_EQ(monitor->alertText(), std::optional<QString>("Ready for your phone. Tap Get from Mac."));

    std::optional<PhoneReply> reply = send(phone, {{"type", "files"}});
    ASSERT_TRUE(reply);
    const QJsonArray listed = reply->json.value("files").toArray();
    ASSERT_EQ(listed.size(), 1);
    const QString id = listed[0].toObject().value("id").toString();
    EXPECT_EQ(listed[0].toObject().value("name").toString(), "slides.key");

    QByteArray fetched;
    // The offset is the number of bytes held so far. If the first reply carried 300,000 bytes, the
    // next request would ask from 300,000, and the loop ends once 700,000 have arrived.
    while (fetched.size() < bytes.size()) {
        reply = send(phone, {{"type", "chunk"}, {"transfer", id}, {"offset", fetched.size()}, {"bulk", true}});
        ASSERT_TRUE(reply && reply->data);
        // An empty chunk would leave the offset unchanged and the loop would never end, so it
        // fails the test here.
        ASSERT_FALSE(reply->data->isEmpty());
        fetched += *reply->data;
    }
    EXPECT_EQ(fetched, bytes);
    // Fetching the last byte is not the end of the exchange; the phone reports "done", and the
    // alert naming the file is checked after that.
    reply = send(phone, {{"type", "done"}, {"transfer", id}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(monitor->alertText(), std::optional<QString>("Your phone got slides.key"));
}

TEST_F(PhoneLinkEndToEndTest, AnUnansweredQuestionIsDeclinedWhenItsTimeRunsOut)
{
    // Short enough to run out during the test, yet the question must still be open when incoming()
    // is checked after the first reply.
    start(300ms);
    FakePhone phone = pairedPhone();
    const QList<LinkProtocol::Offer> files{{test::newId(), QStringLiteral("a.txt"), 4}};
    const QString batch = test::newId();
    std::optional<PhoneReply> reply =
        send(phone, {{"type", "announce"}, {"transfer", batch}, {"files", test::offers(files)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("text").toString(), "waiting");
    ASSERT_TRUE(monitor->incoming());
    // Nobody calls decide() here, so only the timeout can clear the question; 10 seconds is just
    // the upper limit for waiting.
    ASSERT_TRUE(test::waitUntil([&] { return !monitor->incoming(); }, 10s));
    EXPECT_NE(monitor->mode(), NotchMode::prompt);

    // The same batch id now gets "declined", so the outcome outlives the question and a repeated
    // announcement does not ask again.
    reply = send(phone, {{"type", "announce"}, {"transfer", batch}, {"files", test::offers(files)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("text").toString(), "declined");
    // The total of 4 matches the offered size and the id is the announced one, so the refusal
    // comes from the decision and not from a mismatch.
    reply = send(phone, {{"type", "file"}, {"transfer", files[0].id}, {"offset", 0}, {"total", 4}, {"data", "YWJjZA=="}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("error").toString(), "Not accepted on the Mac. Update KovraLink if it never asked.");
}

}  // namespace
}  // namespace kovra
