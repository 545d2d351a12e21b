// The settings and pairing windows as the user meets them on the test's X server: opened from the notch
// header, driven by real pointer input through XTest, their results read back from the settings file, the
// open notch's header, the autostart folder and the QR code on the screen (decoded with zbarimg).

#include "app/AppDelegate.h"
#include "app/NotchPanel.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "phone/PhoneLink.h"
#include "system/DesktopExec.h"
#include "system/XdgLoginItem.h"
#include "ui/looks/CircleButton.h"
#include "ui/notch/NotchHeader.h"
#include "ui/notch/NotchView.h"
#include "ui/settings/GeneralSettingsTab.h"
#include "ui/settings/NotchSettingsTab.h"
#include "ui/settings/PairingWindow.h"
#include "ui/settings/PhoneLinkSection.h"
#include "ui/settings/PhoneSettingsTab.h"
#include "ui/settings/QrCodeView.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/Stepper.h"
#include "ui/settings/TabOrderEditor.h"

#include "LinkFixture.h"
#include "QuietMonitor.h"
#include "ScreenGrab.h"
#include "Services.h"
#include "WaitFor.h"
#include "X11Probe.h"

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// In the same column as the point openNotch() moves to, but 780 pixels lower, so the pointer
// starts well away from the notch.
const QPoint restingPointer(960, 800);

// Motif window-manager hints (functions and decorations) as Qt writes them.
constexpr quint32 kMwmFunctionsFlag = 1, kMwmDecorationsFlag = 2;
// The functions and decorations words number their bits differently: minimize is 8 among the
// functions but 32 among the decorations, where 8 means the title. Each set may only be tested
// against its own word.
constexpr quint32 kMwmFuncMinimize = 8, kMwmFuncMaximize = 16, kMwmFuncClose = 32;
constexpr quint32 kMwmDecorTitle = 8, kMwmDecorMinimize = 32, kMwmDecorMaximize = 64;
// WM_NORMAL_HINTS flags.
constexpr quint32 kPMinSize = 16, kPMaxSize = 32;

