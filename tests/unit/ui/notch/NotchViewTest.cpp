/*
 * Drives a NotchView through its model and settings and checks what it then draws, lays out and
 * reports back. A test changes the Monitor or the Settings store, the view picks a size and
 * content from them and animates there, and settle() waits for the end before final geometry or
 * pixels are read. Input runs the other way: button clicks end up as strings in `calls`, while
 * clicks on tabs and dropped files change the Monitor. Settings that should hold from the start
 * are stored before makeView(). The drop tests build on the same fixture, and the last test counts
 * paint events under a notice that stays the same.
 */
#include "ui/notch/NotchView.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "model/Monitor.h"
#include "ui/looks/CircleButton.h"
#include "ui/looks/ElidedLabel.h"
#include "ui/looks/PillButton.h"
#include "ui/looks/SymbolLabel.h"
#include "ui/notch/IncomingPromptView.h"
#include "ui/notch/NotchHeader.h"
#include "ui/notch/NotchModeContent.h"
#include "ui/notch/NotchToast.h"
#include "ui/tabs/StatsView.h"

#include "FakePasteboard.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>
#include <QSet>
#include <QChildEvent>

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// The notch of the test screens: 160 wide, 24 tall, in a panel of 820 x 454.
constexpr double kNotchWidth = 160;
// The expected sizes below follow from these numbers: the collapsed shape, 156 x 22, is 4 narrower
// and 2 shorter than the notch, and music is exactly as tall as it.
constexpr double kNotchHeight = 24;
const QSize kPanel(820, 454);

// A model that reads nothing of this machine: no battery, no alerts, no clipboard of the desktop.
MonitorOptions quietModel()
{
    // Intervals of an hour keep periodic work from firing while a test runs, so the model changes
    // only when a test changes it.
    MonitorOptions options{std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1), {}};
    options.pasteboard = std::make_shared<test::FakePasteboard>();
    options.readStatistics = [] { return StatisticsReadings{}; };
    return options;
}

// Members are built in this order and destroyed in reverse. The store needs the directory's path,
// the monitor takes the store and the view takes both, so the view must stay below them to be gone
// before they are.
class NotchViewTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    Monitor monitor{store, quietModel()};
    std::unique_ptr<NotchView> view;
    QStringList calls;

    // Builds the view in the collapsed state and shows it at the panel's size. A second call
    // replaces the earlier view but keeps the same model and store, so whatever was set there
    // carries over.
    NotchView& makeView()
    {
        NotchViewActions actions;
        actions.openSettings = [this] { calls << "settings"; };
        actions.openPairing = [this] { calls << "pairing"; };
        actions.quit = [this] { calls << "quit"; };
        // The answer is written down together with the batch it belongs to, so a test sees both
        // which button was pressed and which question the view passed along.
        actions.decide = [this](const IncomingPrompt& prompt, bool accept) {
            calls << QStringLiteral("decide %1 %2").arg(prompt.batch, accept ? "accept" : "decline");
        };
        actions.saveElsewhere = [this](const IncomingPrompt& prompt) { calls << "elsewhere " + prompt.batch; };
        view = std::make_unique<NotchView>(monitor, store, kNotchWidth, kNotchHeight, std::move(actions));
        view->resize(kPanel);
        view->show();
        return *view;
    }

    // Waits up to two seconds for the running animation to end. The assertion leaves only this
    // helper: after a timeout the test is marked as failed, yet its next lines still run.
    void settle() { ASSERT_TRUE(test::waitFor([&] { return !view->isAnimating(); }, 2s)); }

    QStringList tabTitles() const
    {
        QStringList titles;
        for (const CircleButton* button : view->header()->tabButtons())
            titles << button->accessibleName();
        return titles;
    }

    // Returns a list rather than one title, so a comparison with a single name also fails when two
    // tabs are lit at once or none is.
    QStringList activeTitles() const
    {
        QStringList titles;
        for (const CircleButton* button : view->header()->tabButtons())
            if (button->isActive())
                titles << button->accessibleName();
        return titles;
    }

    // The view drawn over a white page: what lies behind the panel.
    // The view is the bottom layer of a translucent window: drawn on its own, then laid over white as a
    // compositor lays the window over the desktop.
    QImage renderOnWhite()
    {
        QImage layer(view->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it has to be cleared before anything is blended
        // into it.
        layer.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground leaves out the widget's own background fill,
        // which would otherwise hide the transparency the pixel checks measure.
        view->render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter(&image).drawImage(0, 0, layer);
        return image;
    }
};

