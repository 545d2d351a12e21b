#include "system/X11PointerRepick.h"

#include "system/X11Connection.h"

namespace kovra {

X11PointerRepick::~X11PointerRepick()
{
    // The connection may be gone with the application already.
    if (m_window != XCB_WINDOW_NONE && qtX11Connection() == m_connection) {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
}

void X11PointerRepick::repick()
{
    if (m_window == XCB_WINDOW_NONE) {
        m_connection = qtX11Connection();
        if (!m_connection)
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        // Out of the window manager's hands and off the screen: nothing of it shows or takes a click.
        const uint32_t overrideRedirect = 1;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, -2, -2, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                          &overrideRedirect);
        // Its first showing is a new layout already.
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
        return;
    }
    m_isShifted = !m_isShifted;
    const auto x = uint32_t(m_isShifted ? -3 : -2);
    xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_X, &x);
    xcb_flush(m_connection);
}

}  // namespace kovra
