#include "app/AppDelegate.h"
#include "app/NotchPanel.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "ui/notch/NotchView.h"

#include "DragSource.h"
#include "HelperMode.h"
#include "QuietMonitor.h"
#include "Services.h"
#include "ShellProperties.h"
#include "WaitFor.h"
#include "X11Probe.h"

#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;

QStringList modeLines;

void captureModeLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category) == "KovraMonitor.mode")
        modeLines << message;
}

// The program's pieces on the test's Xvfb (1920 x 1080, no window manager, no menu bar): the real
// delegate with its real desktop pointer watcher, moved by XTest as a hand would.
class AppDelegateX11Test : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<Settings> store;
    std::unique_ptr<AppDelegate> delegate;
    test::X11Probe probe;

    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(probe.isConnected());
        probe.restPointer(QPoint(960, 800));
        store = std::make_unique<Settings>(dir.filePath("KovraMonitor.conf"));
        store->setValue(SettingsKey::hoverDelay, 0.05);
        AppDelegateOptions options;
        // No alert of this machine's own may change the notch's mode under the test.
        options.monitor = test::quietMonitorOptions();
        delegate = std::make_unique<AppDelegate>(*store, options);
        ASSERT_NE(delegate->pointerWatcher(), nullptr);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(test::X11Probe::waitExposed(delegate->panel()));
        modeLines.clear();
        qInstallMessageHandler(captureModeLog);
    }

    void TearDown() override
    {
        qInstallMessageHandler(nullptr);
        probe.releaseButton(1);
        delegate.reset();
        test::X11Probe::syncQt();
    }

    Monitor& monitor() { return delegate->monitor(); }

    // Moves in small steps, as a hand does, letting both ends of a drag answer between them.
    void glide(QPoint from, QPoint to, int steps = 8)
    {
        for (int i = 1; i <= steps; ++i) {
            probe.movePointer(from + (to - from) * i / steps);
            test::waitFor([] { return false; }, 20ms);
        }
    }
};

TEST_F(AppDelegateX11Test, RestingOnTheNotchOpensItAndLeavingClosesIt)
{
    probe.movePointer(QPoint(960, 10));
    ASSERT_TRUE(test::waitFor([&] { return monitor().mode() == NotchMode::open; }, 3s));
    EXPECT_EQ(modeLines, QStringList{"mode collapsed -> open"});
    test::X11Probe::syncQt();
    EXPECT_EQ(probe.inputShape(xcb_window_t(delegate->panel().winId())),
              std::optional<QList<QRect>>(QList<QRect>{QRect(30, 0, 760, 218)}));

    // Roaming over the open notch keeps it open; leaving it closes it.
    probe.movePointer(QPoint(700, 200));
    test::waitFor([] { return false; }, 100ms);
    EXPECT_EQ(monitor().mode(), NotchMode::open);
    probe.movePointer(QPoint(700, 400));
    ASSERT_TRUE(test::waitFor([&] { return monitor().mode() == NotchMode::collapsed; }, 3s));
    EXPECT_EQ(modeLines, (QStringList{"mode collapsed -> open", "mode open -> collapsed"}));
}

TEST_F(AppDelegateX11Test, UnderATopBarDrawnAboveWindowsTheNotchHangsBelowItAndOpensThere)
{
    const xcb_window_t panel = xcb_window_t(delegate->panel().winId());
    EXPECT_EQ(probe.rootGeometry(panel), QRect(550, 0, 820, 454));
    {
        test::ShellProperties shell(probe, 32);
        // Qt's screen takes the work area, the watcher the shell: the notch hangs 32 down, 32 tall.
        ASSERT_TRUE(test::waitFor([&] { return probe.rootGeometry(panel) == QRect(550, 32, 820, 462); }, 5s))
            << probe.rootGeometry(panel)->y();
        ASSERT_TRUE(delegate->geometry());
        EXPECT_DOUBLE_EQ(delegate->geometry()->height, 32);
        // Under the bar is the shell's; just below it is the notch.
        probe.movePointer(QPoint(960, 10));
        test::waitFor([] { return false; }, 200ms);
        EXPECT_EQ(monitor().mode(), NotchMode::collapsed);
        probe.movePointer(QPoint(960, 45));
        ASSERT_TRUE(test::waitFor([&] { return monitor().mode() == NotchMode::open; }, 3s));
        probe.movePointer(QPoint(960, 800));
        ASSERT_TRUE(test::waitFor([&] { return monitor().mode() == NotchMode::collapsed; }, 3s));
    }
    EXPECT_TRUE(test::waitFor([&] { return probe.rootGeometry(panel) == QRect(550, 0, 820, 454); }, 5s));
}