NowPlaying playing()
{
    NowPlaying song;
    song.title = QStringLiteral("Song");
    song.isPlaying = true;
    song.rate = 1;
    return song;
}

// An offer of two files. The empty last field is what sets it apart from a pairing question, which
// carries a code there and no files.
IncomingPrompt fileOffer()
{
    return IncomingPrompt{QStringLiteral("batch-7"),
                          {{QStringLiteral("f1"), QStringLiteral("a.txt"), 10},
                           {QStringLiteral("f2"), QStringLiteral("b.txt"), 20}},
                          std::nullopt};
}

TEST_F(NotchViewTest, ShapeTakesEachModesSizeAndRadiiThroughAnAnimation)
{
    makeView();
    struct Case {
        const char* name;
        std::function<void(Monitor&)> enter;
        QSizeF size;
        NotchShape shape;
    };
    // The cases build on one another: nothing is cleared until the last one, so they also prove
    // which mode wins. An alert beats music, a transfer beats the alert, the open notch beats the
    // transfer and a prompt beats the open notch. Reordering them would change the expected sizes.
    const Case cases[] = {
        {"music", [](Monitor& m) { m.setNowPlaying(playing()); }, {252, 24}, {6, 12}},
        {"alert", [](Monitor& m) { m.setAlertText(QStringLiteral("Battery low")); }, {360, 58}, {14, 26}},
        {"transfer", [](Monitor& m) { m.setTransferring(true); }, {460, 142}, {14, 26}},
        {"open", [](Monitor& m) { m.setHovering(true); }, {760, 218}, {14, 26}},
        {"open and tall",
         [](Monitor& m) {
             m.setTab(NotchTab::clipboard);
             m.setClipsExpanded(true);
         },
         {760, 424}, {14, 26}},
        {"prompt", [](Monitor& m) { m.setIncoming(fileOffer()); }, {460, 128}, {14, 26}},
        {"collapsed again",
         [](Monitor& m) {
             m.setIncoming(std::nullopt);
             m.setHovering(false);
             m.setTransferring(false);
             m.setAlertText(std::nullopt);
             m.setNowPlaying(std::nullopt);
         },
         {156, 22}, {0, 8}},
    };
    // Centred on the top edge of the panel: (820 - 156) / 2 = 332.
    EXPECT_EQ(view->shapeRect(), QRectF(332, 0, 156, 22));
    EXPECT_EQ(view->look().shape, (NotchShape{0, 8}));
    int shapeChanges = 0;
    QObject::connect(view.get(), &NotchView::shapeChanged, [&] { ++shapeChanges; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the model changes, because the first frame is compared with the shape the
        // view is leaving.
        const NotchLook before = view->look();
        const QRectF target((kPanel.width() - c.size.width()) / 2, 0, c.size.width(), c.size.height());
        shapeChanges = 0;
        c.enter(monitor);
        // It starts where it was and moves there; what must show is the shape as drawn at every frame,
        // never the shape it moves to ahead of it.
        EXPECT_TRUE(view->isAnimating());
        EXPECT_EQ(view->look().size, before.size);
        // At least one signal has to come during the model change itself, before any event loop
        // runs. The count above two after settling shows that frames in between were announced as
        // well.
        EXPECT_GE(shapeChanges, 1);
        EXPECT_EQ(view->visiblePath(), view->shapePath());
        // One pixel above the old bottom edge is still covered, also when the shape is about to
        // shrink, as from 424 to 128 for the prompt.
        EXPECT_TRUE(view->visiblePath().contains(QPointF(kPanel.width() / 2.0, before.size.height() - 1)));
        // Only a clearly taller target has a bottom edge that can be tested for being uncovered.
        // From 24 to 58 the point at y = 57 must still be outside; music grows from 22 to 24 and
        // is skipped, as are the shrinking cases.
        if (c.size.height() > before.size.height() + 2) {
            EXPECT_FALSE(view->visiblePath().contains(QPointF(target.center().x(), target.bottom() - 1)));
        }
        settle();
        EXPECT_GT(shapeChanges, 2);
        EXPECT_EQ(view->visiblePath(), view->shapePath());
        EXPECT_EQ(view->look().size, c.size);
        EXPECT_EQ(view->look().shape, c.shape);
        EXPECT_EQ(view->shapeRect(), QRectF((kPanel.width() - c.size.width()) / 2, 0, c.size.width(), c.size.height()));
        EXPECT_EQ(view->shownMode(), monitor.mode());
    }
}

TEST_F(NotchViewTest, RaisedModesAreDrawnAtTheOpacitySettingWithAShadowAndTheLowOnesSolid)
{
    // Blur is turned off first so that the opacity alone decides the grey values.
    store.setValue(SettingsKey::blur, false);
    store.setValue(SettingsKey::opacity, 0.6);
    makeView();
    const QPoint insideCollapsed(410, 8);
    // The collapsed notch stays pure black although the opacity is 0.6, and the white pixel 8
    // below its edge shows that it casts no shadow.
    EXPECT_EQ(qGray(renderOnWhite().pixel(insideCollapsed)), 0);
    const QPoint belowCollapsed(410, 30);
    EXPECT_EQ(qGray(renderOnWhite().pixel(belowCollapsed)), 255);

    monitor.setAlertText(QStringLiteral("Battery low"));
    settle();
    // White shows through with what the black leaves: 255 x (1 - 0.6) = 102. The shape ends at y =
    // 58, so the shadow is read at 60, and 90 is beyond its reach.
    const QImage alert = renderOnWhite();
    // Black at 0.6 over white, away from the text.
    EXPECT_NEAR(qGray(alert.pixel(250, 50)), 102, 2);
    // The shadow just below the shape, none far away.
    EXPECT_LT(qGray(alert.pixel(410, 60)), 230);
    EXPECT_EQ(qGray(alert.pixel(410, 90)), 255);

    // Blur on, and no compositor here to blur: whatever the opacity, a white window behind shows through
    // at a tenth at most, as little as through a blur.
    store.setValue(SettingsKey::blur, true);
    // The settings are read back without settling: rendering paints at once with the current
    // values. A tenth of 255 is 25.5, hence the limit of 26, and it has to hold even at opacity 0.
    for (const double opacity : {0.0, 0.3, 0.6}) {
        SCOPED_TRACE(opacity);
        store.setValue(SettingsKey::opacity, opacity);
        EXPECT_LE(qGray(renderOnWhite().pixel(250, 50)), 26);
    }
    store.setValue(SettingsKey::opacity, 1.0);
    EXPECT_EQ(qGray(renderOnWhite().pixel(250, 50)), 0);
    // Blur off: the opacity alone, as before.
    store.setValue(SettingsKey::blur, false);
    store.setValue(SettingsKey::opacity, 0.3);
    // 255 x (1 - 0.3) is 178.5, so the extra cover that came with blur is gone again.
    EXPECT_NEAR(qGray(renderOnWhite().pixel(250, 50)), 178, 2);
}

TEST_F(NotchViewTest, HeaderShowsTheVisibleTabsInTheStoredOrderOnlyWhileOpen)
{
    // The stored order names only two tabs. Those come first, the remaining visible ones follow,
    // and Stats is left out because it is switched off.
    store.setValue(SettingsKey::tabOrder, QStringLiteral("notes,home"));
    store.setValue(SettingsKey::showStats, false);
    makeView();
    EXPECT_FALSE(view->header()->isVisible());
    monitor.setHovering(true);
    settle();
    EXPECT_TRUE(view->header()->isVisible());
    EXPECT_EQ(tabTitles(), (QStringList{"Notes", "Home", "Focus", "Shelf", "Clipboard"}));
    EXPECT_EQ(activeTitles(), QStringList{"Home"});
    QStringList symbols;
    for (const CircleButton* button : view->header()->tabButtons())
        symbols << button->symbol();
    EXPECT_EQ(symbols, (QStringList{"note.text", "house.fill", "timer", "tray", "doc.on.clipboard"}));

    // Reordered while open: at once.
    store.setValue(SettingsKey::tabOrder, QStringLiteral("shelf,clipboard,pomodoro,stats,notes,home"));
    store.setValue(SettingsKey::showStats, true);
    EXPECT_EQ(tabTitles(), (QStringList{"Shelf", "Clipboard", "Focus", "Stats", "Notes", "Home"}));

    // Index 1 is Clipboard only in the order stored just above. The click has to reach the model
    // and change the lit tab and the content without a wait.
    view->header()->tabButtons().at(1)->click();
    EXPECT_EQ(monitor.tab(), NotchTab::clipboard);
    EXPECT_EQ(activeTitles(), QStringList{"Clipboard"});
    ASSERT_NE(view->tabView(), nullptr);
    EXPECT_EQ(view->tabView()->objectName(), "clipboardTab");

    // Hovering has to end first, since an alert on an open notch shows as a toast and leaves the
    // header in place.
    monitor.setHovering(false);
    monitor.setAlertText(QStringLiteral("Battery low"));
    settle();
    EXPECT_FALSE(view->header()->isVisible());
}

TEST_F(NotchViewTest, AHiddenSelectedTabFallsBackToTheFirstVisibleOne)
{
    makeView();
    monitor.setTab(NotchTab::stats);
    monitor.setHovering(true);
    settle();
    EXPECT_EQ(view->currentTab(), NotchTab::stats);
    // The view falls back by itself: currentTab() moves to Home at once while the model's tab()
    // stays on Stats.
    store.setValue(SettingsKey::showStats, false);
    EXPECT_EQ(view->currentTab(), NotchTab::home);
    EXPECT_EQ(activeTitles(), QStringList{"Home"});
    EXPECT_EQ(view->tabView()->objectName(), "homeTab");
    // The model keeps the user's choice, so turning the tab back on shows it again.
    EXPECT_EQ(monitor.tab(), NotchTab::stats);
    store.setValue(SettingsKey::showStats, true);
    EXPECT_EQ(activeTitles(), QStringList{"Stats"});
    EXPECT_NE(qobject_cast<StatsView*>(view->tabView()), nullptr);
}

TEST_F(NotchViewTest, WithEveryTabOffTheOpenNotchSaysSo)
{
    // Stored before the view exists, so it opens for the first time with no tab to choose.
    for (const QString& key : {SettingsKey::showHome, SettingsKey::showStats, SettingsKey::showPomodoro,
                               SettingsKey::showShelf, SettingsKey::showClipboard, SettingsKey::showNotes})
        store.setValue(key, false);
    makeView();
    monitor.setHovering(true);
    settle();
    EXPECT_TRUE(view->header()->tabButtons().isEmpty());
    EXPECT_EQ(view->currentTab(), std::nullopt);
    // With no tab to show, the content is a plain QLabel, so the cast tells the message apart from
    // a tab's view.
    auto* label = qobject_cast<QLabel*>(view->tabView());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "All modules are off. Turn one on in Settings.");
    EXPECT_TRUE(label->isVisible());
    // Without the Home tab the open notch is narrower.
    EXPECT_EQ(view->look().size, QSizeF(580, 218));
}

