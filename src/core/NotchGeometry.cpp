/*
 * Works out where the notch sits and how large it is drawn, from plain descriptions of the screens
 * and the desktop. notchGeometry picks the screen and yields a NotchGeometry; notchShapeSize turns
 * its width and height into a shape for each mode, and panelFrame, notchRect and panelInputRect
 * place that shape or its panel. The three agree on the horizontal centre and the top edge, so a
 * change to one must be carried to the others. Apart from the overloads that ask Qt or Settings,
 * results depend on the arguments alone.
 */
#include "core/NotchGeometry.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace kovra {

namespace {

constexpr double fallbackNotchWidth = 160;
constexpr double minimumNotchHeight = 24;

}  // namespace

const char* notchModeName(NotchMode mode)
{
    switch (mode) {
    case NotchMode::collapsed: return "collapsed";
    case NotchMode::music: return "music";
    case NotchMode::alert: return "alert";
    case NotchMode::open: return "open";
    case NotchMode::transfer: return "transfer";
    case NotchMode::prompt: return "prompt";
    }
    // Reached only by a value outside the enumerators; leaving default out of the switch lets the
    // compiler warn when a new mode has no name.
    return "collapsed";
}

std::optional<NotchGeometry> notchGeometry(const QList<ScreenDescription>& screens, const DesktopState& desktop)
{
    // Each loop stops at its first hit, and the second does nothing once the first has chosen, so
    // an inset screen wins over the primary one.
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < screens.size() && chosen < 0; ++i)
        if (screens[i].safeAreaTopInset > 0)
            chosen = i;
    for (qsizetype i = 0; i < screens.size() && chosen < 0; ++i)
        if (screens[i].isPrimary)
            chosen = i;
    if (chosen < 0)
        return std::nullopt;

    const ScreenDescription& screen = screens[chosen];
    NotchGeometry geometry;
    geometry.screen = int(chosen);
    geometry.screenFrame = screen.frame;
    const QPointF notchPlace(screen.frame.center().x(), screen.frame.top());
    geometry.isOverFullScreen = std::any_of(desktop.fullScreenWindows.begin(), desktop.fullScreenWindows.end(),
                                            [&](const QRectF& window) { return window.contains(notchPlace); });
    // The bar hides while a full-screen window is up: the notch hangs from the screen's edge then.
    if (desktop.isTopBarAboveWindows && !geometry.isOverFullScreen)
        geometry.topInset = std::max(screen.available.top() - screen.frame.top(), 0.0);
    if (screen.safeAreaTopInset > 0 && screen.auxiliaryTopLeft && screen.auxiliaryTopRight) {
        // What the two strips leave free is the notch: a 1512 wide screen with strips of 656 each
        // gives 200.
        geometry.notchWidth =
            screen.frame.width() - screen.auxiliaryTopLeft->width() - screen.auxiliaryTopRight->width();
        geometry.height = screen.safeAreaTopInset;
        // Strips that cover the whole width describe no notch we could sit behind.
        if (geometry.notchWidth > 0)
            return geometry;
    }
    geometry.notchWidth = fallbackNotchWidth;
    const double menuBarHeight = screen.available.top() - screen.frame.top();
    // A bar of 32 gives 32. With no bar at the top the difference is 0 and the minimum of 24
    // applies.
    geometry.height = std::max(menuBarHeight, minimumNotchHeight);
    return geometry;
}

QList<ScreenDescription> currentScreens()
{
    QList<ScreenDescription> result;
    // Without a GUI application there are no screens to ask for; the empty list makes
    // notchGeometry absent.
    if (!qGuiApp)
        return result;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        ScreenDescription description;
        description.frame = screen->geometry();
        description.available = screen->availableGeometry();
        description.isPrimary = screen == primary;
        result.append(description);
    }
    return result;
}

std::optional<NotchGeometry> notchGeometry()
{
    // Passes the default DesktopState, so callers that know about top bars or full-screen windows
    // need the overload that takes one.
    return notchGeometry(currentScreens());
}

QSizeF notchShapeSize(double w, double h, NotchMode mode, bool tall, bool showHome)
{
    switch (mode) {
    case NotchMode::collapsed: return {w - 4, h - 2};
    case NotchMode::music: return {w + 92, h};
    case NotchMode::alert: return {std::max(w + 140, 360.0), h + 34};
    // For a notch 160 by 24, Home gives max(520, 760) = 760 wide and the other tabs 580; the
    // height is 424 when tall, else 218.
    case NotchMode::open: return {std::max(w + 360, showHome ? homeWidth : 580.0), tall ? h + 400 : h + 194};
    case NotchMode::transfer: return {std::max(w + 240, 460.0), h + 118};
    case NotchMode::prompt: return {std::max(w + 240, 460.0), h + 104};
    }
    return {w - 4, h - 2};
}

QSizeF notchShapeSize(double w, double h, NotchMode mode, bool tall, const Settings& settings)
{
    // The mode is tested first, so the setting is looked up only when it can change the size.
    const bool showHome = mode == NotchMode::open && settings.boolValue(SettingsKey::showHome);
    return notchShapeSize(w, h, mode, tall, showHome);
}

QSizeF notchShapeSize(double w, double h, NotchMode mode, bool tall)
{
    return notchShapeSize(w, h, mode, tall, Settings::instance());
}

QRectF panelFrame(const NotchGeometry& geometry)
{
    // Covers the widest shape, the open one, plus 30 on each side; the 430 below leaves 30 under
    // the tall shape's 400. Raising a size in notchShapeSize may need these raised too.
    const double width = std::max(geometry.notchWidth + 360, homeWidth) + 60;
    const double height = geometry.height + 430;
    const QRectF& screen = geometry.screenFrame;
    return {screen.center().x() - width / 2, screen.top() + geometry.topInset, width, height};
}

QRectF notchRect(const NotchGeometry& geometry, NotchMode mode, bool tall, bool showHome)
{
    const QSizeF size = notchShapeSize(geometry.notchWidth, geometry.height, mode, tall, showHome);
    const QRectF& screen = geometry.screenFrame;
    return {screen.center().x() - size.width() / 2, screen.top() + geometry.topInset, size.width(), size.height()};
}

QRect panelInputRect(const QSizeF& panelSize, const NotchGeometry& geometry, NotchMode mode, bool tall,
                     bool showHome, bool quietShapesTakePointer)
{
    if (!takesPointer(mode) && !quietShapesTakePointer)
        return {};
    const QSizeF size = notchShapeSize(geometry.notchWidth, geometry.height, mode, tall, showHome);
    // The y is 0 because panelFrame has already moved the panel down by topInset. In a panel 820
    // wide an alert 360 wide starts at x = 230.
    return QRectF((panelSize.width() - size.width()) / 2, 0, size.width(), size.height()).toAlignedRect();
}

}  // namespace kovra
