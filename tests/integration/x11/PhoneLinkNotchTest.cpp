// The phone link as the user and the phone meet it: the program's own pieces on the test's X server (the
// delegate with its desktop pointer watcher, the notch panel, the X clipboard) and a phone link on a free
// loopback port keeping its key and received files in the test's home. FakePhone plays the phone over
// TCP; XTest clicks the notch's buttons where they are on the screen; another X client copies and pastes.

#include "app/AppDelegate.h"
#include "app/NotchPanel.h"
#include "core/AppPaths.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "phone/PhoneLink.h"
#include "ui/looks/CircleButton.h"
#include "ui/looks/ElidedLabel.h"
#include "ui/looks/PillButton.h"
#include "ui/looks/SymbolLabel.h"
#include "ui/notch/IncomingPromptView.h"
#include "ui/notch/NotchToast.h"
#include "ui/notch/NotchView.h"
#include "ui/tabs/ShelfItemView.h"
#include "ui/tabs/ShelfView.h"

#include "AvahiBrowse.h"
#include "ClipboardWatcher.h"
#include "FakePhone.h"
#include "FileTestHelpers.h"
#include "LinkFixture.h"
#include "MainLoop.h"
#include "OtherClient.h"
#include "QuietMonitor.h"
#include "Services.h"
#include "X11ClipboardOwner.h"
#include "X11Probe.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <mutex>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::FakePhone;
using test::PhonePairingKey;
using test::PhoneReply;

// Away from the notch and from every shape it takes.
const QPoint restingPointer(960, 800);

const test::BrowsedService* advertisedWithId(const QList<test::BrowsedService>& services, const QString& id)
{
    for (const test::BrowsedService& service : services) {
        if (service.txtValue("id") == id.toUtf8())
            return &service;
    }
    return nullptr;
}

