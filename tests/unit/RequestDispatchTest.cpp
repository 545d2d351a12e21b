/*
 * Plays the phone against a running link and checks both the reply and what the request changed on
 * the Mac side. Requests go through send, which gives no value when the link stays silent, while
 * pairing frames go straight to respondDirect. Effects are read from what the fixture records,
 * such as pushed, asked, receivedFiles, notices and fetchedNames, and from the link's board, inbox
 * and outbox. A file from the phone has to be announced and then approved with decide before its
 * chunks are taken.
 */
#include "phone/PhoneLink.h"

#include "MainLoop.h"
#include "PhoneLinkFixture.h"
#include "SmallVolume.h"
#include "WaitFor.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::PhoneReply;
using test::offers;

// Sorted, so a comparison does not depend on key order; the lists compared with it must be written
// in alphabetical order too.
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
        // Drops anything recorded while the link was turned on, so the tests can count questions
        // from zero.
        asked.clear();
    }
};

TEST_F(RequestDispatchTest, EveryTypeAnswersWithItsExactReply)
{
    // An id that is never announced or offered, so requests that are otherwise complete fail
    // because the transfer is unknown.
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
    // The rows run in order against one link with no reset between them, so the checks after the
    // loop cover their combined effect. Rows about a missing field fill in the others that matter,
    // which ties the refusal to that one field. Type names are case-sensitive: "Push" is answered
    // like an unknown type.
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
        {"stream-get of no offer", {{"type", "stream-get"}, {"transfer", stranger}, {"offset", 0}}, false,
         "That file is no longer offered. Send it again from the Mac.", refused},
        {"stream-put never accepted", {{"type", "stream-put"}, {"transfer", stranger}, {"total", 5}}, false,
         "Not accepted on the Mac. Update KovraLink if it never asked.", refused},
        {"capitalised type", {{"type", "Push"}, {"text", "x"}}, false, "Unknown request. Update Kovra Monitor.",
         refused},
        {"unknown type", {{"type", "wipe"}}, false, "Unknown request. Update Kovra Monitor.", refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PhoneReply> reply = send(c.request);
        ASSERT_TRUE(reply);
        // A missing "ok" reads as false and a missing "error" as an empty string, so these two
        // checks cannot tell absent from empty. The comparison of keys below does.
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
    // The pair holds either a text or the reason there is none. The first becomes the reply's
    // "text", the second its "error" word for word, and the reply never carries both here.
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
    // Nothing has been seen yet, so the later change can be put down to the sealed request with
    // the wrong time.
    EXPECT_FALSE(link->phoneLastSeen());
    // Not sealed under the key: no reply and nothing seen.
    EXPECT_FALSE(link->respondDirect(QByteArray(64, 'x'), linkKey()));
    EXPECT_FALSE(link->phoneLastSeen());

    // Three minutes off: a sealed refusal, the handler never runs, and the phone counts as seen.
    std::optional<PhoneReply> reply =
        send({{"type", "push"}, {"text", "late"}, {"ts", test::FakePhone::nowMs() - 180'000}});
    ASSERT_TRUE(reply);
    // The refusal itself is sealed and readable, unlike the silence that meets a bad frame or a
    // replay, so the phone can tell the user about its clock.
    EXPECT_EQ(reply->json.value("error").toString(), LinkProtocol::clockRefusal);
    EXPECT_TRUE(pushed.isEmpty());
    EXPECT_TRUE(link->phoneLastSeen());

    // The same id again is a replay: no reply at all.
    const QJsonObject once{{"id", "F00D"}, {"type", "push"}, {"text", "once"}};
    // The object fixes its own id, so both sends carry the same one. The first is answered and
    // pushes "once"; the second gets no reply and adds nothing to pushed.
    ASSERT_TRUE(send(once));
    EXPECT_FALSE(send(once));
    EXPECT_EQ(pushed, QStringList{"once"});

    // The window survives a restart of the link.
    link->apply(true);
    EXPECT_FALSE(send(once));
}

TEST_F(RequestDispatchTest, OnlyAFreshRequestOrAFinishedPairingVouchesForItsAddress)
{
    // False for no reply as well as for a reply that does not vouch for the sender.
    const auto fromPhone = [](const std::optional<PhoneServer::Reply>& reply) { return reply && reply->fromPhone; };
    std::optional<PhoneServer::Reply> whole;
    ASSERT_TRUE(send({{"type", "push"}, {"text", "fresh"}}, {}, &whole));
    EXPECT_TRUE(fromPhone(whole));
    // A copy from another time opens under the key but proves nothing about who sent it.
    ASSERT_TRUE(send({{"type", "push"}, {"text", "late"}, {"ts", test::FakePhone::nowMs() - 180'000}}, {}, &whole));
    EXPECT_FALSE(fromPhone(whole));

    const auto pairing = [&](const QJsonObject& message) {
        return link->respondDirect(test::FakePhone::pairingFrame(message), linkKey());
    };
    const std::optional<test::PhonePairingKey> key = test::PhonePairingKey::generate();
    ASSERT_TRUE(key);
    // The steps build on each other: hello sends a commitment to the key and gets the session id,
    // reveal sends the public key under that session, and poll asks for the user's decision.
    // Pairing replies are parsed as JSON directly from the frame.
    const std::optional<PhoneServer::Reply> hello = pairing({{"t", "hello"}, {"c", key->commitment()}});
    ASSERT_TRUE(hello);
    EXPECT_FALSE(hello->fromPhone);
    const QString session = QJsonDocument::fromJson(hello->frame).object().value("s").toString();
    const std::optional<PhoneServer::Reply> reveal =
        pairing({{"t", "reveal"}, {"s", session}, {"a", QString::fromLatin1(key->publicKey().toBase64())}});
    ASSERT_TRUE(reveal);
    EXPECT_FALSE(reveal->fromPhone);
    EXPECT_FALSE(fromPhone(pairing({{"t", "poll"}, {"s", session}})));  // still waiting for the user
    ASSERT_TRUE(lastAsked());
    // Until this approval no pairing reply vouches for the address; the next poll, which answers
    // "yes", does.
    link->decide(*lastAsked(), true);
    const std::optional<PhoneServer::Reply> yes = pairing({{"t", "poll"}, {"s", session}});
    ASSERT_TRUE(yes);
    EXPECT_EQ(QJsonDocument::fromJson(yes->frame).object().value("st").toString(), "yes");
    EXPECT_TRUE(yes->fromPhone);
}

TEST_F(RequestDispatchTest, AnnounceAsksOnceAndRepeatsTheConsent)
{
    // An offer is an id, a name and a size in bytes. The batch has an id of its own, and that is
    // what the question and the consent are tied to.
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

    // The phone may announce the same batch again while the user is still deciding. It gets the
    // same answer, and asked stays at one entry, so the user is not asked twice.
    reply = send({{"type", "announce"}, {"transfer", batch}, {"files", offers(files)}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("text").toString(), "waiting");
    EXPECT_EQ(reply->json.value("bulk"), QJsonValue(true));
    EXPECT_EQ(asked.size(), 1);

    link->decide(*asked[0], true);
    // Announcing a decided batch again returns the decision instead of raising a new question.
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
    // Looked up again after the next chunk instead of being reused, so the test does not rely on
    // the pointer outliving a change to the board.
    const TransferRow* row = link->transfers().row(transfer);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "photo-1.jpg");
    EXPECT_FALSE(row->sending);
    EXPECT_EQ(row->via, TransferRow::viaChunks);
    EXPECT_EQ(row->done, 600'000);
    // A file is reported once it is complete: 600,000 of 700,000 bytes are here, and the remaining
    // 100,000 follow at offset 600,000.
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
    // Taken before the cancel, so the same path can be checked both before and after it.
    const QString partial = link->inbox().partialPath(transfer);
    ASSERT_TRUE(QFileInfo::exists(partial));

    link->cancelTransfer(transfer);
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_FALSE(link->transfers().row(transfer));
    // These five bytes would complete the ten-byte file, so without the refusal it would be saved
    // after the user cancelled it.
    const std::optional<PhoneReply> reply = sendChunk(transfer, 5, 10, "fghij");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("error").toString(), "Cancelled on the Mac");
    EXPECT_TRUE(receivedFiles.isEmpty());
}

TEST_F(RequestDispatchTest, ChunksForAFolderOnAnotherDiskAreCopiedAfterTheReply)
{
    struct Case {
        const char* name;
        const char* volumeSize;
        bool fits;
    };
    const Case cases[] = {
        {"the copy fits", "4m", true},
        {"the disk is too small", "512k", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString disk = dir.filePath(QStringLiteral("usb-%1").arg(c.volumeSize));
        ASSERT_TRUE(QDir().mkpath(disk));
        // Lives for one pass of the loop, so each case gets a volume of its own. The folder has to
        // exist before it is created.
        test::SmallVolume volume(disk, c.volumeSize);
        // GTEST_SKIP returns from the test body, so a volume that cannot be had skips the
        // remaining cases as well, with missing() as the stated reason.
        if (!volume.missing().empty())
            GTEST_SKIP() << volume.missing();
        // 1,000,000 bytes, which is less than 4m and more than 512k.
        const QByteArray bytes = QByteArray("0123456789").repeated(100'000);
        const QString transfer = test::newId();
        ASSERT_EQ(announce(test::newId(), {{transfer, QStringLiteral("song.flac"), bytes.size()}}), "waiting");
        ASSERT_TRUE(lastAsked());
        // The third argument is the folder to save to, here one on the small volume instead of the
        // inbox folder.
        link->decide(*lastAsked(), true, disk);
        // Leaves just the notices raised from here on, so the comparisons below see those of this
        // copy and not of an earlier case.
        notices.clear();

        // The last chunk is answered before the copy, which runs on while the main thread goes on.
        const std::optional<PhoneReply> reply = sendChunk(transfer, 0, bytes.size(), bytes);
        ASSERT_TRUE(reply);
        // Ok means that the bytes have arrived, not that they are in the chosen folder. On the
        // 512k volume the reply is still ok, and the failure reaches the user later as a notice.
        EXPECT_TRUE(reply->json.value("ok").toBool());
        EXPECT_TRUE(receivedFiles.isEmpty());
        // The checks below read the outcome of the copy, so they have to wait until no save is
        // running.
        ASSERT_TRUE(test::waitUntil([&] { return link->runningSaves() == 0; }));

        // Hidden and system entries are listed too, so a half-written copy under a dot name would
        // show up. A failed copy must leave the disk empty.
        const QStringList left = QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::System);
        // The part in the inbox goes in both cases, also when the copy failed.
        EXPECT_FALSE(QFileInfo::exists(link->inbox().partialPath(transfer)));
        if (c.fits) {
            EXPECT_EQ(receivedFiles, QStringList{QDir(disk).filePath(QStringLiteral("song.flac"))});
            EXPECT_EQ(test::contents(QDir(disk).filePath(QStringLiteral("song.flac"))), bytes);
            EXPECT_EQ(left, QStringList{QStringLiteral("song.flac")});
            ASSERT_TRUE(link->transfers().row(transfer));
            EXPECT_TRUE(link->transfers().row(transfer)->finished);
            EXPECT_TRUE(notices.isEmpty());
        } else {
            EXPECT_TRUE(receivedFiles.isEmpty());
            EXPECT_TRUE(left.isEmpty()) << left.join(u',').toStdString();
            EXPECT_FALSE(link->transfers().row(transfer));
            EXPECT_EQ(notices, QStringList{QStringLiteral("Mac file error: No space left on device")});
        }
        // The next case expects this to be empty right after its reply.
        receivedFiles.clear();
    }
}

TEST_F(RequestDispatchTest, OfferedFilesAreListedReadInChunksAndReportedFetched)
{
    QByteArray bytes;
    // Also fills bytes with the offered contents, against which the chunks are compared.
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
    // Starting at 600,000, a full bulk chunk ends at 4,800,000, short of the 5,000,000 in the
    // file. The length is therefore set by the bulk limit and not by the end of the file.
    EXPECT_EQ(*reply->data, bytes.mid(600'000, 4'200'000));

    // Ends the offer on the phone's word: the last 200,000 bytes were not asked for here, yet the
    // file is reported as fetched and leaves the outbox.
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
    // Fetching a chunk first makes sure there is a row on the board to cancel.
    ASSERT_TRUE(send({{"type", "chunk"}, {"transfer", id}, {"offset", 0}}));
    ASSERT_TRUE(link->transfers().row(id));
    link->cancelTransfer(id);
    EXPECT_FALSE(link->transfers().row(id));
    EXPECT_FALSE(link->outbox().contains(id));
    const std::optional<PhoneReply> reply = send({{"type", "chunk"}, {"transfer", id}, {"offset", 0}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("error").toString(), "That file is no longer offered. Send it again from the Mac.");
    // A cancelled offer is gone from the outbox but must not enter the inbox's cancelled ids,
    // which concern files coming from the phone. That is why the phone hears that the file is no
    // longer offered and not "Cancelled on the Mac".
    EXPECT_FALSE(link->inbox().isCancelled(id));
}

}  // namespace
}  // namespace kovra
