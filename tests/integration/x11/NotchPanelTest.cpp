#include "app/AppDelegate.h"
#include "app/NotchPanel.h"
#include "core/Settings.h"

#include "ui/looks/CircleButton.h"
#include "ui/notch/NotchHeader.h"
#include "ui/notch/NotchShape.h"
#include "ui/notch/NotchView.h"

#include "FakeCompositor.h"
#include "ScreenGrab.h"
#include "Services.h"
#include "WaitFor.h"
#include "WindowManager.h"
#include "X11Probe.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegion>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Counts the button presses the panel itself receives.
class PressCounter : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return QObject::eventFilter(watched, event);
    }
};

// The program's panel on the test's Xvfb (1920 x 1080, no window manager, no menu bar).
class NotchPanelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<Settings> store;
    std::unique_ptr<AppDelegate> delegate;
    test::X11Probe probe;
    xcb_window_t panelWindow = XCB_WINDOW_NONE;

    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(probe.isConnected());
        store = std::make_unique<Settings>(dir.filePath("KovraMonitor.conf"));
        AppDelegateOptions options;
        options.monitor = MonitorOptions{1h, 1h, 1h, {}};
        delegate = std::make_unique<AppDelegate>(*store, options);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(test::X11Probe::waitExposed(delegate->panel()));
        panelWindow = xcb_window_t(delegate->panel().winId());
    }

    void TearDown() override
    {
        delegate.reset();
        test::X11Probe::syncQt();
    }

    Monitor& monitor() { return delegate->monitor(); }

    // Waits for the shape to come to rest and for the program's requests to reach the server.
    void settled()
    {
        const auto* view = qobject_cast<const NotchView*>(delegate->panel().content());
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(test::waitFor([&] { return !view->isAnimating(); }, 2s));
        test::X11Probe::syncQt();
    }

    std::optional<QRegion> shown()
    {
        const std::optional<QList<QRect>> rectangles = probe.boundingShape(panelWindow);
        if (!rectangles)
            return std::nullopt;
        QRegion region;
        for (const QRect& rectangle : *rectangles)
            region += rectangle;
        return region;
    }
};

// The modes of the notch with what each shows: the shape's rectangle in the 820 x 454 panel (notch
// 160 x 24) and its radii.
struct ModeCase {
    const char* name;
    std::function<void(Monitor&)> enter;
    NotchMode mode;
    QRect rect;
    double topRadius;
    double bottomRadius;
};

QList<ModeCase> modeCases()
{
    NowPlaying song;
    song.title = QStringLiteral("Song");
    song.isPlaying = true;
    song.rate = 1;
    return {
        {"collapsed", [](Monitor&) {}, NotchMode::collapsed, QRect(332, 0, 156, 22), 0, 8},
        {"music", [song](Monitor& m) { m.setNowPlaying(song); }, NotchMode::music, QRect(284, 0, 252, 24), 6, 12},
        {"alert", [](Monitor& m) { m.setAlertText(QStringLiteral("Battery low")); }, NotchMode::alert,
         QRect(230, 0, 360, 58), 14, 26},
        {"open", [](Monitor& m) { m.setHovering(true); }, NotchMode::open, QRect(30, 0, 760, 218), 14, 26},
        {"open tall",
         [](Monitor& m) {
             m.setTab(NotchTab::clipboard);
             m.setClipsExpanded(true);
         },
         NotchMode::open, QRect(30, 0, 760, 424), 14, 26},
        {"prompt", [](Monitor& m) { m.setIncoming(IncomingPrompt{QStringLiteral("b"), {}, std::nullopt}); },
         NotchMode::prompt, QRect(180, 0, 460, 128), 14, 26},
        {"transfer",
         [](Monitor& m) {
             m.setIncoming(std::nullopt);
             m.setHovering(false);
             m.setTransferring(true);
         },
         NotchMode::transfer, QRect(180, 0, 460, 142), 14, 26},
        {"back to collapsed",
         [](Monitor& m) {
             m.setTransferring(false);
             m.setAlertText(std::nullopt);
             m.setNowPlaying(std::nullopt);
         },
         NotchMode::collapsed, QRect(332, 0, 156, 22), 0, 8},
    };
}