class PhoneLinkNotchTest : public ::testing::Test {
protected:
    std::unique_ptr<Settings> store;
    std::unique_ptr<PhoneLink> link;
    std::unique_ptr<AppDelegate> delegate;
    test::X11Probe probe;

    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(probe.isConnected());
        probe.restPointer(restingPointer);
    }

    void TearDown() override
    {
        probe.releaseButton(1);
        // The model reaches the link through its callbacks: it goes first.
        delegate.reset();
        link.reset();
        test::X11Probe::syncQt();
    }

    // The program as main() builds it, with the link's waits and port made fit for a test. Key and files go
    // to their usual folders, inside the test's home.
    void launch(std::chrono::milliseconds questionTimeout = 60s, bool advertise = false)
    {
        store = std::make_unique<Settings>(QDir(QDir::homePath()).filePath(QStringLiteral("KovraMonitor.conf")));
        // Every test starts from a first launch, also when several run in one process.
        store->remove(SettingsKey::phoneLink);
        store->remove(SettingsKey::shelf);
        QDir(AppPaths::receivedFilesFolder()).removeRecursively();
        store->setValue(SettingsKey::hoverDelay, 0.05);
        PhoneLink::Options options = test::loopbackLinkOptions(store.get(), questionTimeout);
        // Only the test of the advertisement publishes one; the others dial the port, as a phone that found
        // it does, and keep out of the way of the Bonjour tests running beside them.
        options.server.advertise = advertise;
        // Its own name, so the Bonjour tests running beside it never see theirs renamed.
        options.server.serviceName = QStringLiteral("KovraLink Notch Test");
        link = std::make_unique<PhoneLink>(options);

        AppDelegateOptions app;
        // No alert of this machine's own may change the notch's mode under the test.
        app.monitor = test::quietMonitorOptions(link.get());
        delegate = std::make_unique<AppDelegate>(*store, app);
        ASSERT_NE(delegate->pointerWatcher(), nullptr);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(test::X11Probe::waitExposed(delegate->panel(), 10s));
        ASSERT_EQ(link->status(), "Off");
    }

    // Switches the link on through its setting, as the settings window does.
    void turnOn()
    {
        store->setValue(SettingsKey::phoneLink, true);
        ASSERT_NE(link->port(), 0) << link->status().toStdString();
    }

    Monitor& monitor() { return delegate->monitor(); }

    NotchView& view()
    {
        auto* view = qobject_cast<NotchView*>(delegate->panel().content());
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // A phone that scanned the QR code.
    FakePhone pairedPhone()
    {
        return test::pairedPhone(*link);
    }

    // The phone's calls block: they run on a thread of their own while the program's main loop goes on.
    std::optional<PhoneReply> send(FakePhone& phone, const QJsonObject& request,
                                   const std::optional<QByteArray>& raw = {})
    {
        return test::sendOffMainThread(phone, request, raw);
    }

    QString announce(FakePhone& phone, const QString& batch, const QList<LinkProtocol::Offer>& files)
    {
        const std::optional<PhoneReply> reply =
            send(phone, {{"type", "announce"}, {"transfer", batch}, {"files", test::offers(files)}});
        EXPECT_TRUE(reply);
        return reply ? reply->json.value("text").toString() : QString();
    }

    // The question on the screen once the notch has finished growing into it; null when none came.
    IncomingPromptView* promptOnScreen()
    {
        const bool shown = test::waitUntil([&] {
            IncomingPromptView* prompt = view().promptView();
            return monitor().mode() == NotchMode::prompt && view().shownMode() == NotchMode::prompt && prompt
                && prompt->isVisible() && !view().isAnimating();
        });
        EXPECT_TRUE(shown) << "no question on the screen";
        return shown ? view().promptView() : nullptr;
    }

    bool promptGone()
    {
        return test::waitUntil(
            [&] { return !monitor().incoming() && !view().promptView() && view().shownMode() != NotchMode::prompt; },
            5s);
    }

    // Clicks the middle of `button` with the X server's pointer: the click goes wherever the server finds
    // the pointer, so it reaches the button only through the panel's input shape.
    void clickOnScreen(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        test::X11Probe::syncQt();
        const QPoint centre = button->mapToGlobal(button->rect().center());
        const xcb_window_t panel = xcb_window_t(delegate->panel().winId());
        const std::optional<QRect> frame = probe.rootGeometry(panel);
        ASSERT_TRUE(frame);
        ASSERT_TRUE(frame->contains(centre)) << centre.x() << "," << centre.y();
        const std::optional<QList<QRect>> shape = probe.inputShape(panel);
        ASSERT_TRUE(shape);
        const QPoint local = centre - frame->topLeft();
        ASSERT_TRUE(std::any_of(shape->begin(), shape->end(), [&](const QRect& r) { return r.contains(local); }))
            << "the button is outside the panel's input shape";
        probe.movePointer(centre);
        probe.click();
    }

    // The text the notch shows as its notice: the alert line when it is collapsed, the toast when it is open.
    QString shownNotice()
    {
        if (view().shownMode() == NotchMode::alert && view().alertLine())
            return view().alertLine()->text();
        if (view().shownMode() == NotchMode::open && view().isToastShown())
            return view().toast()->text();
        return {};
    }

    QStringList receivedFolderEntries() const
    {
        return QDir(AppPaths::receivedFilesFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(PhoneLinkNotchTest, TheSettingStartsTheServerAdvertisesItAndTheQrCodeReadsAsThePairingLink)
{
    KOVRA_REQUIRE(test::missingAvahi());
    KOVRA_REQUIRE(test::missingZbar());
    launch(60s, true);
    turnOn();
    const quint16 port = link->port();
    EXPECT_EQ(link->status(), QStringLiteral("Listening on port %1").arg(port));
    const QString pairingLink = link->pairingLink();
    ASSERT_TRUE(pairingLink.startsWith("kovralink://pair?h=")) << pairingLink.toStdString();
    EXPECT_TRUE(pairingLink.contains(QStringLiteral("&p=%1&k=").arg(port))) << pairingLink.toStdString();

    // The key and its file live in the home's Application Support folder.
    const std::optional<QByteArray> key = FakePhone::keyFromPairingLink(pairingLink);
    ASSERT_TRUE(key);
    const QString keyFile = QDir(AppPaths::applicationSupport()).filePath("phone.key");
    EXPECT_EQ(test::contents(keyFile), key);
    struct stat keyInfo {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &keyInfo), 0);
    EXPECT_EQ(keyInfo.st_mode & 07777, 0600u);

    // Bonjour: avahi-daemon advertises the port with the name and the key's pairing id.
    const QString id = FakePhone::pairingID(*key);
    const QList<test::BrowsedService> found = test::offMainThread([&] {
        return test::browseUntil(QStringLiteral("_kovralink._tcp"),
                                 [&](const QList<test::BrowsedService>& services) {
                                     return advertisedWithId(services, id) != nullptr;
                                 });
    });
    const test::BrowsedService* service = advertisedWithId(found, id);
    ASSERT_TRUE(service) << "not advertised; status " << link->status().toStdString();
    EXPECT_EQ(service->port, port);
    EXPECT_EQ(service->name, "KovraLink Notch Test");
    EXPECT_EQ(service->txtValue("n"), link->displayName().left(40).toUtf8());

    // The QR code the settings show reads back as exactly the link.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("pairing.png"));
    const QImage qr = link->qrImage();
    ASSERT_FALSE(qr.isNull());
    EXPECT_EQ(qr.width(), qr.height());
    ASSERT_TRUE(qr.save(png));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    ASSERT_TRUE(zbar.waitForFinished(20'000));
    EXPECT_EQ(zbar.exitCode(), 0) << zbar.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), pairingLink);

    // Off again: the server stops and the advertisement goes.
    store->setValue(SettingsKey::phoneLink, false);
    EXPECT_EQ(link->status(), "Off");
    EXPECT_TRUE(link->pairingLink().isEmpty());
    EXPECT_TRUE(link->qrImage().isNull());
    const QList<test::BrowsedService> after = test::offMainThread([&] {
        return test::browseUntil(QStringLiteral("_kovralink._tcp"), [&](const QList<test::BrowsedService>& services) {
            return advertisedWithId(services, id) == nullptr;
        });
    });
    EXPECT_EQ(advertisedWithId(after, id), nullptr);
    FakePhone phone(port);
    EXPECT_FALSE(test::offMainThread([&] { return phone.exchange("anything"); }));
}

TEST_F(PhoneLinkNotchTest, APhonePairsWhenAcceptIsClickedInTheNotch)
{
    launch();
    turnOn();
    const std::optional<PhonePairingKey> key = PhonePairingKey::generate();
    ASSERT_TRUE(key);
    FakePhone phone(link->port());
    std::mutex lock;
    QString phoneCode;
    auto pairing = std::async(std::launch::async, [&] {
        return phone.pair(*key, 20s, 20ms, [&](const QString&, const QString& code) {
            std::lock_guard guard(lock);
            phoneCode = code;
        });
    });
    const auto codeShownOnPhone = [&] {
        std::lock_guard guard(lock);
        return phoneCode;
    };

    IncomingPromptView* prompt = promptOnScreen();
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !codeShownOnPhone().isEmpty(); }));
    const QString code = codeShownOnPhone();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{3} \\d{3}$")).match(code).hasMatch()) << code.toStdString();
    EXPECT_EQ(prompt->titleLabel()->text(), QString::fromUtf8("A phone wants to pair \u00B7 code ") + code);
    EXPECT_EQ(prompt->summaryLabel()->text(), "Accept only if your phone shows the same code.");
    EXPECT_FALSE(prompt->saveToButton()->isVisible());
    EXPECT_TRUE(prompt->declineButton()->isVisible());

    // The prompt as the X server shows it, over a white desktop: a black shape with the title in light
    // letters.
    const xcb_window_t desktop = probe.createWindowBelow(QRect(0, 0, 1920, 400));
    test::X11Probe::syncQt();
    const QRect panelFrame = delegate->panel().geometry();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    probe.destroyWindow(desktop);
    const QString screenshots = qEnvironmentVariable("KOVRA_TEST_SCREENSHOTS");
    if (!screenshots.isEmpty())
        shot.copy(panelFrame).save(QDir(screenshots).filePath(QStringLiteral("pairing-prompt.png")));
    const QRect title(prompt->titleLabel()->mapToGlobal(QPoint(0, 0)), prompt->titleLabel()->size());
    int lit = 0;
    int dark = 0;
    for (int y = title.top(); y <= title.bottom(); ++y) {
        for (int x = title.left(); x <= title.right(); ++x) {
            const int grey = qGray(shot.pixel(x, y));
            lit += grey > 160;
            dark += grey < 40;
        }
    }
    EXPECT_GT(lit, 100) << "no title drawn on the screen";
    EXPECT_GT(dark, title.width() * title.height() / 2) << "no notch drawn on the screen";

    clickOnScreen(prompt->acceptButton());
    ASSERT_TRUE(test::waitUntil([&] { return pairing.wait_for(0s) == std::future_status::ready; }, 30s));
    const std::optional<FakePhone::Pairing> paired = pairing.get();
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->status, "yes");
    EXPECT_EQ(paired->code, code);
    EXPECT_EQ(paired->linkKey, FakePhone::keyFromPairingLink(link->pairingLink()));
    EXPECT_TRUE(promptGone());

    // The key it got opens the Mac's replies.
    const std::optional<PhoneReply> reply = send(phone, {{"type", "files"}});
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->json.value("ok").toBool());
    EXPECT_TRUE(link->phoneLastSeen());
}

