/*
 * Checks the phone link as a whole: switching it on and off, its key file, the pairing link, the
 * questions put to the user and the files offered in both directions. The fixture holds the link,
 * a fake phone, the settings store and a pasteboard, and asked logs each question as it is put up
 * or cleared. startPairing, announce, poll and sendChunk play the phone's side, while decide gives
 * the user's answer. Most tests turn the link on first, because one that is off has no port and no
 * pairing link. Questions are told apart by their id, a pairing session or a file batch.
 */
#include "phone/PhoneLink.h"

#include "core/SettingsKey.h"
#include "link/PairingLink.h"

#include "PhoneLinkFixture.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::FakePhone;
using test::PhonePairingKey;

// Takes the key alone out of a link, so that links with different ports can be compared by key.
QString keyText(const QString& link)
{
    return QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("k"));
}

// The mask drops the file type and keeps the permission bits. A file that cannot be examined gives
// 0, so a missing key file cannot pass for one with mode 0600.
mode_t permissions(const QString& path)
{
    struct stat status {};
    return stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class PhoneLinkTest : public test::PhoneLinkFixture { };

TEST_F(PhoneLinkTest, StartsOffAndApplyingOffKeepsItOff)
{
    EXPECT_EQ(link->status(), "Off");
    EXPECT_EQ(link->relayStatus(), "Off");
    EXPECT_TRUE(link->pairingLink().isEmpty());
    EXPECT_TRUE(link->qrImage().isNull());
    EXPECT_FALSE(link->phoneLastSeen());
    EXPECT_FALSE(link->isEnabled());

    int status = 0;
    int pairing = 0;
    QObject::connect(link.get(), &PhoneLink::statusChanged, [&] { ++status; });
    QObject::connect(link.get(), &PhoneLink::pairingLinkChanged, [&] { ++pairing; });
    const qint64 generation = link->generation();
    link->apply(false);
    // The generation goes up on every apply, even on one that leaves the link as it was.
    EXPECT_EQ(link->generation(), generation + 1);
    EXPECT_EQ(link->status(), "Off");
    EXPECT_TRUE(link->pairingLink().isEmpty());
    EXPECT_EQ(link->port(), 0);
    // The signals come once per apply although both texts stay the same.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(pairing, 1);
    // The question is cleared on every apply.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(asked[0]);
    // Applying "off" must not leave a key file behind.
    EXPECT_FALSE(QFileInfo::exists(link->keyPath()));
}

TEST_F(PhoneLinkTest, TurningOnListensAndBuildsTheLinkFromTheKeyFile)
{
    turnOn();
    ASSERT_NE(link->port(), 0);
    EXPECT_EQ(link->status(), QStringLiteral("Listening on port %1").arg(link->port()));
    EXPECT_TRUE(link->isEnabled());
    EXPECT_EQ(link->keyPath(), QDir(keyFolder()).filePath("phone.key"));
    EXPECT_EQ(test::contents(link->keyPath()), phone.linkKey());
    // Whoever has this key can use the pairing link, so the file is open to its owner alone.
    EXPECT_EQ(permissions(link->keyPath()), mode_t(0600));
    EXPECT_EQ(link->pairingLink(),
              QStringLiteral("kovralink://pair?h=192.168.7.9&p=%1&k=").arg(link->port())
                  + LinkProtocol::pairingKeyText(phone.linkKey()));
    EXPECT_FALSE(link->qrImage().isNull());

    // Applying again stops the first server and keeps the key.
    const QString firstKey = keyText(link->pairingLink());
    turnOn();
    EXPECT_EQ(keyText(link->pairingLink()), firstKey);
    // The port is read again because the new server need not have the old one's.
    EXPECT_EQ(link->status(), QStringLiteral("Listening on port %1").arg(link->port()));
}

TEST_F(PhoneLinkTest, AKeyThatCannotBeSavedLeavesTheLinkOff)
{
    // A plain file at the folder's path keeps the folder from being made, and so the key from
    // being saved.
    ASSERT_TRUE(test::writeFile(keyFolder(), "a file where the folder belongs"));
    link->apply(true);
    EXPECT_EQ(link->status(), "Failed: couldn't save the pairing key");
    EXPECT_TRUE(link->pairingLink().isEmpty());
    EXPECT_EQ(link->port(), 0);
    // After this failure the link counts as off and refuses offers, unlike after a port that is
    // already taken.
    EXPECT_EQ(link->offer(dir.filePath("KovraMonitor.conf")), "Turn on Phone link first (QR button).");
}

TEST_F(PhoneLinkTest, AStartFailureIsReportedButTheLinkStaysOnForTheNextApply)
{
    // Another listener holds the port already.
    turnOn();
    PhoneLink::Options second = options();
    second.port = link->port();
    // With the same key folder the second link reads the first one's key, which is why the two
    // keys can be compared below.
    second.keyFolder = keyFolder();
    PhoneLink other(second);
    other.apply(true);
    EXPECT_TRUE(other.status().startsWith("Failed: ")) << other.status().toStdString();
    EXPECT_TRUE(other.status().contains("in use")) << other.status().toStdString();
    EXPECT_EQ(keyText(other.pairingLink()), keyText(link->pairingLink()));
    // Nothing listens for this link, yet its text is built with the port it was set to, and offers
    // are taken. Once the port is free, another apply is enough.
    EXPECT_TRUE(other.pairingLink().contains(QStringLiteral("&p=%1&").arg(second.port)));
    const QString file = dir.filePath("photo.jpg");
    ASSERT_TRUE(test::writeFile(file, "jpeg"));
    EXPECT_EQ(other.offer(file), "Ready for your phone. Tap Get from Mac.");
}

TEST_F(PhoneLinkTest, ANewKeyChangesTheLinkAndTheFile)
{
    turnOn();
    const QString before = keyText(link->pairingLink());
    // resetKey goes by the stored setting and not by whether the link is running. Without this
    // line it would switch the link off, as it does further down when the setting is false.
    store.setValue(SettingsKey::phoneLink, true);
    link->resetKey();
    EXPECT_NE(keyText(link->pairingLink()), before);
    // The link and the file have to change together: a link with a key other than the saved one
    // would stop matching at the next start.
    EXPECT_EQ(LinkProtocol::pairingKeyText(*test::contents(link->keyPath())), keyText(link->pairingLink()));

    // With the link switched off, the key goes and the next switch-on makes another.
    store.setValue(SettingsKey::phoneLink, false);
    link->resetKey();
    EXPECT_EQ(link->status(), "Off");
    EXPECT_FALSE(QFileInfo::exists(link->keyPath()));
}

TEST_F(PhoneLinkTest, EveryNewKeyReachesTheLinkAndItsSignalWhileTheStatusTextStaysTheSame)
{
    // On a fixed port the status reads the same before and after each new key.
    turnOn();
    PhoneLink::Options fixed = options();
    // The first link only serves to find a free port. The number has to be taken before
    // apply(false), since port() is 0 afterwards, and the link has to stop before the second one
    // can listen there.
    fixed.port = link->port();
    link->apply(false);
    PhoneLink onPort(fixed);
    store.setValue(SettingsKey::phoneLink, true);
    onPort.apply(true);
    const QString status = onPort.status();
    ASSERT_EQ(status, QStringLiteral("Listening on port %1").arg(fixed.port));

    // Collects all keys so far, so going back to an older key fails as well as keeping the last
    // one.
    QStringList seen{keyText(onPort.pairingLink())};
    QString signalled;
    // The link is read inside the signal, so a signal sent before the new key is in place would
    // leave the old link here.
    QObject::connect(&onPort, &PhoneLink::pairingLinkChanged, [&] { signalled = onPort.pairingLink(); });
    for (int i = 0; i < 4; ++i) {
        onPort.resetKey();
        EXPECT_EQ(onPort.status(), status);
        const QString key = keyText(onPort.pairingLink());
        EXPECT_FALSE(seen.contains(key)) << i;
        seen << key;
        EXPECT_EQ(LinkProtocol::pairingKeyText(*test::contents(onPort.keyPath())), key);
        // The last signal carries the link as it now stands, and its QR code is that link's.
        EXPECT_EQ(signalled, onPort.pairingLink());
        EXPECT_EQ(onPort.qrImage(), PairingLink::qrImage(onPort.pairingLink()));
    }
}

TEST_F(PhoneLinkTest, DisplayNameComesFromTheSettingElseTheModel)
{
    ASSERT_TRUE(test::writeFile(dir.filePath("product_name"), "MacBookPro16,1\n"));
    // The link was made before this file was written, so the model is read when the name is asked
    // for and not kept from the start.
    EXPECT_EQ(link->defaultName(), "MacBook Pro");
    EXPECT_EQ(link->displayName(), "MacBook Pro");
    store.setValue(SettingsKey::phoneName, QStringLiteral("   "));
    EXPECT_EQ(link->displayName(), "MacBook Pro");
    store.setValue(SettingsKey::phoneName, QStringLiteral(" Desk machine "));
    EXPECT_EQ(link->displayName(), "Desk machine");
    QFile::remove(dir.filePath("product_name"));
    store.remove(SettingsKey::phoneName);
    EXPECT_EQ(link->displayName(), "Mac");
}

TEST_F(PhoneLinkTest, CopyingThePairingLinkMarksItConcealed)
{
    link->copyPairingLink();
    EXPECT_EQ(pasteboard->changeCount(), 0);  // nothing to copy while off
    turnOn();
    link->copyPairingLink();
    EXPECT_EQ(pasteboard->text(), link->pairingLink());
    // The copied text contains the pairing key, so it is marked for clipboard managers as
    // something not to show or keep.
    EXPECT_TRUE(pasteboard->types().contains(PasteboardType::concealed));
    EXPECT_TRUE(pasteboard->types().contains(PasteboardType::passwordManagerHint));
}

TEST_F(PhoneLinkTest, PairingQuestionTakesOnlyAPairingAnswer)
{
    turnOn();
    const std::optional<PhonePairingKey> key = PhonePairingKey::generate();
    ASSERT_TRUE(key);
    const QString session = startPairing(*key);
    ASSERT_FALSE(session.isEmpty());
    const std::optional<IncomingPrompt> prompt = lastAsked();
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->isPairing());
    // A pairing question carries its session id in the batch field, and its list of files is
    // empty.
    EXPECT_EQ(prompt->batch, session);
    EXPECT_TRUE(prompt->files.isEmpty());
    EXPECT_EQ(link->asking(), session);

    // A file answer carrying the session's id never pairs the phone, and leaves the question up.
    link->decide(IncomingPrompt{session, {}, std::nullopt}, true);
    EXPECT_EQ(link->asking(), session);
    EXPECT_EQ(poll(session), "wait");

    link->decide(*prompt, true);
    // The link's own state and the last question shown must both be cleared, or the question would
    // stay on screen after it was answered.
    EXPECT_FALSE(link->asking());
    EXPECT_FALSE(lastAsked());
    EXPECT_EQ(poll(session), "yes");
}

