// The coordinator's relay path against the test relay over loopback HTTP: the phone's side is sealed by
// the test phone's own code and placed in the relay's store.
#include "link/CloudFiles.h"
#include "phone/RelayPath.h"

#include "PhoneLinkFixture.h"
#include "PhoneRelay.h"
#include "RelayTestServer.h"
#include "SmallVolume.h"
#include "WaitFor.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using test::RelayTestServer;

// Fixture with a coordinator link, a loopback relay and the phone's side of that relay. A test
// usually places a file with leave(), runs scan(), answers with link->decide() and then checks the
// inbox, the relay's store and its request log. Uploads start from offered() or link->offer()
// instead and are watched through path() and offeredToPhone().
class RelayPathRelayTest : public test::PhoneLinkFixture {
protected:
    RelayTestServer relay;
    // Empty until connectRelay() fills it, because building it takes the link key, which the phone
    // has only once the link is on.
    std::optional<test::PhoneRelay> phoneRelay;

    void SetUp() override
    {
        // The base class makes the link and the phone that connectRelay() uses, so it has to run
        // first.
        PhoneLinkFixture::SetUp();
        connectRelay();
    }

    // Turns the link on and gives it a store in the test relay's room of its key.
    void connectRelay()
    {
        // Turning on comes first: the next two lines both derive the room from the link key, and
        // phone and Mac meet only if they use the same one.
        turnOn();
        // emplace() drops an earlier PhoneRelay, so this function can run again after a test has
        // replaced the link.
        phoneRelay.emplace(phone.linkKey());
        // The store is set by hand and belongs to this link's relay path. A new link or a call to
        // link->apply() leaves the path without one, so tests that do either must set it again.
        link->relayPath().setCloud(CloudFiles(CloudFiles::roomURL(relay.base(), linkKey()), linkKey()));
    }

    RelayPath& path() { return link->relayPath(); }

    // A file the phone left for the Mac; its id.
    QString leave(const QString& name, const QByteArray& bytes, double ts = 1000, const QString& batch = {},
                  qint64 count = 0, qint64 manifestSize = -1)
    {
        // A fresh id for each file lets checks on the request log tell this file's requests from
        // those of earlier ones.
        const QString id = test::newId();
        // An empty batch with count 0 makes a file that is asked about by itself. Files that share
        // a batch name belong to one question, and count says how many of them there must be.
        test::PhoneRelay::Upload upload{id, name, bytes, ts, batch, count};
        // The manifest's size can be set apart from the real bytes. With 1,000 bytes and a
        // manifestSize of 599,999 the file promises more than its chunks hold.
        upload.manifestSize = manifestSize;
        phoneRelay->upload(relay, upload);
        return id;
    }

    // Both lists are read straight from the relay's store, so polling them adds nothing to the
    // request log that the tests compare.
    QStringList waiting() const { return relay.ids(phoneRelay->room(), QStringLiteral("to-mac")); }
    QStringList offeredToPhone() const { return relay.ids(phoneRelay->room(), QStringLiteral("to-phone")); }

    // Counts log entries equal to this whole text. A request below it, such as one for a manifest
    // or a chunk, is a different entry and does not count as a listing.
    int listings() const { return int(relay.log().count(QStringLiteral("GET blob/to-mac"))); }

    // Runs a scan and waits until it has ended.
    void scan()
    {
        // scanCloud() only starts the scan, and its end shows in isScanning(). A timeout here
        // marks the test as failed but returns from this helper alone, so the calling test goes on
        // to its own checks.
        path().scanCloud();
        ASSERT_TRUE(test::waitFor([&] { return !path().isScanning(); }, std::chrono::seconds(20)));
    }

    std::optional<IncomingPrompt> shownQuestion() const
    {
        // lastAsked() can still hold a question that has been answered or has timed out, so it
        // counts only while the link says it is asking.
        return link->asking() ? lastAsked() : std::nullopt;
    }

