/*
 * Plays a track with cover art on a private bus, lets a Monitor read it, and checks the colours
 * that end up on the X server's screen. The track travels from the TestPlayer through
 * MprisMediaRemote and NowPlayingReader into the Monitor, on which both the strip and the card are
 * built. The artwork has to reach the Monitor before the widgets are made, and the window has to
 * be exposed before pixels are read. One screenshot then serves the artwork, bar and gap checks.
 */
#include "ui/notch/MusicStrip.h"

#include "core/NowPlayingReader.h"
#include "core/Settings.h"
#include "model/Monitor.h"
#include "system/DesktopAnimations.h"
#include "system/MprisMediaRemote.h"
#include "ui/notch/MusicBars.h"
#include "ui/tabs/ArtworkTile.h"
#include "ui/tabs/NowPlayingCard.h"

#include "FakePasteboard.h"
#include "PrivateBus.h"
#include "QuietMonitor.h"
#include "ScreenGrab.h"
#include "Services.h"
#include "TestPlayer.h"
#include "WaitFor.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Compares channel by channel, limit included: with the default 40, a red of 190 still matches the
// cover's 230 while 189 does not.
bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The music strip and the now-playing card on screen, fed by a real MPRIS player with cover art, read
// back from the X server. With KOVRA_SCREENSHOT_DIR set the screenshot is kept there.
TEST(MusicStripX11Test, StripAndCardShowThePlayersArtworkOnScreen)
{
    KOVRA_REQUIRE(test::missingDisplay());
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    QTemporaryDir dir;
    QImage cover(64, 64, QImage::Format_RGB32);
    cover.fill(QColor(230, 30, 200));
    ASSERT_TRUE(cover.save(dir.filePath("cover.png")));
    test::TestPlayer player(bus.address(), "screen",
                            {test::TestPlayer::track("Screen song", {"Band"}, 240'000'000,
                                                     QUrl::fromLocalFile(dir.filePath("cover.png")).toString())});
    player.setStatus("Playing");

    Settings store{dir.filePath("KovraMonitor.conf")};
    MonitorOptions options = test::quietMonitorOptions(nullptr, std::make_shared<test::FakePasteboard>());
    options.nowPlayingReader = std::make_shared<NowPlayingReader>(
        std::make_shared<MprisMediaRemote>(bus.connect("screen-reader")), nullptr, false);
    Monitor monitor(store, options);
    // A track can be present while its artwork is still null, so both are awaited.
    ASSERT_TRUE(test::waitFor([&] { return monitor.nowPlaying() && !monitor.nowPlaying()->artwork.isNull(); }, 20s));
    ASSERT_EQ(monitor.mode(), NotchMode::music);

    // The notch's black with the strip at its top and the card under it.
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    QPalette black = window.palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    window.setPalette(black);
    window.setAutoFillBackground(true);
    window.setGeometry(100, 100, 420, 120);
    auto* strip = new MusicStrip(monitor, DesktopAnimations::shared(), 200, 32, &window);
    strip->move(0, 0);
    auto* card = new NowPlayingCard(monitor, &window);
    card->setGeometry(0, 40, 420, 64);
    window.show();
    ASSERT_TRUE(test::waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 20s));

    // The screenshot starts at the window's corner, so its pixels use window coordinates. The
    // strip sits at (0, 0) and its rectangle fits as it is; the tile needs the card's offset of
    // (0, 40) added.
    const QPoint artwork = strip->artworkRect().center().toPoint();
    const QPoint tile = card->tile()->geometry().center() + card->pos();
    QImage shot;
    // Each try takes a new screenshot, and the last one stays in `shot` for the failure message
    // and the checks below.
    ASSERT_TRUE(test::waitFor(
        [&] {
            shot = test::grabScreen(window.geometry());
            return !shot.isNull() && near(shot.pixelColor(artwork), cover.pixelColor(0, 0))
                && near(shot.pixelColor(tile), cover.pixelColor(0, 0));
        },
        20s))
        << "artwork " << shot.pixelColor(artwork).name().toStdString() << ", tile "
        << shot.pixelColor(tile).name().toStdString();
    // The bars: bright pixels right of the notch's gap, none inside it.
    const QRect bars = strip->bars()->geometry();
    int bright = 0;
    // QRect's right() and bottom() are the last pixels inside the rectangle, hence <=.
    for (int x = bars.left(); x <= bars.right(); ++x)
        for (int y = bars.top(); y <= bars.bottom(); ++y)
            bright += qGray(shot.pixel(x, y)) > 150;
    EXPECT_GT(bright, 20);
    // Samples 34 points, x 60 to 225, along row 16, the middle of the 32 pixel high strip.
    for (int x = 60; x < 230; x += 5)
        EXPECT_LT(qGray(shot.pixel(x, 16)), 30) << x;
    if (const QString keep = qEnvironmentVariable("KOVRA_SCREENSHOT_DIR"); !keep.isEmpty()) {
        QDir().mkpath(keep);
        shot.save(keep + QStringLiteral("/music-strip-and-card.png"));
    }
}

}  // namespace
}  // namespace kovra