// Runs the real AppDelegate on a settings file, key folder, inbox and autostart folder that all
// lie in one temporary directory. The tests act through the X server with `probe` and look at the
// outcome in the widgets, the files or the screen. `dir` is declared first and so destroyed last,
// after the objects that were given paths inside it.
class SettingsWindowX11Test : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<Settings> store;
    std::unique_ptr<PhoneLink> link;
    std::shared_ptr<XdgLoginItem> loginItem;
    std::unique_ptr<AppDelegate> delegate;
    test::X11Probe probe;
    // A program path that only survives the Exec line when quoted by the rules.
    QString programPath;

    // Builds from the bottom up: the settings, then the phone link that points to them, then the
    // delegate that is given both. An ASSERT that fails here leaves the later members null, which
    // TearDown() copes with because reset() on an empty unique_ptr does nothing.
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(probe.isConnected());
        // The pointer is parked before the delegate launches, so that a pointer left over the
        // notch by an earlier test does not open it.
        probe.restPointer(restingPointer);
        store = std::make_unique<Settings>(dir.filePath("KovraMonitor.conf"));
        // Written before the delegate exists, so it starts with a short delay. The slider test
        // also relies on this 0.05: it waits for the stored value to fall below it.
        store->setValue(SettingsKey::hoverDelay, 0.05);
        PhoneLink::Options options = test::loopbackLinkOptions(store.get(), 60s);
        options.keyFolder = dir.filePath("support");
        options.inboxFolder = dir.filePath("Downloads/KovraLink");
        options.server.advertise = false;
        link = std::make_unique<PhoneLink>(options);
        // The raw string keeps the quotes and the backslash as they stand. The path holds a space,
        // double quotes, an apostrophe, a dollar sign, a backslash and a percent sign, which all
        // have a special meaning in a desktop entry's Exec line.
        programPath = dir.filePath(R"(Kovra "Test" App's $dir\ 100%/kovra-monitor)");
        // Shared with the delegate, so the tests can ask the same object where the autostart entry
        // lies.
        loginItem = std::make_shared<XdgLoginItem>(dir.filePath("config/autostart"), programPath);
        AppDelegateOptions app;
        app.monitor = test::quietMonitorOptions(link.get());
        app.loginItem = loginItem;
        delegate = std::make_unique<AppDelegate>(*store, app);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(test::X11Probe::waitExposed(delegate->panel(), 10s));
    }

    void TearDown() override
    {
        // A failed ASSERT in the middle of a drag leaves the test with the button still down, and
        // the X server would carry that state into the next test.
        probe.releaseButton(1);
        // The delegate goes before the link, because its monitor options hold a plain pointer to
        // the link. The store outlives both, as they refer to it too.
        delegate.reset();
        link.reset();
        test::X11Probe::syncQt();
    }

    NotchView& view() { return *qobject_cast<NotchView*>(delegate->panel().content()); }

    // A value as the settings file holds it now, read by another reader.
    QVariant stored(const QString& key) const
    {
        QSettings file(store->filePath(), QSettings::IniFormat);
        // A missing key gives an invalid QVariant, which reads as false or 0. Tests that wait for
        // a false or a small number therefore check isValid() first, or a value not yet written
        // would satisfy them.
        return file.value(key);
    }

    // Accessible names in the order of the header's buttons, so a test can check both which tabs
    // are shown and how they are arranged.
    QStringList headerTabs()
    {
        QStringList names;
        for (CircleButton* button : view().header()->tabButtons())
            names << button->accessibleName();
        return names;
    }

    // Real pointer input at a widget's point on the screen.
    void moveTo(QWidget* widget, const QPoint& local)
    {
        // The sync comes before mapToGlobal(), so the screen point is worked out from where the
        // widget is after it.
        test::X11Probe::syncQt();
        probe.movePointer(widget->mapToGlobal(local));
    }
    // `button` is an X button number: 1 is left, 2 middle, 4 wheel up. A failed ASSERT returns
    // from this helper only: no click is sent and the calling test goes on, to fail at its next
    // wait for the click's effect.
    void clickAt(QWidget* widget, const QPoint& local, int button = 1)
    {
        ASSERT_TRUE(widget->isVisible()) << widget->metaObject()->className();
        moveTo(widget, local);
        probe.click(button);
    }
    void click(QWidget* widget) { clickAt(widget, widget->rect().center()); }
    // A check box takes clicks on its box and label only: press the box.
    void toggle(QCheckBox* box) { clickAt(box, QPoint(8, box->height() / 2)); }

    // Leaves the pointer on the notch with the header's buttons ready to be clicked. The mode is
    // awaited before the header's visibility, and a failure in either wait returns from this
    // helper, not from the test that called it.
    void openNotch()
    {
        probe.movePointer(QPoint(960, 20));
        ASSERT_TRUE(test::waitFor([&] { return view().shownMode() == NotchMode::open; }, 10s));
        // Once the opening has played, the header's buttons are there to press.
        ASSERT_TRUE(test::waitFor([&] { return view().header()->isVisible() && view().header()->settingsButton()->isVisible(); }, 10s));
        // The condition is never true, so waitFor() runs for its full 500 ms and serves as a
        // pause. The same idiom appears in other places below.
        test::waitFor([] { return false; }, 500ms);
    }

    // Reads a window property as a list of 32-bit values. `length` counts 32-bit units, not bytes,
    // and caps what is returned. The result is empty when the server sends no reply or the format
    // is not 32; a property that is not set reports format 0 and so ends up there too.
    std::optional<QList<quint32>> property(xcb_window_t window, const char* name, int length)
    {
        xcb_connection_t* c = probe.connection();
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, probe.atom(name), XCB_ATOM_ANY, 0, length), nullptr);
        if (!reply)
            return std::nullopt;
        std::optional<QList<quint32>> values;
        if (reply->format == 32) {
            const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
            // The value length is in bytes: the five words of the Motif hints arrive as 20 bytes,
            // and 20 / 4 gives 5 values. The list copies them, so it stays valid after the reply
            // is freed.
            values = QList<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
        }
        // xcb allocates the reply with malloc and leaves it to the caller to free.
        free(reply);
        return values;
    }

    // The QR code as the screen shows it, decoded by zbarimg; empty when nothing decodes.
    QString decodeShownQr(QrCodeView* code)
    {
        test::X11Probe::syncQt();
        const QRect area(code->mapToGlobal(QPoint(0, 0)), code->size());
        // Takes 12 pixels more on each side, since a QR reader needs a margin around the code to
        // find it.
        const QImage shot = test::grabScreen(area.adjusted(-12, -12, 12, 12));
        if (shot.isNull())
            return {};
        // Each call overwrites the same picture, so a repeated call decodes what is on the screen
        // now.
        const QString file = dir.filePath("qr.png");
        shot.save(file);
        QProcess zbar;
        // With --raw only the decoded text is printed, without the name of the code type in front;
        // the line break after it is trimmed below. If the program cannot be started,
        // waitForFinished() returns false and the result is empty.
        zbar.start("zbarimg", {"--raw", "-q", file});
        if (!zbar.waitForFinished(30000))
            return {};
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    }

    void screenshot(QWidget& window, const QString& name)
    {
        // Without this variable the helper returns at once, so ordinary runs spend no time on the
        // pause and the grab.
        const QString folder = qEnvironmentVariable("KOVRA_TEST_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        test::X11Probe::syncQt();
        test::waitFor([] { return false; }, 300ms);
        test::grabScreen(QRect(window.mapToGlobal(QPoint(0, 0)), window.size())).save(QDir(folder).filePath(name + ".png"));
    }
};

