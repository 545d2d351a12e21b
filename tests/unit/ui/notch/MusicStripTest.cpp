#include "ui/notch/MusicStrip.h"

#include "core/Settings.h"
#include "model/Monitor.h"
#include "system/DesktopAnimations.h"
#include "ui/looks/Transitions.h"
#include "ui/notch/MusicBars.h"
#include "ui/notch/NotchView.h"
#include "ui/notch/NotchViewActions.h"

#include "FakeMediaRemote.h"
#include "FakePasteboard.h"
#include "MainLoop.h"
#include "QuietMonitor.h"
#include "SteppedAnimations.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QPointer>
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

    // The desktop's motion setting as KDE keeps it, in a kdeglobals file of the test's own; no session bus.
    std::unique_ptr<DesktopAnimations> animationsWithFactor(const char* factor)
    {
        const QString path = dir.filePath("kdeglobals");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[KDE]\nAnimationDurationFactor=") + factor + "\n");
        file.close();
        return std::make_unique<DesktopAnimations>(QDBusConnection(QStringLiteral("kovra-no-bus")), path);
    }

    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    std::unique_ptr<DesktopAnimations> animations = animationsWithFactor("1");
    std::shared_ptr<test::FakeMediaRemote> remote = std::make_shared<test::FakeMediaRemote>();
    std::unique_ptr<Monitor> monitor;
};

TEST_F(MusicStripTest, ArtworkLeftOfTheNotchBarsRightOfIt)
{
    MusicStrip strip(*monitor, *animations, 200, 32);
    EXPECT_EQ(strip.size(), QSize(292, 32));
    EXPECT_EQ(strip.artworkRect(), QRectF(12, 5, 22, 22));
    const QRect bars = strip.bars()->geometry();
    EXPECT_EQ(bars.center().x(), 200 + 46 + 23 - 1);
    EXPECT_EQ(bars.top(), 8);
    EXPECT_TRUE(strip.bars()->isAnimated());
}

TEST_F(MusicStripTest, ShowsTheArtworkElseTheIconElseTheNoteAndNamesTheTitle)
{
    MusicStrip strip(*monitor, *animations, 200, 32);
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

TEST_F(MusicStripTest, TheDesktopsReducedMotionStopsTheNotchsBars)
{
    animations = animationsWithFactor("0");
    ASSERT_TRUE(animations->reduceMotion());
    NotchViewActions actions;
    actions.desktopAnimations = animations.get();
    NotchView view(*monitor, store, 160, 24, actions);
    view.resize(800, 300);
    view.show();
    monitor->setNowPlaying(song("Song"));
    ASSERT_TRUE(view.musicStrip());
    MusicBars* bars = view.musicStrip()->bars();
    EXPECT_FALSE(bars->isAnimated());
    EXPECT_FALSE(bars->isRunning());
    EXPECT_EQ(bars->heights(), (QList<double>{7, 12, 9, 14}));
}

TEST_F(MusicStripTest, FadesInAndOutEasingOutOverAQuarterSecondAfterATenth)
{
    test::SteppedAnimations frames;
    NotchView view(*monitor, store, 160, 24, NotchViewActions{});
    view.resize(800, 300);
    view.show();
    monitor->setNowPlaying(song("Song"));
    frames.takeOnStarted();
    QPointer<MusicStrip> strip = view.musicStrip();
    ASSERT_TRUE(strip);
    const QEasingCurve easeOut = transitions::easeOut();
    // Milliseconds since the change, and the strip's opacity then.
    struct Frame {
        int at;
        double opacity;
    };
    const auto play = [&](std::initializer_list<Frame> expected) {
        int now = 0;
        for (const Frame& f : expected) {
            SCOPED_TRACE(f.at);
            frames.step(f.at - now);
            now = f.at;
            EXPECT_NEAR(transitions::opacity(strip), f.opacity, 0.02);
        }
        frames.step(100 + 250 + 20 - now);
    };
    play({{50, 0}, {95, 0}, {100 + 125, easeOut.valueForProgress(0.5)}, {100 + 200, easeOut.valueForProgress(0.8)}});
    EXPECT_EQ(transitions::opacity(strip), 1.0);

    monitor->setNowPlaying(std::nullopt);
    ASSERT_FALSE(view.musicStrip());
    ASSERT_TRUE(strip);
    frames.takeOnStarted();
    play({{50, 1}, {95, 1}, {100 + 125, 1 - easeOut.valueForProgress(0.5)},
          {100 + 200, 1 - easeOut.valueForProgress(0.8)}});
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(strip);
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
