#pragma once

#include "X11Probe.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <chrono>
#include <optional>

namespace kovra::test {

// The real desktop that the desktop tests of one program share: GNOME Shell or KWin on an X server of its
// own, started by scripts/desktop-session before the tests and stopped after them (a ctest fixture).
// TestMain points the test program at it (KOVRA_DESKTOP_STATE names the session's folder).
class Desktop {
public:
    explicit Desktop(X11Probe& probe);

    // "gnome", "gnome-wayland" or "kde"; empty outside a desktop session.
    static QString name();
    // Empty when the session's window manager runs and manages the screen, else what is wrong.
    QString problem();

    // The top of the work area (below a top bar the shell reserves), 0 when none is reserved.
    int workAreaTop();

    std::optional<quint32> currentDesktop();
    // Asks the window manager for another virtual desktop, as a pager does; whether it switched in time.
    bool switchToDesktop(quint32 index, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // A white window of another client that takes the keyboard, managed by the desktop, shown, and given
    // the keyboard as a click on it would; none when the desktop did not show it or give it the keyboard.
    xcb_window_t userWindow(const QRect& frame);
    // A white window that asks for full screen; none when the desktop did not show it over the whole screen.
    xcb_window_t fullScreenWindow();

    // The share of pixels in `area` (root coordinates) that are dark, read from the screen as shown.
    static double darkShare(const QRect& area);
    // How many rows of `area` are mostly (half or more) dark.
    static int darkRows(const QRect& area);
    // Waits until the share of dark pixels in `area` is at least (or, with `atMost`, at most) `share`.
    static bool waitForDarkShare(const QRect& area, double share, bool atMost = false,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Writes the screen into the session's folder, for a failed test to be looked at; the file's path.
    static QString saveScreen(const QString& name);

private:
    X11Probe& m_probe;
};

}  // namespace kovra::test