// Checks what the window manager is told, by reading the hints back from the server, rather than
// what Qt reports about its own windows.
TEST_F(SettingsWindowX11Test, BothWindowsAreTitledClosableFixedAndCentred)
{
    delegate->openSettings();
    delegate->openPairing();
    for (QWidget* window : {delegate->settingsWindow(), delegate->pairingWindow()}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        ASSERT_TRUE(test::X11Probe::waitExposed(*window, 10s));
        const xcb_window_t id = xcb_window_t(window->winId());
        // The hints are five words, of which the first three are used: flags, functions and
        // decorations.
        const std::optional<QList<quint32>> motif = property(id, "_MOTIF_WM_HINTS", 5);
        ASSERT_TRUE(motif && motif->size() == 5);
        const quint32 flags = motif->at(0), functions = motif->at(1), decorations = motif->at(2);
        // A window manager heeds the functions and decorations words only when their flags are
        // set. Without these two checks, the bits tested below could be right and yet have no
        // effect.
        ASSERT_TRUE(flags & kMwmFunctionsFlag);
        ASSERT_TRUE(flags & kMwmDecorationsFlag);
        EXPECT_TRUE(functions & kMwmFuncClose);
        EXPECT_FALSE(functions & (kMwmFuncMinimize | kMwmFuncMaximize));
        EXPECT_TRUE(decorations & kMwmDecorTitle);
        EXPECT_FALSE(decorations & (kMwmDecorMinimize | kMwmDecorMaximize));

        // The property has 18 words. Word 0 holds the flags, words 5 and 6 the minimum size, and 7
        // and 8 the maximum, so at least 9 have to be present.
        const std::optional<QList<quint32>> normal = property(id, "WM_NORMAL_HINTS", 18);
        ASSERT_TRUE(normal && normal->size() >= 9);
        // Comparing with the whole mask, 16 | 32 = 48, demands both flags; a plain & would be
        // satisfied by either one.
        ASSERT_TRUE((normal->at(0) & (kPMinSize | kPMaxSize)) == (kPMinSize | kPMaxSize));
        const QSize minimum(int(normal->at(5)), int(normal->at(6)));
        const QSize maximum(int(normal->at(7)), int(normal->at(8)));
        // Equal minimum and maximum sizes are how a window tells the window manager that it cannot
        // be resized.
        EXPECT_EQ(minimum, maximum) << "resizable";
        EXPECT_EQ(minimum, window->size());

        const std::optional<QRect> frame = probe.rootGeometry(id);
        ASSERT_TRUE(frame);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The Manhattan length adds both offsets: one pixel off in x and in y gives 2 and passes,
        // while 2 and 1 give 3 and fail. The slack covers the rounding of QRect::center() for even
        // sizes.
        EXPECT_LE((frame->center() - screen.center()).manhattanLength(), 2);
    }
    EXPECT_EQ(delegate->settingsWindow()->size(), QSize(480, 560));
    EXPECT_EQ(delegate->pairingWindow()->size(), QSize(440, 460));
}