    QString saved(const QString& name) const { return QDir(inboxFolder()).filePath(name); }
    bool hasPartialFiles() const
    {
        // Unfinished files have names such as ".x.part". The leading dot makes them hidden, so
        // without QDir::Hidden the list would be empty even when some were left behind.
        return !QDir(inboxFolder()).entryList({QStringLiteral(".*.part")}, QDir::Hidden | QDir::Files).isEmpty();
    }
};

// Follows a batch of two from the question to the inbox: one question for both files, chunk by
// chunk fetching with rows on the board, removal from the relay one file at a time, then a new
// scan.
TEST_F(RelayPathRelayTest, AcceptedBatchArrivesWholeAndLeavesTheRelay)
{
    // 1,200,001 bytes take three chunks, numbered 0 to 2, while the 10 bytes of the second file
    // fit in chunk 0. The log checks at the end rely on these numbers.
    const QByteArray first = test::patterned(1'200'001, 1);
    const QByteArray second = test::patterned(10, 2);
    // The timestamps 1000 and 1001 set the order inside the question, which the index checks below
    // depend on.
    const QString firstId = leave(QStringLiteral("holiday.mov"), first, 1000, QStringLiteral("batch-1"), 2);
    const QString secondId = leave(QStringLiteral("note.txt"), second, 1001, QStringLiteral("batch-1"), 2);

    scan();
    const std::optional<IncomingPrompt> question = shownQuestion();
    ASSERT_TRUE(question);
    ASSERT_EQ(question->files.size(), 2);
    EXPECT_EQ(question->files[0].id, firstId);
    EXPECT_EQ(question->files[0].name, QStringLiteral("holiday.mov"));
    EXPECT_EQ(question->files[0].size, first.size());
    EXPECT_EQ(question->files[1].id, secondId);
    // From the question on, both ids count as busy. They leave that set when the batch is over, as
    // the check near the end shows.
    EXPECT_TRUE(path().busy().contains(firstId) && path().busy().contains(secondId));

    // Rows are collected on each change because the board shows just the present state. The last
    // copy seen for an id then tells how far that file got.
    QList<TransferRow> rowsSeen;
    QObject::connect(&link->transfers(), &LiveTransferBoard::rowsChanged, [&] {
        for (const TransferRow& row : link->transfers().rows())
            rowsSeen << row;
    });
    // Taken before the answer, so that a listing made after the batch shows up as a higher count.
    const int listingsBefore = listings();
    link->decide(*question, true);
    // Each condition covers a different step: the files are in place, the relay's copies are gone,
    // and the job itself has ended. Stopping at the first one would let the checks below run while
    // a removal is still on its way.
    ASSERT_TRUE(test::waitFor([&] { return receivedFiles.size() == 2 && waiting().isEmpty() && path().runningJobs() == 0; },
                              std::chrono::seconds(30)));

    EXPECT_EQ(receivedFiles, (QStringList{saved(QStringLiteral("holiday.mov")), saved(QStringLiteral("note.txt"))}));
    EXPECT_TRUE(test::contents(saved(QStringLiteral("holiday.mov"))) == first);
    EXPECT_EQ(test::contents(saved(QStringLiteral("note.txt"))), second);
    EXPECT_FALSE(hasPartialFiles());
    // Receiving rows by chunks, up to the whole file.
    const auto finalRow = [&](const QString& id) {
        // Later rows overwrite earlier ones, so the result is the newest state of this id, or
        // nothing if it never had a row.
        std::optional<TransferRow> last;
        for (const TransferRow& row : rowsSeen)
            if (row.id == id)
                last = row;
        return last;
    };
    for (const auto& [id, size] : {std::pair{firstId, first.size()}, std::pair{secondId, second.size()}}) {
        const std::optional<TransferRow> row = finalRow(id);
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->sending);
        EXPECT_EQ(row->via, QStringLiteral("chunks"));
        // The last row must count the whole file: 1,200,001 for the first and 10 for the second.
        EXPECT_EQ(row->done, size);
    }
    // Each file left the relay only after it was in place, and a scan followed the batch.
    const QStringList log = relay.log();
    // The log is in order of arrival, so comparing positions compares times. Chunk 2 is the first
    // file's last one and has to come before that file's DELETE.
    EXPECT_LT(log.indexOf(QStringLiteral("GET blob/to-mac/%1/2").arg(firstId)),
              log.indexOf(QStringLiteral("DELETE blob/to-mac/%1").arg(firstId)));
    // Files are fetched one after the other: the second file's chunk 0 is requested only when the
    // first file has already been removed from the relay.
    EXPECT_LT(log.indexOf(QStringLiteral("DELETE blob/to-mac/%1").arg(firstId)),
              log.indexOf(QStringLiteral("GET blob/to-mac/%1/0").arg(secondId)));
    EXPECT_GT(listings(), listingsBefore);
    // Finished ids are remembered in later() too, not just postponed ones.
    EXPECT_TRUE(path().later().contains(firstId) && path().later().contains(secondId));
    EXPECT_TRUE(path().busy().isEmpty());
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
}