// Every pixel the outline covers for the most part shows, every pixel it barely touches does not.
void expectShowsTheOutline(const QRegion& shown, const ModeCase& c)
{
    QImage coverage(820, 454, QImage::Format_Alpha8);
    coverage.fill(0);
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(NotchShape{c.topRadius, c.bottomRadius}.path(QRectF(c.rect)), Qt::black);
    painter.end();
    int missing = 0;
    int extra = 0;
    for (int y = 0; y < coverage.height(); ++y) {
        for (int x = 0; x < coverage.width(); ++x) {
            const int covered = qAlpha(coverage.pixel(x, y));
            missing += covered > 191 && !shown.contains(QPoint(x, y));
            extra += covered < 64 && shown.contains(QPoint(x, y));
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(extra, 0);
}

TEST_F(NotchPanelTest, SitsAtTheTopCentreAboveEverythingOnEveryDesktop)
{
    EXPECT_EQ(probe.rootGeometry(panelWindow), QRect(550, 0, 820, 454));
    const QList<xcb_atom_t> state = probe.atoms(panelWindow, "_NET_WM_STATE");
    for (const char* name : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                             "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(state.contains(probe.atom(name))) << name;
    EXPECT_EQ(probe.cardinal(panelWindow, "_NET_WM_DESKTOP"), 0xFFFFFFFFu);
    const QList<xcb_atom_t> type = probe.atoms(panelWindow, "_NET_WM_WINDOW_TYPE");
    EXPECT_EQ(type, (QList<xcb_atom_t>{probe.atom("_KDE_NET_WM_WINDOW_TYPE_CRITICAL_NOTIFICATION"),
                                       probe.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION")}));
    // Tied to no other window: on every desktop, and no window manager finds a link to a window it never saw.
    EXPECT_FALSE(probe.hasProperty(panelWindow, "WM_TRANSIENT_FOR"));
    // A click never gives it the keyboard: it asks for none until a text field in it is pressed.
    EXPECT_TRUE(delegate->panel().windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(probe.acceptsInputHint(panelWindow), std::optional<bool>(false));
    EXPECT_FALSE(probe.protocols(panelWindow).contains(probe.atom("WM_TAKE_FOCUS")));
}

TEST_F(NotchPanelTest, InputShapeIsEmptyBelowAlertAndTheShapeFromAlertUp)
{
    NowPlaying song;
    song.title = QStringLiteral("Song");
    song.isPlaying = true;
    song.rate = 1;
    struct Case {
        const char* name;
        std::function<void(Monitor&)> enter;
        NotchMode mode;
        QList<QRect> expected;
    };
    // Notch 160 x 24 in an 820 x 454 panel.
    const Case cases[] = {
        {"collapsed", [](Monitor&) {}, NotchMode::collapsed, {}},
        {"music", [&](Monitor& m) { m.setNowPlaying(song); }, NotchMode::music, {}},
        {"alert", [](Monitor& m) { m.setAlertText(QStringLiteral("Battery low")); }, NotchMode::alert,
         {QRect(230, 0, 360, 58)}},
        {"open", [](Monitor& m) { m.setHovering(true); }, NotchMode::open, {QRect(30, 0, 760, 218)}},
        {"open tall",
         [](Monitor& m) {
             m.setTab(NotchTab::clipboard);
             m.setClipsExpanded(true);
         },
         NotchMode::open, {QRect(30, 0, 760, 424)}},
        {"prompt", [](Monitor& m) { m.setIncoming(IncomingPrompt{QStringLiteral("b"), {}, std::nullopt}); },
         NotchMode::prompt, {QRect(180, 0, 460, 128)}},
        {"transfer",
         [](Monitor& m) {
             m.setIncoming(std::nullopt);
             m.setHovering(false);
             m.setTransferring(true);
         },
         NotchMode::transfer, {QRect(180, 0, 460, 142)}},
        {"back to collapsed",
         [](Monitor& m) {
             m.setTransferring(false);
             m.setAlertText(std::nullopt);
             m.setNowPlaying(std::nullopt);
         },
         NotchMode::collapsed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.enter(monitor());
        ASSERT_EQ(monitor().mode(), c.mode);
        test::X11Probe::syncQt();
        EXPECT_EQ(probe.inputShape(panelWindow), std::optional<QList<QRect>>(c.expected));
    }
}

TEST_F(NotchPanelTest, WithoutACompositorOnlyTheNotchShows)
{
    ASSERT_TRUE(delegate->panel().isCutToShape());
    for (const ModeCase& c : modeCases()) {
        SCOPED_TRACE(c.name);
        c.enter(monitor());
        ASSERT_EQ(monitor().mode(), c.mode);
        settled();
        EXPECT_EQ(probe.isBoundingShaped(panelWindow), std::optional<bool>(true));
        const std::optional<QRegion> region = shown();
        ASSERT_TRUE(region);
        const int t = int(c.topRadius);
        // The flare meets the screen's edge at a tangent: the first pixels of the top row are barely
        // touched.
        const QRect bounds = region->boundingRect();
        EXPECT_EQ(bounds.top(), 0);
        EXPECT_EQ(bounds.bottom(), c.rect.bottom());
        EXPECT_GE(bounds.left(), c.rect.left());
        EXPECT_LE(bounds.left(), c.rect.left() + t / 2);
        EXPECT_EQ(bounds.right() - c.rect.right(), c.rect.left() - bounds.left());
        const int b = int(c.bottomRadius);
        const int left = c.rect.left();
        const int right = c.rect.right();
        const int bottom = c.rect.bottom();
        for (const auto& [x, inward] : {std::pair{left, 1}, std::pair{right, -1}}) {
            // The top edge runs the full width into the screen's edge; below it the flare narrows the
            // body by the top radius; the bottom corners are rounded.
            EXPECT_TRUE(region->contains(QPoint(x + inward * t, 0))) << x;
            if (t > 0) {
                EXPECT_FALSE(region->contains(QPoint(x + inward, t - 1))) << x;
            }
            EXPECT_TRUE(region->contains(QPoint(x + inward * t, t + 2))) << x;
            EXPECT_FALSE(region->contains(QPoint(x + inward * (t - 1), t + 2))) << x;
            EXPECT_FALSE(region->contains(QPoint(x + inward * (t + 2), bottom))) << x;
            EXPECT_TRUE(region->contains(QPoint(x + inward * (t + b), bottom))) << x;
        }
        expectShowsTheOutline(*region, c);
    }
}

TEST_F(NotchPanelTest, WhileItOpensOnlyTheShapeAsDrawnShows)
{
    // Nothing can be translucent here: whatever of the window shows beyond the drawn shape is a black area
    // with the content cut off inside it. So the window follows the shape frame by frame, not the shape it
    // is heading for (and X gives it the pointer there only as the shape reaches it).
    const auto* view = qobject_cast<const NotchView*>(delegate->panel().content());
    ASSERT_NE(view, nullptr);
    settled();
    monitor().setHovering(true);
    test::X11Probe::syncQt();
    EXPECT_TRUE(view->isAnimating());
    std::optional<QRegion> region = shown();
    ASSERT_TRUE(region);
    EXPECT_FALSE(region->contains(QPoint(410, 210)));
    EXPECT_FALSE(region->contains(QPoint(30 + 14 + 30, 100)));
    EXPECT_TRUE(view->shapeRect().toAlignedRect().contains(region->boundingRect()));
    settled();
    region = shown();
    ASSERT_TRUE(region);
    EXPECT_TRUE(region->contains(QPoint(410, 210)));
    EXPECT_TRUE(region->contains(QPoint(30 + 14 + 30, 100)));
    EXPECT_EQ(region->boundingRect().bottom(), 217);
}

TEST_F(NotchPanelTest, TheScreenShowsTheNotchAndWhatLiesAroundIt)
{
    // A white window under the panel: without a compositor, the transparent panel must not black it out.
    const xcb_window_t below = probe.createWindowBelow(QRect(0, 0, 1920, 1080));
    const auto colourAt = [](QPoint point) {
        const QImage pixel = test::grabScreen(QRect(point, QSize(1, 1)));
        return pixel.isNull() ? QColor() : pixel.pixelColor(0, 0);
    };
    struct Spot {
        const char* name;
        QPoint at;  // on the screen; the panel's top left is at (550, 0)
        QColor colour;
    };
    const auto check = [&](const QList<Spot>& spots) {
        for (const Spot& spot : spots) {
            SCOPED_TRACE(spot.name);
            EXPECT_TRUE(test::waitFor([&] { return colourAt(spot.at) == spot.colour; }, 2s))
                << colourAt(spot.at).name().toStdString();
        }
    };
    settled();
    check({{"the collapsed notch", {960, 10}, Qt::black},
           {"just below it", {960, 24}, Qt::white},
           {"in the panel, far from the notch", {560, 300}, Qt::white}});
    monitor().setAlertText(QStringLiteral("Battery low"));
    settled();
    check({{"the alert's body", {960, 50}, Qt::black},
           {"its top edge at the flare", {550 + 230 + 14, 0}, Qt::black},
           {"beside the flare", {550 + 230 + 1, 10}, Qt::white},
           {"its rounded corner", {550 + 230 + 14 + 1, 57}, Qt::white},
           {"where its shadow would fall", {960, 62}, Qt::white}});
    probe.destroyWindow(below);
}

TEST_F(NotchPanelTest, WithACompositorTheWindowIsWholeForItsShadow)
{
    NotchPanel& panel = delegate->panel();
    const auto isWhole = [&] {
        test::X11Probe::syncQt();
        return probe.isBoundingShaped(panelWindow) == std::optional<bool>(false);
    };
    const auto isCut = [&] {
        test::X11Probe::syncQt();
        return probe.isBoundingShaped(panelWindow) == std::optional<bool>(true);
    };
    ASSERT_TRUE(isCut());
    {
        test::FakeCompositor compositor;
        ASSERT_TRUE(compositor.owns());
        EXPECT_TRUE(test::waitFor(isWhole, 3s));
        EXPECT_FALSE(panel.isCutToShape());
        // The view draws the shadow and cuts its content to the shape itself again.
        EXPECT_FALSE(qobject_cast<const NotchView*>(panel.content())->isCutToShape());
        // Mode changes leave it whole.
        monitor().setAlertText(QStringLiteral("Battery low"));
        settled();
        EXPECT_TRUE(isWhole());
        EXPECT_EQ(probe.boundingShape(panelWindow), std::optional<QList<QRect>>(QList<QRect>{QRect(0, 0, 820, 454)}));
        // The input shape keeps its own rules.
        EXPECT_EQ(probe.inputShape(panelWindow), std::optional<QList<QRect>>(QList<QRect>{QRect(230, 0, 360, 58)}));
        compositor.release();
        EXPECT_TRUE(test::waitFor(isCut, 3s));
    }
    // Cut to the shape of the moment, the alert.
    const std::optional<QRegion> region = shown();
    ASSERT_TRUE(region);
    EXPECT_TRUE(QRect(230, 0, 360, 58).contains(region->boundingRect()));
    // The alert's width, not the collapsed notch's: the flares take a few pixels at each end.
    EXPECT_GT(region->boundingRect().width(), 340);
    EXPECT_TRUE(panel.isCutToShape());
    EXPECT_TRUE(qobject_cast<const NotchView*>(panel.content())->isCutToShape());

    // A compositor that dies gives way just the same.
    test::FakeCompositor compositor;
    EXPECT_TRUE(test::waitFor(isWhole, 3s));
    compositor.disconnect();
    EXPECT_TRUE(test::waitFor(isCut, 3s));
}

TEST_F(NotchPanelTest, ClicksOutsideTheShapeReachTheWindowBelow)
{
    NotchPanel& panel = delegate->panel();
    PressCounter panelPresses;
    panel.installEventFilter(&panelPresses);
    const xcb_window_t below = probe.createWindowBelow(QRect(0, 0, 1920, 1080));
    const QPoint besideTheShape(550 + 10, 300);  // inside the panel, outside every shape
    const QPoint onTheNotch(960, 10);

    // Collapsed: the whole panel lets clicks through, the notch itself included.
    for (const QPoint point : {besideTheShape, onTheNotch}) {
        probe.discardEvents();
        probe.movePointer(point);
        probe.click();
        EXPECT_TRUE(probe.waitForButtonPress(below, 3s)) << point.x() << "," << point.y();
    }
    EXPECT_EQ(panelPresses.presses, 0);

    // Open: the shape takes the click, the rest of the panel still lets it through. (While it grows, only
    // what of it is drawn yet takes it.)
    monitor().setHovering(true);
    settled();
    probe.discardEvents();
    probe.movePointer(QPoint(960, 100));
    probe.click();
    EXPECT_TRUE(test::waitFor([&] { return panelPresses.presses == 1; }, 3s));
    EXPECT_FALSE(probe.waitForButtonPress(below, 200ms));

    probe.movePointer(besideTheShape);
    probe.click();
    EXPECT_TRUE(probe.waitForButtonPress(below, 3s));
    EXPECT_EQ(panelPresses.presses, 1);

    panel.removeEventFilter(&panelPresses);
    probe.destroyWindow(below);
}

TEST(NotchPanelTextFields, APressIntoEditableTextIsAPressIntoATextField)
{
    QWidget top;
    auto* line = new QLineEdit(&top);
    auto* readOnlyLine = new QLineEdit(&top);
    readOnlyLine->setReadOnly(true);
    auto* disabledLine = new QLineEdit(&top);
    disabledLine->setEnabled(false);
    auto* plain = new QPlainTextEdit(&top);
    auto* readOnlyPlain = new QPlainTextEdit(&top);
    readOnlyPlain->setReadOnly(true);
    auto* button = new QPushButton(QStringLiteral("Go"), &top);
    auto* circle = new CircleButton(QStringLiteral("Home"), QStringLiteral("house.fill"), false, 26, &top);
    auto* label = new QLabel(QStringLiteral("text"), &top);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    struct Case {
        const char* name;
        const QWidget* pressed;
        bool isTextField;
    };
    const Case cases[] = {
        {"line edit", line, true},
        {"read-only line edit", readOnlyLine, false},
        {"disabled line edit", disabledLine, false},
        {"plain text edit, on its viewport", plain->viewport(), true},
        {"read-only plain text edit", readOnlyPlain->viewport(), false},
        {"push button", button, false},
        {"circle button", circle, false},
        {"selectable label", label, false},
        {"the panel itself", &top, false},
        {"nothing", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotchPanel::takesText(c.pressed, &top), c.isTextField);
    }
}

// The keyboard around the notch, on the bare X server and under a window manager (openbox): the user types
// in a window of another program and uses the notch with the mouse.
class NotchPanelKeyboardTest : public ::testing::TestWithParam<bool> {
protected:
    std::unique_ptr<test::WindowManager> windowManager;
    QTemporaryDir dir;
    std::unique_ptr<Settings> store;
    std::unique_ptr<AppDelegate> delegate;
    test::X11Probe probe;
    xcb_window_t panelWindow = XCB_WINDOW_NONE;
    xcb_window_t textWindow = XCB_WINDOW_NONE;
    const QPoint away{960, 800};

    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(probe.isConnected());
        probe.restPointer(away);
        if (GetParam()) {
            windowManager = std::make_unique<test::WindowManager>();
            KOVRA_REQUIRE(windowManager->problem());
        }
        store = std::make_unique<Settings>(dir.filePath("KovraMonitor.conf"));
        AppDelegateOptions options;
        options.monitor = MonitorOptions{1h, 1h, 1h, {}};
        delegate = std::make_unique<AppDelegate>(*store, options);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(test::X11Probe::waitExposed(delegate->panel()));
        panelWindow = xcb_window_t(delegate->panel().winId());

        // The window the user types in, away from the notch.
        textWindow = probe.createTextWindow(QRect(100, 600, 400, 300));
        probe.setInputFocus(textWindow);
        ASSERT_TRUE(test::waitFor([&] { return probe.inputFocus() == textWindow; }, 5s));
    }

    void TearDown() override
    {
        if (textWindow != XCB_WINDOW_NONE)
            probe.destroyWindow(textWindow);
        probe.restPointer(away);
        delegate.reset();
        test::X11Probe::syncQt();
        windowManager.reset();
    }

    NotchView& view() { return *qobject_cast<NotchView*>(delegate->panel().content()); }

    // Opens the notch the way the user does: the pointer rests on it.
    void openByHover()
    {
        probe.movePointer(QPoint(960, 5));
        ASSERT_TRUE(test::waitFor([&] { return delegate->monitor().mode() == NotchMode::open; }, 5s));
        ASSERT_TRUE(test::waitFor([&] { return !view().isAnimating(); }, 5s));
        test::X11Probe::syncQt();
    }

    // Where the X server has the panel: Qt's own idea of its position can lag behind a window manager's
    // reparenting.
    QPoint onScreen(const QWidget& widget)
    {
        const std::optional<QRect> panel = probe.rootGeometry(panelWindow);
        return (panel ? panel->topLeft() : QPoint()) + widget.mapTo(&delegate->panel(), widget.rect().center());
    }

    void clickOn(const QWidget& widget)
    {
        probe.movePointer(onScreen(widget));
        probe.click();
    }

    // Keys typed now reach the text window.
    void expectTypingReachesTheTextWindow()
    {
        probe.discardEvents();
        probe.typeKey();
        EXPECT_TRUE(probe.waitForKeyPress(textWindow, 5s));
    }
};

TEST_P(NotchPanelKeyboardTest, ClicksOnTabsAndTilesLeaveTheKeyboardWithTheWindowTheUserTypesIn)
{
    openByHover();
    const QList<CircleButton*> tabs = view().header()->tabButtons();
    ASSERT_FALSE(tabs.isEmpty());
    // Every tab, then the first again, so the tab and whatever it shows have all been clicked.
    QList<NotchTab> order = view().tabs();
    order << order.first();
    for (const NotchTab tab : order) {
        SCOPED_TRACE(tabTitle(tab).toStdString());
        CircleButton* button = view().header()->tabButtons().at(view().tabs().indexOf(tab));
        clickOn(*button);
        ASSERT_TRUE(test::waitFor([&] { return delegate->monitor().tab() == tab; }, 5s));
        test::X11Probe::syncQt();
        EXPECT_EQ(probe.inputFocus(), textWindow);
        EXPECT_FALSE(delegate->panel().isActiveWindow());
        // A click marks nothing as focused.
        EXPECT_EQ(delegate->panel().focusWidget() && delegate->panel().focusWidget()->hasFocus(), false);
        // Whatever the tab shows, clicked in its middle unless a text field is there.
        QWidget* page = view().tabView();
        const QWidget* pressed = page ? view().childAt(page->mapTo(&view(), page->rect().center())) : nullptr;
        if (page && !NotchPanel::takesText(pressed, &delegate->panel())) {
            clickOn(*page);
            test::X11Probe::syncQt();
            EXPECT_EQ(probe.inputFocus(), textWindow);
        }
    }
    EXPECT_EQ(probe.acceptsInputHint(panelWindow), std::optional<bool>(false));
    expectTypingReachesTheTextWindow();
    ASSERT_EQ(delegate->monitor().mode(), NotchMode::open);

    // Closing changes nothing either.
    probe.movePointer(away);
    ASSERT_TRUE(test::waitFor([&] { return delegate->monitor().mode() == NotchMode::collapsed; }, 5s));
    test::X11Probe::syncQt();
    EXPECT_EQ(probe.inputFocus(), textWindow);
    expectTypingReachesTheTextWindow();
}

TEST_P(NotchPanelKeyboardTest, ATextFieldTakesTheKeyboardOnAClickAndClosingGivesItBack)
{
    openByHover();
    // A field inside the open shape, as a tab with a text field has one.
    auto* field = new QLineEdit(&view());
    field->setGeometry(QRect(view().shapeRect().center().toPoint() - QPoint(100, 0), QSize(200, 24)));
    field->show();
    field->raise();
    test::X11Probe::syncQt();

    clickOn(*field);
    EXPECT_TRUE(test::waitFor([&] { return probe.inputFocus() == panelWindow; }, 5s));
    EXPECT_TRUE(test::waitFor([&] { return field->hasFocus(); }, 5s));
    EXPECT_TRUE(delegate->panel().isTakingKeyboard());
    EXPECT_EQ(probe.acceptsInputHint(panelWindow), std::optional<bool>(true));
    probe.typeKey();
    EXPECT_TRUE(test::waitFor([&] { return field->text() == QStringLiteral("a"); }, 5s));

    // A tab clicked meanwhile leaves the field its keyboard.
    const QList<CircleButton*> tabs = view().header()->tabButtons();
    ASSERT_GE(tabs.size(), 2);
    clickOn(*tabs.at(1));
    ASSERT_TRUE(test::waitFor([&] { return delegate->monitor().tab() == view().tabs().at(1); }, 5s));
    field->raise();
    probe.typeKey();
    EXPECT_TRUE(test::waitFor([&] { return field->text() == QStringLiteral("aa"); }, 5s));

    // The notch closes: the keyboard goes back, the panel asks for none again.
    probe.movePointer(away);
    ASSERT_TRUE(test::waitFor([&] { return delegate->monitor().mode() == NotchMode::collapsed; }, 5s));
    EXPECT_TRUE(test::waitFor([&] { return probe.inputFocus() == textWindow; }, 5s));
    EXPECT_FALSE(delegate->panel().isTakingKeyboard());
    test::X11Probe::syncQt();
    EXPECT_EQ(probe.acceptsInputHint(panelWindow), std::optional<bool>(false));
    EXPECT_FALSE(probe.protocols(panelWindow).contains(probe.atom("WM_TAKE_FOCUS")));
    EXPECT_EQ(probe.atoms(panelWindow, "_NET_WM_WINDOW_TYPE"),
              (QList<xcb_atom_t>{probe.atom("_KDE_NET_WM_WINDOW_TYPE_CRITICAL_NOTIFICATION"),
                                 probe.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION")}));
    expectTypingReachesTheTextWindow();
    EXPECT_EQ(field->text(), QStringLiteral("aa"));
}

TEST_P(NotchPanelKeyboardTest, EscapeInATextFieldGivesTheKeyboardBackAndTheNotchStaysOpen)
{
    openByHover();
    auto* field = new QLineEdit(&view());
    field->setGeometry(QRect(view().shapeRect().center().toPoint() - QPoint(100, 0), QSize(200, 24)));
    field->show();
    field->raise();
    test::X11Probe::syncQt();
    clickOn(*field);
    ASSERT_TRUE(test::waitFor([&] { return probe.inputFocus() == panelWindow && field->hasFocus(); }, 5s));
    probe.typeKey();
    ASSERT_TRUE(test::waitFor([&] { return field->text() == QStringLiteral("a"); }, 5s));

    // Escape (keycode 9): the field lets go, the window the user typed in has the keyboard again.
    probe.typeKey(9);
    EXPECT_TRUE(test::waitFor([&] { return probe.inputFocus() == textWindow; }, 5s));
    EXPECT_FALSE(delegate->panel().isTakingKeyboard());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(delegate->monitor().mode(), NotchMode::open);
    test::X11Probe::syncQt();
    EXPECT_EQ(probe.acceptsInputHint(panelWindow), std::optional<bool>(false));
    expectTypingReachesTheTextWindow();
    EXPECT_EQ(field->text(), QStringLiteral("a"));

    // A second click takes it again.
    clickOn(*field);
    EXPECT_TRUE(test::waitFor([&] { return probe.inputFocus() == panelWindow; }, 5s));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, NotchPanelKeyboardTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Openbox" : "BareX";
                         });

}  // namespace
}  // namespace kovra
