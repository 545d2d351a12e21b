/*
 * Runs a real AppDelegate against a fake pasteboard, a fake pointer and a made-up screen list, and
 * checks where the notch panel sits, which part of it takes clicks and which mode it is in.
 * AppDelegateTest builds the options whose callbacks read the fixture's screen list and hand out
 * the fake pointer watcher; PointerRulesTest adds a delegate that is already launched. A test
 * changes the monitor, the settings, the screens or the pointer, then reads the result back from
 * the panel, the monitor or the hover timer.
 */
#include "app/AppDelegate.h"
#include "app/NotchPanel.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "phone/PhoneLink.h"
#include "transfer/LiveTransferBoard.h"
#include "ui/looks/CircleButton.h"
#include "ui/notch/NotchHeader.h"
#include "ui/notch/NotchView.h"
#include "ui/tabs/TransfersView.h"

#include "FakeDesktopWatcher.h"
#include "FakePasteboard.h"
#include "FakePointerWatcher.h"
#include "WaitFor.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// A global, because qInstallMessageHandler takes a plain function that can't capture. It outlives
// a test, so it has to be cleared before use.
QStringList capturedModeLines;

// While installed, this replaces Qt's handler for the whole process: lines of other categories are
// dropped, not printed.
void captureModeLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // The category may be null. QByteArray compares the characters, where == on two char pointers
    // would compare addresses.
    if (context.category && QByteArray(context.category) == "KovraMonitor.mode")
        capturedModeLines << message;
}

// `menuBar` comes off the top of the available area alone: a frame 982 high with a bar of 32
// leaves 950. The screen comes out primary, so a second one has to clear that flag.
ScreenDescription screenAt(QRectF frame, double menuBar)
{
    ScreenDescription screen;
    screen.frame = frame;
    screen.available = frame.adjusted(0, menuBar, 0, 0);
    screen.isPrimary = true;
    return screen;
}

class AppDelegateTest : public ::testing::Test {
protected:
    // Stays above `store`: members are initialised in order of declaration, and the settings path
    // is made from it.
    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    // Read through the `screens` callback at each call, so a test changes the screens by editing
    // this list and then emitting a screen signal.
    QList<ScreenDescription> screens{screenAt(QRectF(0, 0, 1920, 1080), 0)};

    // The delegate's pointer watcher, made by options(): the test moves the pointer on it.
    test::FakePointerWatcher* pointer = nullptr;

    // The callbacks capture `this`, so a delegate made from these options must not outlive the
    // fixture.
    AppDelegateOptions options()
    {
        AppDelegateOptions o;
        // The timers stay out of the way; tests call what they need. Nothing of this machine is read, so
        // no alert of its own changes the notch's mode.
        o.monitor = MonitorOptions{1h, 1h, 1h, {}};
        o.monitor.pasteboard = std::make_shared<test::FakePasteboard>();
        o.monitor.readStatistics = [] { return StatisticsReadings{}; };
        o.screens = [this] { return screens; };
        // Whatever session runs the tests: the notch of an X11 session.
        o.quietShapesTakePointer = false;
        o.pointerWatcher = [this] {
            auto watcher = std::make_unique<test::FakePointerWatcher>();
            // Borrowed: ownership goes to the caller with the return, so `pointer` is valid only
            // as long as that watcher lives.
            pointer = watcher.get();
            return watcher;
        };
        return o;
    }

    // Runs even when a test stopped at a failed ASSERT; otherwise captureModeLog would go on
    // swallowing the messages of later tests.
    void TearDown() override { qInstallMessageHandler(nullptr); }
};

// Eight calls after launch leave four lines. Hover and pin overlap, so the notch stays open from
// the first of them to setPinned(false), and the repeated alert text brings no second line.
TEST_F(AppDelegateTest, ModeLogWritesOnlyRealChangesAfterLaunch)
{
    capturedModeLines.clear();
    qInstallMessageHandler(captureModeLog);
    AppDelegate delegate(store, options());
    Monitor& monitor = delegate.monitor();
    monitor.setHovering(true);  // before launch: no hook, no line
    monitor.setHovering(false);
    delegate.applicationDidFinishLaunching();

    monitor.setHovering(true);
    monitor.setPinned(true);  // still open
    monitor.setHovering(false);
    monitor.onNowPlayingTimer();  // the periodic call finds the same mode
    monitor.setPinned(false);
    monitor.setAlertText(QStringLiteral("Battery low"));
    monitor.setAlertText(QStringLiteral("Battery low"));
    monitor.setAlertText(std::nullopt);
    EXPECT_EQ(capturedModeLines, (QStringList{"mode collapsed -> open", "mode open -> collapsed",
                                              "mode collapsed -> alert", "mode alert -> collapsed"}));
}