// The answer can name a folder other than the inbox. With that folder on a separate volume the
// files must be copied, so the test also checks that neither the inbox nor the volume keeps a
// leftover.
TEST_F(RelayPathRelayTest, ABatchForAFolderOnAnotherDiskIsCopiedThere)
{
    const QString disk = dir.filePath(QStringLiteral("usb"));
    // The folder has to exist before the small volume is set up on it, and the volume object must
    // live until the last check on the folder.
    ASSERT_TRUE(QDir().mkpath(disk));
    test::SmallVolume volume(disk, "8m");
    if (!volume.missing().empty())
        GTEST_SKIP() << volume.missing();
    const QByteArray first = test::patterned(1'200'001, 3);
    const QByteArray second = test::patterned(10, 4);
    const QString firstId = leave(QStringLiteral("holiday.mov"), first, 1000, QStringLiteral("batch-1"), 2);
    leave(QStringLiteral("note.txt"), second, 1001, QStringLiteral("batch-1"), 2);
    scan();
    const std::optional<IncomingPrompt> question = shownQuestion();
    ASSERT_TRUE(question);
    link->decide(*question, true, disk);
    ASSERT_TRUE(test::waitFor([&] { return receivedFiles.size() == 2 && waiting().isEmpty() && path().runningJobs() == 0; },
                              std::chrono::seconds(30)));

    const QDir there(disk);
    EXPECT_EQ(receivedFiles, (QStringList{there.filePath(QStringLiteral("holiday.mov")), there.filePath(QStringLiteral("note.txt"))}));
    EXPECT_TRUE(test::contents(there.filePath(QStringLiteral("holiday.mov"))) == first);
    EXPECT_EQ(test::contents(there.filePath(QStringLiteral("note.txt"))), second);
    // Hidden files are listed as well, so a partial copy under a dotted name would raise the count
    // above 2.
    EXPECT_EQ(there.entryList(QDir::Files | QDir::Hidden).size(), 2) << "no copy left behind";
    EXPECT_FALSE(hasPartialFiles());
    ASSERT_TRUE(link->transfers().row(firstId));
    // The last step here is the save into the chosen folder, so the row ends as "saving" where a
    // file for the inbox ends as "chunks".
    EXPECT_EQ(link->transfers().row(firstId)->via, QStringLiteral("saving"));
    EXPECT_TRUE(link->transfers().row(firstId)->finished);
    EXPECT_EQ(link->runningSaves(), 0);
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
}

