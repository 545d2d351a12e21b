/*
 * Feeds a Monitor with readings from a fake media remote and checks which answers it keeps, when
 * it asks again and when its mode hook runs. The monitor already reads while it is constructed, so
 * a test that cares about the first answer prepares the remote before it calls make(). After that
 * the remote's read count, the stored track and modeChanges show what each step caused.
 */
#include "model/Monitor.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"

#include "FakeMediaRemote.h"
#include "FakePasteboard.h"
#include "MainLoop.h"
#include "QuietMonitor.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

MediaReading playing(const QString& title)
{
    return MediaReading{0, {{MediaInfoKey::title, title}, {MediaInfoKey::playbackRate, 1.0}}, std::nullopt};
}

class MonitorNowPlayingTest : public ::testing::Test {
protected:
    void make()
    {
        MonitorOptions options = test::quietMonitorOptions(nullptr, std::make_shared<test::FakePasteboard>());
        options.nowPlayingReader = test::readerOver(remote);
        options.mediaRefreshDelay = 20ms;
        monitor = std::make_unique<Monitor>(store, options);
        // The hook goes in after construction, so mode changes during start-up are not counted.
        monitor->setOnModeChange([this] { ++modeChanges; });
    }

    // Declared before the store and the monitor, so the folder is removed only after both are
    // destroyed.
    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    std::shared_ptr<test::FakeMediaRemote> remote = std::make_shared<test::FakeMediaRemote>();
    std::unique_ptr<Monitor> monitor;
    int modeChanges = 0;
};

TEST_F(MonitorNowPlayingTest, StartUpReadsNowPlayingAndPlayingMusicTakesMusicMode)
{
    remote->reading = playing("Song");
    make();
    ASSERT_TRUE(monitor->nowPlaying());
    EXPECT_EQ(monitor->nowPlaying()->title, "Song");
    EXPECT_EQ(monitor->mode(), NotchMode::music);
    store.setValue(SettingsKey::notchMusic, false);
    EXPECT_EQ(monitor->mode(), NotchMode::collapsed);
}

TEST_F(MonitorNowPlayingTest, AnAnswerOlderThanOneStoredIsDropped)
{
    remote->holdsAnswers = true;
    make();
    monitor->refreshNowPlaying();
    monitor->refreshNowPlaying();
    // One request from start-up and two from the refreshes, oldest first.
    ASSERT_EQ(remote->heldAnswers(), 3);
    // The newest request answers first; the start-up one comes late with the track before.
    remote->answer(playing("Now"), 2);
    // An answered request leaves the held list, so index 0 is the start-up request here and the
    // middle one in the next answer.
    remote->answer(playing("Before"), 0);
    ASSERT_TRUE(monitor->nowPlaying());
    EXPECT_EQ(monitor->nowPlaying()->title, "Now");
    // The one in between is older than what is stored too.
    remote->answer(MediaReading{}, 0);
    ASSERT_TRUE(monitor->nowPlaying());
    EXPECT_EQ(monitor->nowPlaying()->title, "Now");
}

TEST_F(MonitorNowPlayingTest, ChangesAreReadOnlyWhileSomeoneLooks)
{
    make();
    const int startUpReads = remote->reads;
    store.setValue(SettingsKey::notchMusic, false);
    remote->tellChanged();
    // Gives a queued notice the chance to cause a read; without it the unchanged count would prove
    // little.
    QCoreApplication::processEvents();
    EXPECT_EQ(remote->reads, startUpReads);

    monitor->setHovering(true);  // a hover that starts reads once itself
    const int hoverReads = remote->reads;
    remote->tellChanged();
    ASSERT_TRUE(test::waitUntil([&] { return remote->reads == hoverReads + 1; }));

    monitor->setHovering(false);
    // Nothing is open now, but music shown in the notch also counts as looking.
    store.setValue(SettingsKey::notchMusic, true);
    remote->tellChanged();
    ASSERT_TRUE(test::waitUntil([&] { return remote->reads == hoverReads + 2; }));
}

TEST_F(MonitorNowPlayingTest, MediaSendsTheCommandThenReadsAgain)
{
    remote->reading = playing("Song");
    make();
    remote->reading = playing("Next song");
    const int reads = remote->reads;
    monitor->media(MediaRemote::Command::next);
    EXPECT_EQ(remote->sent, QList<MediaRemote::Command>{MediaRemote::Command::next});
    // The command itself does not read; the read follows after mediaRefreshDelay, 20 ms here.
    EXPECT_EQ(remote->reads, reads);
    ASSERT_TRUE(test::waitUntil([&] { return monitor->nowPlaying() && monitor->nowPlaying()->title == "Next song"; }));
    EXPECT_EQ(remote->reads, reads + 1);
}

TEST_F(MonitorNowPlayingTest, ModeHookOnlyWhenPlayingStartsOrStops)
{
    remote->reading = playing("Song");
    make();
    modeChanges = 0;
    remote->reading = playing("Other song");
    monitor->refreshNowPlaying();
    EXPECT_EQ(modeChanges, 0);
    // A rate of 0 turns the same track into a paused one, which counts as a stop.
    remote->reading.info[MediaInfoKey::playbackRate] = 0.0;
    monitor->refreshNowPlaying();
    EXPECT_EQ(modeChanges, 1);
    remote->reading = MediaReading{};
    monitor->refreshNowPlaying();
    EXPECT_EQ(modeChanges, 2);
    EXPECT_FALSE(monitor->nowPlaying());
}

}  // namespace
}  // namespace kovra