TEST_F(PhoneLinkNotchTest, DeclineClickedInTheNotchRefusesThePairing)
{
    launch();
    turnOn();
    const std::optional<PhonePairingKey> key = PhonePairingKey::generate();
    ASSERT_TRUE(key);
    FakePhone phone(link->port());
    auto pairing = std::async(std::launch::async, [&] { return phone.pair(*key, 20s, 20ms); });
    IncomingPromptView* prompt = promptOnScreen();
    ASSERT_NE(prompt, nullptr);
    clickOnScreen(prompt->declineButton());
    ASSERT_TRUE(test::waitUntil([&] { return pairing.wait_for(0s) == std::future_status::ready; }, 30s));
    const std::optional<FakePhone::Pairing> refused = pairing.get();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, "no");
    EXPECT_TRUE(refused->linkKey.isEmpty());
    EXPECT_TRUE(promptGone());
}

TEST_F(PhoneLinkNotchTest, PushedTextIsOnTheClipboardForOtherProgramsAndTheNotchSaysSo)
{
    launch();
    turnOn();
    FakePhone phone = pairedPhone();
    const QString text = QString::fromUtf8("from the phone \u2014 na\u00efve \u2713");
    const std::optional<PhoneReply> reply = send(phone, {{"type", "push"}, {"text", text}});
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->json.value("ok").toBool()) << reply->json.value("error").toString().toStdString();

    // Pasted by another program: the X selection is served from this process's main loop.
    test::OtherClient reader;
    const std::optional<QMap<QString, QByteArray>> pasted = reader.dump();
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->value(PasteboardType::plainText), text.toUtf8());

    EXPECT_EQ(monitor().alertText(), std::optional<QString>("Clipboard received from your phone"));
    EXPECT_TRUE(test::waitUntil([&] { return shownNotice() == "Clipboard received from your phone"; }, 5s))
        << "shown: " << shownNotice().toStdString();
    EXPECT_EQ(monitor().mode(), NotchMode::alert);

    // The clipboard history takes it as the newest copy once read, and the phone can pull it back.
    ASSERT_TRUE(test::waitUntil([&] { return !monitor().clips().isEmpty() && monitor().clips().first().text == text; }));
    const std::optional<PhoneReply> pulled = send(phone, {{"type", "pull"}});
    ASSERT_TRUE(pulled);
    EXPECT_EQ(pulled->json.value("text").toString(), text);
}

