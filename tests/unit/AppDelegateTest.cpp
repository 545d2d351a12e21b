#include "app/AppDelegate.h"
#include "app/NotchPanel.h"
#include "model/Settings.h"
#include "model/SettingsKey.h"

#include "WaitFor.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

QStringList capturedModeLines;

void captureModeLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category) == "KovraMonitor.mode")
        capturedModeLines << message;
}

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
    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    QList<ScreenDescription> screens{screenAt(QRectF(0, 0, 1920, 1080), 0)};

    AppDelegateOptions options()
    {
        AppDelegateOptions o;
        // The timers stay out of the way; tests call what they need.
        o.monitor = MonitorOptions{1h, 1h, 1h, {}};
        o.screens = [this] { return screens; };
        return o;
    }

    void TearDown() override { qInstallMessageHandler(nullptr); }
};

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

TEST_F(AppDelegateTest, PanelTakesThePointerOnlyOverTheShapeFromAlertUp)
{
    AppDelegate delegate(store, options());
    delegate.applicationDidFinishLaunching();
    Monitor& monitor = delegate.monitor();
    NotchPanel& panel = delegate.panel();
    ASSERT_EQ(panel.geometry(), QRect(550, 0, 820, 454));
    EXPECT_TRUE(panel.inputRect().isEmpty());

    NowPlaying song;
    song.title = QStringLiteral("Song");
    song.isPlaying = true;
    song.rate = 1;
    monitor.setNowPlaying(song);
    ASSERT_EQ(monitor.mode(), NotchMode::music);
    EXPECT_TRUE(panel.inputRect().isEmpty());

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
    monitor.setTransferring(true);
    EXPECT_EQ(panel.inputRect(), QRect(180, 0, 460, 142));
    monitor.setTransferring(false);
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
    laptop.auxiliaryTopLeft = QRectF(1920, 0, 656, 32);
    laptop.auxiliaryTopRight = QRectF(1920 + 856, 0, 656, 32);
    screens.append(laptop);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    emit screen->availableGeometryChanged(screen->availableGeometry());
    const QRect onLaptop(1920 + 756 - 410, 0, 820, 462);
    EXPECT_TRUE(test::waitFor([&] { return panel.geometry() == onLaptop; }, 2s)) << panel.geometry().x();
    ASSERT_TRUE(delegate.geometry());
    EXPECT_EQ(delegate.geometry()->screen, 1);

    // Every screen gone: the panel stays where it was.
    screens.clear();
    emit screen->geometryChanged(screen->geometry());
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
    EXPECT_TRUE(delegate.panel().inputRect().isEmpty());
}

TEST_F(AppDelegateTest, SettingsAndPairingWindowsAreMadeOnceAndKept)
{
    AppDelegate delegate(store, options());
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(delegate.settingsWindow(), nullptr);
    delegate.monitor().setHovering(true);

    delegate.openSettings();
    QWidget* settings = delegate.settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->windowTitle(), "Kovra Monitor Settings");
    EXPECT_TRUE(settings->isVisible());
    EXPECT_FALSE(delegate.monitor().hovering());
    EXPECT_EQ(delegate.monitor().mode(), NotchMode::collapsed);
    EXPECT_LT(settings->palette().color(QPalette::Window).lightness(), 64);
    EXPECT_GT(settings->palette().color(QPalette::WindowText).lightness(), 192);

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

TEST_F(AppDelegateTest, PinnedNotchStaysOpenWhenAWindowOpens)
{
    AppDelegate delegate(store, options());
    delegate.applicationDidFinishLaunching();
    delegate.monitor().setPinned(true);
    delegate.monitor().setHovering(true);
    delegate.openPairing();
    EXPECT_EQ(delegate.monitor().mode(), NotchMode::open);
}

}  // namespace
}  // namespace kovra