TEST_F(SettingsWindowX11Test, OpenedFromTheHeaderItsControlsChangeTheSettingsAndTheNotch)
{
    openNotch();
    click(view().header()->settingsButton());
    ASSERT_TRUE(test::waitFor([&] { return delegate->settingsWindow() && delegate->settingsWindow()->isVisible(); }));
    auto* window = qobject_cast<SettingsWindow*>(delegate->settingsWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::X11Probe::waitExposed(*window, 10s));
    screenshot(*window, "settings-general");

    // Walk the four tabs by their tab buttons.
    QTabBar* bar = window->tabBar();
    const QStringList shots{"settings-general", "settings-notch", "settings-clipboard-notes", "settings-phone"};
    // Going from 3 down to 0 ends on the General tab, whose sliders are used next.
    for (int i = 3; i >= 0; --i) {
        clickAt(bar, bar->tabRect(i).center());
        ASSERT_TRUE(test::waitFor([&] { return window->currentIndex() == i; })) << i;
        screenshot(*window, shots.at(i));
    }

    // Opacity and hover delay: the middle button sets a slider where it is pressed.
    GeneralSettingsTab* general = window->generalTab();
    QSlider* opacity = general->opacitySlider();
    // Three pixels from the right end lies close to the slider's maximum, so the stored opacity
    // has to exceed 0.9 without hitting an exact value.
    clickAt(opacity, QPoint(opacity->width() - 3, opacity->height() / 2), 2);
    ASSERT_TRUE(test::waitFor([&] { return stored(SettingsKey::opacity).toDouble() > 0.9; }))
        << stored(SettingsKey::opacity).toString().toStdString();
    QSlider* delay = general->hoverDelaySlider();
    clickAt(delay, QPoint(3, delay->height() / 2), 2);
    // SetUp() stored exactly 0.05, so only a value written by this click can be smaller.
    ASSERT_TRUE(test::waitFor([&] { return stored(SettingsKey::hoverDelay).isValid() && stored(SettingsKey::hoverDelay).toDouble() < 0.05; }))
        << stored(SettingsKey::hoverDelay).toString().toStdString();
    EXPECT_EQ(general->hoverDelayLabel()->text(), GeneralSettingsTab::hoverDelayText(store->doubleValue(SettingsKey::hoverDelay)));

    // The Notch tab: turn the shelf off, then drag Home two rows down by its handle.
    clickAt(bar, bar->tabRect(1).center());
    ASSERT_TRUE(test::waitFor([&] { return window->currentIndex() == 1; }));
    TabOrderEditor* editor = window->notchTab()->tabOrderEditor();
    toggle(editor->toggle(NotchTab::shelf));
    // A shelf setting that was not written yet would read as false as well, hence isValid().
    ASSERT_TRUE(test::waitFor([&] { return stored(SettingsKey::showShelf).isValid() && !stored(SettingsKey::showShelf).toBool(); }));
    EXPECT_FALSE(headerTabs().contains("Shelf"));

    QWidget* handle = editor->handle(NotchTab::home);
    moveTo(handle, handle->rect().center());
    probe.pressButton(1);
    // Taken after the press, while the row still lies at its place. The moves below are measured
    // from this fixed screen point, because the handle itself may move with the dragged row.
    const QPoint start = handle->mapToGlobal(handle->rect().center());
    // Twelve moves, 4, 10, 16 and so on up to 70 pixels, 15 ms apart, give the editor a run of
    // motion events like a hand's instead of one jump.
    for (int dy = 4; dy <= 70; dy += 6) {
        probe.movePointer(start + QPoint(0, dy));
        test::waitFor([] { return false; }, 15ms);
    }
    probe.movePointer(start + QPoint(0, 70));
    test::X11Probe::syncQt();
    // Checked while the button is still down: it shows that the press and the moves were taken as
    // a drag of Home, before the release drops the row.
    ASSERT_TRUE(test::waitFor([&] { return editor->draggingRow() == NotchTab::home; }));
    probe.releaseButton(1);
    // Home has passed stats and pomodoro, which makes the two rows. The shelf keeps its place in
    // the stored order although it is switched off, since its visibility has a setting of its own.
    ASSERT_TRUE(test::waitFor([&] { return stored(SettingsKey::tabOrder).toString() == "stats,pomodoro,home,shelf,clipboard,notes"; }))
        << stored(SettingsKey::tabOrder).toString().toStdString();
    EXPECT_TRUE(test::waitFor([&] { return !editor->draggingRow(); }));
    // The notch follows without a restart.
    EXPECT_EQ(headerTabs(), (QStringList{"Stats", "Focus", "Home", "Clipboard", "Notes"}));
    screenshot(*window, "settings-notch-reordered");

    // Closed and opened again: the same window, on the tab it was left on.
    window->close();
    delegate->openSettings();
    // Compares pointers: closing must only hide the window, and opening must show that same object
    // again, which is also why its tab is kept.
    EXPECT_EQ(delegate->settingsWindow(), window);
    EXPECT_EQ(window->currentIndex(), 1);
}