TEST_F(PhoneLinkNotchTest, APullAnswersWithTheLatestCopyOfAnotherProgram)
{
    launch();
    turnOn();
    FakePhone phone = pairedPhone();
    test::ClipboardWatcher clipboard;
    const auto newest = [&] { return monitor().clips().isEmpty() ? ClipItem() : monitor().clips().first(); };

    std::optional<PhoneReply> reply = send(phone, {{"type", "pull"}});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->json.value("ok").toBool());
    EXPECT_EQ(reply->json.value("error").toString(), "Nothing copied on the Mac yet");

    {
        test::OtherClient editor({{PasteboardType::plainText, QString::fromUtf8("copied in an editor \u2714").toUtf8()}});
        ASSERT_TRUE(editor.owns());
        ASSERT_TRUE(test::waitUntil([&] { return newest().text == QString::fromUtf8("copied in an editor \u2714"); }));
        reply = send(phone, {{"type", "pull"}});
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->json.value("ok").toBool());
        EXPECT_EQ(reply->json.value("text").toString(), QString::fromUtf8("copied in an editor \u2714"));
        EXPECT_FALSE(reply->json.contains("error"));
    }
    {
        test::OtherClient viewer({{PasteboardType::png, test::pngBytes(16, Qt::darkMagenta)}});
        ASSERT_TRUE(viewer.owns());
        ASSERT_TRUE(test::waitUntil([&] { return newest().isImage(); }));
        reply = send(phone, {{"type", "pull"}});
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->json.value("ok").toBool());
        EXPECT_FALSE(reply->json.contains("text"));
        EXPECT_EQ(reply->json.value("error").toString(), "The latest copy is an image (not supported yet)");

        // The pairing link copied from the settings is concealed: the phone never pulls it.
        const qint64 beforeLink = clipboard.changeCount();
        link->copyPairingLink();
        ASSERT_TRUE(clipboard.waitForChange(beforeLink));
        ASSERT_EQ(clipboard.text(), std::optional<QString>(link->pairingLink()));
        reply = send(phone, {{"type", "pull"}});
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->json.contains("text"));
        EXPECT_EQ(reply->json.value("error").toString(), "The latest copy is an image (not supported yet)");
    }
}

