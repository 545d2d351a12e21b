/*
 * Feeds a Monitor with hand-set values and checks what a StatsView bound to it shows: gauge texts
 * and arcs, layout, drawn pixels and the accessible tree. In the fixture the Monitor reads a fake
 * pasteboard and blank statistics, so what appears comes from the setters a test calls. A test
 * sets values, runs the event loop once through settle(), then asks the view for its gauges again,
 * because the list grows and shrinks with the readings. The last test leaves the fixture out and
 * compares the view with the live figures of the machine it runs on.
 */
#include "ui/tabs/StatsView.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "model/Monitor.h"
#include "ui/looks/Card.h"
#include "ui/looks/Ring.h"
#include "ui/tabs/LatestClipCard.h"

#include "FakePasteboard.h"
#include "Render.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// The open notch's content area on a screen without a camera housing: the open shape (760 × 24 + 194)
// less 30 on each side, the 24 tall header, 8 above and 16 below the tab.
constexpr QSize kContentArea(700, 170);

QStringList labels(const QList<Ring*>& rings)
{
    QStringList texts;
    for (const Ring* ring : rings)
        texts << ring->label();
    return texts;
}

class StatsViewTest : public ::testing::Test {
protected:
    StatsViewTest()
    {
        // The three durations are an hour each, far longer than a test runs; a test that wants a
        // clipboard pass calls onClipboardTimer() itself.
        MonitorOptions options{1h, 1h, 1h, {}};
        options.pasteboard = pasteboard;
        options.readStatistics = [] { return StatisticsReadings{}; };
        monitor = std::make_unique<Monitor>(store, options);
        view = std::make_unique<StatsView>(*monitor);
        view->resize(kContentArea);
        view->show();
        settle();
    }

    // Delivers the events queued so far, including the layout requests Qt posts when children
    // change. Without it, sizes and positions could still be the old ones.
    void settle() { QApplication::processEvents(); }

    // Declaration order matters: the settings path needs the directory, and the constructor builds
    // the monitor on the store and the view on the monitor. Destruction runs in reverse, so the
    // view goes before the monitor it was given, and the directory goes last.
    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    std::shared_ptr<test::FakePasteboard> pasteboard = std::make_shared<test::FakePasteboard>();
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<StatsView> view;
};