// The panel keeps its size while the input rectangle, in panel coordinates, follows the shape. The
// rectangles are centred on x 410, half of the panel's 820: 230 + 360 / 2, 30 + 760 / 2, 180 + 460
// / 2.
TEST_F(AppDelegateTest, PanelTakesThePointerOnlyOverTheShapeFromAlertUp)
{
    AppDelegate delegate(store, options());
    delegate.applicationDidFinishLaunching();
    Monitor& monitor = delegate.monitor();
    NotchPanel& panel = delegate.panel();
    // (1920 - 820) / 2 = 550 centres the panel on the screen.
    ASSERT_EQ(panel.geometry(), QRect(550, 0, 820, 454));
    EXPECT_TRUE(panel.inputRect().isEmpty());

    NowPlaying song;
    song.title = QStringLiteral("Song");
    song.isPlaying = true;
    song.rate = 1;
    monitor.setNowPlaying(song);
    ASSERT_EQ(monitor.mode(), NotchMode::music);
    EXPECT_TRUE(panel.inputRect().isEmpty());

    // States pile up here instead of replacing each other: the song stays set under the alert, and
    // the alert under the open notch and the prompt. Which shape shows depends on which state
    // outranks the others.
    monitor.setAlertText(QStringLiteral("Battery low"));
    EXPECT_EQ(panel.inputRect(), QRect(230, 0, 360, 58));

    monitor.setHovering(true);
    EXPECT_EQ(panel.inputRect(), QRect(30, 0, 760, 218));
    // The tall clipboard and the Home setting change the open shape without a mode change.
    monitor.setClipsExpanded(true);
    monitor.setTab(NotchTab::clipboard);
    EXPECT_EQ(panel.inputRect(), QRect(30, 0, 760, 424));
    monitor.setTab(NotchTab::home);
    store.setValue(SettingsKey::showHome, false);
    EXPECT_EQ(panel.inputRect(), QRect(120, 0, 580, 218));

    monitor.setIncoming(IncomingPrompt{QStringLiteral("b1"), {}, std::nullopt});
    EXPECT_EQ(panel.inputRect(), QRect(180, 0, 460, 128));
    monitor.setIncoming(std::nullopt);
    monitor.setHovering(false);
    // With prompt and hover gone the alert is what remains, so the transfer shape appearing shows
    // that a transfer outranks an alert.
    monitor.setTransferring(true);
    EXPECT_EQ(panel.inputRect(), QRect(180, 0, 460, 142));
    monitor.setTransferring(false);
    // The song is still set, so this falls back to music, which takes no pointer.
    monitor.setAlertText(std::nullopt);
    EXPECT_TRUE(panel.inputRect().isEmpty());
}