TEST_F(PhoneLinkNotchTest, AClipboardOwnerThatNeverAnswersHoldsUpNeitherTheHoverNorAPull)
{
    launch();
    turnOn();
    FakePhone phone = pairedPhone();
    {
        test::OtherClient editor({{PasteboardType::plainText, "copied before the hang"}});
        ASSERT_TRUE(editor.owns());
        ASSERT_TRUE(test::waitUntil(
            [&] { return !monitor().clips().isEmpty() && monitor().clips().first().text == "copied before the hang"; }));
    }
    // A program that hung while it owned the clipboard and takes it again every second, as a frozen editor
    // or a remote-desktop client does. The model's reader is left waiting on it.
    test::X11ClipboardOwner frozen({{{"UTF8_STRING", "never given"}}, false, 0, false, 1s});
    ASSERT_TRUE(frozen.waitOwning());
    ASSERT_TRUE(test::waitUntil([&] { return frozen.asked().contains("TARGETS"); }));

    // Resting on the notch opens it while the owner holds the clipboard (it took seconds when the model
    // asked the owner itself).
    QElapsedTimer sinceHover;
    sinceHover.start();
    probe.movePointer(QPoint(960, 10));
    ASSERT_TRUE(test::waitUntil([&] { return view().shownMode() == NotchMode::open; }, 3s));
    RecordProperty("hoverToOpenMs", int(sinceHover.elapsed()));
    EXPECT_TRUE(frozen.isOwner());

    // The phone's pull is answered from the last finished read.
    const std::optional<PhoneReply> pulled = send(phone, {{"type", "pull"}});
    ASSERT_TRUE(pulled);
    EXPECT_EQ(pulled->json.value("text").toString(), "copied before the hang");
    EXPECT_TRUE(frozen.isOwner());
    // Only ever asked for its types, which it never gave.
    EXPECT_EQ(frozen.asked().count("TARGETS"), frozen.asked().size());
    probe.movePointer(restingPointer);
}