TEST_F(NotchViewTest, BatterySymbolRoundsTheLevelToTheNearestQuarter)
{
    struct Case {
        qint64 percent;
        bool plugged;
        const char* symbol;
    };
    // The pairs sit on either side of the rounding points: 12 / 25 = 0.48 gives 0 and 13 / 25 =
    // 0.52 gives 25, while 62 gives 50 and 63 gives 75. Levels outside 0 to 100 are clamped, and a
    // plugged battery gets the bolt symbol even at 12.
    const Case cases[] = {
        {0, false, "battery.0percent"},    {12, false, "battery.0percent"},   {13, false, "battery.25percent"},
        {62, false, "battery.50percent"},  {63, false, "battery.75percent"},  {88, false, "battery.100percent"},
        {100, false, "battery.100percent"}, {12, true, "battery.100percent.bolt"}, {140, false, "battery.100percent"},
        {-5, false, "battery.0percent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(batterySymbol(BatteryReading{c.percent, c.plugged}), c.symbol);
    }
    EXPECT_EQ(batteryText(BatteryReading{87, false}), "87%");
}

TEST_F(NotchViewTest, BatteryLabelShowsOnlyWithAReading)
{
    makeView();
    monitor.setHovering(true);
    settle();
    // Without a battery the right group is the three buttons.
    EXPECT_FALSE(view->header()->batteryLabel()->isVisible());
    for (const CircleButton* button :
         {view->header()->pairButton(), view->header()->settingsButton(), view->header()->quitButton()})
        EXPECT_TRUE(button->isVisible()) << button->accessibleName().toStdString();

    monitor.setBattery(BatteryReading{13, false});
    // The pointer is kept across the readings that follow: the label is updated in place, with the
    // exact percentage as text and the rounded level as symbol.
    SymbolLabel* battery = view->header()->batteryLabel();
    EXPECT_TRUE(battery->isVisible());
    EXPECT_EQ(battery->text(), "13%");
    EXPECT_EQ(battery->symbol(), "battery.25percent");
    monitor.setBattery(BatteryReading{88, true});
    EXPECT_EQ(battery->text(), "88%");
    EXPECT_EQ(battery->symbol(), "battery.100percent.bolt");
    monitor.setBattery(std::nullopt);
    EXPECT_FALSE(battery->isVisible());
}

TEST_F(NotchViewTest, TheHeaderIsAsTallAsItsButtonsSoNoneStartsAboveTheScreenEdge)
{
    makeView();
    monitor.setHovering(true);
    settle();
    NotchHeader* header = view->header();
    EXPECT_EQ(header->geometry().top(), 0);
    // The buttons are 26 tall and the notch is 24, so a header of only the notch's height could
    // not hold them.
    EXPECT_GE(header->height(), kNotchHeight);
    QList<QWidget*> buttons{header->pairButton(), header->settingsButton(), header->quitButton()};
    for (CircleButton* tab : header->tabButtons())
        buttons << tab;
    for (QWidget* button : buttons) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        // A button's own position is relative to its parent, so it is mapped into the view, where
        // y = 0 is the screen's edge.
        const QRect inView(button->mapTo(view.get(), QPoint(0, 0)), button->size());
        EXPECT_GE(inView.top(), 0);
        EXPECT_EQ(inView.height(), 26);
        // QRect::bottom() is the last row inside the rectangle on both sides, so equal values
        // still mean the button fits.
        EXPECT_LE(inView.bottom(), header->geometry().bottom());
    }
}