// Follows the entry through its whole life: absent, written by the check box, accepted by
// desktop-file-validate, parsed back into the program path, and removed again.
TEST_F(SettingsWindowX11Test, LaunchAtLoginWritesAnEntryTheValidatorAcceptsAndThatStartsThisProgram)
{
    delegate->openSettings();
    auto* window = qobject_cast<SettingsWindow*>(delegate->settingsWindow());
    ASSERT_TRUE(test::X11Probe::waitExposed(*window, 10s));
    QCheckBox* box = window->generalTab()->launchAtLoginToggle();
    // The autostart folder lies in the new temporary directory, so there is no entry yet and the
    // box has to start unchecked.
    ASSERT_FALSE(box->isChecked());
    toggle(box);
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(loginItem->filePath()); }));
    EXPECT_TRUE(box->isChecked());

    QProcess validate;
    validate.start("desktop-file-validate", {loginItem->filePath()});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0);
    // The validator can print warnings and still exit with 0, so its output has to be empty as
    // well.
    EXPECT_EQ(validate.readAll(), QByteArray()) << "the validator complained";

    QFile file(loginItem->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString exec;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Exec="))
            exec = QString::fromUtf8(line.mid(5));
    // A list with exactly one element: had the space in the path not been quoted, it would split
    // into several arguments, and a wrong escape would change the text.
    EXPECT_EQ(DesktopExec::parse(exec), QStringList{programPath});

    toggle(box);
    ASSERT_TRUE(test::waitFor([&] { return !QFile::exists(loginItem->filePath()); }));
    EXPECT_FALSE(box->isChecked());
}

