#pragma once

#include <QList>
#include <QRect>

#include <xcb/xcb.h>

#include <functional>

namespace kovra {

// An invisible drop target of our own over one area of the screen, shown only while a drag's types are
// unknown: a source carrying the pointer into it introduces its drag with XdndEnter, which names the
// types (or points to the source's XdndTypeList). The probe declines every drag (no position is accepted,
// no drop taken), so once it has been told and is hidden again the window below gets the drag at the
// source's next move.
class X11DropProbe {
public:
    X11DropProbe(xcb_connection_t* connection, xcb_window_t root);
    ~X11DropProbe();
    X11DropProbe(const X11DropProbe&) = delete;
    X11DropProbe& operator=(const X11DropProbe&) = delete;

    // Makes the window; false when the server refuses.
    bool start();

    // Covers `area` (root pixels) above every other window; an empty area hides it.
    void show(const QRect& area);
    void hide();
    bool isShown() const { return m_isShown; }

    // Takes the Xdnd messages sent to the probe; true when the event was one of them.
    bool handleEvent(const xcb_generic_event_t* event);

    // Told the types of a drag that entered: the source window and the types it offers.
    std::function<void(xcb_window_t source, const QList<xcb_atom_t>& types)> entered;

private:
    void reply(xcb_window_t source, xcb_atom_t type, uint32_t second);

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    bool m_isShown = false;
    QRect m_area;

    xcb_atom_t m_xdndEnter = XCB_ATOM_NONE;
    xcb_atom_t m_xdndPosition = XCB_ATOM_NONE;
    xcb_atom_t m_xdndStatus = XCB_ATOM_NONE;
    xcb_atom_t m_xdndDrop = XCB_ATOM_NONE;
    xcb_atom_t m_xdndFinished = XCB_ATOM_NONE;
    xcb_atom_t m_xdndTypeList = XCB_ATOM_NONE;
};

}  // namespace kovra