TEST_F(PhoneLinkTest, PairingRefusedInTheNotchIsRefusedToThePhone)
{
    turnOn();
    const std::optional<PhonePairingKey> key = PhonePairingKey::generate();
    const QString session = startPairing(*key);
    ASSERT_FALSE(session.isEmpty());
    link->decide(*lastAsked(), false);
    EXPECT_FALSE(lastAsked());
    // The phone learns the outcome by polling: "wait" while the question is open, then "yes" or
    // "no".
    EXPECT_EQ(poll(session), "no");
}

TEST_F(PhoneLinkTest, FileAnswersGoOnlyToTheInbox)
{
    turnOn();
    const QList<LinkProtocol::Offer> files{{test::newId(), QStringLiteral("a.txt"), 4}};
    const QString batch = test::newId();
    ASSERT_EQ(announce(batch, files), "waiting");
    // Copied now, because the last entry is empty once the question has been answered.
    const IncomingPrompt question = *lastAsked();
    // A pairing answer with the batch's id is no file answer, and leaves the file question up.
    link->decide(IncomingPrompt{batch, {}, QStringLiteral("123 456")}, true);
    EXPECT_EQ(link->inbox().consent(batch), FileInbox::Consent::waiting);
    EXPECT_EQ(link->asking(), batch);
    EXPECT_EQ(lastAsked(), std::optional(question));

    const QString elsewhere = dir.filePath("Elsewhere");
    link->decide(question, true, elsewhere);
    EXPECT_EQ(link->inbox().consent(batch), FileInbox::Consent::accepted);
    ASSERT_TRUE(link->inbox().allowance(files[0].id));
    // The folder chosen with the answer is kept with each accepted file's id, where the upload can
    // look it up.
    EXPECT_EQ(link->inbox().allowance(files[0].id)->destination, elsewhere);
    EXPECT_FALSE(link->asking());
    // Announcing the same batch again returns the decision already made and puts no second
    // question.
    EXPECT_EQ(announce(batch, files), "accepted");
}

