/*
 * Owns the _NET_WM_CM_S0 selection over its own XCB connection, which is how X clients recognise a
 * running compositing manager; it composites nothing. Ownership hangs on m_window: release
 * destroys the window but keeps the connection, while disconnect closes the connection and the
 * window goes with it. After either, owns returns false.
 */
#include "FakeCompositor.h"

#include <cstdlib>
#include <memory>

namespace kovra::test {

FakeCompositor::FakeCompositor()
{
    m_connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, and that object still has to be passed to
    // xcb_disconnect, which the destructor does.
    if (xcb_connection_has_error(m_connection))
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const char name[] = "_NET_WM_CM_S0";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr),
        &std::free);
    if (!atom)
        return;
    m_selection = atom->atom;
    m_window = xcb_generate_id(m_connection);
    // The window exists only to own the selection: input-only, one pixel, placed just off the
    // screen.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(m_connection, m_window, m_selection, XCB_CURRENT_TIME);
    // The reply is discarded; waiting for it ensures that the server has handled the requests
    // before it, so other clients see the new owner once the constructor returns.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

FakeCompositor::~FakeCompositor()
{
    disconnect();
}

bool FakeCompositor::owns() const
{
    if (!m_connection || m_window == XCB_WINDOW_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr),
        &std::free);
    return owner && owner->owner == m_window;
}

void FakeCompositor::release()
{
    if (!m_connection || m_window == XCB_WINDOW_NONE)
        return;
    // The server clears a selection's owner when the owning window is destroyed.
    xcb_destroy_window(m_connection, m_window);
    m_window = XCB_WINDOW_NONE;
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void FakeCompositor::disconnect()
{
    if (!m_connection)
        return;
    xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_window = XCB_WINDOW_NONE;
}

}  // namespace kovra::test