TEST_F(NotchViewTest, HeaderButtonsNameThemselvesAndCallTheirActions)
{
    makeView();
    monitor.setHovering(true);
    settle();
    NotchHeader* header = view->header();
    EXPECT_EQ(header->pairButton()->accessibleName(), "Pair phone");
    EXPECT_EQ(header->pairButton()->toolTip(), "Pair phone (KovraLink)");
    EXPECT_EQ(header->pairButton()->symbol(), "qrcode");
    EXPECT_EQ(header->settingsButton()->accessibleName(), "Settings");
    EXPECT_EQ(header->settingsButton()->symbol(), "gearshape");
    EXPECT_EQ(header->quitButton()->accessibleName(), "Quit");
    EXPECT_EQ(header->quitButton()->symbol(), "power");
    header->pairButton()->click();
    header->settingsButton()->click();
    header->quitButton()->click();
    // One comparison covers both the wiring and the count: a swapped action, a missing one or one
    // fired twice would change the list.
    EXPECT_EQ(calls, (QStringList{"pairing", "settings", "quit"}));
}

TEST_F(NotchViewTest, AnAlertShowsAsTheAlertLineOrAsTheToastWhenOpen)
{
    makeView();
    monitor.setAlertText(QStringLiteral("Your Mac is hot: 95°C"));
    settle();
    ASSERT_NE(view->alertLine(), nullptr);
    EXPECT_EQ(view->alertLine()->text(), "Your Mac is hot: 95°C");
    EXPECT_EQ(view->alertLine()->symbol(), "exclamationmark.circle");
    EXPECT_FALSE(view->isToastShown());

    monitor.setHovering(true);
    settle();
    // The same alert moves from one place to the other: the line is gone once the toast is there,
    // so the text never stands twice.
    EXPECT_EQ(view->alertLine(), nullptr);
    EXPECT_TRUE(view->isToastShown());
    EXPECT_TRUE(view->toast()->isVisible());
    EXPECT_EQ(view->toast()->text(), "Your Mac is hot: 95°C");
    // At the bottom of the open shape, 10 above its edge, centred.
    const QRect toast = view->toast()->geometry();
    // QRect::bottom() is one less than top plus height, so 1 is added to get the real lower edge:
    // 218 - 10 = 208.
    EXPECT_EQ(toast.bottom() + 1, 218 - 10);
    EXPECT_NEAR(toast.center().x(), kPanel.width() / 2.0, 1);
    // Mouse events pass through the toast, so it does not block the controls it covers.
    EXPECT_TRUE(view->toast()->testAttribute(Qt::WA_TransparentForMouseEvents));

    monitor.setAlertText(std::nullopt);
    settle();
    EXPECT_FALSE(view->isToastShown());
    EXPECT_FALSE(view->toast()->isVisible());
}

