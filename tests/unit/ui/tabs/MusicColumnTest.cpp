/*
 * Two widgets built on one Monitor, the music column and the smaller card, are checked against the
 * same now-playing records. A test hands a NowPlaying to the monitor with setNowPlaying and reads
 * the result straight back from the labels, tile, progress and transport row of both. The last
 * test runs the loop the other way: clicks on the buttons reach the fake remote as commands, and
 * the monitor then reads the remote again and refreshes both widgets. The widgets keep using the
 * monitor, so it is built before them and destroyed after them.
 */
#include "ui/tabs/MusicColumn.h"

#include "core/Settings.h"
#include "model/Monitor.h"
#include "ui/looks/ElidedLabel.h"
#include "ui/tabs/ArtworkTile.h"
#include "ui/tabs/NowPlayingCard.h"
#include "ui/tabs/TrackProgress.h"
#include "ui/tabs/TransportButton.h"
#include "ui/tabs/TransportRow.h"

#include "FakeMediaRemote.h"
#include "FakePasteboard.h"
#include "MainLoop.h"
#include "QuietMonitor.h"
#include "Render.h"

#include <QAccessible>
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

using namespace std::chrono_literals;

QImage solid(QColor color)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Member order matters here: the settings file lives in dir, the monitor is built on store, and
// both widgets are built on the monitor. Destruction runs in reverse, so the widgets go first and
// the temporary folder last.
class MusicColumnTest : public ::testing::Test {
protected:
    MusicColumnTest()
    {
        MonitorOptions options = test::quietMonitorOptions(nullptr, std::make_shared<test::FakePasteboard>());
        options.nowPlayingReader = test::readerOver(remote);
        // A short delay, so that the second read after a command arrives quickly in the test that
        // waits for it.
        options.mediaRefreshDelay = 10ms;
        monitor = std::make_unique<Monitor>(store, options);
        column = std::make_unique<MusicColumn>(*monitor);
        column->resize(500, 150);
        column->show();
        card = std::make_unique<NowPlayingCard>(*monitor);
        card->resize(400, 64);
        card->show();
        QApplication::processEvents();
    }

    // A record at 61 of 200 seconds. The rate follows isPlaying, 1 or 0, so a paused record
    // describes a position that does not move and can be compared exactly.
    NowPlaying track(bool isPlaying)
    {
        NowPlaying record;
        record.title = "Song";
        record.artist = "Band";
        record.isPlaying = isPlaying;
        record.rate = isPlaying ? 1 : 0;
        record.duration = 200;
        record.elapsed = 61;
        return record;
    }

    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    std::shared_ptr<test::FakeMediaRemote> remote = std::make_shared<test::FakeMediaRemote>();
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<MusicColumn> column;
    std::unique_ptr<NowPlayingCard> card;
};

TEST_F(MusicColumnTest, NothingPlayingShowsThePlaceholderAndNoButtons)
{
    EXPECT_EQ(column->titleLabel()->text(), "Nothing playing");
    EXPECT_EQ(column->artistLabel()->text(), "");
    // The column keeps its empty artist line visible, while the card below hides its own. The two
    // differ on purpose in these expectations, so a change to one must not be copied to the other.
    EXPECT_TRUE(column->artistLabel()->isVisible());
    EXPECT_FALSE(column->progress()->isVisible());
    EXPECT_FALSE(column->transport()->isVisible());
    EXPECT_TRUE(column->tile()->shownImage().isNull());
    EXPECT_EQ(card->titleLabel()->text(), "Nothing playing");
    EXPECT_FALSE(card->artistLabel()->isVisible());
    EXPECT_FALSE(card->transport()->isVisible());
    EXPECT_TRUE(card->tile()->shownImage().isNull());
}

