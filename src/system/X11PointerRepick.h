#pragma once

#include <xcb/xcb.h>

namespace kovra {

// Has mutter (GNOME Shell) look again at what lies under the pointer. It keeps, for the pointer, the window
// it last found there and an area around it where that answer holds, and looks again only once something
// on the screen is laid out anew: a window moving or changing size. A window's input shape growing does not
// count, so after the notch opens a click on it went to the window behind (on that window's title bar, it
// even began moving it). A window of one pixel, off the screen, moved by one pixel, makes mutter look again.
// Main thread, on Qt's own X connection.
class X11PointerRepick {
public:
    X11PointerRepick() = default;
    ~X11PointerRepick();
    X11PointerRepick(const X11PointerRepick&) = delete;
    X11PointerRepick& operator=(const X11PointerRepick&) = delete;

    // Off Qt's xcb platform it does nothing.
    void repick();

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    bool m_isShifted = false;
};

}  // namespace kovra
