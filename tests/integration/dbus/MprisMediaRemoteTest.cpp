/*
 * Runs scripted players on a private bus and checks what the model shows of them, from the D-Bus
 * signal through MprisMediaRemote and NowPlayingReader to Monitor. Commands take the way back,
 * from the model or a card's button to the player's command log. The fixture's remote and monitor
 * stay null until a test calls makeMonitor, usually after its first players are on the bus.
 * Players and reader share this process, so waits must let events through rather than block.
 */
#include "system/MprisMediaRemote.h"

#include "core/NowPlayingReader.h"
#include "core/Settings.h"
#include "model/Monitor.h"
#include "ui/tabs/NowPlayingCard.h"
#include "ui/tabs/TransportButton.h"
#include "ui/tabs/TransportRow.h"

#include "FakePasteboard.h"
#include "MainLoop.h"
#include "PrivateBus.h"
#include "QuietMonitor.h"
#include "Render.h"
#include "TestPlayer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::TestPlayer;

// An upper bound for each wait, generous for a slow machine; running into it is a failure.
constexpr auto kLimit = 20s;

QList<TestPlayer::Track> album()
{
    // Lengths are in microseconds, as MPRIS has them, while the model gives seconds: 200'000'000
    // becomes 200.0 and 125'500'000 becomes 125.5.
    return {TestPlayer::track("First song", {"Ann", "Bo"}, 200'000'000),
            TestPlayer::track("Second song", {"Cy"}, 125'500'000)};
}

// The model reading the players of a private bus through the real MPRIS reader; nothing else polls,
// so every reading the test sees came from a player's signal or an explicit refresh.
class MprisMediaRemoteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    }

    // Not part of SetUp, so that a test can first prepare the players the reader is to find. The
    // remote is shared with the fixture, which lets a test ask it which player it chose.
    void makeMonitor()
    {
        remote = std::make_shared<MprisMediaRemote>(bus.connect(QStringLiteral("reader")));
        MonitorOptions options = test::quietMonitorOptions(nullptr, std::make_shared<test::FakePasteboard>());
        options.nowPlayingReader = std::make_shared<NowPlayingReader>(remote, nullptr, false);
        options.mediaRefreshDelay = 50ms;
        monitor = std::make_unique<Monitor>(store, options);
    }

    // Title and playing state must match in the same record, so a new title with the old state
    // does not pass. Having no record counts as not yet.
    bool shows(const QString& title, bool isPlaying)
    {
        return test::waitUntil(
            [&] {
                const auto& np = monitor->nowPlaying();
                return np && np->title == title && np->isPlaying == isPlaying;
            },
            kLimit);
    }

    // playerctl, an independent MPRIS client, asked on the same bus; waits without blocking the players
    // that live in this process.
    QString playerctl(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points playerctl at the private bus; with the inherited address it would look for
        // players on whatever session bus the tests were started from.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("playerctl"), arguments);
        // A program that fails to start also ends up in NotRunning, so a missing playerctl gives
        // an empty string and the caller's comparison fails.
        test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, kLimit);
        if (process.state() != QProcess::NotRunning) {
            // Past the limit the process is killed and then waited for, so it has ended before
            // QProcess is destroyed.
            process.kill();
            process.waitForFinished();
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // Members are destroyed in reverse order: the monitor first, then the fixture's hold on the
    // remote, and the bus last, after everything that talks over it.
    test::PrivateBus bus;
    QTemporaryDir dir;
    Settings store{dir.filePath("KovraMonitor.conf")};
    std::shared_ptr<MprisMediaRemote> remote;
    std::unique_ptr<Monitor> monitor;
};

TEST_F(MprisMediaRemoteTest, APlayerPlayingPausingChangingTracksAndVanishingIsFollowed)
{
    auto player = std::make_unique<TestPlayer>(bus.address(), "one", album());
    player->setPosition(30'000'000, false);
    player->setStatus("Playing");
    makeMonitor();
    ASSERT_TRUE(shows("First song", true));
    EXPECT_EQ(monitor->nowPlaying()->artist, "Ann, Bo");
    EXPECT_EQ(monitor->nowPlaying()->duration, 200.0);
    ASSERT_TRUE(monitor->nowPlaying()->elapsed);
    // At least 30, not exactly: the track is playing, so time may have passed since the position
    // was set.
    EXPECT_GE(*monitor->nowPlaying()->elapsed, 30.0);
    EXPECT_EQ(monitor->mode(), NotchMode::music);
    // An independent client sees the same player in the same state.
    EXPECT_EQ(playerctl({"--player=one", "status"}), "Playing");
    EXPECT_EQ(playerctl({"--player=one", "metadata", "title"}), "First song");

    player->setStatus("Paused");
    ASSERT_TRUE(shows("First song", false));
    // Pausing keeps the record, with isPlaying false, and only the notch mode falls back; when the
    // player vanishes below, the record goes too.
    EXPECT_EQ(monitor->mode(), NotchMode::collapsed);

    player->setTrack(1);
    player->setStatus("Playing");
    ASSERT_TRUE(shows("Second song", true));
    EXPECT_EQ(monitor->nowPlaying()->duration, 125.5);

    player->vanish();
    ASSERT_TRUE(test::waitUntil([&] { return !monitor->nowPlaying(); }, kLimit));
    EXPECT_EQ(monitor->mode(), NotchMode::collapsed);
}

