// The model's side of the phone link: the callbacks it installs, sending shelf files and "Save to…".

#include "core/SettingsKey.h"
#include "model/Monitor.h"

#include "LinkFixture.h"
#include "PhoneLinkFixture.h"
#include "QuietMonitor.h"
#include "WaitFor.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Puts the model on top of the base's link, store, pasteboard, folder and fake phone. The base
// does not build the model, so each test decides first which settings it starts with.
class MonitorPhoneActionsTest : public test::PhoneLinkFixture {
protected:
    // One open request for a folder. Calling done with a path stands for a choice, with nullopt
    // for a cancel.
    struct Choice {
        QString message;
        std::function<void(const std::optional<QString>&)> done;
    };
    // A request stays open until the test calls its done, so the state in between can be checked.
    QList<Choice> choices;
    std::unique_ptr<Monitor> monitor;

    void makeMonitor()
    {
        MonitorOptions options = test::quietMonitorOptions(link.get(), pasteboard);
        // Stands in for the folder dialog, which is a window of its own (tested in FolderChooserTest).
        options.chooseFolder = [this](const QString& message, auto done) { choices.append({message, std::move(done)}); };
        monitor = std::make_unique<Monitor>(store, options);
    }

    void TearDown() override
    {
        // The model was built on the base's store and link, so it goes before the base's own
        // teardown runs.
        monitor.reset();
        PhoneLinkFixture::TearDown();
    }

    // The order matters: the link must exist and the setting be on before the model starts, as
    // start-up is what turns the link on. Only then is the key read from the pairing link and
    // given to the fake phone. A failed ASSERT leaves just this helper; the test itself goes on.
    void makeLinkedMonitor(std::chrono::milliseconds questionTimeout = 60s)
    {
        makeLink(questionTimeout);
        store.setValue(SettingsKey::phoneLink, true);
        makeMonitor();
        const std::optional<QByteArray> key = test::FakePhone::keyFromPairingLink(link->pairingLink());
        ASSERT_TRUE(key);
        phone.setLinkKey(*key);
    }

    // The name may contain folders, which are made on the way. The checks are EXPECT, because
    // ASSERT cannot be used in a function that returns a value.
    QString file(const QString& name, const QByteArray& bytes = "content")
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(test::writeFile(path, bytes));
        return path;
    }
};

TEST_F(MonitorPhoneActionsTest, StartUpAppliesTheSettingAndFollowsItsChanges)
{
    makeMonitor();
    EXPECT_FALSE(link->isEnabled());
    EXPECT_EQ(link->status(), "Off");

    store.setValue(SettingsKey::phoneLink, true);
    EXPECT_TRUE(link->isEnabled());
    EXPECT_TRUE(link->status().startsWith("Listening on port "));
    const QString pairing = link->pairingLink();

    // Writing the same value again does not restart the link; other keys are not its business.
    int restarted = 0;
    // Connected after the link was switched on, so just the later signals count.
    QObject::connect(link.get(), &PhoneLink::pairingLinkChanged, [&] { ++restarted; });
    store.setValue(SettingsKey::phoneLink, true);
    store.setValue(SettingsKey::phoneName, QStringLiteral("Desk"));
    EXPECT_EQ(restarted, 0);

    store.setValue(SettingsKey::phoneLink, false);
    EXPECT_FALSE(link->isEnabled());
    EXPECT_EQ(link->status(), "Off");
}

TEST_F(MonitorPhoneActionsTest, LatestTextIsTheNewestRecordedCopy)
{
    makeMonitor();
    EXPECT_EQ(link->latestText().error, std::optional<QString>("Nothing copied on the Mac yet"));
    EXPECT_FALSE(link->latestText().text);

    // Copied since the last poll: the pull sees it at once.
    pasteboard->copyText(QStringLiteral("older text"));
    PhoneLink::LatestText latest = link->latestText();
    EXPECT_EQ(latest.text, std::optional<QString>("older text"));
    EXPECT_FALSE(latest.error);

    // An image counts once its thumbnail is made, off the main thread; until then the last finished read.
    pasteboard->copy({{PasteboardType::png, test::pngBytes(4, Qt::red)}});
    EXPECT_EQ(link->latestText().text, std::optional<QString>("older text"));
    // Missing text is the sign that the image has become the newest copy: its answer carries an
    // error and no text.
    ASSERT_TRUE(test::waitFor([&] { return !link->latestText().text; }));
    latest = link->latestText();
    EXPECT_EQ(latest.error, std::optional<QString>("The latest copy is an image (not supported yet)"));

    // A concealed copy is never recorded, so the phone still gets the image's answer.
    pasteboard->writeConcealedText(QStringLiteral("hunter2"));
    latest = link->latestText();
    EXPECT_FALSE(latest.text);
    EXPECT_EQ(latest.error, std::optional<QString>("The latest copy is an image (not supported yet)"));

    pasteboard->copyText(QStringLiteral("newest"));
    EXPECT_EQ(link->latestText().text, std::optional<QString>("newest"));

    // The link outlives the model and then answers as if nothing had ever been copied.
    monitor.reset();
    EXPECT_EQ(link->latestText().error, std::optional<QString>("Nothing copied on the Mac yet"));
}