TEST_F(AppDelegateTest, PanelFollowsScreenChanges)
{
    AppDelegate delegate(store, options());
    delegate.applicationDidFinishLaunching();
    NotchPanel& panel = delegate.panel();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.geometry(), QRect(550, 0, 820, 454));

    // A laptop with a notch joins, second in the list.
    ScreenDescription laptop = screenAt(QRectF(1920, 0, 1512, 982), 32);
    laptop.isPrimary = false;
    laptop.safeAreaTopInset = 32;
    // The areas beside the notch leave 856 - 656 = 200 for the notch itself, in the middle of the
    // 1512 wide screen.
    laptop.auxiliaryTopLeft = QRectF(1920, 0, 656, 32);
    laptop.auxiliaryTopRight = QRectF(1920 + 856, 0, 656, 32);
    screens.append(laptop);
    // The real screen just lends its change signals; the delegate's screens come from the list
    // above, so the rectangle a signal carries doesn't matter.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    emit screen->availableGeometryChanged(screen->availableGeometry());
    // The middle of the laptop's screen less half the panel's width. The panel is 8 taller than
    // before, as the notch is 32 high here and not 24.
    const QRect onLaptop(1920 + 756 - 410, 0, 820, 462);
    EXPECT_TRUE(test::waitFor([&] { return panel.geometry() == onLaptop; }, 2s)) << panel.geometry().x();
    ASSERT_TRUE(delegate.geometry());
    // An index into the list: the screen with the notch wins although the first one is primary.
    EXPECT_EQ(delegate.geometry()->screen, 1);

    // Every screen gone: the panel stays where it was.
    screens.clear();
    emit screen->geometryChanged(screen->geometry());
    // A condition that is never met runs the event loop for the whole 100 ms, so a late move would
    // still be caught. Its false result is expected and ignored.
    test::waitFor([] { return false; }, 100ms);
    EXPECT_EQ(panel.geometry(), onLaptop);
}

TEST_F(AppDelegateTest, WithoutAScreenThePanelStaysUnplacedAndLetsClicksThrough)
{
    screens.clear();
    AppDelegate delegate(store, options());
    const QRect before = delegate.panel().geometry();
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(delegate.geometry());
    EXPECT_EQ(delegate.panel().geometry(), before);
    delegate.monitor().setHovering(true);
    // With a screen, hovering would give the open shape of 760 x 218; without geometry the input
    // rectangle has to stay empty.
    EXPECT_TRUE(delegate.panel().inputRect().isEmpty());
}

TEST_F(AppDelegateTest, SettingsAndPairingWindowsAreMadeOnceAndKept)
{
    AppDelegate delegate(store, options());
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(delegate.settingsWindow(), nullptr);
    // Gives openSettings a hover to end; without it the checks for a collapsed notch below would
    // prove nothing.
    delegate.monitor().setHovering(true);

    delegate.openSettings();
    QWidget* settings = delegate.settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->windowTitle(), "Kovra Monitor Settings");
    EXPECT_TRUE(settings->isVisible());
    EXPECT_FALSE(delegate.monitor().hovering());
    EXPECT_EQ(delegate.monitor().mode(), NotchMode::collapsed);
    // Lightness runs from 0 to 255, so these two lines ask for a dark window with light text.
    EXPECT_LT(settings->palette().color(QPalette::Window).lightness(), 64);
    EXPECT_GT(settings->palette().color(QPalette::WindowText).lightness(), 192);

    // Closing must hide the window and not delete it: the same pointer is used again below and has
    // to be what the next openSettings shows.
    settings->close();
    EXPECT_FALSE(settings->isVisible());
    delegate.monitor().setHovering(true);
    delegate.openSettings();
    EXPECT_EQ(delegate.settingsWindow(), settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_FALSE(delegate.monitor().hovering());

    delegate.openPairing();
    ASSERT_NE(delegate.pairingWindow(), nullptr);
    EXPECT_NE(delegate.pairingWindow(), settings);
    EXPECT_EQ(delegate.pairingWindow()->windowTitle(), "Pair phone");
    EXPECT_TRUE(delegate.pairingWindow()->isVisible());
}

// Either hover or pin keeps the notch open, so opening a window may end the hover but must leave
// the pin alone.
TEST_F(AppDelegateTest, PinnedNotchStaysOpenWhenAWindowOpens)
{
    AppDelegate delegate(store, options());
    delegate.applicationDidFinishLaunching();
    delegate.monitor().setPinned(true);
    delegate.monitor().setHovering(true);
    delegate.openPairing();
    EXPECT_EQ(delegate.monitor().mode(), NotchMode::open);
}

// On the test screen (1920 x 1080, no menu bar) the notch is 160 x 24: collapsed, the shape spans x 882 to
// 1038 and y 0 to 22; open, x 580 to 1340 and y 0 to 218.
const QPointF kOnNotch(960, 10);
// Below both the open shape, which ends at y 218, and the drag margin, which ends at y 62, so a
// move here leaves the notch whether it is collapsed or open.
const QPointF kAway(960, 600);