TEST_F(MprisMediaRemoteTest, CommandsReachThePlayerAndTheCardsButtonsToo)
{
    TestPlayer player(bus.address(), "two", album());
    player.setStatus("Playing");
    makeMonitor();
    ASSERT_TRUE(shows("First song", true));

    monitor->media(MediaRemote::Command::toggle);
    ASSERT_TRUE(shows("First song", false));
    EXPECT_EQ(player.status(), "Paused");

    // Made while the player is paused, so its button starts as "Play". The same button object is
    // then seen to change its name once the click has gone to the player and come back as a
    // reading.
    NowPlayingCard card(*monitor);
    card.resize(400, 64);
    card.show();
    TransportButton* play = card.transport()->playPauseButton();
    EXPECT_EQ(play->accessibleName(), "Play");
    test::click(*play, play->rect().center());
    ASSERT_TRUE(shows("First song", true));
    EXPECT_EQ(play->accessibleName(), "Pause");
    TransportButton* next = card.transport()->nextButton();
    test::click(*next, next->rect().center());
    ASSERT_TRUE(shows("Second song", true));
    TransportButton* previous = card.transport()->previousButton();
    test::click(*previous, previous->rect().center());
    ASSERT_TRUE(shows("First song", true));
    // The toggle sent through the model and the click on the play button both arrive as PlayPause,
    // hence two of them. The check comes before playerctl's pause, which is not in this list.
    EXPECT_EQ(player.commands(), (QStringList{"PlayPause", "PlayPause", "Next", "Previous"}));

    // playerctl's command is seen like the player's own change.
    playerctl({"--player=two", "pause"});
    ASSERT_TRUE(shows("First song", false));
}

TEST_F(MprisMediaRemoteTest, ASecondPlayerThatStartsPlayingTakesOver)
{
    TestPlayer first(bus.address(), "first", album());
    first.setStatus("Playing");
    makeMonitor();
    ASSERT_TRUE(shows("First song", true));

    // Joins the bus while the first is still playing, and takes over although the first never
    // stopped.
    TestPlayer second(bus.address(), "second", {TestPlayer::track("Other song", {"Di"}, 90'000'000)});
    second.setStatus("Playing");
    ASSERT_TRUE(shows("Other song", true));
    EXPECT_EQ(remote->chosenPlayer(), second.busName());
    // Commands go to the player shown; paused, it gives way to the one still playing.
    monitor->media(MediaRemote::Command::toggle);
    ASSERT_TRUE(shows("First song", true));
    EXPECT_EQ(second.status(), "Paused");
    EXPECT_EQ(first.status(), "Playing");
    EXPECT_EQ(second.commands(), QStringList{"PlayPause"});
    // The first player was never told to resume: it is shown again because it was playing all
    // along, and the toggle went to the second alone.
    EXPECT_TRUE(first.commands().isEmpty());
}

TEST_F(MprisMediaRemoteTest, APlayerThatNeverAnswersDelaysNothing)
{
    TestPlayer stuck(bus.address(), "stuck", album());
    // Hung before the monitor is made, so the reader meets a silent player from the start.
    stuck.hang();
    TestPlayer good(bus.address(), "good", album());
    good.setStatus("Playing");
    QElapsedTimer made;
    made.start();
    makeMonitor();
    // The model is made and the hover opens the notch at once; the reading follows when it can.
    monitor->setHovering(true);
    EXPECT_EQ(monitor->mode(), NotchMode::open);
    // Waiting out even one unanswered call to the stuck player would use up the whole call
    // timeout, so staying below it shows that neither the construction nor the hover waited.
    EXPECT_LT(made.elapsed(), MprisMediaRemote::kCallTimeoutMs);
    ASSERT_TRUE(shows("First song", true));
    monitor->setHovering(false);
    // Later reads answer from what is known, without waiting for the stuck player's calls to time out.
    good.setTrack(1);
    ASSERT_TRUE(test::waitUntil([&] { return monitor->nowPlaying() && monitor->nowPlaying()->title == "Second song"; }, kLimit));
    bool answered = false;
    // No events are processed between this call and the check, so the callback has to run before
    // fetch returns.
    monitor->nowPlayingReader().fetch(std::nullopt, [&](std::optional<NowPlaying>) { answered = true; });
    EXPECT_TRUE(answered);
}