TEST_F(MonitorPhoneActionsTest, PushedTextLandsOnTheClipboardWithANotice)
{
    makeMonitor();
    link->receive(QStringLiteral("from the phone"));
    EXPECT_EQ(pasteboard->content().size(), 1);
    EXPECT_EQ(pasteboard->text(), std::optional<QString>("from the phone"));
    EXPECT_EQ(monitor->alertText(), std::optional<QString>("Clipboard received from your phone"));
    // The pushed text is written as an ordinary copy, so a poll records it in the history. A
    // concealed one would be passed over.
    monitor->onClipboardTimer();
    ASSERT_FALSE(monitor->clips().isEmpty());
    EXPECT_EQ(monitor->clips().first().text, std::optional<QString>("from the phone"));
}

TEST_F(MonitorPhoneActionsTest, AReceivedFileJoinsTheShelfAndNamesItsFolder)
{
    makeMonitor();
    const QString path = file(QStringLiteral("deep/down/Inbox Folder/scan.pdf"));
    link->receivedFile(path);
    // The whole path is kept on the shelf, in the model and in the store. The notice names just
    // the last folder: deep/down/Inbox Folder/scan.pdf gives "Inbox Folder".
    EXPECT_EQ(monitor->shelf(), QStringList{path});
    EXPECT_EQ(store.stringList(SettingsKey::shelf), QStringList{path});
    EXPECT_EQ(monitor->alertText(), std::optional<QString>("Saved to Inbox Folder: scan.pdf"));

    // Already there: nothing is written again.
    int shelfChanged = 0;
    QObject::connect(monitor.get(), &Monitor::shelfChanged, [&] { ++shelfChanged; });
    monitor->addToShelf(path);
    EXPECT_EQ(shelfChanged, 0);
}

TEST_F(MonitorPhoneActionsTest, OtherCallbacksReachTheNotch)
{
    makeMonitor();
    link->phoneFetched(QStringLiteral("report.pdf"));
    EXPECT_EQ(monitor->alertText(), std::optional<QString>("Your phone got report.pdf"));
    link->notice(QStringLiteral("Relay is busy"));
    EXPECT_EQ(monitor->alertText(), std::optional<QString>("Relay is busy"));

    // No pairing code in the third field makes this a question about files.
    const IncomingPrompt prompt{test::newId(), {{test::newId(), QStringLiteral("a.txt"), 1}}, std::nullopt};
    link->ask(prompt);
    EXPECT_EQ(monitor->incoming(), std::optional(prompt));
    EXPECT_EQ(monitor->mode(), NotchMode::prompt);
    // An empty question withdraws the one that is up.
    link->ask(std::nullopt);
    EXPECT_FALSE(monitor->incoming());

    // The model follows the link's transfer table: a row in it turns transferring on, clearing the
    // table turns it off.
    link->transfers().update(test::newId(), QStringLiteral("a.txt"), 10, false, TransferRow::viaChunks, 1);
    EXPECT_TRUE(monitor->transferring());
    link->transfers().clear();
    EXPECT_FALSE(monitor->transferring());

    // A model that is gone is left alone.
    monitor.reset();
    // The link keeps running without the model. These calls must not reach the destroyed object,
    // and the pasteboard stays without text.
    link->receive(QStringLiteral("nobody listens"));
    link->ask(prompt);
    link->transfers().update(test::newId(), QStringLiteral("b.txt"), 10, false, TransferRow::viaChunks, 1);
    EXPECT_FALSE(pasteboard->text());
}

