#pragma once

#include <QPoint>

class QMenu;

namespace kovra {

class Monitor;

// Pops up a context menu of the notch at `globalPosition` without blocking. The menu belongs to no view,
// so a view that goes while it is open takes nothing with it (its actions must hold no view either); it
// deletes itself when closed. While it is open the notch stays open: the pointer leaves the notch's
// shape on the way to the menu.
void popUpNotchMenu(QMenu* menu, Monitor& monitor, const QPoint& globalPosition);

}  // namespace kovra