TEST_F(MprisMediaRemoteTest, WrongOrAbsurdMetadataGivesASaneRecordOrNone)
{
    TestPlayer player(bus.address(), "odd", album());
    player.setStatus("Playing");
    makeMonitor();
    ASSERT_TRUE(shows("First song", true));
    struct Case {
        const char* name;
        QVariantMap metadata;
        // Each case sets a title, which the loop dereferences without a check.
        std::optional<QString> title;
        bool hasDuration;
    } cases[] = {
        {"a title that is a number, no file: the player's name",
         {{"xesam:title", 42}, {"mpris:length", qlonglong(1'000'000)}}, QString("Test Player odd"), true},
        {"a length that is not a number", {{"xesam:title", "NaN length"}, {"mpris:length", std::numeric_limits<double>::quiet_NaN()}},
         QString("NaN length"), false},
        {"a negative length", {{"xesam:title", "Negative"}, {"mpris:length", qlonglong(-5)}}, QString("Negative"), false},
        {"a huge length", {{"xesam:title", "Huge"}, {"mpris:length", std::numeric_limits<qlonglong>::max()}},
         QString("Huge"), true},
        {"a length as text", {{"xesam:title", "Text length"}, {"mpris:length", "200"}}, QString("Text length"), false},
        {"artists that are a number", {{"xesam:title", "Odd artist"}, {"xesam:artist", 7}}, QString("Odd artist"), false},
    };
    // Titles differ from case to case, so shows() cannot be satisfied by the previous case's
    // record. Neither a number nor a missing entry gives an artist, so the artist is empty
    // throughout. For the huge length only the presence of a duration is checked, not its value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.setMetadata(c.metadata);
        ASSERT_TRUE(shows(*c.title, true));
        EXPECT_EQ(monitor->nowPlaying()->duration.has_value(), c.hasDuration);
        EXPECT_TRUE(monitor->nowPlaying()->artist.isEmpty());
    }
    // A negative position reads as the start.
    player.setMetadata({{"xesam:title", "Rewound"}, {"mpris:length", qlonglong(100'000'000)}});
    // Minus 40 seconds has to come out as exactly 0.0, not as a negative time.
    player.setPosition(-40'000'000, true);
    ASSERT_TRUE(shows("Rewound", true));
    ASSERT_TRUE(test::waitUntil([&] { return monitor->nowPlaying()->elapsed == 0.0; }, kLimit));
}

TEST_F(MprisMediaRemoteTest, ArtworkComesFromALocalFileOnly)
{
    QTemporaryDir art;
    QImage cover(40, 40, QImage::Format_RGB32);
    // One flat colour, saved as lossless PNG, so a single pixel is enough to recognise the cover.
    cover.fill(Qt::magenta);
    ASSERT_TRUE(cover.save(art.filePath("cover.png")));
    TestPlayer player(bus.address(), "art",
                      {TestPlayer::track("Local art", {"A"}, 1'000'000, QUrl::fromLocalFile(art.filePath("cover.png")).toString()),
                       TestPlayer::track("Web art", {"B"}, 1'000'000, "http://127.0.0.1:9/never-fetched.png")});
    player.setStatus("Playing");
    makeMonitor();
    ASSERT_TRUE(shows("Local art", true));
    // Waited for separately, as the title may be shown before the picture has been loaded.
    ASSERT_TRUE(test::waitUntil([&] { return !monitor->nowPlaying()->artwork.isNull(); }, kLimit));
    EXPECT_EQ(monitor->nowPlaying()->artwork.pixelColor(1, 1), QColor(Qt::magenta));
    player.setTrack(1);
    ASSERT_TRUE(shows("Web art", true));
    // The null picture also shows that the first track's cover is not carried over to the next.
    EXPECT_TRUE(monitor->nowPlaying()->artwork.isNull());
}

}  // namespace
}  // namespace kovra