TEST_F(NotchViewTest, TheQuestionShowsWithItsAnswersAndForwardsThem)
{
    makeView();
    monitor.setIncoming(fileOffer());
    settle();
    IncomingPromptView* prompt = view->promptView();
    ASSERT_NE(prompt, nullptr);
    EXPECT_FALSE(view->header()->isVisible());
    EXPECT_TRUE(prompt->saveToButton()->isVisible());
    // The recorded actions leave the model's question in place, so the prompt stays up and its
    // three buttons can be pressed one after another.
    prompt->declineButton()->click();
    prompt->saveToButton()->click();
    prompt->acceptButton()->click();
    EXPECT_EQ(calls, (QStringList{"decide batch-7 decline", "elsewhere batch-7", "decide batch-7 accept"}));

    // A pairing question replaces it in place: two answers.
    monitor.setIncoming(IncomingPrompt{QStringLiteral("session-2"), {}, QStringLiteral("424242")});
    // The same widget has to be reused, which is why the pointer from the file offer stays valid
    // for the checks below.
    EXPECT_EQ(view->promptView(), prompt);
    EXPECT_FALSE(prompt->saveToButton()->isVisible());
    EXPECT_TRUE(prompt->titleLabel()->text().contains("424242"));
    calls.clear();
    prompt->acceptButton()->click();
    EXPECT_EQ(calls, QStringList{"decide session-2 accept"});
}

