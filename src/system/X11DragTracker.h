#pragma once

#include "system/X11DropProbe.h"

#include <QRect>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <functional>
#include <optional>

namespace kovra {

// Follows the X drag-and-drop selection (XdndSelection) on a connection it does not own: counts each
// new drag and finds whether the dragged data offers a file URL list (text/uri-list). Nothing here
// blocks on the source. The types come from, in turn:
// - the source's XdndTypeList property;
// - asking the source for its TARGETS, and when it will not list them, for text/uri-list outright: at the
//   time it took the selection, then for the present moment;
// - the drop probe: while the drag's types are still unknown and a button is held, an invisible drop
//   target over the probe area (where the answer matters) that the source tells its types on entering.
// Asking is not enough for every source: Qt lists no TARGETS, writes XdndTypeList only for more than three
// types, and converts only for the time of its latest XdndPosition, or for the present moment while the
// pointer is over no drop target.
class X11DragTracker {
public:
    // `window` is a window of `connection` used to receive the source's answers.
    X11DragTracker(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window);

    // Selects the selection-owner notifications and makes the drop probe; false when the XFixes extension
    // is missing.
    bool start();

    // Takes the events that concern the drag; true when the event was one of them.
    bool handleEvent(const xcb_generic_event_t* event);

    // Whether a pointer button is held: a drag ends at the first release.
    void setButtonHeld(bool isHeld);
    // Where the drop probe waits for drags of unknown types (root pixels); empty: nowhere.
    void setProbeArea(const QRect& area);
    bool isProbeShown() const { return m_probe.isShown(); }

    qint64 changeCount() const { return m_changeCount; }
    bool hasFileURLs() const { return m_hasFileURLs; }

    // Called when a drag turns out to offer files after the first look said no.
    std::function<void()> filesFound;

private:
    struct Question {
        xcb_atom_t target = XCB_ATOM_NONE;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
    };

    void dragStarted(xcb_window_t owner, xcb_timestamp_t time);
    void readTypeList();
    void ask(xcb_atom_t target, xcb_timestamp_t time);
    void answered(const xcb_selection_notify_event_t* notify);
    void refused(const Question& question);
    void probeEntered(xcb_window_t source, const QList<xcb_atom_t>& types);
    void setHasFileURLs(bool hasFiles);
    bool isUndecided() const;
    void updateProbe();
    xcb_atom_t probeProperty() const;

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    xcb_window_t m_window;
    uint8_t m_xfixesEventBase = 0;
    bool m_started = false;
    X11DropProbe m_probe;
    QRect m_probeArea;

    xcb_atom_t m_xdndSelection = XCB_ATOM_NONE;
    xcb_atom_t m_xdndTypeList = XCB_ATOM_NONE;
    xcb_atom_t m_uriList = XCB_ATOM_NONE;
    xcb_atom_t m_targets = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
    // Answers land in one of two properties, alternating per drag, so a late answer about the previous
    // drag is never taken for one about this drag.
    xcb_atom_t m_probeProperties[2] = {XCB_ATOM_NONE, XCB_ATOM_NONE};

    qint64 m_changeCount = 0;
    bool m_hasFileURLs = false;
    xcb_window_t m_owner = XCB_WINDOW_NONE;
    xcb_timestamp_t m_ownerTime = XCB_CURRENT_TIME;
    std::optional<Question> m_asking;
    // Left to ask after a refusal.
    std::optional<xcb_timestamp_t> m_askAgainAt;
    // The source listed its targets, gave the file list or named its types to the probe.
    bool m_isSettled = true;
    bool m_isButtonHeld = false;
    bool m_isDragOver = true;
};

}  // namespace kovra
