/*
 * Checks on a live X server how the music bars get their frames to the screen: directly in the
 * ordinary case, as repaints while a graphics effect lies on the strip, and not at all once
 * animation is off. Shots of the notch taken some time apart are compared pixel by pixel, while
 * the bars' two frame counters tell which way the frames went. The fixture hands each test a notch
 * in music mode with its bars already moving and no effect on the strip.
 */
#include "ui/notch/MusicBars.h"

#include "app/NotchPanel.h"
#include "core/NowPlaying.h"
#include "model/Monitor.h"
#include "ui/notch/MusicStrip.h"
#include "ui/notch/NotchView.h"

#include "NotchUnderTest.h"
#include "QuietMonitor.h"
#include "Services.h"
#include "WaitFor.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Counts the paints of every widget of one window.
class PaintCounter : public QObject {
public:
    // A filter on the application sees the events of every widget, so child widgets need no
    // filters of their own.
    explicit PaintCounter(QWidget& window) : m_window(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    QStringList painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The widget check must come before the cast, since the filter also receives events of
        // objects that are not widgets.
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == &m_window)
            painted << QString::fromLatin1(watched->metaObject()->className());
        // The base class returns false, so the paint still reaches its widget: counting does not
        // change what is drawn.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& m_window;
};

// The pixels that differ between two shots of the same size.
QRect changedArea(const QImage& a, const QImage& b)
{
    // Starts null, so equal images give an empty result. Otherwise it grows into the bounding
    // rectangle: changes at (3,5) and (10,5) alone give one 8 by 1, unchanged pixels between them
    // included.
    QRect changed;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    return changed;
}

// The real notch on the X server in music mode, its bars moving.
class MusicBarsX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        AppDelegateOptions options;
        options.monitor = test::quietMonitorOptions();
        app = std::make_unique<test::NotchUnderTest>(options);
        ASSERT_TRUE(app->launch());
        NowPlaying song;
        song.title = QStringLiteral("Long song");
        song.isPlaying = true;
        song.rate = 1;
        app->monitor().setNowPlaying(song);
        ASSERT_TRUE(app->settle(NotchMode::music));
        strip = app->view()->musicStrip();
        ASSERT_TRUE(strip);
        bars = strip->bars();
        // Past the strip's fade-in, and a few frames on.
        ASSERT_TRUE(test::waitFor([&] { return !strip->graphicsEffect(); }, 5s));
        // The sum counts a frame whichever way it was drawn; four more must arrive before a test
        // starts.
        const int frames = bars->directFrames() + bars->repaintedFrames();
        ASSERT_TRUE(test::waitFor([&] { return bars->directFrames() + bars->repaintedFrames() > frames + 3; }, 5s));
    }

    QRect barsOnPanel() const
    {
        // In the panel's coordinates, which the tests use directly as pixel positions in the
        // shots.
        return QRect(bars->mapTo(&app->delegate().panel(), QPoint(0, 0)), bars->size());
    }

    std::unique_ptr<test::NotchUnderTest> app;
    // This and the bars pointer are borrowed from the notch's view and must not be used once app
    // is gone.
    MusicStrip* strip = nullptr;
    MusicBars* bars = nullptr;
};

TEST_F(MusicBarsX11Test, FramesChangeTheBarsAloneAndRepaintNothing)
{
    // Installed before the first shot, so a repaint anywhere in the panel between the two shots is
    // recorded.
    PaintCounter paints(app->delegate().panel());
    const int repainted = bars->repaintedFrames();
    const QImage before = app->grabNotch();
    test::waitFor([] { return false; }, 100ms);
    const QImage after = app->grabNotch();
    ASSERT_FALSE(before.isNull());
    ASSERT_EQ(before.size(), after.size());

    const QRect changed = changedArea(before, after);
    EXPECT_FALSE(changed.isEmpty()) << "the bars moved";
    EXPECT_TRUE(barsOnPanel().contains(changed)) << "changed " << changed.x() << "," << changed.y() << " "
                                                 << changed.width() << "x" << changed.height();
    EXPECT_TRUE(paints.painted.isEmpty()) << paints.painted.join(u' ').toStdString();
    EXPECT_EQ(bars->repaintedFrames(), repainted);
    test::NotchUnderTest::keep(after, QStringLiteral("music-bars"));
}

TEST_F(MusicBarsX11Test, ReduceMotionStandsThemStillAtTheirIdleHeights)
{
    // What the strip does when the desktop asks for reduced motion.
    bars->setAnimated(false);
    EXPECT_FALSE(bars->isRunning());
    EXPECT_EQ(bars->heights(), (QList<double>{7, 12, 9, 14}));
    // Lets the switch to idle heights reach the screen before the first shot; otherwise that last
    // change could pass for movement.
    test::waitFor([] { return false; }, 50ms);
    const QImage before = app->grabNotch();
    test::waitFor([] { return false; }, 100ms);
    EXPECT_TRUE(changedArea(before, app->grabNotch()).isEmpty());
    // Standing bars: bright pixels in the bars' rectangle, the tallest the fourth.
    const QRect area = barsOnPanel();
    const auto litRows = [&](int bar) {
        // One bar width plus one gap per index, then one pixel in from the bar's left edge.
        const int x = area.left() + int(bar * (MusicBars::kBarWidth + MusicBars::kGap) + 1);
        int lit = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            lit += qGray(before.pixel(x, y)) > 150;
        return lit;
    };
    EXPECT_GT(litRows(3), litRows(0));
    // The fourth bar stands 14 high, so up to two of its rows may be dimmer than the threshold.
    EXPECT_GE(litRows(3), 12);
}

TEST_F(MusicBarsX11Test, UnderAFadeTheFramesAreRepaintsThatStillMove)
{
    // A fade paints the strip through an image of its own: pixels put past it would not fade.
    auto* fade = new QGraphicsOpacityEffect(strip);
    // Just below 1, because Qt draws a fully opaque source straight through, without the
    // intermediate image this test needs.
    fade->setOpacity(0.99);
    strip->setGraphicsEffect(fade);
    const int direct = bars->directFrames();
    const int repainted = bars->repaintedFrames();
    const QImage before = app->grabNotch();
    test::waitFor([] { return false; }, 150ms);
    const QImage after = app->grabNotch();
    EXPECT_EQ(bars->directFrames(), direct);
    // At least three repaints are needed, so a single one caused by installing the effect is not
    // enough.
    EXPECT_GT(bars->repaintedFrames(), repainted + 2);
    EXPECT_FALSE(changedArea(before, after).isEmpty());
    // Qt deletes the installed effect here, so fade must not be used afterwards.
    strip->setGraphicsEffect(nullptr);
}

}  // namespace
}  // namespace kovra