// Guards against number fields that take the wheel while the user only means to scroll past them.
TEST_F(SettingsWindowX11Test, TheWheelOverTheNotchPageScrollsItAndLeavesItsSteppersAlone)
{
    delegate->openSettings();
    auto* window = qobject_cast<SettingsWindow*>(delegate->settingsWindow());
    ASSERT_TRUE(test::X11Probe::waitExposed(*window, 10s));
    QTabBar* bar = window->tabBar();
    clickAt(bar, bar->tabRect(1).center());
    ASSERT_TRUE(test::waitFor([&] { return window->currentIndex() == 1; }));
    NotchSettingsTab* page = window->notchTab();
    auto* area = page->findChild<QScrollArea*>();
    QScrollBar* scroll = area->verticalScrollBar();
    // A maximum above 0 means that the page is taller than its viewport; with 0 there would be
    // nothing to scroll and the test would prove nothing.
    ASSERT_TRUE(test::waitFor([&] { return scroll->maximum() > 0; })) << "the page is meant to scroll";
    const QStringList keys{SettingsKey::focusMinutes, SettingsKey::shortBreakMinutes, SettingsKey::longBreakMinutes,
                           SettingsKey::pomodoroRounds, SettingsKey::lowBattery, SettingsKey::highBattery,
                           SettingsKey::tempLimit};
    // At the bottom of the page, with the pointer resting on a stepper there.
    scroll->setValue(scroll->maximum());
    test::X11Probe::syncQt();
    Stepper* over = nullptr;
    // Keeps the last key in the list whose stepper is enabled and has its centre inside the
    // viewport. A disabled stepper would not react to the wheel anyway, so it could not show the
    // difference.
    for (const QString& key : keys) {
        Stepper* stepper = page->stepper(key);
        if (stepper->isEnabled() && area->viewport()->rect().contains(stepper->mapTo(area->viewport(), stepper->rect().center())))
            over = stepper;
    }
    ASSERT_NE(over, nullptr) << "no stepper shows at the bottom of the page";
    QList<qint64> before;
    for (const QString& key : keys)
        before << store->intValue(key);

    // Wheel up, as a hand scrolling the page back would.
    const int scrolledTo = scroll->value();
    moveTo(over, over->rect().center());
    // X reports one notch of the wheel upwards as a click of button 4.
    for (int i = 0; i < 3; ++i)
        probe.click(4);
    // Awaiting the scroll first shows that the wheel events have arrived. Without it, unchanged
    // values might only mean that nothing had been handled yet.
    ASSERT_TRUE(test::waitFor([&] { return scroll->value() < scrolledTo; })) << "the page did not scroll";
    test::X11Probe::syncQt();
    QList<qint64> after;
    for (const QString& key : keys)
        after << store->intValue(key);
    // Compares all the keys, not just the one first under the pointer: the page moves beneath the
    // resting pointer, so a later notch may land on another stepper.
    EXPECT_EQ(after, before);
    EXPECT_FALSE(over->hasFocus());
}

TEST_F(SettingsWindowX11Test, PairingWindowShowsAQrCodeThatDecodesToTheLinkAndANewKeyChangesIt)
{
    openNotch();
    click(view().header()->pairButton());
    ASSERT_TRUE(test::waitFor([&] { return delegate->pairingWindow() && delegate->pairingWindow()->isVisible(); }));
    auto* window = qobject_cast<PairingWindow*>(delegate->pairingWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::X11Probe::waitExposed(*window, 10s));
    PhoneLinkSection* section = window->section();
    screenshot(*window, "pairing-off");

    // Taken before the toggle, so that the check below can tell one restart of the link from two.
    const qint64 before = link->generation();
    toggle(section->enabledToggle());
    ASSERT_TRUE(test::waitFor([&] { return section->statusLabel()->text().startsWith("Listening on port "); }))
        << section->statusLabel()->text().toStdString();
    EXPECT_EQ(section->statusLabel()->text(), QString("Listening on port %1").arg(link->port()));
    EXPECT_TRUE(test::waitFor([&] { return stored(SettingsKey::phoneLink).toBool(); }));
    // The model follows the setting too; still one apply for one change.
    EXPECT_EQ(link->generation(), before + 1);
    ASSERT_TRUE(test::waitFor([&] { return section->qrCode()->isVisible(); }));
    const QString first = link->pairingLink();
    ASSERT_FALSE(first.isEmpty());
    QString decoded;
    // The assignment inside the condition keeps the latest decoded text for the failure message.
    // Decoding is repeated until the screen has caught up with the link.
    EXPECT_TRUE(test::waitFor([&] { return (decoded = decodeShownQr(section->qrCode())) == first; }, 20s))
        << decoded.toStdString() << " vs " << first.toStdString();
    screenshot(*window, "pairing-on");

    click(section->newKeyButton());
    // An empty link differs from the first one too, so without the isEmpty() check a moment with
    // no link would end the wait too early.
    ASSERT_TRUE(test::waitFor([&] { return !link->pairingLink().isEmpty() && link->pairingLink() != first; }));
    const QString second = link->pairingLink();
    EXPECT_TRUE(test::waitFor([&] { return (decoded = decodeShownQr(section->qrCode())) == second; }, 20s))
        << decoded.toStdString() << " vs " << second.toStdString();
    // The key changed; the addresses did not (the test's server takes any free port each time).
    EXPECT_EQ(first.section("&p=", 0, 0), second.section("&p=", 0, 0));
    // section() with only a start takes everything after the first "&k=". If that part were
    // absent, both sides would be empty and equal, and the check would fail.
    EXPECT_NE(first.section("&k=", 1), second.section("&k=", 1));
}

