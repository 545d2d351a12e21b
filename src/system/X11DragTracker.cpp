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
    : m_connection(connection), m_root(root), m_window(window), m_probe(connection, root)
{
    m_probe.entered = [this](xcb_window_t source, const QList<xcb_atom_t>& types) { probeEntered(source, types); };
}

bool X11DragTracker::start()
{
    xcb_connection_t* c = m_connection;
    const xcb_intern_atom_cookie_t cookies[] = {
        internCookie(c, "XdndSelection"), internCookie(c, "XdndTypeList"),      internCookie(c, "text/uri-list"),
        internCookie(c, "TARGETS"),       internCookie(c, "INCR"),              internCookie(c, "_KOVRA_DRAG_PROBE"),
        internCookie(c, "_KOVRA_DRAG_PROBE2"),
    };
    m_xdndSelection = internReply(c, cookies[0]);
    m_xdndTypeList = internReply(c, cookies[1]);
    m_uriList = internReply(c, cookies[2]);
    m_targets = internReply(c, cookies[3]);
    m_incr = internReply(c, cookies[4]);
    m_probeProperties[0] = internReply(c, cookies[5]);
    m_probeProperties[1] = internReply(c, cookies[6]);
    for (xcb_atom_t atom :
         {m_xdndSelection, m_xdndTypeList, m_uriList, m_targets, m_incr, m_probeProperties[0], m_probeProperties[1]})
        if (atom == XCB_ATOM_NONE)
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
    // Without the probe, asking is all there is.
    m_probe.start();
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
    return m_probe.handleEvent(event);
}

void X11DragTracker::setButtonHeld(bool isHeld)
{
    m_isButtonHeld = isHeld;
    if (!isHeld)
        m_isDragOver = true;
    updateProbe();
}

void X11DragTracker::setProbeArea(const QRect& area)
{
    m_probeArea = area;
    updateProbe();
}

bool X11DragTracker::isUndecided() const
{
    return m_started && m_owner != XCB_WINDOW_NONE && !m_isDragOver && !m_isSettled && !m_hasFileURLs;
}

void X11DragTracker::updateProbe()
{
    // Only in the way of a drag that is under way and still unknown; gone as soon as it is known.
    if (m_isButtonHeld && isUndecided() && !m_probeArea.isEmpty())
        m_probe.show(m_probeArea);
    else
        m_probe.hide();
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
    m_asking.reset();
    m_askAgainAt.reset();
    m_isSettled = false;
    m_isDragOver = false;
    // Only this connection's interest in the source window changes; the source sees nothing of it.
    const uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, owner, XCB_CW_EVENT_MASK, &propertyChanges);
    readTypeList();
    // The time the source took the selection with is the one the conventions ask for.
    ask(m_targets, m_ownerTime);
    updateProbe();
}

void X11DragTracker::readTypeList()
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, m_owner, m_xdndTypeList, XCB_ATOM_ATOM, 0, kMaxTypes),
        nullptr));
    // The list only ever adds files: a source that answers for itself below may correct it.
    if (atomListContains(reply.get(), m_uriList))
        setHasFileURLs(true);
}

xcb_atom_t X11DragTracker::probeProperty() const
{
    return m_probeProperties[m_changeCount & 1];
}

void X11DragTracker::ask(xcb_atom_t target, xcb_timestamp_t time)
{
    m_asking = Question{target, time};
    xcb_convert_selection(m_connection, m_window, m_xdndSelection, target, probeProperty(), time);
    xcb_flush(m_connection);
}

void X11DragTracker::answered(const xcb_selection_notify_event_t* notify)
{
    // A refusal names no property, and some sources (Qt) name no target in it either.
    const bool isRefusal = notify->property == XCB_ATOM_NONE;
    // An answer about an earlier drag, or to a question no longer asked, changes nothing.
    const bool isCurrent = m_asking && notify->time == m_asking->time
        && (isRefusal ? notify->target == m_asking->target || notify->target == XCB_ATOM_NONE
                      : notify->property == probeProperty());
    if (!isCurrent) {
        if (!isRefusal) {
            xcb_delete_property(m_connection, m_window, notify->property);
            xcb_flush(m_connection);
        }
        return;
    }
    const Question question = *m_asking;
    m_asking.reset();
    if (isRefusal) {
        refused(question);
        return;
    }
    if (question.target == m_targets) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 1, m_window, notify->property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxTypes),
            nullptr));
        xcb_delete_property(m_connection, m_window, notify->property);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            // The source's own complete list is the answer, also over a stale type list.
            m_isSettled = true;
            if (atomListContains(reply.get(), m_uriList))
                setHasFileURLs(true);
            else
                m_hasFileURLs = false;
        } else {
            refused(question);
        }
    } else {
        // The source converted its files to a list: there are files. The list itself is not needed; an
        // incremental transfer is left unstarted rather than read.
        m_isSettled = true;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, m_window, notify->property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            nullptr));
        if (!reply || reply->type != m_incr)
            xcb_delete_property(m_connection, m_window, notify->property);
        setHasFileURLs(true);
    }
    xcb_flush(m_connection);
    updateProbe();
}

void X11DragTracker::refused(const Question& question)
{
    if (question.target == m_targets) {
        // No list of targets: ask for the file list itself, unless the type list already named it; failing
        // that, for the present moment.
        if (m_hasFileURLs) {
            m_isSettled = true;
            updateProbe();
            return;
        }
        m_askAgainAt = XCB_CURRENT_TIME;
        ask(m_uriList, m_ownerTime);
        return;
    }
    if (m_askAgainAt && !m_isSettled) {
        const xcb_timestamp_t time = *m_askAgainAt;
        m_askAgainAt.reset();
        ask(m_uriList, time);
    }
    // Beyond that, the probe tells.
}

void X11DragTracker::probeEntered(xcb_window_t source, const QList<xcb_atom_t>& types)
{
    // The types of this drag, named by its source itself (the selection's owner, by convention; while the
    // probe is out only the drag under way can enter it). An empty list tells nothing.
    if (m_owner == XCB_WINDOW_NONE || (source != m_owner && !m_probe.isShown()) || types.isEmpty())
        return;
    m_isSettled = true;
    if (types.contains(m_uriList))
        setHasFileURLs(true);
    else
        m_hasFileURLs = false;
    updateProbe();
}

void X11DragTracker::setHasFileURLs(bool hasFiles)
{
    const bool isNews = hasFiles && !m_hasFileURLs;
    m_hasFileURLs = hasFiles;
    if (isNews && filesFound)
        filesFound();
}

}  // namespace kovra
