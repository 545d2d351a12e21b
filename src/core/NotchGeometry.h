#pragma once

#include "system/DesktopWatcher.h"

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace kovra {

class Settings;

// The notch's display modes, in order. From `alert` up the shape grows below the hardware notch and
// takes the pointer; `collapsed` and `music` stay at the notch's height and let every click through.
enum class NotchMode { collapsed, music, alert, open, transfer, prompt };

// The case name, as the mode log writes it.
const char* notchModeName(NotchMode mode);

constexpr bool takesPointer(NotchMode mode) { return mode >= NotchMode::alert; }

// The smallest width of the open notch while the Home tab is shown.
inline constexpr double homeWidth = 760;

// One screen as the geometry needs it. Logical pixels, y growing downwards (Qt's screen coordinates).
struct ScreenDescription {
    QRectF frame;      // the whole screen
    QRectF available;  // without menu bars and panels
    double safeAreaTopInset = 0;
    // The usable strips of menu bar left and right of a camera housing, on screens that have one.
    std::optional<QRectF> auxiliaryTopLeft;
    std::optional<QRectF> auxiliaryTopRight;
    bool isPrimary = false;
};

// Where the notch is: the screen that carries it and the size of the hardware notch.
struct NotchGeometry {
    int screen = -1;  // index in the screen list it was computed from
    QRectF screenFrame;
    double notchWidth = 0;
    double height = 0;
    // How far below the screen's top edge the notch hangs: the height of a top bar the desktop draws above
    // every window, 0 where the notch may cover the top edge (and while a full-screen window hides the bar).
    double topInset = 0;
    // Whether a full-screen window covers the notch's place.
    bool isOverFullScreen = false;
};

// The first screen with a top inset, else the primary screen; absent when there is neither. A screen
// without a camera housing gets a notch 160 wide and as tall as its menu bar, at least 24. Where the
// desktop's top bar is drawn above every window the notch hangs from the bar's lower edge, the top of the
// screen's work area; elsewhere it sits at the top edge.
std::optional<NotchGeometry> notchGeometry(const QList<ScreenDescription>& screens, const DesktopState& desktop = {});

// The screens Qt knows, in its order. No Linux screen reports a camera housing.
QList<ScreenDescription> currentScreens();
std::optional<NotchGeometry> notchGeometry();

// The size of the drawn shape in a mode. `tall` matters only when open; so does `showHome`.
QSizeF notchShapeSize(double notchWidth, double height, NotchMode mode, bool tall, bool showHome);
// Reads the `showHome` setting when the mode is open.
QSizeF notchShapeSize(double notchWidth, double height, NotchMode mode, bool tall, const Settings& settings);
QSizeF notchShapeSize(double notchWidth, double height, NotchMode mode, bool tall);

// The panel: wide and tall enough for every shape with room for its shadow, centred at the top of the
// notch (the screen's top edge, or the lower edge of a top bar drawn above it). It does not depend on any
// setting.
QRectF panelFrame(const NotchGeometry& geometry);

// The shape's rectangle in global coordinates, centred at the top of the notch (pointer hit tests).
QRectF notchRect(const NotchGeometry& geometry, NotchMode mode, bool tall, bool showHome);

// The part of a panel of the given size that takes the pointer, in panel coordinates: the shape's
// rectangle at the top centre, widened to whole pixels; in `collapsed` and `music` nothing, unless
// `quietShapesTakePointer` (an X server that sees the pointer only over its own windows, as XWayland).
QRect panelInputRect(const QSizeF& panelSize, const NotchGeometry& geometry, NotchMode mode, bool tall,
                     bool showHome, bool quietShapesTakePointer = false);

}  // namespace kovra
