/*
 * Probes the X display with a throwaway connection and tells the session kind from the
 * environment, needing no QApplication.
 */
#include "app/XDisplay.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace kovra {

QString xDisplayProblem(const char* displayName)
{
    if (!displayName && qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("no X display: DISPLAY is not set (start it in an X11 session, or on Wayland with XWayland)");
    // With a null argument, the check above ensures getenv finds a value.
    const QString name = QString::fromLocal8Bit(displayName ? displayName : std::getenv("DISPLAY"));
    xcb_connection_t* connection = xcb_connect(displayName, nullptr);
    const int error = xcb_connection_has_error(connection);
    // xcb_connect returns an object even on failure, so it is released either way, after its error
    // is read.
    xcb_disconnect(connection);
    if (error)
        return QStringLiteral("cannot open the X display \"%1\"").arg(name);
    return {};
}

bool isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

}  // namespace kovra