// Changes settings on three tabs of one window before the new key is asked for, where the previous
// test goes straight to the pairing window.
TEST_F(SettingsWindowX11Test, ANewKeyAfterOtherSettingsChangedShowsTheNewKeyInTheQrCode)
{
    // The order a new user takes: launch at login, a tab off, the link on, a pause, then a new key.
    openNotch();
    click(view().header()->settingsButton());
    ASSERT_TRUE(test::waitFor([&] { return delegate->settingsWindow() && delegate->settingsWindow()->isVisible(); }));
    auto* window = qobject_cast<SettingsWindow*>(delegate->settingsWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::X11Probe::waitExposed(*window, 10s));
    QTabBar* bar = window->tabBar();

    toggle(window->generalTab()->launchAtLoginToggle());
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(loginItem->filePath()); }));
    clickAt(bar, bar->tabRect(1).center());
    ASSERT_TRUE(test::waitFor([&] { return window->currentIndex() == 1; }));
    toggle(window->notchTab()->tabOrderEditor()->toggle(NotchTab::notes));
    ASSERT_TRUE(test::waitFor([&] { return stored(SettingsKey::showNotes).isValid() && !stored(SettingsKey::showNotes).toBool(); }));
    clickAt(bar, bar->tabRect(3).center());
    ASSERT_TRUE(test::waitFor([&] { return window->currentIndex() == 3; }));
    PhoneLinkSection* section = window->phoneTab()->section();
    toggle(section->enabledToggle());
    ASSERT_TRUE(test::waitFor([&] { return section->statusLabel()->text().startsWith("Listening on port "); }));
    const QString first = link->pairingLink();
    QString decoded;
    // An ASSERT, since the step to the second code means little unless the first one was really on
    // the screen.
    ASSERT_TRUE(test::waitFor([&] { return (decoded = decodeShownQr(section->qrCode())) == first; }, 20s))
        << decoded.toStdString() << " vs " << first.toStdString();
    // A plain pause of 6 seconds, as the condition cannot become true.
    test::waitFor([] { return false; }, 6s);
    click(section->newKeyButton());
    ASSERT_TRUE(test::waitFor([&] { return !link->pairingLink().isEmpty() && link->pairingLink() != first; }));
    const QString second = link->pairingLink();
    // Read at once, without waiting: by the time the new link is there, the status has to say that
    // the link is listening.
    EXPECT_TRUE(section->statusLabel()->text().startsWith("Listening on port "));
    EXPECT_TRUE(test::waitFor([&] { return (decoded = decodeShownQr(section->qrCode())) == second; }, 5s))
        << decoded.toStdString() << " vs " << second.toStdString();
}

}  // namespace
}  // namespace kovra