TEST_F(PhoneLinkTest, AnAnswerForAReplacedQuestionStillCountsButLeavesTheScreen)
{
    turnOn();
    const QString batch = test::newId();
    ASSERT_EQ(announce(batch, {{test::newId(), QStringLiteral("a.txt"), 4}}), "waiting");
    const IncomingPrompt files = *lastAsked();
    const std::optional<PhonePairingKey> key = PhonePairingKey::generate();
    const QString session = startPairing(*key);
    // The pairing question has taken the file question's place on screen, but the batch is still
    // waiting in the inbox.
    ASSERT_EQ(link->asking(), session);

    link->decide(files, false);
    EXPECT_EQ(link->inbox().consent(batch), FileInbox::Consent::declined);
    // The late answer reached its batch by id. It must not clear the screen, which now shows a
    // question that nobody has answered.
    EXPECT_EQ(link->asking(), session);
    EXPECT_TRUE(lastAsked() && lastAsked()->isPairing());
}

TEST_F(PhoneLinkTest, UnansweredQuestionsAreDeclinedAfterTheirTime)
{
    // The fixture's link is replaced by one whose questions run out after 150 ms. It has to be
    // made before turning on, which acts on the current link.
    makeLink(150ms);
    turnOn();
    const QList<LinkProtocol::Offer> files{{test::newId(), QStringLiteral("a.txt"), 4}};
    const QString batch = test::newId();
    ASSERT_EQ(announce(batch, files), "waiting");
    ASSERT_TRUE(lastAsked());
    ASSERT_TRUE(test::waitFor([&] { return !link->asking(); }, 5s));
    EXPECT_FALSE(lastAsked());
    // The time-out is stored as a refusal, so the phone hears "declined" when it announces the
    // batch again.
    EXPECT_EQ(announce(batch, files), "declined");
    // Accepting it afterwards changes nothing.
    link->decide(IncomingPrompt{batch, files, std::nullopt}, true);
    EXPECT_FALSE(link->inbox().allowance(files[0].id));

    const std::optional<PhonePairingKey> key = PhonePairingKey::generate();
    const QString session = startPairing(*key);
    ASSERT_FALSE(session.isEmpty());
    // Kept from before the time-out, so that the late answer below is a genuine pairing answer and
    // is not refused for its kind.
    const IncomingPrompt pairing = *lastAsked();
    ASSERT_TRUE(test::waitFor([&] { return !link->asking(); }, 5s));
    EXPECT_FALSE(lastAsked());
    // Too late to accept: the phone is refused.
    link->decide(pairing, true);
    EXPECT_EQ(poll(session), "no");
}