// Two files without a batch make two separate questions, the older first: timestamp 100 before
// 200. Declining the first removes it from the relay, and the scan that follows brings up the
// second without a call from the test.
TEST_F(RelayPathRelayTest, DeclinedBatchIsDeletedAndTheNextOneAsked)
{
    const QString older = leave(QStringLiteral("a.txt"), "aaa", 100);
    const QString newer = leave(QStringLiteral("b.txt"), "bbb", 200);
    scan();
    std::optional<IncomingPrompt> question = shownQuestion();
    ASSERT_TRUE(question);
    ASSERT_EQ(question->files.size(), 1);
    EXPECT_EQ(question->files[0].id, older);

    link->decide(*question, false);
    // The declined file goes from the relay; the scan after it asks about the other one.
    ASSERT_TRUE(test::waitFor([&] { return waiting() == QStringList{newer} && shownQuestion() && shownQuestion()->files[0].id == newer; }));
    EXPECT_TRUE(path().later().contains(older));
    EXPECT_FALSE(QFileInfo::exists(saved(QStringLiteral("a.txt"))));
}

TEST_F(RelayPathRelayTest, QuestionTimedOutLeavesFilesOnTheRelay)
{
    // The fixture's link is replaced by one whose question closes after 300 ms. The new link knows
    // no store yet, hence the second connectRelay().
    link.reset();
    makeLink(std::chrono::milliseconds(300));
    connectRelay();
    const QString id = leave(QStringLiteral("a.txt"), "aaa");
    scan();
    ASSERT_TRUE(shownQuestion());
    // Nobody answers here, so asking() becomes empty through the timeout alone. Unlike a decline,
    // this leaves the file on the relay and just puts its id in later().
    ASSERT_TRUE(test::waitFor([&] { return !link->asking(); }));
    EXPECT_TRUE(path().later().contains(id));
    EXPECT_EQ(waiting(), QStringList{id});
    // Postponed: a new scan does not ask again until the link is applied again.
    scan();
    EXPECT_FALSE(link->asking());
}

// Three kinds of entry must not lead to a question: a bad id, a manifest whose chunk count does
// not fit its size, and a batch that is not complete yet. The last kind must stay eligible for a
// later scan.
TEST_F(RelayPathRelayTest, ScanOffersOnlyWhatCanBeFetched)
{
    // Not UUIDs, inconsistent, incomplete: nothing to ask about, and nothing asked of the relay for a bad id.
    relay.put(phoneRelay->room(), QStringLiteral("blob/to-mac/not-a-uuid/m"), "x");
    const QString inconsistent = test::newId();
    test::PhoneRelay::Upload upload{inconsistent, QStringLiteral("big.bin"), test::patterned(1'200'001, 3), 5, {}, 0};
    // The 1,200,001 bytes need three chunks, so a manifest that says two contradicts its own size.
    upload.manifestChunks = 2;
    phoneRelay->upload(relay, upload);
    // One file of a batch that announces two: the scan has to wait for the other half and not
    // offer this one alone.
    const QString halfOfPair = leave(QStringLiteral("one.txt"), "1", 1, QStringLiteral("pair"), 2);
    scan();
    EXPECT_FALSE(link->asking());
    EXPECT_FALSE(relay.log().contains(QStringLiteral("GET blob/to-mac/not-a-uuid/m")));

    // The pair's second file arrives: one question for both.
    const QString otherHalf = leave(QStringLiteral("two.txt"), "2", 2, QStringLiteral("pair"), 2);
    // The first half was passed over without being postponed, otherwise this scan could not offer
    // it together with the second.
    scan();
    const std::optional<IncomingPrompt> question = shownQuestion();
    ASSERT_TRUE(question);
    ASSERT_EQ(question->files.size(), 2);
    EXPECT_EQ(question->files[0].id, halfOfPair);
    EXPECT_EQ(question->files[1].id, otherHalf);
}

