#pragma once

#include <QtGlobal>

#include <xcb/xcb.h>

namespace kovra {

// Follows the X drag-and-drop selection (XdndSelection) on a connection it does not own: counts each
// new drag and finds whether the dragged data offers a file URL list (text/uri-list). The types come
// from the source's XdndTypeList property, then from asking the source for its TARGETS, and, when it
// will not list them, from asking it for text/uri-list outright. Nothing here blocks on the source.
class X11DragTracker {
public:
    // `window` is a window of `connection` used to receive the source's answers.
    X11DragTracker(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window);

    // Selects the selection-owner notifications; false when the XFixes extension is missing.
    bool start();

    // Takes the events that concern the drag; true when the event was one of them.
    bool handleEvent(const xcb_generic_event_t* event);

    qint64 changeCount() const { return m_changeCount; }
    bool hasFileURLs() const { return m_hasFileURLs; }

private:
    enum class Probe { none, targets, uriList };

    void dragStarted(xcb_window_t owner, xcb_timestamp_t time);
    void readTypeList();
    void ask(xcb_atom_t target, Probe probe);
    void answered(const xcb_selection_notify_event_t* notify);

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    xcb_window_t m_window;
    uint8_t m_xfixesEventBase = 0;
    bool m_started = false;

    xcb_atom_t m_xdndSelection = XCB_ATOM_NONE;
    xcb_atom_t m_xdndTypeList = XCB_ATOM_NONE;
    xcb_atom_t m_uriList = XCB_ATOM_NONE;
    xcb_atom_t m_targets = XCB_ATOM_NONE;
    xcb_atom_t m_probeProperty = XCB_ATOM_NONE;

    qint64 m_changeCount = 0;
    bool m_hasFileURLs = false;
    xcb_window_t m_owner = XCB_WINDOW_NONE;
    xcb_timestamp_t m_ownerTime = 0;
    Probe m_probe = Probe::none;
};

}  // namespace kovra
