/*
 * Opens an xcb connection and walks the server's screen list to the default screen.
 */
#include "system/X11Connection.h"

namespace kovra {

X11Connection connectToX11Screen(const QByteArray& displayName)
{
    X11Connection result;
    result.connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &result.screenNumber);
    if (xcb_connection_has_error(result.connection)) {
        result.failure = QStringLiteral("cannot connect to the X server");
        return result;
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(result.connection));
    // Each step lowers roots.rem: with two screens, number 1 stops at the second, while number 2
    // runs out and fails below.
    for (int i = 0; i < result.screenNumber && roots.rem; ++i)
        xcb_screen_next(&roots);
    if (!roots.rem) {
        result.failure = QStringLiteral("the X server has no screen %1").arg(result.screenNumber);
        return result;
    }
    result.screen = roots.data;
    return result;
}

}  // namespace kovra