// A question about files offered directly comes first. A scan during it must leave the relay's
// file untouched, neither busy nor postponed, so that the next scan can still ask about it.
TEST_F(RelayPathRelayTest, DirectQuestionOnScreenHoldsTheRelayBack)
{
    const QList<LinkProtocol::Offer> direct{{test::newId(), QStringLiteral("direct.jpg"), 5}};
    ASSERT_EQ(announce(test::newId(), direct), QStringLiteral("waiting"));
    ASSERT_TRUE(link->asking());
    // The batch id is kept so that the check after the scan proves it is still the same question,
    // not a new one that took its place.
    const QString batch = *link->asking();
    const QString id = leave(QStringLiteral("relay.txt"), "r");
    scan();
    EXPECT_EQ(link->asking(), batch);
    EXPECT_FALSE(path().busy().contains(id) || path().later().contains(id));

    link->decide(*lastAsked(), false);
    scan();
    ASSERT_TRUE(shownQuestion());
    // value(0) gives a default file if the list is empty, so the comparison fails in the ordinary
    // way where files[0] would be out of range.
    EXPECT_EQ(shownQuestion()->files.value(0).id, id);
}

// The name in a manifest is the sender's choice. One with "../" parts must still end up as a file
// directly in the inbox, with its content intact.
TEST_F(RelayPathRelayTest, ManifestNameCannotLeaveTheInbox)
{
    leave(QStringLiteral("../../escape.txt"), "payload");
    scan();
    const std::optional<IncomingPrompt> question = shownQuestion();
    ASSERT_TRUE(question);
    link->decide(*question, true);
    ASSERT_TRUE(test::waitFor([&] { return receivedFiles.size() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(QFileInfo(receivedFiles[0]).absolutePath(), QFileInfo(inboxFolder()).absoluteFilePath());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("escape.txt"))));
    EXPECT_EQ(test::contents(receivedFiles[0]), QByteArray("payload"));
}