// As in a Wayland session, where XWayland sees the pointer only over X11 windows: the collapsed notch
// takes the pointer over itself, so the pointer is seen arriving, and a click there opens it.
TEST_F(AppDelegateX11Test, WhereOnlyItsOwnWindowsSeeThePointerTheCollapsedNotchTakesItAndAClickOpensIt)
{
    delegate.reset();
    store->setValue(SettingsKey::hoverDelay, 3.0);
    AppDelegateOptions options;
    options.monitor = test::quietMonitorOptions();
    options.quietShapesTakePointer = true;
    delegate = std::make_unique<AppDelegate>(*store, options);
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(test::X11Probe::waitExposed(delegate->panel()));
    const xcb_window_t panel = xcb_window_t(delegate->panel().winId());
    test::X11Probe::syncQt();
    EXPECT_EQ(probe.inputShape(panel), std::optional<QList<QRect>>(QList<QRect>{QRect(332, 0, 156, 22)}));

    const xcb_window_t below = probe.createWindowBelow(QRect(0, 0, 1920, 1080));
    // Beside the shape, clicks still reach the window below.
    probe.discardEvents();
    probe.movePointer(QPoint(700, 10));
    probe.click();
    EXPECT_TRUE(probe.waitForButtonPress(below, 3s));
    EXPECT_EQ(monitor().mode(), NotchMode::collapsed);
    // On it, the click is the notch's and opens it long before the hover delay would.
    probe.discardEvents();
    probe.movePointer(QPoint(960, 10));
    probe.click();
    EXPECT_TRUE(test::waitFor([&] { return monitor().mode() == NotchMode::open; }, 1s));
    EXPECT_FALSE(probe.waitForButtonPress(below, 100ms));
    probe.movePointer(QPoint(960, 800));
    EXPECT_TRUE(test::waitFor([&] { return monitor().mode() == NotchMode::collapsed; }, 3s));
    probe.destroyWindow(below);
}

TEST_F(AppDelegateX11Test, TheSettingsAndPairingWindowsCarryTheProgramsIcon)
{
    delegate->openSettings();
    delegate->openPairing();
    for (QWidget* window : {delegate->settingsWindow(), delegate->pairingWindow()}) {
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->windowTitle().toStdString());
        ASSERT_TRUE(test::X11Probe::waitExposed(*window));
        // _NET_WM_ICON: width, height, then the pixels, for each size; the title bar and the task manager
        // pick the ones they need.
        const std::optional<QList<quint32>> icon = probe.cardinals(xcb_window_t(window->winId()), "_NET_WM_ICON");
        ASSERT_TRUE(icon);
        QList<QSize> sizes;
        for (qsizetype i = 0; i + 1 < icon->size();) {
            const QSize size(int(icon->at(i)), int(icon->at(i + 1)));
            sizes << size;
            i += 2 + qsizetype(size.width()) * size.height();
        }
        EXPECT_TRUE(sizes.contains(QSize(48, 48))) << sizes.size();
        EXPECT_TRUE(sizes.contains(QSize(16, 16))) << sizes.size();
    }
}

TEST_F(AppDelegateX11Test, AClickElsewhereReachesTheWindowBelowAndUnpinsTheNotch)
{
    const xcb_window_t below = probe.createWindowBelow(QRect(200, 250, 800, 400));
    monitor().setPinned(true);
    test::X11Probe::syncQt();
    probe.discardEvents();
    // In the panel's frame but outside the open shape.
    probe.movePointer(QPoint(560, 300));
    probe.click();
    EXPECT_TRUE(probe.waitForButtonPress(below, 3s));
    EXPECT_TRUE(test::waitFor([&] { return !monitor().pinned(); }, 3s));
    EXPECT_EQ(monitor().mode(), NotchMode::collapsed);
    probe.destroyWindow(below);
}

TEST_F(AppDelegateX11Test, TheRaisedShapeAsksForBlurBehindItselfOnly)
{
    const xcb_window_t panel = xcb_window_t(delegate->panel().winId());
    // The region in panel pixels, as one bounding rectangle; absent when nothing is asked for.
    const auto blurred = [&]() -> std::optional<QRect> {
        test::X11Probe::syncQt();
        const std::optional<QList<quint32>> values = probe.cardinals(panel, "_KDE_NET_WM_BLUR_BEHIND_REGION");
        if (!values || values->isEmpty())
            return std::nullopt;
        QRect bounds;
        for (qsizetype i = 0; i + 3 < values->size(); i += 4)
            bounds |= QRect(int(values->at(i)), int(values->at(i + 1)), int(values->at(i + 2)), int(values->at(i + 3)));
        return bounds;
    };
    const auto* view = qobject_cast<const NotchView*>(delegate->panel().content());
    ASSERT_NE(view, nullptr);
    const auto settled = [&] { ASSERT_TRUE(test::waitFor([&] { return !view->isAnimating(); }, 2s)); };
    EXPECT_EQ(blurred(), std::nullopt);

    monitor().setAlertText(QStringLiteral("Battery low"));
    settled();
    // The alert shape: 360 x 58 at the top centre of the 820-wide panel, narrowed by its flared corners.
    const std::optional<QRect> alert = blurred();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(QRect(230, 0, 360, 58).contains(*alert)) << alert->x() << "," << alert->width();
    EXPECT_GT(alert->width(), 300);

    store->setValue(SettingsKey::blur, false);
    EXPECT_EQ(blurred(), std::nullopt);
    store->setValue(SettingsKey::blur, true);
    EXPECT_TRUE(blurred());

    monitor().setAlertText(std::nullopt);
    settled();
    EXPECT_EQ(blurred(), std::nullopt);
}

