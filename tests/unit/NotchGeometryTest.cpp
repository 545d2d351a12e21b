/*
 * Checks the geometry functions with hand-built screens and desktop states, so no real display is
 * needed. Most tests walk a table of cases: notchGeometry() turns screens into a NotchGeometry,
 * and panelFrame(), notchRect() and panelInputRect() derive rectangles from it. Screen and panel
 * frames are in global coordinates, while input rectangles are relative to the panel's top left
 * corner. Expected sizes are written out as numbers, so a changed size constant in the geometry
 * code must be changed here as well.
 */
#include "core/NotchGeometry.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovra {
namespace {

// Builds a screen without a housing: the safe area inset and both side strips keep their defaults.
// The menu bar exists only as the gap between the tops of `frame` and `available`.
ScreenDescription plainScreen(QRectF frame, double menuBar, bool primary)
{
    ScreenDescription screen;
    screen.frame = frame;
    // Moves only the top edge, so the bottom stays put: a 1440 px high frame with a 30 px bar
    // leaves 1410 px from y = 30.
    screen.available = frame.adjusted(0, menuBar, 0, 0);
    screen.isPrimary = primary;
    return screen;
}

// A laptop screen with a camera housing `notchWidth` wide and `inset` tall at the top centre.
ScreenDescription notchedScreen(QRectF frame, double notchWidth, double inset, bool primary)
{
    ScreenDescription screen = plainScreen(frame, inset, primary);
    screen.safeAreaTopInset = inset;
    // The strips share what the notch leaves over. For a 1512 px frame and a 185 px notch each is
    // 663.5 px wide, so the gap between them is the notch width again.
    const double side = (frame.width() - notchWidth) / 2;
    screen.auxiliaryTopLeft = QRectF(frame.left(), frame.top(), side, inset);
    // QRectF::right() is exactly left plus width, unlike QRect::right(), which is one less, so
    // this strip ends flush with the frame.
    screen.auxiliaryTopRight = QRectF(frame.right() - side, frame.top(), side, inset);
    return screen;
}

TEST(NotchGeometryTest, PicksTheNotchedScreenElseThePrimaryOne)
{
    struct Case {
        const char* name;
        QList<ScreenDescription> screens;
        // Empty when no screen qualifies; otherwise its first member is the index into `screens`.
        std::optional<NotchGeometry> expected;
    };
    const QRectF external(0, 0, 2560, 1440);
    const QRectF laptop(2560, 0, 1512, 982);
    const Case cases[] = {
        {"no screen at all", {}, std::nullopt},
        {"screens but none is primary or notched", {plainScreen(external, 30, false)}, std::nullopt},
        {"an external screen alone: the fallback size under a 30 px menu bar",
         {plainScreen(external, 30, true)},
         NotchGeometry{0, external, 160, 30}},
        {"a menu bar under 24 gives 24", {plainScreen(external, 18, true)}, NotchGeometry{0, external, 160, 24}},
        {"no menu bar at all gives 24", {plainScreen(external, 0, true)}, NotchGeometry{0, external, 160, 24}},
        {"the notched screen second in the list wins over the primary one",
         {plainScreen(external, 24, true), notchedScreen(laptop, 185, 32, false)},
         NotchGeometry{1, laptop, 185, 32}},
        {"a top inset without the side strips: that screen with the fallback size",
         {plainScreen(external, 24, true),
          [&] {
              // The inset alone marks this screen as notched. Without strips there is no gap to
              // measure, so the width falls back to 160 while the height is still 37.
              ScreenDescription s = plainScreen(laptop, 37, false);
              s.safeAreaTopInset = 37;
              return s;
          }()},
         NotchGeometry{1, laptop, 160, 37}},
        {"only one side strip: the fallback size",
         {[&] {
             ScreenDescription s = notchedScreen(laptop, 185, 32, true);
             s.auxiliaryTopRight.reset();
             return s;
         }()},
         NotchGeometry{0, laptop, 160, 32}},
        {"side strips that leave no room for a notch: the fallback size",
         {[&] {
             ScreenDescription s = notchedScreen(laptop, 185, 32, true);
             // This strip ends 1000 px into the screen, but the right one starts at 848.5 px, so
             // the gap would be negative.
             s.auxiliaryTopLeft = QRectF(laptop.left(), 0, 1000, 32);
             return s;
         }()},
         NotchGeometry{0, laptop, 160, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NotchGeometry> got = notchGeometry(c.screens);
        // Fails before either optional is dereferenced when just one of them is empty; when both
        // are, the loop moves on to the next case.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got)
            continue;
        EXPECT_EQ(got->screen, c.expected->screen);
        EXPECT_EQ(got->screenFrame, c.expected->screenFrame);
        EXPECT_DOUBLE_EQ(got->notchWidth, c.expected->notchWidth);
        EXPECT_DOUBLE_EQ(got->height, c.expected->height);
    }
}

// Covers the second argument of notchGeometry(). The top inset applies only with a bar drawn above
// windows and no full-screen window on the notch's own screen; it moves the panel down without
// shrinking it.
TEST(NotchGeometryTest, HangsFromATopBarDrawnAboveWindowsElseSitsAtTheTopEdge)
{
    const QRectF screen(0, 0, 1920, 1080);
    const QRectF right(1920, 0, 2560, 1440);
    DesktopState gnome;
    gnome.isTopBarAboveWindows = true;
    struct Case {
        const char* name;
        QList<ScreenDescription> screens;
        DesktopState desktop;
        double topInset;
        double height;
        QRectF panel;
        bool isOverFullScreen;
    };
    // Takes the desktop by value, so adding windows for one case leaves the shared `gnome` state
    // unchanged for the others.
    const auto fullScreen = [](DesktopState desktop, QList<QRectF> windows) {
        desktop.fullScreenWindows = windows;
        return desktop;
    };
    // Panel height is the notch height plus 430 throughout: 32 gives 462, and the 24 used when no
    // bar height is reserved gives 454. On the second screen the left edge is its centre less half
    // the panel width, 1920 + 1280 - 410 = 2790.
    const Case cases[] = {
        {"no desktop known: over the top edge", {plainScreen(screen, 32, true)}, {}, 0, 32, {550, 0, 820, 462}, false},
        {"a panel that is an X client: over it, as tall as it", {plainScreen(screen, 28, true)}, {}, 0, 28,
         {550, 0, 820, 458}, false},
        {"a top bar drawn above every window: from its lower edge", {plainScreen(screen, 32, true)}, gnome, 32, 32,
         {550, 32, 820, 462}, false},
        {"such a bar with no height reserved: at the top edge", {plainScreen(screen, 0, true)}, gnome, 0, 24,
         {550, 0, 820, 454}, false},
        {"the bar on the notch's screen, the second one",
         {plainScreen(screen, 0, false), plainScreen(right, 30, true)}, gnome, 30, 30,
         {1920 + 1280 - 410, 30, 820, 460}, false},
        {"a full-screen window over the notch's screen: the bar is hidden, the top edge is free",
         {plainScreen(screen, 32, true)}, fullScreen(gnome, {screen}), 0, 32, {550, 0, 820, 462}, true},
        {"a full-screen window on the other screen only",
         {plainScreen(screen, 0, false), plainScreen(right, 30, true)}, fullScreen(gnome, {screen}), 30, 30,
         {1920 + 1280 - 410, 30, 820, 460}, false},
        {"a full-screen window that spans both screens",
         {plainScreen(screen, 0, false), plainScreen(right, 30, true)}, fullScreen({}, {screen.united(right)}), 0, 30,
         {1920 + 1280 - 410, 0, 820, 460}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NotchGeometry> got = notchGeometry(c.screens, c.desktop);
        ASSERT_TRUE(got);
        EXPECT_DOUBLE_EQ(got->topInset, c.topInset);
        EXPECT_DOUBLE_EQ(got->height, c.height);
        EXPECT_EQ(panelFrame(*got), c.panel);
        EXPECT_EQ(got->isOverFullScreen, c.isOverFullScreen);
        // The shape hangs from the same edge as the panel, at its centre.
        const QRectF collapsed = notchRect(*got, NotchMode::collapsed, false, false);
        EXPECT_DOUBLE_EQ(collapsed.top(), c.panel.top());
        EXPECT_DOUBLE_EQ(collapsed.center().x(), c.panel.center().x());
    }
}

TEST(NotchGeometryTest, ShapeSizePerMode)
{
    struct Case {
        const char* name;
        double width;
        NotchMode mode;
        bool tall;
        bool showHome;
        QSizeF expected;
    };
    // At height 32 an open shape is 226 high, or 432 when tall. The widths are minimums that a
    // wide notch exceeds: with 450 px, open grows from 760 to 810 and alert from 360 to 590.
    // Collapsed is the one mode smaller than the notch, by 4 px in width and 2 px in height.
    const Case cases[] = {
        {"collapsed hides behind the housing", 200, NotchMode::collapsed, false, true, {196, 30}},
        {"music", 200, NotchMode::music, false, true, {292, 32}},
        {"alert floor", 200, NotchMode::alert, false, true, {360, 66}},
        {"open with Home", 200, NotchMode::open, false, true, {760, 226}},
        {"open tall", 200, NotchMode::open, true, true, {760, 432}},
        {"open without Home", 200, NotchMode::open, false, false, {580, 226}},
        {"transfer", 200, NotchMode::transfer, false, true, {460, 150}},
        {"prompt", 200, NotchMode::prompt, false, true, {460, 136}},
        {"wide notch open", 450, NotchMode::open, false, true, {810, 226}},
        {"wide notch alert", 450, NotchMode::alert, false, true, {590, 66}},
        {"wide notch transfer", 450, NotchMode::transfer, false, true, {690, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notchShapeSize(c.width, 32, c.mode, c.tall, c.showHome), c.expected);
    }
}

TEST(NotchGeometryTest, TallAndShowHomeMatterOnlyWhenOpen)
{
    for (NotchMode mode : {NotchMode::collapsed, NotchMode::music, NotchMode::alert, NotchMode::transfer,
                           NotchMode::prompt}) {
        SCOPED_TRACE(notchModeName(mode));
        const QSizeF plain = notchShapeSize(200, 32, mode, false, true);
        EXPECT_EQ(notchShapeSize(200, 32, mode, true, true), plain);
        EXPECT_EQ(notchShapeSize(200, 32, mode, true, false), plain);
    }
}

// Uses the overload that takes the settings store in place of the showHome flag.
TEST(NotchGeometryTest, OpenShapeReadsShowHomeFromTheStore)
{
    // Declared before the store so that it is destroyed after it; the directory is deleted only
    // once the store is gone.
    QTemporaryDir dir;
    Settings store(dir.filePath("KovraMonitor.conf"));
    // The first check depends on this: nothing has been stored yet, so the 760 px width comes from
    // the registered default.
    SettingsKey::registerDefaults(store);
    EXPECT_EQ(notchShapeSize(200, 32, NotchMode::open, false, store), QSizeF(760, 226));
    store.setValue(SettingsKey::showHome, false);
    EXPECT_EQ(notchShapeSize(200, 32, NotchMode::open, false, store), QSizeF(580, 226));
    // Home is still switched off here, yet the alert keeps its size, because the setting affects
    // only the open shape.
    EXPECT_EQ(notchShapeSize(200, 32, NotchMode::alert, false, store), QSizeF(360, 66));
}

TEST(NotchGeometryTest, PanelIsCentredAtTheTopOfTheNotchScreen)
{
    struct Case {
        const char* name;
        NotchGeometry geometry;
        QRectF expected;
    };
    // The panel is 820 px wide until the notch needs more: on a 1512 px screen it starts at (1512
    // - 820) / 2 = 346, and the 450 px notch widens it to 870, starting at 321. The last case has
    // a screen origin off zero on both axes, so an offset left out of the sum would show.
    const Case cases[] = {
        {"notch 200 x 32 on a screen at the origin", {0, QRectF(0, 0, 1512, 982), 200, 32}, {346, 0, 820, 462}},
        {"a wide notch widens the panel", {0, QRectF(0, 0, 1512, 982), 450, 32}, {321, 0, 870, 462}},
        {"the fallback notch on a second screen right of and below the first",
         {1, QRectF(1920, 200, 2560, 1440), 160, 24},
         {1920 + 1280 - 410, 200, 820, 454}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panelFrame(c.geometry), c.expected);
    }
}

TEST(NotchGeometryTest, NotchRectAndPanelInputRectShareTheShapeAndItsCentre)
{
    // The screen is off the origin so that global and panel coordinates differ. The panel starts
    // at x = 100 + (1920 - 820) / 2 = 650 and y = 50.
    const NotchGeometry geometry{0, QRectF(100, 50, 1920, 1080), 200, 32};
    const QRectF panel = panelFrame(geometry);
    struct Case {
        NotchMode mode;
        bool tall;
        QRect expectedInput;  // in the 820 x 462 panel
    };
    // Collapsed and music expect an empty rectangle, meaning that they take no input here. Prompt
    // is passed as tall to show that the flag leaves its height at 136.
    const Case cases[] = {
        {NotchMode::collapsed, false, {}},
        {NotchMode::music, false, {}},
        {NotchMode::alert, false, {230, 0, 360, 66}},
        {NotchMode::open, false, {30, 0, 760, 226}},
        {NotchMode::open, true, {30, 0, 760, 432}},
        {NotchMode::transfer, false, {180, 0, 460, 150}},
        {NotchMode::prompt, true, {180, 0, 460, 136}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(notchModeName(c.mode));
        const QRect input = panelInputRect(panel.size(), geometry, c.mode, c.tall, true);
        EXPECT_EQ(input, c.expectedInput);
        const QRectF global = notchRect(geometry, c.mode, c.tall, true);
        EXPECT_DOUBLE_EQ(global.center().x(), 100 + 960);
        EXPECT_DOUBLE_EQ(global.top(), 50);
        // With an input area present, shifting it by the panel origin must give the drawn shape:
        // the open one goes from (30, 0) to (680, 50). An empty input area has no such match,
        // although the shape itself still has a size.
        if (!input.isEmpty()) {
            EXPECT_EQ(global.toRect(), input.translated(panel.topLeft().toPoint()));
        }
    }
}

// Sets the last argument of panelInputRect(), which the test above leaves at its default.
// Collapsed and music then get their shape as input area, centred like the others: (820 - 196) / 2
// = 312. Alert and open are the same either way.
TEST(NotchGeometryTest, WhereTheServerSeesOnlyItsOwnWindowsTheQuietShapesTakeThePointerToo)
{
    const NotchGeometry geometry{0, QRectF(0, 0, 1920, 1080), 200, 32};
    const QSizeF panel = panelFrame(geometry).size();
    struct Case {
        NotchMode mode;
        QRect expected;  // in the 820 x 462 panel
    };
    const Case cases[] = {
        {NotchMode::collapsed, {312, 0, 196, 30}},
        {NotchMode::music, {264, 0, 292, 32}},
        {NotchMode::alert, {230, 0, 360, 66}},
        {NotchMode::open, {30, 0, 760, 226}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(notchModeName(c.mode));
        EXPECT_EQ(panelInputRect(panel, geometry, c.mode, false, true, true), c.expected);
    }
}

TEST(NotchGeometryTest, InputRectCoversAFractionalShapeWhole)
{
    const NotchGeometry geometry{0, QRectF(0, 0, 1512, 982), 185.5, 32.5};
    const QRectF panel = panelFrame(geometry);
    // The shape is 150.5 px high, so the integer rectangle has to round outwards; rounding down
    // would leave the lowest half pixel without input.
    const QRectF shape((panel.width() - 460) / 2, 0, 460, 32.5 + 118);
    const QRect input = panelInputRect(panel.size(), geometry, NotchMode::transfer, false, true);
    EXPECT_TRUE(QRectF(input).contains(shape));
    // Allows one extra column for rounding, so a far too large rectangle cannot pass just because
    // it contains the shape.
    EXPECT_LE(input.width(), 461);
}

TEST(NotchGeometryTest, ModesAreOrderedAndNamedForTheLog)
{
    // Order matters, as the loop pairs each mode with its name by index and expects pointer input
    // from index 2, alert, onwards. A new mode needs an entry in both arrays and a higher loop
    // bound.
    const NotchMode all[] = {NotchMode::collapsed, NotchMode::music, NotchMode::alert,
                             NotchMode::open, NotchMode::transfer, NotchMode::prompt};
    const char* names[] = {"collapsed", "music", "alert", "open", "transfer", "prompt"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(notchModeName(all[i]), names[i]);
        EXPECT_EQ(takesPointer(all[i]), i >= 2) << names[i];
    }
}

}  // namespace
}  // namespace kovra
