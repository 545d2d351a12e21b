/*
 * Checks, without needing an X server, how the window manager's name and two heights decide
 * whether a top bar counts as above the windows.
 */
#include "system/X11DesktopWatcher.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(X11DesktopWatcherTest, ATopBarIsAboveWindowsUnderGnomeShellOrWhereNoClientReservesTheTop)
{
    struct Case {
        const char* name;
        const char* windowManager;
        int workAreaTop;
        int clientsTopStrut;
        bool expected;
    };
    // For a window manager other than GNOME Shell, the inset must exist and no client may reserve
    // the top: 27 with a strut of 0 is true, 24 with 28 is false. An empty name is false even at
    // 32 with 0.
    const Case cases[] = {
        {"GNOME Shell", "GNOME Shell", 32, 0, true},
        {"GNOME Shell, whatever the work area says", "GNOME Shell", 0, 0, true},
        {"KWin with its panel at the bottom", "KWin", 0, 0, false},
        {"KWin with a top panel that is an X client", "KWin", 30, 30, false},
        {"openbox with a client panel taller than the work area's inset", "Openbox", 24, 28, false},
        {"another shell that draws its own bar", "Mutter", 27, 0, true},
        {"no window manager: a work area left behind", "", 32, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(X11DesktopWatcher::isTopBarAboveWindows(QString::fromUtf8(c.windowManager), c.workAreaTop,
                                                          c.clientsTopStrut),
                  c.expected);
    }
}

}  // namespace
}  // namespace kovra
