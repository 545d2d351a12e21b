#pragma once

#include "core/NotchTab.h"

#include <QList>
#include <QString>

#include <optional>

// The arithmetic of reordering the notch tabs by dragging, in the settings' tab list (rows, vertical) and
// in its preview bar (icons of the visible tabs, horizontal).
namespace kovra::TabOrderDrag {

// The pitch of the list rows and of the preview icons (a 26-point icon and 6 points of spacing).
constexpr double rowHeight = 34;
constexpr double barPitch = 32;
// A drag starts once the pointer has moved this far.
constexpr double minimumDistance = 10;

// start + translation / pitch, rounded to the nearest whole number (halves away from zero), clamped to
// 0 … count - 1.
int target(int start, double translation, double pitch, int count);

// `order` with `tab` moved so that it ends at index `to` (the tabs in between shift by one).
QList<NotchTab> moved(const QList<NotchTab>& order, NotchTab tab, int to);

// The order after a row drag of `tab` that began at index `dragStart` and has moved `dragY` points;
// absent when the tab stays where it is (or is not in the order).
std::optional<QList<NotchTab>> rowDrag(const QList<NotchTab>& order, NotchTab tab, int dragStart, double dragY);

// The full order after an icon drag of `tab`, which began at `barStart` among the `visible` tabs and has
// moved `barDx` points. Hidden tabs keep their places relative to the tabs around them. Absent when
// nothing moves.
std::optional<QList<NotchTab>> barDrag(const QList<NotchTab>& order, const QList<NotchTab>& visible, NotchTab tab,
                                       int barStart, double barDx);

// How far the dragged view is drawn from its place at index `current`, so it stays under the pointer after
// the order has moved it.
double shift(double translation, double pitch, int current, int start);

// The stored form: raw values joined by ",".
QString joined(const QList<NotchTab>& order);

// The last enabled tab cannot be turned off: its switch is locked while it is on and alone.
bool isToggleLocked(int enabledCount, bool isOn);

}  // namespace kovra::TabOrderDrag