// Starts with a collapsed notch on the Notes tab, so that a move to the Shelf is a visible change
// and a refused drop can be told by the tab staying put.
class NotchDropTest : public NotchViewTest {
protected:
    QTemporaryDir files;
    QString first;
    QString second;

    void SetUp() override
    {
        first = files.filePath("first.pdf");
        // The space is percent-encoded in a file URL, so the shelf can match this path only if the
        // URL is turned back into a local path.
        second = files.filePath("second & more.txt");
        for (const QString& path : {first, second})
            QFile(path).open(QIODevice::WriteOnly);
        makeView();
        monitor.setTab(NotchTab::notes);
    }

    // The events only point to this data, so the caller has to keep it alive until drop() returns.
    std::unique_ptr<QMimeData> dragged(const QList<QUrl>& urls)
    {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }

    // Drops at `position` as Qt does: enter, then the drop if the enter was taken.
    bool drop(const QMimeData& data, QPointF position = QPointF(410, 10),
              Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction, Qt::DropAction* chosen = nullptr)
    {
        // The default position (410, 10) lies within the collapsed shape, which spans x from 332
        // to 488 and y from 0 to 22. The result is true only when the view accepted both events.
        QDragEnterEvent enter(position.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        QDropEvent dropped(position, actions, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &dropped);
        if (chosen)
            *chosen = dropped.dropAction();
        return enter.isAccepted() && dropped.isAccepted();
    }
};

TEST_F(NotchDropTest, FilesDroppedOnTheNotchJoinTheShelfAndOpenIt)
{
    monitor.setDragging(true);
    // Four URLs leave two entries: the web address is no local file and the repeated first file is
    // not added again. The order of the drop is kept.
    const auto data = dragged({QUrl::fromLocalFile(first), QUrl(QStringLiteral("https://example.com/x.pdf")),
                               QUrl::fromLocalFile(second), QUrl::fromLocalFile(first)});
    Qt::DropAction chosen = Qt::IgnoreAction;
    EXPECT_TRUE(drop(*data, QPointF(410, 10), Qt::CopyAction | Qt::MoveAction, &chosen));
    // The source keeps its files.
    EXPECT_EQ(chosen, Qt::CopyAction);
    EXPECT_EQ(monitor.shelf(), (QStringList{first, second}));
    EXPECT_EQ(monitor.tab(), NotchTab::shelf);
    EXPECT_TRUE(monitor.hovering());
    EXPECT_FALSE(monitor.dragging());
    settle();
    EXPECT_EQ(view->currentTab(), NotchTab::shelf);
    EXPECT_EQ(view->tabView()->objectName(), "shelfTab");

    // The same files again change nothing.
    EXPECT_TRUE(drop(*data));
    // The repeated drop is still accepted, so success does not mean that the shelf grew.
    EXPECT_EQ(monitor.shelf(), (QStringList{first, second}));
}

TEST_F(NotchDropTest, DropsAreRefusedWithTheShelfOffOrWhenTheyWouldMoveTheFiles)
{
    struct Case {
        const char* name;
        bool showShelf;
        QPointF position;
        Qt::DropActions actions;
        QList<QUrl> urls;
    };
    // Every row breaks one condition of a valid drop and meets the others. At x = 100 the pointer
    // is over the panel but left of the shape, which starts at 332.
    const Case cases[] = {
        {"shelf tab off", false, {410, 10}, Qt::CopyAction, {QUrl::fromLocalFile(QDir::tempPath())}},
        {"the source offers only a move", true, {410, 10}, Qt::MoveAction, {QUrl::fromLocalFile(QDir::tempPath())}},
        {"no local file", true, {410, 10}, Qt::CopyAction, {QUrl(QStringLiteral("https://example.com/a"))}},
        {"beside the shape", true, {100, 10}, Qt::CopyAction, {QUrl::fromLocalFile(QDir::tempPath())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every round, so the shelf tab is back on after the first row. Since no drop may
        // change the model, the rows need no other reset.
        store.setValue(SettingsKey::showShelf, c.showShelf);
        EXPECT_FALSE(drop(*dragged(c.urls), c.position, c.actions));
        EXPECT_TRUE(monitor.shelf().isEmpty());
        EXPECT_EQ(monitor.tab(), NotchTab::notes);
        EXPECT_FALSE(monitor.hovering());
        EXPECT_EQ(monitor.mode(), NotchMode::collapsed);
    }
}

// Counts the paints of a widget and everything inside it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root) { watch(root); }
    int paints = 0;
    QSet<QString> painted;

protected:
    // Only looks on: the base class returns false, so the events still reach their widgets.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted.insert(QString::fromLatin1(watched->metaObject()->className()) + "/" + watched->objectName());
        }
        // Widgets created after the counter are watched too, so content rebuilt during the test
        // cannot paint unnoticed.
        if (event->type() == QEvent::ChildAdded)
            watch(static_cast<QChildEvent*>(event)->child());
        return QObject::eventFilter(watched, event);
    }

private:
    // Walks down the whole tree. Installing the same filter twice on an object does not make Qt
    // call it twice, so a widget met again is not counted double.
    void watch(QObject* object)
    {
        object->installEventFilter(this);
        for (QObject* child : object->children())
            watch(child);
    }
};

TEST_F(NotchViewTest, AStillNoticeIsNotRepaintedByModelUpdates)
{
    struct Case {
        const char* name;
        bool open;  // the notice as the open notch's toast, or the collapsed notch's alert line
    };
    for (const Case c : {Case{"alert line", false}, Case{"toast", true}}) {
        SCOPED_TRACE(c.name);
        makeView();
        monitor.setHovering(c.open);
        monitor.show(QStringLiteral("Text from the phone"));
        settle();
        // Flushes the paints left over from showing and animating, so that the counter starts on a
        // view with nothing pending.
        QCoreApplication::processEvents();
        PaintCounter counter(view.get());
        // What the statistics timer and the phone link do every second while the notice stands.
        for (int i = 0; i < 5; ++i) {
            monitor.refresh();
            monitor.show(QStringLiteral("Text from the phone"));
            // Paints asked for with update() are only posted. They have to be delivered here, or
            // the count would stay at zero whatever the view requested.
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(counter.paints, 0) << QStringList(counter.painted.values()).join(", ").toStdString();
        // The model is shared by both cases, so hovering is undone here, and the view is dropped
        // so the next one starts from the collapsed state.
        monitor.setHovering(false);
        view.reset();
    }
}

}  // namespace
}  // namespace kovra