// Launches a delegate for each test, with a short hover delay and the pointer parked away from the
// notch.
class PointerRulesTest : public AppDelegateTest {
protected:
    // As a member of the derived class it is destroyed before the base's store and screen list,
    // which it uses.
    std::unique_ptr<AppDelegate> delegate;

    void SetUp() override
    {
        // In seconds: 20 ms keeps the tests quick and still lets them see the pending state.
        store.setValue(SettingsKey::hoverDelay, 0.02);
        delegate = std::make_unique<AppDelegate>(store, options());
        delegate->applicationDidFinishLaunching();
        ASSERT_NE(pointer, nullptr);
        pointer->moveTo(kAway);
    }

    Monitor& monitor() { return delegate->monitor(); }
    // True from the scheduling of the hover check until it runs or is cancelled.
    bool isHoverPending() const { return delegate->hoverWork().isActive(); }

    void hoverOpen()
    {
        pointer->moveTo(kOnNotch);
        ASSERT_TRUE(test::waitFor([&] { return monitor().hovering(); }, 2s));
    }

    // Starts a left drag far from the notch, as a file manager would.
    void startDragAway(bool hasFileURLs)
    {
        // Press, then new drag data, then a move with the button down. A press and a move without
        // startDrag would count as an old drag and open nothing.
        pointer->moveTo(QPointF(300, 700));
        pointer->pressLeft();
        pointer->startDrag(hasFileURLs);
        pointer->moveTo(QPointF(320, 690));
    }
};

TEST_F(PointerRulesTest, RestingOnTheNotchOpensItAfterTheDelayAndLeavingClosesIt)
{
    pointer->moveTo(kOnNotch);
    EXPECT_TRUE(isHoverPending());
    EXPECT_FALSE(monitor().hovering());
    ASSERT_TRUE(test::waitFor([&] { return monitor().hovering(); }, 2s));
    EXPECT_FALSE(isHoverPending());
    EXPECT_EQ(monitor().mode(), NotchMode::open);

    // The open notch is the shape that counts now: roaming over it keeps it open.
    pointer->moveTo(QPointF(600, 200));
    // x 600 is far outside the collapsed shape, which starts at 882, but within the open one,
    // which starts at 580.
    EXPECT_TRUE(monitor().hovering());
    EXPECT_FALSE(isHoverPending());
    pointer->moveTo(QPointF(600, 230));
    // 12 below the open shape. Closing has no delay, unlike opening, so the test doesn't wait.
    EXPECT_FALSE(monitor().hovering());
    EXPECT_EQ(monitor().mode(), NotchMode::collapsed);
}

