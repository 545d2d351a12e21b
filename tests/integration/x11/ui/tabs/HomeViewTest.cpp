/*
 * Launches the whole notch on the X server, opens the Home tab and walks through the eight on/off
 * combinations of music, focus and notes by writing three settings. After each change it waits for
 * the notch to settle, grabs its picture, and checks both which widgets are visible and what is
 * drawn where they sit. One HomeView pointer serves the whole walk, so each round first confirms
 * that this view is still the tab shown. Widget rectangles are mapped to panel coordinates before
 * pixels are read at them.
 */
#include "app/NotchPanel.h"
#include "core/SettingsKey.h"
#include "model/Monitor.h"
#include "ui/notch/NotchView.h"
#include "ui/tabs/HomeFocusColumn.h"
#include "ui/tabs/HomeNoteTile.h"
#include "ui/tabs/HomeView.h"

#include "NotchUnderTest.h"
#include "QuietMonitor.h"
#include "Services.h"
#include "WaitFor.h"

#include <QGuiApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Whether any pixel of `area` (panel coordinates) is light: text or a white control drawn there.
bool hasLightPixel(const QImage& image, const QRect& area, int level = 150)
{
    // Clipping keeps the reads below inside the image. An area wholly outside it becomes an empty
    // rectangle, so the loops do not run and the answer is false.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (qGray(image.pixel(x, y)) > level)
                return true;
    return false;
}

// The Home tab in the real notch on the X server, in every combination of its three columns.
// Screenshots go to KOVRA_SCREENSHOT_DIR as home-<music>-<focus>-<notes>.png.
TEST(HomeViewX11Test, EveryCombinationOfColumnsOnScreen)
{
    KOVRA_REQUIRE(test::missingDisplay());
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    AppDelegateOptions options;
    options.monitor = test::quietMonitorOptions();
    test::NotchUnderTest app(options);
    ASSERT_TRUE(app.probe().isConnected());
    ASSERT_TRUE(app.launch());
    app.monitor().setNote(QStringLiteral("Ship the focus timer\nCall Anna back\n<b>plain</b> text\n4\n5\n6\n7"));
    ASSERT_TRUE(app.openOn(NotchTab::home));
    auto* home = qobject_cast<HomeView*>(app.view()->tabView());
    ASSERT_NE(home, nullptr);

    // Bit 4 is music, 2 is focus and 1 is notes: 5 gives music and notes without focus, named
    // home-music-nofocus-notes. Counting down starts with everything on and ends with the all-off
    // message.
    for (int combination = 7; combination >= 0; --combination) {
        const bool music = combination & 4, focus = combination & 2, notes = combination & 1;
        const QString name = QStringLiteral("home-%1-%2-%3")
                                 .arg(music ? "music" : "nomusic", focus ? "focus" : "nofocus",
                                      notes ? "notes" : "nonotes");
        SCOPED_TRACE(name.toStdString());
        app.settings().setValue(SettingsKey::showNowPlaying, music);
        app.settings().setValue(SettingsKey::showPomodoro, focus);
        app.settings().setValue(SettingsKey::showNotes, notes);
        ASSERT_TRUE(app.settle(NotchMode::open));
        // The Notes tab follows the same setting; Home stays the tab shown.
        ASSERT_EQ(app.view()->tabView(), home);
        // The condition never holds, so this is a plain 50 ms pause before the grab.
        test::waitFor([] { return false; }, 50ms);
        const QImage shot = app.grabNotch();
        ASSERT_FALSE(shot.isNull());
        test::NotchUnderTest::keep(shot, name);

        QWidget& panel = app.delegate().panel();
        const auto onPanel = [&](QWidget* widget) {
            return QRect(widget->mapTo(&panel, QPoint(0, 0)), widget->size());
        };
        EXPECT_EQ(home->focusColumn()->isVisible(), focus);
        EXPECT_EQ(home->noteTile()->isVisible(), notes);
        EXPECT_EQ(home->allOffMessage()->isVisible(), !music && !focus && !notes);
        if (focus) {
            EXPECT_TRUE(hasLightPixel(shot, onPanel(home->focusColumn())));
        }
        if (notes) {
            EXPECT_TRUE(hasLightPixel(shot, onPanel(home->noteTile())));
        }
        for (QWidget* divider : home->shownDividers()) {
            const QRect line = onPanel(divider);
            // Both bounds are exclusive: a grey of 21 to 89 passes, so the line must be visible
            // yet stay faint.
            const int level = qGray(shot.pixel(line.center()));
            EXPECT_GT(level, 20);
            EXPECT_LT(level, 90);
        }
        if (!music && !focus && !notes) {
            // Secondary text: lighter than the background, not white.
            EXPECT_TRUE(hasLightPixel(shot, onPanel(home->allOffMessage()), 90));
        }
    }
}

}  // namespace
}  // namespace kovra