// Qt programs list the types of a drag in XdndTypeList only when there are more than three; a file's URL
// alone makes three, so the notch must learn about it from the source itself.
class AppDelegateFileDragTest : public AppDelegateX11Test,
                                public ::testing::WithParamInterface<test::DragSource::Offer> {};

INSTANTIATE_TEST_SUITE_P(Offers, AppDelegateFileDragTest,
                         ::testing::Values(test::DragSource::Offer::urlAndText, test::DragSource::Offer::urlOnly),
                         [](const ::testing::TestParamInfo<test::DragSource::Offer>& info) {
                             return info.param == test::DragSource::Offer::urlOnly ? "UrlOnly" : "UrlAndText";
                         });

TEST_P(AppDelegateFileDragTest, AFileDraggedFromAnotherProgramOpensTheShelfAndDropsOntoIt)
{
    QTemporaryDir files;
    const QString path = files.filePath("quarterly report.pdf");
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
    monitor().setTab(NotchTab::notes);
    test::DragSource source(path, GetParam());
    ASSERT_TRUE(source.said("KOVRA-DRAG-READY"));

    // Press on the source's window and pull the file up towards the notch.
    const QPoint start(960, 650);
    probe.movePointer(start);
    probe.pressButton(1);
    ASSERT_TRUE(source.said("KOVRA-DRAG-STARTED"));
    glide(start, QPoint(960, 500));
    EXPECT_EQ(monitor().mode(), NotchMode::collapsed);
    glide(QPoint(960, 500), QPoint(960, 50));
    ASSERT_TRUE(test::waitFor([&] { return monitor().dragging(); }, 3s));
    EXPECT_EQ(monitor().tab(), NotchTab::shelf);
    EXPECT_EQ(monitor().mode(), NotchMode::open);

    glide(QPoint(960, 50), QPoint(900, 120), 4);
    probe.releaseButton(1);
    EXPECT_TRUE(test::waitFor([&] { return monitor().shelf() == QStringList{path}; }, 3s))
        << monitor().shelf().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(source.said("KOVRA-DRAG-DONE copy")) << source.output().toStdString();
    EXPECT_FALSE(monitor().dragging());
    EXPECT_TRUE(monitor().hovering());
    EXPECT_EQ(monitor().tab(), NotchTab::shelf);
    EXPECT_EQ(store->stringList(SettingsKey::shelf), QStringList{path});
}

// The drag source of test::DragSource, in a process of its own. A press on its window starts a drag of the
// file named in KOVRA_TEST_DRAG_FILE as a file manager does, copy or move, offering what
// KOVRA_TEST_DRAG_OFFER says (a test::DragSource::Offer).
class DragWindow : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* data = new QMimeData;
        const QString path = qEnvironmentVariable(test::kDragFileVariable);
        const auto offer = test::DragSource::Offer(qEnvironmentVariableIntValue(test::kDragOfferVariable));
        if (offer == test::DragSource::Offer::noFile) {
            data->setData(QStringLiteral("application/x-kovra-test-note"), path.toUtf8());
        } else {
            data->setUrls({QUrl::fromLocalFile(path)});
            if (offer == test::DragSource::Offer::urlAndText)
                data->setText(path);
        }
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        std::printf("KOVRA-DRAG-STARTED\n");
        std::fflush(stdout);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        std::printf("KOVRA-DRAG-DONE %s\n", action == Qt::CopyAction ? "copy"
                                            : action == Qt::MoveAction ? "move"
                                                                       : "none");
        std::fflush(stdout);
        // The target fetches the dropped data after the drop: serve it, as a file manager does, until the
        // test closes our input.
        done = true;
    }

public:
    bool done = false;
};

TEST(DragSourceHelper, DISABLED_DragAFile)
{
    if (qEnvironmentVariableIsEmpty(test::kDragFileVariable))
        GTEST_SKIP() << "run by AFileDraggedFromAnotherProgramOpensTheShelfAndDropsOntoIt";
    DragWindow window;
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(860, 600, 200, 100);
    window.show();
    ASSERT_TRUE(test::X11Probe::waitExposed(window));
    test::tellTest("KOVRA-DRAG-READY");
    QEventLoop loop;
    test::runUntilInputCloses(loop, std::chrono::milliseconds(20000));
    EXPECT_TRUE(window.done);
}

}  // namespace
}  // namespace kovra
