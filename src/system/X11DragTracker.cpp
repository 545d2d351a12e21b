#include "system/X11DragTracker.h"

#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kovra {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Enough for any real type list; a longer one is read in part.
constexpr uint32_t kMaxTypes = 1024;

xcb_intern_atom_cookie_t internCookie(xcb_connection_t* c, const char* name)
{
    return xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
}

xcb_atom_t internReply(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie)
{
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool atomListContains(const xcb_get_property_reply_t* reply, xcb_atom_t wanted)
{
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i)
        if (atoms[i] == wanted)
            return true;
    return false;
}

}  // namespace

X11DragTracker::X11DragTracker(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window)
    : m_connection(connection), m_root(root), m_window(window)
{
}

bool X11DragTracker::start()
{
    xcb_connection_t* c = m_connection;
    const xcb_intern_atom_cookie_t cookies[] = {
        internCookie(c, "XdndSelection"), internCookie(c, "XdndTypeList"), internCookie(c, "text/uri-list"),
        internCookie(c, "TARGETS"), internCookie(c, "_KOVRA_DRAG_PROBE"),
    };
    m_xdndSelection = internReply(c, cookies[0]);
    m_xdndTypeList = internReply(c, cookies[1]);
    m_uriList = internReply(c, cookies[2]);
    m_targets = internReply(c, cookies[3]);
    m_probeProperty = internReply(c, cookies[4]);
    if (m_xdndSelection == XCB_ATOM_NONE || m_xdndTypeList == XCB_ATOM_NONE || m_uriList == XCB_ATOM_NONE
        || m_targets == XCB_ATOM_NONE || m_probeProperty == XCB_ATOM_NONE)
        return false;

    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return false;
    // The server only sends XFixes events to clients that announced the version they speak.
    Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    if (!version || version->major_version < 1)
        return false;
    m_xfixesEventBase = xfixes->first_event;
    xcb_xfixes_select_selection_input(c, m_window, m_xdndSelection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    xcb_flush(c);
    m_started = true;
    return true;
}

bool X11DragTracker::handleEvent(const xcb_generic_event_t* event)
{
    if (!m_started)
        return false;
    const uint8_t type = event->response_type & 0x7f;
    if (type == uint8_t(m_xfixesEventBase + XCB_XFIXES_SELECTION_NOTIFY)) {
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection == m_xdndSelection && notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
            && notify->owner != XCB_WINDOW_NONE)
            dragStarted(notify->owner, notify->selection_timestamp);
        return true;
    }
    if (type == XCB_SELECTION_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        if (notify->requestor != m_window || notify->selection != m_xdndSelection)
            return false;
        answered(notify);
        return true;
    }
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window != m_owner || m_owner == XCB_WINDOW_NONE)
            return false;
        // Sources may set their type list just after taking the selection.
        if (notify->atom == m_xdndTypeList && notify->state == XCB_PROPERTY_NEW_VALUE)
            readTypeList();
        return true;
    }
    return false;
}

void X11DragTracker::dragStarted(xcb_window_t owner, xcb_timestamp_t time)
{
    ++m_changeCount;
    m_hasFileURLs = false;
    if (m_owner != XCB_WINDOW_NONE && m_owner != owner) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(m_connection, m_owner, XCB_CW_EVENT_MASK, &none);
    }
    m_owner = owner;
    m_ownerTime = time;
    // Only this connection's interest in the source window changes; the source sees nothing of it.
    const uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, owner, XCB_CW_EVENT_MASK, &propertyChanges);
    readTypeList();
    ask(m_targets, Probe::targets);
}

void X11DragTracker::readTypeList()
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, m_owner, m_xdndTypeList, XCB_ATOM_ATOM, 0, kMaxTypes),
        nullptr));
    // The list only ever adds files: a source that answers for itself below may correct it.
    if (atomListContains(reply.get(), m_uriList))
        m_hasFileURLs = true;
}

void X11DragTracker::ask(xcb_atom_t target, Probe probe)
{
    m_probe = probe;
    xcb_convert_selection(m_connection, m_window, m_xdndSelection, target, m_probeProperty, m_ownerTime);
    xcb_flush(m_connection);
}

void X11DragTracker::answered(const xcb_selection_notify_event_t* notify)
{
    // An answer about an earlier drag, or to a question no longer asked, changes nothing.
    const xcb_atom_t expected = m_probe == Probe::targets ? m_targets : m_uriList;
    const bool isCurrent = m_probe != Probe::none && notify->time == m_ownerTime && notify->target == expected;
    if (!isCurrent) {
        if (notify->property != XCB_ATOM_NONE)
            xcb_delete_property(m_connection, m_window, notify->property);
        return;
    }
    const Probe probe = m_probe;
    m_probe = Probe::none;
    if (notify->property == XCB_ATOM_NONE) {
        // No list of targets: ask for the file list itself, unless the type list already named it.
        if (probe == Probe::targets && !m_hasFileURLs)
            ask(m_uriList, Probe::uriList);
        return;
    }
    if (probe == Probe::targets) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 1, m_window, notify->property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxTypes),
            nullptr));
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            // The source's own complete list is the answer, also over a stale type list.
            m_hasFileURLs = atomListContains(reply.get(), m_uriList);
        } else if (!m_hasFileURLs) {
            ask(m_uriList, Probe::uriList);
        }
        xcb_delete_property(m_connection, m_window, notify->property);
    } else {
        // The source converted its files to a list: there are files. The list itself is not needed; an
        // incremental transfer is left unstarted rather than read.
        m_hasFileURLs = true;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, m_window, notify->property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            nullptr));
        Reply<xcb_intern_atom_reply_t> incr(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 1, 4, "INCR"), nullptr));
        if (!reply || !incr || reply->type != incr->atom)
            xcb_delete_property(m_connection, m_window, notify->property);
    }
    xcb_flush(m_connection);
}

}  // namespace kovra
