#include "ui/notch/MusicStrip.h"

#include "core/Settings.h"
#include "model/Monitor.h"
#include "system/DesktopAnimations.h"
#include "ui/notch/MusicBars.h"
#include "ui/notch/NotchView.h"

#include "FakeMediaRemote.h"
#include "FakePasteboard.h"
#include "MainLoop.h"
#include "QuietMonitor.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovra {
namespace {

QImage solid(QColor color)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

class MusicStripTest : public ::testing::Test {
protected:
    MusicStripTest()
    {
        MonitorOptions options = test::quietMonitorOptions(nullptr, std::make_shared<test::FakePasteboard>());
        options.nowPlayingReader = test::readerOver(remote);
        monitor = std::make_unique<Monitor>(store, options);
    }

    NowPlaying song(const QString& title)
    {
        NowPlaying record;
        record.title = title;
        record.isPlaying = true;
        record.rate = 1;
        return record;
    }

    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    std::shared_ptr<test::FakeMediaRemote> remote = std::make_shared<test::FakeMediaRemote>();
    std::unique_ptr<Monitor> monitor;
};

TEST_F(MusicStripTest, ArtworkLeftOfTheNotchBarsRightOfIt)
{
    MusicStrip strip(*monitor, 200, 32);
    EXPECT_EQ(strip.size(), QSize(292, 32));
    EXPECT_EQ(strip.artworkRect(), QRectF(12, 5, 22, 22));
    const QRect bars = strip.bars()->geometry();
    EXPECT_EQ(bars.center().x(), 200 + 46 + 23 - 1);
    EXPECT_EQ(bars.top(), 8);
    EXPECT_EQ(strip.bars()->isAnimated(), !DesktopAnimations::shared().reduceMotion());
}

TEST_F(MusicStripTest, ShowsTheArtworkElseTheIconElseTheNoteAndNamesTheTitle)
{
    MusicStrip strip(*monitor, 200, 32);
    EXPECT_EQ(strip.accessibleName(), "Playing: ");
    EXPECT_TRUE(strip.shownImage().isNull());

    NowPlaying record = song("Song");
    record.appIcon = solid(Qt::blue);
    monitor->setNowPlaying(record);
    EXPECT_EQ(strip.accessibleName(), "Playing: Song");
    EXPECT_EQ(strip.shownImage().pixelColor(0, 0), QColor(Qt::blue));

    record.artwork = solid(Qt::red);
    monitor->setNowPlaying(record);
    EXPECT_EQ(strip.shownImage().pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(MusicStripTest, TheNotchShowsTheStripInMusicModeOnly)
{
    NotchView view(*monitor, store, 160, 24, NotchViewActions{});
    view.resize(800, 300);
    view.show();
    EXPECT_FALSE(view.musicStrip());
    // What the player reports when the hover below reads it again.
    remote->reading.info = {{MediaInfoKey::title, "Song"}, {MediaInfoKey::playbackRate, 1.0}};
    monitor->setNowPlaying(song("Song"));
    ASSERT_EQ(monitor->mode(), NotchMode::music);
    ASSERT_TRUE(view.musicStrip());
    EXPECT_EQ(view.musicStrip()->geometry(), QRect(400 - 126, 0, 252, 24));
    EXPECT_EQ(view.musicStrip()->accessibleName(), "Playing: Song");

    monitor->setHovering(true);
    EXPECT_FALSE(view.musicStrip());
    monitor->setHovering(false);
    ASSERT_TRUE(view.musicStrip());
    monitor->setNowPlaying(std::nullopt);
    EXPECT_FALSE(view.musicStrip());
}

TEST(DesktopAnimationsTest, KdeFactorZeroTurnsAnimationsOff)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray file;
        bool off;
    } cases[] = {
        {"factor 0", "[KDE]\nAnimationDurationFactor=0\n", true},
        {"factor 0.5", "[KDE]\nAnimationDurationFactor=0.5\n", false},
        {"no factor", "[KDE]\nLookAndFeelPackage=x\n", false},
        {"not a number", "[KDE]\nAnimationDurationFactor=none\n", false},
        {"another group", "[General]\nAnimationDurationFactor=0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.file);
        file.close();
        EXPECT_EQ(DesktopAnimations::isKdeAnimationOff(path), c.off);
    }
    EXPECT_FALSE(DesktopAnimations::isKdeAnimationOff(dir.filePath("missing")));
}

}  // namespace
}  // namespace kovra