TEST_F(PhoneLinkTest, AQuestionAnsweredInTimeIsLeftAloneByItsTimer)
{
    makeLink(150ms);
    turnOn();
    const std::optional<PhonePairingKey> key = PhonePairingKey::generate();
    const QString session = startPairing(*key);
    ASSERT_FALSE(session.isEmpty());
    link->decide(*lastAsked(), true);
    // Clearing a question also adds an entry to asked, so a timer that still fired would show up
    // as a changed count.
    const qsizetype questions = asked.size();
    // Past the time-out, nothing more happened.
    test::waitFor([] { return false; }, 400ms);
    EXPECT_EQ(asked.size(), questions);
    EXPECT_EQ(poll(session), "yes");
}

TEST_F(PhoneLinkTest, OfferTellsTheUserWhatHappened)
{
    const QString file = dir.filePath("photo.jpg");
    ASSERT_TRUE(test::writeFile(file, "jpeg"));
    // The file is readable, so the refusal comes from the link being off, and nothing is put in
    // the outbox.
    EXPECT_EQ(link->offer(file), "Turn on Phone link first (QR button).");
    EXPECT_TRUE(link->outbox().offers().isEmpty());

    turnOn();
    struct Case {
        const char* name;
        QString path;
        QString text;
    };
    const Case cases[] = {
        {"a folder", dir.path(), "Only files can be sent, not folders. Zip it first."},
        {"a missing file", dir.filePath("gone.jpg"), "Can't read that file."},
        {"a file", file, "Ready for your phone. Tap Get from Mac."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(link->offer(c.path), c.text);
    }
    // The two refused paths left nothing behind, and the one offer carries the file's name without
    // its folder.
    ASSERT_EQ(link->outbox().offers().size(), 1);
    EXPECT_EQ(link->outbox().offers()[0].offer.name, "photo.jpg");
}

TEST_F(PhoneLinkTest, ApplyForgetsQuestionsOffersTransfersAndPartialFiles)
{
    turnOn();
    const QString file = dir.filePath("photo.jpg");
    ASSERT_TRUE(test::writeFile(file, "jpeg"));
    ASSERT_EQ(link->offer(file), "Ready for your phone. Tap Get from Mac.");
    const QList<LinkProtocol::Offer> files{{test::newId(), QStringLiteral("a.txt"), 8}};
    ASSERT_EQ(announce(test::newId(), files), "waiting");
    link->decide(*lastAsked(), true);
    // Only the first 4 of 8 bytes are sent, so the transfer stays open and its partial file stays
    // on disk for apply to remove.
    ASSERT_TRUE(sendChunk(files[0].id, 0, 8, "abcd"));
    const QString partial = link->inbox().partialPath(files[0].id);
    ASSERT_TRUE(QFileInfo::exists(partial));
    ASSERT_FALSE(link->transfers().rows().isEmpty());
    ASSERT_TRUE(send({{"type", "files"}}));
    ASSERT_TRUE(link->phoneLastSeen());

    QList<bool> activity;
    // Connected after the chunk was sent, so the list holds only what apply causes: a single
    // change to inactive.
    QObject::connect(&link->transfers(), &LiveTransferBoard::activityChanged, [&](bool active) { activity << active; });
    // The link stays on, yet this apply starts it afresh: everything from the earlier run goes,
    // while the key is kept.
    link->apply(true);
    EXPECT_TRUE(link->outbox().offers().isEmpty());
    EXPECT_TRUE(link->transfers().rows().isEmpty());
    EXPECT_FALSE(link->transfers().isSweeping());
    EXPECT_EQ(activity, QList<bool>{false});
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_FALSE(link->phoneLastSeen());
    EXPECT_FALSE(lastAsked());
    // Sends the second half as if nothing had happened. The phone still gets a reply, but the
    // acceptance is gone, so the upload cannot go on without a new question.
    const std::optional<test::PhoneReply> reply = sendChunk(files[0].id, 4, 8, "efgh");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("error").toString(), "Not accepted on the Mac. Update KovraLink if it never asked.");
}

}  // namespace
}  // namespace kovra