// The collapsed shape grown by 2 spans x 880 to 1040 and y down to 24, edge included: y 24 is in,
// y 25 is out. The point (881, 23) lies outside the shape in both directions and still counts.
TEST_F(PointerRulesTest, TheNotchReachesTwoPixelsPastItsShape)
{
    struct Case {
        const char* name;
        QPointF position;
        bool inside;
    };
    const Case cases[] = {
        {"1 below", {960, 23}, true},   {"2 below", {960, 24}, true},   {"3 below", {960, 25}, false},
        {"1 left", {881, 10}, true},    {"3 left", {879, 10}, false},   {"1 right", {1039, 10}, true},
        {"3 right", {1041, 10}, false}, {"corner, 1 out", {881, 23}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pointer->moveTo(c.position);
        EXPECT_EQ(isHoverPending(), c.inside);
        // Cancels the check, so the next case starts with none pending.
        pointer->moveTo(kAway);
        EXPECT_FALSE(isHoverPending());
    }
}

TEST_F(PointerRulesTest, MovingAboutBeforeItOpensSchedulesNoSecondCheck)
{
    // Long enough that the check can't run during the test. A restarted timer would be back near
    // its full time, while one left alone has some 30 ms less than `first`.
    store.setValue(SettingsKey::hoverDelay, 10.0);
    pointer->moveTo(kOnNotch);
    const int first = delegate->hoverWork().remainingTime();
    test::waitFor([] { return false; }, 30ms);
    pointer->moveTo(kOnNotch + QPointF(20, 2));
    EXPECT_TRUE(isHoverPending());
    EXPECT_LT(delegate->hoverWork().remainingTime(), first);
}

TEST_F(PointerRulesTest, MovingAwayInTimeCancelsTheCheck)
{
    store.setValue(SettingsKey::hoverDelay, 0.1);
    pointer->moveTo(kOnNotch);
    pointer->moveTo(kAway);
    EXPECT_FALSE(isHoverPending());
    // Twice the delay: a check that was still scheduled would have run by then.
    test::waitFor([] { return false; }, 200ms);
    EXPECT_FALSE(monitor().hovering());
}

TEST_F(PointerRulesTest, TheCheckLooksAgainWhereThePointerIsWhenItRuns)
{
    pointer->moveTo(kOnNotch);
    // Gone without a move reaching the program.
    pointer->setPosition(kAway);
    // setPosition sends no event, so nothing cancels the check; it runs and must then read the
    // position anew.
    ASSERT_TRUE(test::waitFor([&] { return !isHoverPending(); }, 2s));
    test::waitFor([] { return false; }, 20ms);
    EXPECT_FALSE(monitor().hovering());
}

TEST_F(PointerRulesTest, NoDelayOpensOnTheNextTurnOfTheEventLoop)
{
    store.setValue(SettingsKey::hoverDelay, 0.0);
    pointer->moveTo(kOnNotch);
    // Even a delay of 0 goes through the event loop, so the notch isn't open yet when the move
    // returns.
    EXPECT_FALSE(monitor().hovering());
    EXPECT_TRUE(test::waitFor([&] { return monitor().hovering(); }, 500ms));
}

// Grown by 40, the shape reaches x 842 to 1078 and y 62, so y 61 opens the notch and y 64 doesn't.
// Opening also takes a new drag, file URLs in it and the shelf tab turned on; the last three cases
// lack one of these each.
TEST_F(PointerRulesTest, AFileDragNearTheNotchOpensItOnTheShelf)
{
    struct Case {
        const char* name;
        bool newDrag;
        bool hasFiles;
        bool showShelf;
        QPointF position;
        bool opens;
    };
    // Near: the collapsed shape (882...1038 by 0...22) grown by 40.
    const Case cases[] = {
        {"files, on the notch", true, true, true, {960, 10}, true},
        {"files, 39 below", true, true, true, {960, 61}, true},
        {"files, 39 left", true, true, true, {843, 30}, true},
        {"files, 42 below", true, true, true, {960, 64}, false},
        {"no file URLs (text)", true, false, true, {960, 10}, false},
        {"no new drag (a window move)", false, true, true, {960, 10}, false},
        {"shelf tab off", true, true, false, {960, 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.setValue(SettingsKey::showShelf, c.showShelf);
        // Starts from another tab, so that a switch to the shelf can be told from no switch.
        monitor().setTab(NotchTab::notes);
        pointer->moveTo(QPointF(300, 700));
        pointer->pressLeft();
        // Without a new drag `hasFiles` isn't passed on; the press and the move alone stand for a
        // window being moved.
        if (c.newDrag)
            pointer->startDrag(c.hasFiles);
        pointer->moveTo(c.position);
        EXPECT_EQ(monitor().dragging(), c.opens);
        EXPECT_EQ(monitor().tab(), c.opens ? NotchTab::shelf : NotchTab::notes);
        EXPECT_EQ(monitor().mode(), c.opens ? NotchMode::open : NotchMode::collapsed);
        // Leaves before the release, because letting go over the notch would keep it open as a
        // hover.
        pointer->moveTo(kAway);
        pointer->releaseLeft();
        EXPECT_FALSE(monitor().dragging());
        EXPECT_FALSE(monitor().hovering());
    }
}

TEST_F(PointerRulesTest, ReleasingAFileDragKeepsTheNotchOpenOnlyWhenInside)
{
    for (const bool releaseInside : {true, false}) {
        SCOPED_TRACE(releaseInside);
        startDragAway(true);
        pointer->moveTo(QPointF(960, 20));
        ASSERT_TRUE(monitor().dragging());
        // Over the open notch now (a drag is no hover).
        pointer->moveTo(releaseInside ? QPointF(700, 150) : QPointF(700, 400));
        EXPECT_TRUE(monitor().dragging());
        EXPECT_FALSE(monitor().hovering());
        pointer->releaseLeft();
        EXPECT_FALSE(monitor().dragging());
        // Let go inside, the drag turns into a hover at once, without the hover delay, so the
        // notch stays open.
        EXPECT_EQ(monitor().hovering(), releaseInside);
        EXPECT_EQ(monitor().mode(), releaseInside ? NotchMode::open : NotchMode::collapsed);
        pointer->moveTo(kAway);

        // The same drag data again is an old drag: nothing opens.
        pointer->pressLeft();
        pointer->moveTo(QPointF(960, 20));
        EXPECT_FALSE(monitor().dragging());
        pointer->releaseLeft();
    }
}

TEST_F(PointerRulesTest, LeavingDuringADragEndsItOnlyOnceNoButtonIsHeld)
{
    startDragAway(true);
    pointer->moveTo(QPointF(960, 20));
    ASSERT_TRUE(monitor().dragging());
    // A plain move away while the button is still held (the watcher saw no left drag): still dragging.
    pointer->setAnyButtonHeld(true);
    pointer->setPosition(QPointF(700, 400));
    // A plain move and not a left drag, so whether the drag has ended rests on the button state
    // alone.
    pointer->send(PointerEvent::Kind::moved);
    EXPECT_TRUE(monitor().dragging());
    // The button came up elsewhere (the release was missed): the next move ends it.
    pointer->setAnyButtonHeld(false);
    pointer->send(PointerEvent::Kind::moved);
    EXPECT_FALSE(monitor().dragging());
    // (700, 400) lies below the open shape, so no hover takes over from the drag.
    EXPECT_EQ(monitor().mode(), NotchMode::collapsed);
}

TEST_F(PointerRulesTest, AClickOutsideUnpinsAndTakesTheKeyboardFromTheEditor)
{
    NotchPanel& panel = delegate->panel();
    auto* editor = new QLineEdit(panel.content());
    editor->show();
    // A widget gets the keyboard only in the active window; without this, setFocus would merely be
    // remembered and hasFocus would stay false.
    QApplication::setActiveWindow(&panel);
    editor->setFocus();
    ASSERT_EQ(panel.focusWidget(), editor);
    monitor().setPinned(true);

    // Inside the open notch: stays pinned, keeps the keyboard.
    pointer->moveTo(QPointF(700, 150));
    pointer->pressLeft();
    pointer->releaseLeft();
    EXPECT_TRUE(monitor().pinned());
    EXPECT_TRUE(editor->hasFocus());

    pointer->moveTo(QPointF(700, 400));
    pointer->pressLeft();
    EXPECT_FALSE(monitor().pinned());
    EXPECT_FALSE(editor->hasFocus());
    // The panel has forgotten its focus widget too, so activating it again wouldn't hand the
    // keyboard back to the editor.
    EXPECT_EQ(panel.focusWidget(), nullptr);
    pointer->releaseLeft();
    EXPECT_EQ(monitor().mode(), NotchMode::collapsed);

    // Unpinned, a click outside changes nothing.
    pointer->pressLeft();
    pointer->releaseLeft();
    EXPECT_FALSE(monitor().pinned());
}

TEST_F(AppDelegateTest, ANotchOfANewSizeGetsAFreshRootViewAndOneThatMovesKeepsIt)
{
    AppDelegate delegate(store, options());
    delegate.applicationDidFinishLaunching();
    auto* view = qobject_cast<NotchView*>(delegate.panel().content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 820, 454));
    EXPECT_EQ(view->shapeRect(), QRectF(332, 0, 156, 22));

    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    screens[0].available = screens[0].frame.adjusted(0, 32, 0, 0);
    emit screen->geometryChanged(screen->geometry());
    // The old view may be gone from here on; `view` serves as an address to compare and isn't used
    // otherwise.
    ASSERT_TRUE(test::waitFor([&] { return delegate.panel().content() != view; }, 2s));
    auto* fresh = qobject_cast<NotchView*>(delegate.panel().content());
    ASSERT_NE(fresh, nullptr);
    // The top bar makes the notch 32 high instead of 24, so the shape grows by the same 8, from 22
    // to 30, at an unchanged width.
    EXPECT_EQ(fresh->shapeRect(), QRectF(332, 0, 156, 30));

    // The same screen further right: the panel moves with its view.
    screens[0].frame.translate(100, 0);
    screens[0].available.translate(100, 0);
    emit screen->geometryChanged(screen->geometry());
    ASSERT_TRUE(test::waitFor([&] { return delegate.panel().geometry().x() == 650; }, 2s));
    EXPECT_EQ(delegate.panel().content(), fresh);
}

TEST_F(AppDelegateTest, TheNotchHangsBelowATopBarDrawnAboveWindowsAndFollowsIt)
{
    screens[0].available = screens[0].frame.adjusted(0, 32, 0, 0);
    // Filled in by the factory below, through a reference, by the time launching is done; the
    // watcher itself belongs to whoever called the factory.
    test::FakeDesktopWatcher* desktop = nullptr;
    AppDelegateOptions o = options();
    o.desktopWatcher = [&desktop] {
        auto watcher = std::make_unique<test::FakeDesktopWatcher>();
        desktop = watcher.get();
        return watcher;
    };
    AppDelegate delegate(store, o);
    delegate.applicationDidFinishLaunching();
    ASSERT_NE(desktop, nullptr);
    NotchPanel& panel = delegate.panel();
    // The bar already sets the notch's height, but the panel stays at y 0 until the desktop
    // reports a bar above the windows.
    EXPECT_EQ(panel.geometry(), QRect(550, 0, 820, 462));

    DesktopState gnome;
    gnome.windowManager = QStringLiteral("GNOME Shell");
    gnome.isTopBarAboveWindows = true;
    desktop->set(gnome);
    ASSERT_TRUE(test::waitFor([&] { return panel.geometry() == QRect(550, 32, 820, 462); }, 2s)) << panel.y();

    // The pointer rules follow: just below the bar is on the notch, the bar itself is not.
    delegate.monitor().setHovering(false);
    pointer->moveTo(QPointF(960, 20));
    // y 20 would be on a notch hanging from the screen's edge; now that the panel starts at y 32
    // it is on the bar.
    EXPECT_FALSE(delegate.hoverWork().isActive());
    pointer->moveTo(QPointF(960, 40));
    EXPECT_TRUE(delegate.hoverWork().isActive());

    desktop->set({});
    EXPECT_TRUE(test::waitFor([&] { return panel.geometry() == QRect(550, 0, 820, 462); }, 2s)) << panel.y();
}

TEST_F(AppDelegateTest, OverAFullScreenWindowOnlyWhatMustBeSeenShows)
{
    test::FakeDesktopWatcher* desktop = nullptr;
    AppDelegateOptions o = options();
    o.desktopWatcher = [&desktop] {
        auto watcher = std::make_unique<test::FakeDesktopWatcher>();
        desktop = watcher.get();
        return watcher;
    };
    AppDelegate delegate(store, o);
    delegate.applicationDidFinishLaunching();
    ASSERT_NE(desktop, nullptr);
    NotchPanel& panel = delegate.panel();
    Monitor& monitor = delegate.monitor();
    EXPECT_TRUE(panel.isVisible());

    DesktopState film;
    film.fullScreenWindows = {QRectF(0, 0, 1920, 1080)};
    desktop->set(film);
    ASSERT_TRUE(test::waitFor([&] { return !panel.isVisible(); }, 2s));
    NowPlaying song;
    song.title = QStringLiteral("Song");
    song.isPlaying = true;
    song.rate = 1;
    struct Case {
        const char* name;
        std::function<void()> enter;
        NotchMode mode;
        bool isShown;
    };
    // The order matters, as each case builds on what the last one left: the alert stays set under
    // the hover, the prompt and the transfer, and is cleared in "pinned open". Moving a case
    // changes the modes of those after it.
    const Case cases[] = {
        {"music", [&] { monitor.setNowPlaying(song); }, NotchMode::music, false},
        {"alert", [&] { monitor.setAlertText(QStringLiteral("Battery low")); }, NotchMode::alert, true},
        {"open by hover", [&] { monitor.setHovering(true); }, NotchMode::open, true},
        {"prompt", [&] { monitor.setIncoming(IncomingPrompt{QStringLiteral("b"), {}, std::nullopt}); },
         NotchMode::prompt, true},
        {"transfer",
         [&] {
             monitor.setIncoming(std::nullopt);
             monitor.setHovering(false);
             monitor.setTransferring(true);
         },
         NotchMode::transfer, true},
        {"pinned open", [&] {
             monitor.setTransferring(false);
             monitor.setAlertText(std::nullopt);
             monitor.setPinned(true);
         }, NotchMode::open, true},
        {"back to music",
         [&] {
             monitor.setPinned(false);
             monitor.setNowPlaying(song);
         },
         NotchMode::music, false},
        {"collapsed", [&] { monitor.setNowPlaying(std::nullopt); }, NotchMode::collapsed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.enter();
        ASSERT_EQ(monitor.mode(), c.mode);
        // Read right after the mode change, without waiting; changes of the desktop state are
        // waited for instead.
        EXPECT_EQ(panel.isVisible(), c.isShown);
    }
    // The film on another screen: the notch's screen is free.
    film.fullScreenWindows = {QRectF(1920, 0, 1920, 1080)};
    desktop->set(film);
    EXPECT_TRUE(test::waitFor([&] { return panel.isVisible(); }, 2s));
}

TEST_F(AppDelegateTest, TheNotchListsAndCancelsThePhoneLinksTransfers)
{
    AppDelegate delegate(store, options());
    delegate.applicationDidFinishLaunching();
    auto* view = qobject_cast<NotchView*>(delegate.panel().content());
    ASSERT_NE(view, nullptr);
    LiveTransferBoard& board = delegate.monitor().phoneLink().transfers();
    // Written straight to the board, with no phone involved: one row is enough to put the monitor
    // into transfer mode and list the id in the view.
    board.update(QStringLiteral("t-1"), QStringLiteral("holiday.mov"), 1000, false, QStringLiteral("Wi-Fi"), 100);
    EXPECT_EQ(delegate.monitor().mode(), NotchMode::transfer);
    ASSERT_NE(view->transfersView(), nullptr);
    EXPECT_EQ(view->transfersView()->shownIds(), QStringList{"t-1"});

    QAbstractButton* cancel = nullptr;
    // The button is found by its accessible name, so rewording that text breaks the search.
    for (QAbstractButton* button : view->transfersView()->findChildren<QAbstractButton*>())
        if (button->accessibleName() == "Cancel this transfer")
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    // The click travels from the view back to the board, and losing its one row ends transfer
    // mode.
    cancel->click();
    EXPECT_TRUE(board.rows().isEmpty());
    EXPECT_EQ(delegate.monitor().mode(), NotchMode::collapsed);
}

TEST_F(AppDelegateTest, TheHeaderButtonsOpenTheWindowsAndQuitQuits)
{
    AppDelegate delegate(store, options());
    delegate.applicationDidFinishLaunching();
    delegate.monitor().setHovering(true);
    auto* view = qobject_cast<NotchView*>(delegate.panel().content());
    ASSERT_NE(view, nullptr);
    view->header()->settingsButton()->click();
    ASSERT_NE(delegate.settingsWindow(), nullptr);
    EXPECT_TRUE(delegate.settingsWindow()->isVisible());
    EXPECT_FALSE(delegate.monitor().hovering());
    // The hover has ended by now, but click() needs an enabled button, not a visible one.
    view->header()->pairButton()->click();
    ASSERT_NE(delegate.pairingWindow(), nullptr);
    EXPECT_TRUE(delegate.pairingWindow()->isVisible());

    bool aboutToQuit = false;
    // Qt emits aboutToQuit as the main event loop ends, so it takes a real exec() to see it.
    const QMetaObject::Connection seen =
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { aboutToQuit = true; });
    // Queued, so that the click comes once exec() is running; a quit before that would have no
    // effect.
    QTimer::singleShot(0, view->header()->quitButton(), &QAbstractButton::click);
    // Ends the loop with code 2 if the button doesn't, so the test fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(5s);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // The connection has no context object and would outlive the test, while its lambda refers to
    // a local variable.
    QObject::disconnect(seen);
    EXPECT_TRUE(aboutToQuit);
}

}  // namespace
}  // namespace kovra
