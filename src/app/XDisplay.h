#pragma once

#include <QString>

namespace kovra {

// Empty when an X server answers at `displayName` (null: $DISPLAY), else one line saying why not.
QString xDisplayProblem(const char* displayName);

// Whether the program runs in a Wayland session, its X display being XWayland's.
bool isWaylandSession();

}  // namespace kovra