TEST_F(MonitorPhoneActionsTest, SendingFilesShowsOneNoticeWhereProblemsWin)
{
    makeMonitor();
    const QString a = file(QStringLiteral("a.txt"));
    const QString b = file(QStringLiteral("b.txt"));
    monitor->sendToPhone({a});
    EXPECT_EQ(monitor->alertText(), std::optional<QString>("Turn on Phone link first (QR button)."));

    store.setValue(SettingsKey::phoneLink, true);
    // Cleared first, so that a notice left from the refused send cannot hide what an empty list
    // does.
    monitor->setAlertText(std::nullopt);
    monitor->sendToPhone({});
    EXPECT_FALSE(monitor->alertText());

    // One readable file, one missing and one folder: the problem is reported, not the file that
    // could be offered.
    monitor->sendToPhone({a, dir.filePath("missing.txt"), dir.path()});
    EXPECT_EQ(monitor->alertText(), std::optional<QString>("Can't read that file."));

    int alerts = 0;
    QObject::connect(monitor.get(), &Monitor::alertTextChanged, [&] { ++alerts; });
    monitor->sendToPhone({a, b, file(QStringLiteral("c.txt"))});
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(monitor->alertText(), std::optional<QString>("Ready for your phone. Tap Get from Mac."));
    // Three offers although a.txt was also in the earlier sends, so a file sent again is not
    // listed twice.
    EXPECT_EQ(link->outbox().offers().size(), 3);
}

TEST_F(MonitorPhoneActionsTest, SaveElsewhereAcceptsIntoTheChosenFolderWhileTheQuestionIsUp)
{
    makeLinkedMonitor();
    const QList<LinkProtocol::Offer> files{{test::newId(), QStringLiteral("a.txt"), 4}};
    const QString batch = test::newId();
    ASSERT_EQ(announce(batch, files), "waiting");
    // Checked before the question is read on the next line, as an empty optional has no value to
    // take.
    ASSERT_TRUE(monitor->incoming());
    const IncomingPrompt prompt = *monitor->incoming();

    monitor->acceptIncomingElsewhere(prompt);
    // A second request while the folder choice is open is ignored, so one entry is recorded for
    // two calls.
    monitor->acceptIncomingElsewhere(prompt);
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices[0].message, "Choose where to save (answer within a minute of the request)");
    EXPECT_TRUE(monitor->choosingFolder());

    // Cancelled: the question stays.
    choices[0].done(std::nullopt);
    EXPECT_FALSE(monitor->choosingFolder());
    EXPECT_TRUE(monitor->incoming());

    // A cancel closes the choice but not the question, so the same prompt can be asked about
    // again.
    monitor->acceptIncomingElsewhere(prompt);
    ASSERT_EQ(choices.size(), 2);
    const QString folder = dir.filePath("Chosen");
    choices[1].done(folder);
    EXPECT_FALSE(monitor->choosingFolder());
    EXPECT_FALSE(monitor->incoming());
    // Accepting leaves an allowance for each announced file under its id, and the chosen folder
    // travels in it.
    ASSERT_TRUE(link->inbox().allowance(files[0].id));
    EXPECT_EQ(link->inbox().allowance(files[0].id)->destination, folder);

    // The chunks land there and the file joins the shelf.
    ASSERT_TRUE(sendChunk(files[0].id, 0, 4, "data"));
    // The one chunk brings all four announced bytes, so the file is complete. The test never makes
    // the folder itself; receiving the file does.
    const QString saved = QDir(folder).filePath("a.txt");
    EXPECT_EQ(test::contents(saved), QByteArray("data"));
    EXPECT_EQ(monitor->shelf(), QStringList{saved});
    EXPECT_EQ(monitor->alertText(), std::optional<QString>("Saved to Chosen: a.txt"));
}

TEST_F(MonitorPhoneActionsTest, AFolderChosenAfterTheQuestionLeftIsTooLate)
{
    // A short limit lets the question run out by itself while the folder choice is still open.
    makeLinkedMonitor(100ms);
    const QList<LinkProtocol::Offer> files{{test::newId(), QStringLiteral("a.txt"), 4}};
    ASSERT_EQ(announce(test::newId(), files), "waiting");
    const IncomingPrompt prompt = *monitor->incoming();
    monitor->acceptIncomingElsewhere(prompt);
    ASSERT_EQ(choices.size(), 1);
    ASSERT_TRUE(test::waitFor([&] { return !monitor->incoming(); }, 5s));

    // The answer comes after the question has gone: nothing is allowed, the user is told why, and
    // the choosing state still ends.
    choices[0].done(dir.filePath("Late"));
    EXPECT_EQ(monitor->alertText(), std::optional<QString>("Too late. Send the file again from your phone."));
    EXPECT_FALSE(link->inbox().allowance(files[0].id));
    EXPECT_FALSE(monitor->choosingFolder());
}

TEST_F(MonitorPhoneActionsTest, APairingQuestionHasNoFolderToChoose)
{
    makeMonitor();
    // A pairing code and an empty file list: there is nothing to save, so no folder is asked for.
    monitor->acceptIncomingElsewhere(IncomingPrompt{QStringLiteral("0123456789abcdef"), {}, QStringLiteral("123 456")});
    EXPECT_TRUE(choices.isEmpty());
    EXPECT_FALSE(monitor->choosingFolder());
}

}  // namespace
}  // namespace kovra