TEST_F(PhoneLinkNotchTest, AnAcceptedBatchLandsInDownloadsAndOnTheShelf)
{
    launch();
    turnOn();
    FakePhone phone = pairedPhone();
    const QByteArray movie = test::patterned(1'500'000, 1);
    const QByteArray note = test::patterned(321, 2);
    const QList<LinkProtocol::Offer> files{{test::newId(), QStringLiteral("holiday.mov"), movie.size()},
                                           {test::newId(), QStringLiteral("note.txt"), note.size()}};
    const QString batch = test::newId();
    EXPECT_EQ(announce(phone, batch, files), "waiting");

    IncomingPromptView* prompt = promptOnScreen();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->titleLabel()->text().startsWith(QString::fromUtf8("Your phone wants to send 2 files \u00B7 ")))
        << prompt->titleLabel()->text().toStdString();
    EXPECT_EQ(prompt->summaryLabel()->text(), "holiday.mov, note.txt");
    EXPECT_TRUE(prompt->saveToButton()->isVisible());
    clickOnScreen(prompt->acceptButton());
    EXPECT_TRUE(promptGone());
    EXPECT_EQ(announce(phone, batch, files), "accepted");

    ASSERT_TRUE(test::sendFileInChunks(phone, files[0].id, movie));
    ASSERT_TRUE(test::sendFileInChunks(phone, files[1].id, note));
    const QString folder = AppPaths::receivedFilesFolder();
    EXPECT_EQ(folder, QDir::homePath() + "/Downloads/KovraLink");
    const QString moviePath = QDir(folder).filePath("holiday.mov");
    const QString notePath = QDir(folder).filePath("note.txt");
    EXPECT_EQ(test::contents(moviePath), movie);
    EXPECT_EQ(test::contents(notePath), note);
    // Nothing half-written is left beside them.
    EXPECT_EQ(receivedFolderEntries(), (QStringList{"holiday.mov", "note.txt"}));
    EXPECT_EQ(monitor().shelf(), (QStringList{moviePath, notePath}));
    EXPECT_EQ(store->stringList(SettingsKey::shelf), (QStringList{moviePath, notePath}));
    EXPECT_EQ(monitor().alertText(), std::optional<QString>("Saved to KovraLink: note.txt"));

    // The user rests on the notch: it opens with the notice at its foot.
    probe.movePointer(QPoint(960, 10));
    EXPECT_TRUE(test::waitUntil([&] { return shownNotice() == "Saved to KovraLink: note.txt"; }, 5s))
        << "shown: " << shownNotice().toStdString();
}

TEST_F(PhoneLinkNotchTest, SendToPhoneOnAShelfTileOffersTheFileToThePairedPhone)
{
    launch();
    turnOn();
    FakePhone phone = pairedPhone();
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString path = files.filePath(QStringLiteral("report.pdf"));
    const QByteArray body = test::patterned(70'000, 3);
    ASSERT_TRUE(test::writeFile(path, body));
    monitor().addToShelf(path);
    monitor().setTab(NotchTab::shelf);

    // The user rests on the notch and clicks the tile's send button.
    probe.movePointer(QPoint(960, 10));
    ShelfView* shelf = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        shelf = view().findChild<ShelfView*>();
        return view().shownMode() == NotchMode::open && !view().isAnimating() && shelf && shelf->isVisible()
            && shelf->tiles().size() == 1;
    }));
    clickOnScreen(shelf->tiles().first()->sendButton());

    std::optional<PhoneReply> listing;
    ASSERT_TRUE(test::waitUntil([&] {
        listing = send(phone, {{"type", "files"}});
        return listing && !listing->json.value("files").toArray().isEmpty();
    }));
    const QJsonArray offered = listing->json.value("files").toArray();
    ASSERT_EQ(offered.size(), 1);
    const QJsonObject offer = offered.first().toObject();
    EXPECT_EQ(offer.value("name").toString(), "report.pdf");
    EXPECT_EQ(offer.value("size").toInteger(), body.size());
    const std::optional<PhoneReply> chunk
        = send(phone, {{"type", "chunk"}, {"transfer", offer.value("id").toString()}, {"offset", 0}});
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->data, body);
}