TEST_F(StatsViewTest, GaugesFollowTheModel)
{
    // Percentages are cut, not rounded: 0.426 gives 42.6 and shows 42%. The centre text isn't
    // capped either, so 1.3 shows 130%. RAM is 12 of 16 units of 2^30, hence 12.0 GB and 75%.
    monitor->setCpu(0.426);
    monitor->setGpu(1.3);
    monitor->setRam({12'884'901'888.0, 17'179'869'184.0});
    monitor->setTemperature(std::nullopt);
    settle();
    QList<Ring*> gauges = view->gauges();
    ASSERT_EQ(labels(gauges), (QStringList{"CPU", "GPU", "RAM 12.0 GB"}));
    EXPECT_EQ(gauges[0]->centerText(), "42%");
    EXPECT_EQ(gauges[1]->centerText(), "130%");
    EXPECT_EQ(gauges[2]->centerText(), "75%");

    struct Case {
        const char* name;
        std::optional<double> celsius;
        std::optional<QString> shown;  // absent: no temperature gauge
        double arc;
    };
    // The arc is the reading over 105, capped at 1 (110 / 105 would be about 1.05), while the text
    // keeps the whole degrees uncapped. A value that can't become a 64-bit integer, such as 1e19
    // against a limit near 9.2e18, must remove the gauge just as a missing reading does.
    const Case cases[] = {
        {"a reading", 67.9, QString::fromUtf8("67°"), 67.9 / 105},
        {"nearly full", 104.99, QString::fromUtf8("104°"), 104.99 / 105},
        {"beyond full", 110, QString::fromUtf8("110°"), 1},
        {"no reading", std::nullopt, std::nullopt, 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt, 0},
        {"infinite", std::numeric_limits<double>::infinity(), std::nullopt, 0},
        {"past the 64-bit range", 1e19, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        monitor->setTemperature(c.celsius);
        settle();
        gauges = view->gauges();
        if (!c.shown) {
            EXPECT_EQ(labels(gauges), (QStringList{"CPU", "GPU", "RAM 12.0 GB"}));
            continue;
        }
        // ASSERT, because gauges[3] below is out of range unless the fourth gauge exists.
        ASSERT_EQ(labels(gauges), (QStringList{"CPU", "GPU", "RAM 12.0 GB", "Temp"}));
        EXPECT_EQ(gauges[3]->centerText(), *c.shown);
        EXPECT_EQ(gauges[3]->accessibleValue(), *c.shown);
        EXPECT_NEAR(gauges[3]->arcFraction(), c.arc, 1e-9);
    }

    // Memory shown in units of 2^30 with a full stop; a total of 0 reads as an empty gauge.
    monitor->setRam({1'610'612'736.0, 0});
    // There is no settle() after this setRam(), so the texts must have changed by the time it
    // returns. 1'610'612'736 / 2^30 is 1.5, and the zero total must not turn into a division by
    // zero.
    EXPECT_EQ(view->gauges()[2]->label(), "RAM 1.5 GB");
    EXPECT_EQ(view->gauges()[2]->centerText(), "0%");
    EXPECT_EQ(view->gauges()[2]->arcFraction(), 0);
}

TEST_F(StatsViewTest, GaugesShareTheCardWidthEvenly)
{
    // A load of 0 is still a reading, so the GPU gauge counts: three gauges without a temperature,
    // four with one.
    monitor->setGpu(0.0);
    for (const std::optional<double>& celsius : {std::optional<double>(), std::optional<double>(55.0)}) {
        SCOPED_TRACE(celsius ? "four" : "three");
        monitor->setTemperature(celsius);
        settle();
        const QList<Ring*> gauges = view->gauges();
        ASSERT_EQ(gauges.size(), celsius ? 4 : 3);
        const int inner = view->gaugeCard()->width() - 2 * int(StatsView::kGaugeCardPadding + StatsView::kGaugeRowInset);
        // Widget widths are whole pixels and the inner width need not divide by three or four,
        // hence the tolerance of one pixel.
        for (const Ring* ring : gauges)
            EXPECT_NEAR(ring->width(), double(inner) / gauges.size(), 1.0);
        EXPECT_EQ(gauges.first()->x(), int(StatsView::kGaugeCardPadding + StatsView::kGaugeRowInset));
    }
    EXPECT_EQ(view->gaugeCard()->width(), kContentArea.width());
}

TEST_F(StatsViewTest, FitsTheOpenNotchAndStacksCardThenTile)
{
    EXPECT_LE(view->minimumSizeHint().height(), kContentArea.height());
    const Card* gauges = view->gaugeCard();
    const LatestClipCard* tile = view->latestClipCard();
    EXPECT_EQ(gauges->y(), 0);
    EXPECT_EQ(gauges->height(), int(2 * StatsView::kGaugeCardPadding) + view->gauges().first()->height());
    // QRect::bottom() is y + height - 1, the last row inside the rectangle, so the + 1 gives the
    // first row below the card before the spacing is added.
    EXPECT_EQ(tile->y(), gauges->geometry().bottom() + 1 + int(StatsView::kSpacing));
    EXPECT_LE(tile->geometry().bottom(), kContentArea.height());
}

TEST_F(StatsViewTest, NowPlayingCardTakesTheRowWhileTheSettingIsOn)
{
    const LatestClipCard* tile = view->latestClipCard();
    // No card yet: nothing stands in for it, the tile has the row.
    EXPECT_EQ(tile->width(), kContentArea.width());

    // Created without a parent and never deleted here: the view takes it as a child, checked
    // below, and Qt then deletes it along with the view.
    auto* card = new QWidget;
    view->setNowPlayingCard(card);
    settle();
    EXPECT_EQ(card->parent(), view.get());
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(tile->width(), int(StatsView::kTileWidth));
    EXPECT_EQ(tile->geometry().right(), kContentArea.width() - 1);
    EXPECT_EQ(card->x(), 0);
    EXPECT_EQ(card->width(), kContentArea.width() - int(StatsView::kTileWidth) - int(StatsView::kSpacing));

    // The setting is changed in the store alone; the view has to notice by itself, hide the card
    // and hand its width back to the tile.
    store.setValue(SettingsKey::showNowPlaying, false);
    settle();
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(tile->width(), kContentArea.width());

    store.remove(SettingsKey::showNowPlaying);  // back to the default, on
    settle();
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(tile->width(), int(StatsView::kTileWidth));
}

TEST_F(StatsViewTest, TileClickCopiesTheLatestEntryBack)
{
    pasteboard->copyText(QStringLiteral("copied in another program"));
    monitor->onClipboardTimer();
    // No timer call follows this copy, so the pasteboard and the latest recorded entry now differ.
    // Otherwise the final check would pass even if the click did nothing.
    pasteboard->copyText(QStringLiteral("not recorded yet"));
    LatestClipCard* tile = view->latestClipCard();
    test::click(*tile, tile->rect().center());
    EXPECT_EQ(pasteboard->text(), "copied in another program");
}

TEST_F(StatsViewTest, RendersGaugesAndTileOnTheCardLook)
{
    // A full load draws the arc all the way round, so the top of the ring is certain to be
    // covered.
    monitor->setCpu(1.0);
    monitor->setTemperature(80);
    settle();
    const QImage image = test::renderOnBlack(*view);
    // The top of the full CPU ring is white; the cards are a faint grey over the notch's black.
    const Ring* cpu = view->gauges().first();
    // ringRect() is in the ring's own coordinates, while the image has those of the view, so the
    // point is mapped before sampling.
    const QPoint ringTop = cpu->mapTo(view.get(), QPointF(cpu->ringRect().center().x(), cpu->ringRect().top()).toPoint());
    EXPECT_GT(test::greyAt(image, ringTop), 200);
    // White at opacity p over black gives a grey of 255 * p; an opacity of 0.1, for instance,
    // would give 25.
    const int cardGrey = int(255 * Card::kFillOpacity);
    EXPECT_NEAR(test::greyAt(image, view->gaugeCard()->geometry().topLeft() + QPoint(30, 6)), cardGrey, 4);
    const QRect tile = view->latestClipCard()->geometry();
    EXPECT_NEAR(test::greyAt(image, QPoint(tile.right() - 20, tile.bottom() - 6)), cardGrey, 4);
    // Below the tile the view is left clear.
    EXPECT_EQ(test::greyAt(image, QPoint(5, kContentArea.height() - 1)), 0);
}

TEST_F(StatsViewTest, WithoutACardReportingItsLoadTheGpuGaugeIsLeftOut)
{
    monitor->setGpu(std::nullopt);
    monitor->setTemperature(std::nullopt);
    settle();
    QStringList labels;
    // Three letters are enough to tell the gauges apart and drop the memory figure, so "RAM 0.0
    // GB" becomes "RAM".
    for (const Ring* ring : view->gauges())
        labels << ring->label().left(3);
    EXPECT_EQ(labels, (QStringList{"CPU", "RAM"}));
    // The gauge must come back in its place between CPU and RAM, not at the end, which is why
    // index 1 is read.
    monitor->setGpu(0.25);
    settle();
    ASSERT_EQ(view->gauges().size(), 3);
    EXPECT_EQ(view->gauges()[1]->centerText(), "25%");
}

TEST_F(StatsViewTest, ScreenReadersReachEveryGaugeAndTheTile)
{
    monitor->setCpu(0.426);
    monitor->setGpu(0.0);
    monitor->setTemperature(67.9);
    settle();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_TRUE(root);
    QStringList names;
    QStringList values;
    // A std::function rather than auto, since the lambda calls itself through its own captured
    // name. It visits children depth first, so the names come out in the order of the accessible
    // tree.
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            // Skipping here also skips everything beneath a hidden node. A visible node without a
            // name is not listed, but its children are still visited.
            if (!child || child->state().invisible)
                continue;
            if (!child->text(QAccessible::Name).isEmpty()) {
                names << child->text(QAccessible::Name);
                values << child->text(QAccessible::Value);
            }
            walk(child);
        }
    };
    walk(root);
    EXPECT_EQ(names, (QStringList{"CPU", "GPU", "RAM 0.0 GB", "Temp", "Latest copy"}));
    // Only the four gauges are compared; the value of the tile is left out. Percentages are
    // spelled out for speech, while the temperature keeps its shown text.
    EXPECT_EQ(values.mid(0, 4), (QStringList{"42 percent", "0 percent", "0 percent", QString::fromUtf8("67°")}));
}

TEST(StatsViewMachineTest, ShowsThisMachinesProcessorAndMemory)
{
    QTemporaryDir dir;
    Settings store(dir.filePath("KovraMonitor.conf"));
    Monitor monitor(store, MonitorOptions{1h, 1h, 1h, {}});  // the real /proc and /sys
    StatsView view(monitor);
    const RamReading ram = monitor.ram();
    EXPECT_GT(ram.total, 0);
    EXPECT_GT(ram.used, 0);
    EXPECT_LE(ram.used, ram.total);
    // The view was built after the monitor, so the gauges must reflect its first reading without
    // any event loop run.
    const QList<Ring*> gauges = view.gauges();
    // No GPU gauge where no card reports its load (as on a machine without AMD or NVIDIA load counters).
    ASSERT_GE(gauges.size(), monitor.gpu() ? 3 : 2);
    EXPECT_EQ(gauges[1]->label() == QStringLiteral("GPU"), monitor.gpu().has_value());
    const qsizetype ramIndex = monitor.gpu() ? 2 : 1;
    EXPECT_EQ(gauges[ramIndex]->label(), QStringLiteral("RAM %1 GB").arg(ram.used / 1073741824.0, 0, 'f', 1));
    // Repeats the cut to whole percent: a used share of 0.758 gives 75%, not 76%.
    EXPECT_EQ(gauges[ramIndex]->centerText(), QString::number(qint64(ram.used / ram.total * 100)) + "%");

    // A second sample a little later measures the processor.
    QElapsedTimer clock;
    clock.start();
    // Sleeping does not run the event loop, so the next sample is the one refresh() takes.
    while (clock.elapsed() < 200)
        QThread::msleep(20);
    monitor.refresh();
    EXPECT_GE(monitor.cpu(), 0);
    EXPECT_LE(monitor.cpu(), 1);
    // The list was fetched before refresh(), so the CPU ring must be the same object, updated in
    // place.
    EXPECT_EQ(gauges[0]->centerText(), QString::number(qint64(monitor.cpu() * 100)) + "%");
}

}  // namespace
}  // namespace kovra