// Whatever breaks a fetch, the outcome is the same: one job ended, the file still on the relay,
// its id postponed, no partial file and a notice to the user. Each case breaks the fetch in a
// different way.
TEST_F(RelayPathRelayTest, FailedFetchKeepsTheFileOnTheRelay)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 manifestSize;
        std::optional<RelayTestServer::Armed> fault;
        // Empty when the exact wording is not fixed. Then only the start of the notice is
        // compared.
        QString notice;
    };
    const Case cases[] = {
        {"a chunk the relay fails", test::patterned(700'000, 4), -1,
         RelayTestServer::Armed{"GET", QRegularExpression(QStringLiteral("/1$")), RelayTestServer::Fault::status, 500},
         QStringLiteral("Couldn't get a file through the relay: Relay error 500")},
        {"chunks short of the size", test::patterned(1000, 5), 599'999, std::nullopt,
         QStringLiteral("Couldn't get a file through the relay: File arrived incomplete")},
        {"a chunk cut short", test::patterned(700'000, 6), -1,
         RelayTestServer::Armed{"GET", QRegularExpression(QStringLiteral("/0$")), RelayTestServer::Fault::truncated, 200, 0, -1},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        link->apply(true);  // forgets earlier postponements
        // apply() also takes the store away, so it is given back before the scan.
        link->relayPath().setCloud(CloudFiles(CloudFiles::roomURL(relay.base(), linkKey()), linkKey()));
        const QString id = leave(QStringLiteral("f.bin"), c.bytes, 1, {}, 0, c.manifestSize);
        if (c.fault)
            relay.arm(*c.fault);
        scan();
        ASSERT_TRUE(shownQuestion());
        link->decide(*shownQuestion(), true);
        // The notice alone is not enough to wait for, because the job may still be clearing up
        // when it appears.
        ASSERT_TRUE(test::waitFor([&] { return !notices.isEmpty() && path().runningJobs() == 0; }, std::chrono::seconds(20)));
        relay.disarm();
        if (!c.notice.isEmpty())
            EXPECT_EQ(notices, QStringList{c.notice});
        else
            EXPECT_TRUE(notices.value(0).startsWith(QStringLiteral("Couldn't get a file through the relay: "))) << notices.value(0).toStdString();
        EXPECT_EQ(waiting(), QStringList{id});
        // Ids are new in each case, so the DELETE that an earlier case made while clearing up
        // cannot match here.
        EXPECT_FALSE(relay.log().contains(QStringLiteral("DELETE blob/to-mac/") + id));
        EXPECT_TRUE(path().later().contains(id));
        EXPECT_FALSE(path().busy().contains(id));
        EXPECT_FALSE(hasPartialFiles());
        EXPECT_TRUE(receivedFiles.isEmpty());
        // Cleared for the next case.
        link->relayPath().setCloud(std::nullopt);
        CloudFiles(CloudFiles::roomURL(relay.base(), linkKey()), linkKey()).remove(id, CloudFiles::toMac);
        ASSERT_TRUE(test::waitFor([&] { return waiting().isEmpty(); }));
    }
}

// Applying the settings during a fetch ends it quietly: the chunk under way may finish, the next
// is not requested, and there is no notice, no removal and no new scan.
TEST_F(RelayPathRelayTest, ApplyDuringFetchStopsAtTheNextChunk)
{
    const QString id = leave(QStringLiteral("big.bin"), test::patterned(1'800'000, 7));
    scan();
    ASSERT_TRUE(shownQuestion());
    // The slow answer to chunk 1 holds the fetch in a known place. Once that request is in the
    // log, apply() is certain to come after it was sent and before chunk 2.
    relay.arm({"GET", QRegularExpression(QStringLiteral("/1$")), RelayTestServer::Fault::slow});
    link->decide(*shownQuestion(), true);
    ASSERT_TRUE(test::waitFor([&] { return relay.log().contains(QStringLiteral("GET blob/to-mac/%1/1").arg(id)); }));
    const int listingsBefore = listings();
    link->apply(true);
    ASSERT_TRUE(test::waitFor([&] { return path().runningJobs() == 0; }, std::chrono::seconds(20)));
    EXPECT_FALSE(relay.log().contains(QStringLiteral("GET blob/to-mac/%1/2").arg(id)));
    EXPECT_FALSE(relay.log().contains(QStringLiteral("DELETE blob/to-mac/") + id));
    // An accepted batch is followed by a listing, but one that was stopped is not.
    EXPECT_EQ(listings(), listingsBefore);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(receivedFiles.isEmpty());
    EXPECT_FALSE(hasPartialFiles());
    EXPECT_EQ(waiting(), QStringList{id});
}

// An offer from the Mac is stored for the phone in chunks, stays there while the offer stands, and
// is removed when the phone reports that it has the file.
TEST_F(RelayPathRelayTest, MacOfferGoesUpAsChunksThenManifestAndIsWithdrawnWhenFetched)
{
    QByteArray bytes;
    const QString id = offered(QStringLiteral("report.pdf"), 1'300'000, &bytes);
    ASSERT_TRUE(test::waitFor([&] { return phoneRelay->fetch(relay, id).has_value(); }, std::chrono::seconds(20)));
    const std::optional<test::PhoneRelay::Fetched> fetched = phoneRelay->fetch(relay, id);
    EXPECT_TRUE(fetched->bytes == bytes);
    EXPECT_EQ(fetched->manifest.value("name").toString(), QStringLiteral("report.pdf"));
    EXPECT_EQ(fetched->manifest.value("size").toInteger(), 1'300'000);
    // The whole log is compared, so an extra request would fail too. 1,300,000 bytes go up as
    // chunks 0 to 2, and the manifest goes last, so a phone that finds the manifest also finds the
    // chunks it describes.
    EXPECT_EQ(relay.log(), (QStringList{QStringLiteral("PUT blob/to-phone/%1/0").arg(id), QStringLiteral("PUT blob/to-phone/%1/1").arg(id),
                                        QStringLiteral("PUT blob/to-phone/%1/2").arg(id), QStringLiteral("PUT blob/to-phone/%1/m").arg(id)}));
    // Still true although everything is stored: isUploading() covers the time the relay holds a
    // copy, not just the transfer.
    EXPECT_TRUE(path().isUploading(id));

    // Another sync uploads nothing again.
    link->offer(macFile(QStringLiteral("second.txt"), "2"));
    ASSERT_TRUE(test::waitFor([&] { return offeredToPhone().size() == 2; }));
    EXPECT_EQ(relay.log().count(QStringLiteral("PUT blob/to-phone/%1/m").arg(id)), 1);

    // The phone fetched it: its relay copy goes.
    ASSERT_TRUE(send({{"type", "done"}, {"transfer", id}}));
    ASSERT_TRUE(test::waitFor([&] { return !offeredToPhone().contains(id); }));
    EXPECT_FALSE(path().isUploading(id));
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
}

// A DELETE that overtakes a chunk still being sent would leave that chunk on the relay for good.
// The removal therefore waits until the running PUT has ended, although the offer itself is
// dropped at once.
TEST_F(RelayPathRelayTest, AnUploadWithdrawnMidChunkIsDeletedOnlyOnceThatChunkHasEnded)
{
    // A held request gets no answer until release(), so the test decides when the first chunk
    // ends.
    relay.arm({"PUT", QRegularExpression(QStringLiteral("/0$")), RelayTestServer::Fault::held});
    const QString id = offered(QStringLiteral("a.bin"), 700'000);
    const QString firstChunk = QStringLiteral("PUT blob/to-phone/%1/0").arg(id);
    const QString removal = QStringLiteral("DELETE blob/to-phone/%1").arg(id);
    ASSERT_TRUE(test::waitFor([&] { return relay.log().contains(firstChunk); }));

    // The phone is done with the offer while its first chunk is still on its way up.
    ASSERT_TRUE(send({{"type", "done"}, {"transfer", id}}));
    ASSERT_TRUE(test::waitFor([&] { return !path().isUploading(id); }));
    // A condition that stays false makes this a plain pause of 300 ms, enough time for a DELETE
    // sent too early to reach the log.
    test::waitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(relay.log().contains(removal)) << "a DELETE now would come before the chunk is stored";

    relay.release();
    ASSERT_TRUE(test::waitFor([&] { return relay.log().contains(removal); }));
    // 700,000 bytes would need a second chunk. Its absence shows that the upload stopped after the
    // one that was running.
    EXPECT_EQ(relay.log().filter(id), (QStringList{firstChunk, removal})) << "nothing more of the upload after it was withdrawn";
    EXPECT_FALSE(offeredToPhone().contains(id)) << "the chunk stored last is gone too";
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
}

TEST_F(RelayPathRelayTest, CancellingASendingRowRemovesTheRelayCopy)
{
    const QString id = offered(QStringLiteral("a.bin"), 700'000);
    ASSERT_TRUE(test::waitFor([&] { return phoneRelay->fetch(relay, id).has_value(); }));
    // The phone starts fetching it directly too: a sending row appears, and the user cancels it.
    ASSERT_TRUE(send({{"type", "chunk"}, {"transfer", id}, {"offset", 0}}));
    ASSERT_TRUE(link->transfers().row(id) && link->transfers().row(id)->sending);
    link->cancelTransfer(id);
    ASSERT_TRUE(test::waitFor([&] { return offeredToPhone().isEmpty(); }));
    EXPECT_FALSE(path().isUploading(id));
}

// apply() takes the store away from the path, yet the copies already uploaded must still be
// removed from the relay.
TEST_F(RelayPathRelayTest, ApplyWithdrawsUploads)
{
    const QString id = offered(QStringLiteral("a.bin"), 10);
    ASSERT_TRUE(test::waitFor([&] { return phoneRelay->fetch(relay, id).has_value(); }));
    link->apply(true);
    ASSERT_TRUE(test::waitFor([&] { return offeredToPhone().isEmpty(); }));
    EXPECT_FALSE(path().cloud());
}

// The limit is inclusive: 25 x 1024 x 1024 = 26,214,400 bytes still go up, and one byte more does
// not.
TEST_F(RelayPathRelayTest, OffersOver25MBAreNeverUploadedAndToldOnce)
{
    struct Case {
        const char* name;
        qint64 size;
        bool uploaded;
    };
    const Case cases[] = {
        {"exactly 26,214,400 bytes", 26'214'400, true},
        {"26,214,401 bytes", 26'214'401, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        const QString name = QStringLiteral("big-%1.bin").arg(c.size);
        const QString id = offered(name, c.size);
        // This second offer makes the path go through the offers again. The single notice expected
        // below then proves that the large file is not reported each time.
        link->offer(macFile(QStringLiteral("small.txt"), "s"));  // syncs again
        if (c.uploaded) {
            ASSERT_TRUE(test::waitFor([&] { return phoneRelay->fetch(relay, id).has_value(); }, std::chrono::seconds(60)));
            EXPECT_TRUE(notices.isEmpty());
        } else {
            EXPECT_EQ(notices, QStringList{name + QStringLiteral(" is over 25 MB: the phone gets it only on the same network or Tailscale.")});
            EXPECT_FALSE(path().isUploading(id));
            EXPECT_FALSE(relay.log().contains(QStringLiteral("PUT blob/to-phone/%1/0").arg(id)));
        }
        QFile::remove(dir.filePath(name));
    }
}

TEST_F(RelayPathRelayTest, FailedUploadIsToldOnceAndNotRetried)
{
    // The pattern matches any path, but the fault hits one request only: b.bin goes up below
    // without a disarm().
    relay.arm({"PUT", QRegularExpression(QStringLiteral(".")), RelayTestServer::Fault::status, 429});
    const QString id = offered(QStringLiteral("a.bin"), 10);
    ASSERT_TRUE(test::waitFor([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Not uploaded to the relay: The relay's daily upload limit is reached")});
    link->offer(macFile(QStringLiteral("b.bin"), "b"));
    // The one file on the relay is b.bin. Its arrival proves that another sync has run, so the
    // count of 1 for the first file means it was passed over, not just not reached yet.
    ASSERT_TRUE(test::waitFor([&] { return offeredToPhone().size() == 1; }));
    EXPECT_EQ(relay.log().count(QStringLiteral("PUT blob/to-phone/%1/0").arg(id)), 1);
}

// However long the listing, each manifest is requested exactly once and no more than
// manifestsAtOnce requests are open together. scan() adds its own limit of 20 seconds.
TEST_F(RelayPathRelayTest, LongListingIsReadAFewManifestsAtATime)
{
    struct Case {
        const char* name;
        int files;
        bool slowManifests;
    };
    // The longest listing under the 64 KB cap, and a slow relay where requests would pile up.
    const Case cases[] = {{"1,500 ids", 1500, false}, {"200 slow manifests", 200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RelayTestServer fresh;
        path().setCloud(CloudFiles(CloudFiles::roomURL(fresh.base(), linkKey()), linkKey()));
        // The text cannot be opened as a manifest, so each entry costs a request and none leads to
        // a question.
        for (int i = 0; i < c.files; ++i)
            fresh.put(phoneRelay->room(), QStringLiteral("blob/to-mac/%1/m").arg(test::newId()), "not sealed");
        if (c.slowManifests)
            fresh.arm({"GET", QRegularExpression(QStringLiteral("/m$")), RelayTestServer::Fault::slow, 200, 0, -1});
        scan();
        EXPECT_EQ(fresh.log().filter(QRegularExpression(QStringLiteral("^GET blob/to-mac/.*/m$"))).size(), c.files);
        EXPECT_LE(fresh.mostAtOnce(), RelayPath::manifestsAtOnce);
        EXPECT_FALSE(link->asking());
    }
}

// Without a store, neither a scan nor a new offer may send anything. The file left by the phone
// goes straight into the store and is not logged, so the log must stay empty.
TEST_F(RelayPathRelayTest, IdleWithoutAStore)
{
    path().setCloud(std::nullopt);
    leave(QStringLiteral("a.txt"), "a");
    path().scanCloud();
    offered(QStringLiteral("b.txt"), 3);
    EXPECT_FALSE(path().isScanning());
    test::waitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(relay.log().isEmpty());
}

}  // namespace
}  // namespace kovra