TEST_F(PhoneLinkNotchTest, DeclineClickedInTheNotchRefusesTheBatch)
{
    launch();
    turnOn();
    FakePhone phone = pairedPhone();
    const QList<LinkProtocol::Offer> files{{test::newId(), QStringLiteral("secret.pdf"), 4}};
    const QString batch = test::newId();
    EXPECT_EQ(announce(phone, batch, files), "waiting");
    IncomingPromptView* prompt = promptOnScreen();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->titleLabel()->text(), QString::fromUtf8("Your phone wants to send a file \u00B7 4 bytes"));
    clickOnScreen(prompt->declineButton());
    EXPECT_TRUE(promptGone());

    EXPECT_EQ(announce(phone, batch, files), "declined");
    const std::optional<PhoneReply> reply = send(
        phone, {{"type", "file"}, {"transfer", files[0].id}, {"offset", 0}, {"total", 4}, {"data", "YWJjZA=="}});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->json.value("ok").toBool());
    EXPECT_EQ(reply->json.value("error").toString(), "Not accepted on the Mac. Update KovraLink if it never asked.");
    EXPECT_TRUE(receivedFolderEntries().isEmpty()) << receivedFolderEntries().join(' ').toStdString();
    EXPECT_TRUE(monitor().shelf().isEmpty());
}

TEST_F(PhoneLinkNotchTest, AnUnansweredQuestionLeavesTheNotchAndTheBatchIsDeclined)
{
    launch(2500ms);
    turnOn();
    FakePhone phone = pairedPhone();
    const QList<LinkProtocol::Offer> files{{test::newId(), QStringLiteral("a.txt"), 4}};
    const QString batch = test::newId();
    EXPECT_EQ(announce(phone, batch, files), "waiting");
    ASSERT_NE(promptOnScreen(), nullptr);
    EXPECT_EQ(announce(phone, batch, files), "waiting");

    ASSERT_TRUE(test::waitUntil([&] { return !monitor().incoming(); }, 10s));
    EXPECT_TRUE(promptGone());
    EXPECT_EQ(monitor().mode(), NotchMode::collapsed);
    EXPECT_EQ(announce(phone, batch, files), "declined");
    const std::optional<PhoneReply> reply = send(
        phone, {{"type", "file"}, {"transfer", files[0].id}, {"offset", 0}, {"total", 4}, {"data", "YWJjZA=="}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->json.value("error").toString(), "Not accepted on the Mac. Update KovraLink if it never asked.");
}

TEST_F(PhoneLinkNotchTest, AnUnansweredPairingLeavesTheNotchAndThePhoneIsRefused)
{
    launch(2500ms);
    turnOn();
    const std::optional<PhonePairingKey> key = PhonePairingKey::generate();
    ASSERT_TRUE(key);
    FakePhone phone(link->port());
    auto pairing = std::async(std::launch::async, [&] { return phone.pair(*key, 20s, 20ms); });
    ASSERT_NE(promptOnScreen(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return pairing.wait_for(0s) == std::future_status::ready; }, 30s));
    const std::optional<FakePhone::Pairing> refused = pairing.get();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, "no");
    EXPECT_TRUE(promptGone());
    EXPECT_EQ(monitor().mode(), NotchMode::collapsed);
}

}  // namespace
}  // namespace kovra