TEST_F(MusicColumnTest, ATrackShowsItsTextsProgressAndButtons)
{
    NowPlaying record = track(false);
    // With no artwork in the record the tile falls back to the app icon, hence blue. The second
    // record below carries both pictures, and there the red artwork has to win.
    record.appIcon = solid(Qt::blue);
    monitor->setNowPlaying(record);
    EXPECT_EQ(column->titleLabel()->text(), "Song");
    EXPECT_EQ(column->artistLabel()->text(), "Band");
    EXPECT_TRUE(column->progress()->isVisible());
    // Ticking goes with having a usable length and position, not with playing: this record is
    // paused and still ticks.
    EXPECT_TRUE(column->progress()->isTicking());
    const auto shown = column->progress()->shownNow();
    // Stops the test here if there is no value, because the next step dereferences the optional.
    ASSERT_TRUE(shown);
    // Paused: the position stands still.
    EXPECT_EQ(shown->position, 61);
    EXPECT_EQ(column->tile()->shownImage().pixelColor(0, 0), QColor(Qt::blue));
    for (TransportRow* row : {column->transport(), card->transport()}) {
        EXPECT_TRUE(row->isVisible());
        EXPECT_EQ(row->playPauseButton()->accessibleName(), "Play");
        EXPECT_EQ(row->playPauseButton()->symbol(), "play.fill");
        EXPECT_EQ(row->previousButton()->accessibleName(), "Previous");
        EXPECT_EQ(row->nextButton()->accessibleName(), "Next");
    }
    EXPECT_TRUE(card->artistLabel()->isVisible());

    record = track(true);
    record.artwork = solid(Qt::red);
    record.appIcon = solid(Qt::blue);
    monitor->setNowPlaying(record);
    EXPECT_EQ(column->tile()->shownImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(card->tile()->shownImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(card->transport()->playPauseButton()->accessibleName(), "Pause");
    EXPECT_EQ(card->transport()->playPauseButton()->symbol(), "pause.fill");
}

TEST_F(MusicColumnTest, NoProgressWithoutAFiniteLengthAndPosition)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row spoils one of the two values and leaves the other usable, so a guard that looks at
    // just one of them fails at least one row. Missing, infinite and not-a-number values are
    // separate cases because an optional that is set can still hold a number that cannot be drawn.
    struct Case {
        const char* name;
        std::optional<double> duration;
        std::optional<double> elapsed;
    } cases[] = {
        {"no duration", std::nullopt, 5.0},
        {"no elapsed", 100.0, std::nullopt},
        {"infinite duration", infinity, 5.0},
        {"position no number", 100.0, nan},
        {"duration no number", nan, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NowPlaying record = track(true);
        record.duration = c.duration;
        record.elapsed = c.elapsed;
        monitor->setNowPlaying(record);
        EXPECT_FALSE(column->progress()->isVisible());
        EXPECT_FALSE(column->progress()->isTicking());
        // The block itself, shown with such a record, draws nothing.
        TrackProgress alone;
        alone.resize(200, 20);
        alone.setRecord(record);
        EXPECT_FALSE(alone.shownNow());
        QImage drawn(alone.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        alone.render(&drawn);
        // Compares against an untouched image of the same size and format. Both start fully
        // transparent, so a single painted pixel makes them differ.
        EXPECT_EQ(drawn, [&] {
            QImage empty(alone.size(), QImage::Format_ARGB32_Premultiplied);
            empty.fill(Qt::transparent);
            return empty;
        }());
    }
    // Zero is finite and so passes a plain finiteness test, but 61 / 0 gives no share to draw; the
    // length has to be above zero as well.
    NowPlaying zero = track(true);
    zero.duration = 0;
    monitor->setNowPlaying(zero);
    EXPECT_FALSE(column->progress()->shownNow());
}

TEST_F(MusicColumnTest, ScreenReadersMeetTheTextsAndButtonsButNotTheArtwork)
{
    monitor->setNowPlaying(track(true));
    struct Case {
        const char* name;
        QWidget* view;
        ArtworkTile* tile;
        ElidedLabel* title;
    } cases[] = {
        {"column", column.get(), column->tile(), column->titleLabel()},
        {"card", card.get(), card->tile(), card->titleLabel()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QObject*> parts;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(c.view);
        // Collects the direct accessible children only. The title therefore has to sit at the
        // first level under the widget, and a tile nested deeper would not be noticed here.
        for (int i = 0; i < element->childCount(); ++i)
            parts << element->child(i)->object();
        EXPECT_TRUE(parts.contains(c.title));
        EXPECT_FALSE(parts.contains(c.tile));
    }
}

TEST_F(MusicColumnTest, ButtonsSendTheirCommandsAndReadAgain)
{
    monitor->setNowPlaying(track(true));
    // Set before the clicks, since the read that follows a command takes its answer from here. The
    // widgets still show "Song" at this point, so "Next song" can appear only through that new
    // read.
    remote->reading.info = {{MediaInfoKey::title, "Next song"}, {MediaInfoKey::playbackRate, 1.0}};
    struct Case {
        const char* name;
        TransportButton* button;
        MediaRemote::Command command;
    } cases[] = {
        {"previous in the column", column->transport()->previousButton(), MediaRemote::Command::previous},
        {"play/pause in the column", column->transport()->playPauseButton(), MediaRemote::Command::toggle},
        {"next on the card", card->transport()->nextButton(), MediaRemote::Command::next},
        {"play/pause on the card", card->transport()->playPauseButton(), MediaRemote::Command::toggle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so the comparison below demands exactly one command per click and
        // no leftovers from the case before.
        remote->sent.clear();
        test::click(*c.button, c.button->rect().center());
        EXPECT_EQ(remote->sent, QList<MediaRemote::Command>{c.command});
    }
    // The model read now playing again after the command.
    ASSERT_TRUE(test::waitUntil([&] { return column->titleLabel()->text() == "Next song"; }));
    // The card gets no wait of its own: it must already have the new title by the time the column
    // shows it.
    EXPECT_EQ(card->titleLabel()->text(), "Next song");
}

}  // namespace
}  // namespace kovra
