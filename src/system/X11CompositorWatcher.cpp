/*
 * Asks the X server whether the compositing selection has an owner, and treats XFixes events only
 * as a hint to ask again. Construction connects, subscribes and asks once; from then on the socket
 * notifier drives readEvents(), which calls refresh() when an event concerns the selection.
 * refresh() emits the signal only when the answer differs from the stored one. A non-empty
 * m_failure means not connected, and readEvents() then does nothing.
 */
#include "system/X11CompositorWatcher.h"

#include "system/X11Connection.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace kovra {
namespace {

Q_LOGGING_CATEGORY(lcCompositor, "KovraMonitor.compositor")

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// xcb allocates its replies with malloc, so they are released with free() rather than delete.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace

X11CompositorWatcher::X11CompositorWatcher(const QByteArray& displayName, QObject* parent) : QObject(parent)
{
    if (!connectToServer(displayName)) {
        qCWarning(lcCompositor) << "cannot follow the compositing manager:" << m_failure;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11CompositorWatcher::readEvents);
    // This first answer is emitted before a caller can connect to the signal, so the initial state
    // has to be read from isCompositing().
    refresh();
    // Replies waited for above may have pulled events into xcb's queue, where the notifier cannot see them.
    QMetaObject::invokeMethod(this, &X11CompositorWatcher::readEvents, Qt::QueuedConnection);
}

X11CompositorWatcher::~X11CompositorWatcher()
{
    // The notifier goes first: it watches the descriptor that xcb_disconnect() closes.
    m_notifier.reset();
    if (m_connection) {
        if (m_window != XCB_WINDOW_NONE && !xcb_connection_has_error(m_connection))
            xcb_destroy_window(m_connection, m_window);
        xcb_disconnect(m_connection);
    }
}

bool X11CompositorWatcher::connectToServer(const QByteArray& displayName)
{
    const X11Connection x11 = connectToX11Screen(displayName);
    m_connection = x11.connection;
    if (!x11.failure.isEmpty()) {
        m_failure = x11.failure;
        return false;
    }
    xcb_connection_t* c = m_connection;
    const int screenNumber = x11.screenNumber;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    // The 0 (only_if_exists off) creates the atom when nobody has used the name yet, so a
    // compositor that starts later can still be matched.
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
    if (!atom) {
        m_failure = QStringLiteral("the X server did not name %1").arg(QString::fromLatin1(name));
        return false;
    }
    m_selection = atom->atom;

    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    Reply<xcb_xfixes_query_version_reply_t> version;
    // Asks for version 5 but settles for 1, which already has selection notifications.
    if (xfixes && xfixes->present)
        version.reset(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    if (!version || version->major_version < 1) {
        // Read once at start; a compositor started later goes unnoticed.
        qCWarning(lcCompositor, "the X server lacks XFixes: compositing is looked at only once");
        // Still a success: the constructor's refresh() needs only the core protocol.
        return true;
    }
    m_hasXFixes = true;
    // The server assigns extension event codes at run time, so types are compared relative to this
    // base.
    m_xfixesEventBase = xfixes->first_event;
    // A window of our own receives the notifications; it is never shown.
    m_window = xcb_generate_id(c);
    const uint32_t overrideRedirect = 1;
    xcb_create_window(c, 0, m_window, x11.screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    // A compositor that quits or dies gives up the selection without setting a new owner.
    xcb_xfixes_select_selection_input(c, m_window, m_selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    return true;
}

void X11CompositorWatcher::readEvents()
{
    if (!m_connection || !isConnected())
        return;
    for (;;) {
        bool isOwnerNews = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // The top bit marks events sent by another client; masking it makes 0x80 + 87 compare
            // equal to 87.
            const uint8_t type = event->response_type & 0x7f;
            if (m_hasXFixes && type == uint8_t(m_xfixesEventBase + XCB_XFIXES_SELECTION_NOTIFY)
                && reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event)->selection == m_selection)
                isOwnerNews = true;
            std::free(event);
        }
        // A null event means either an empty queue or a broken connection, so the two are told
        // apart here. Without disabling the notifier, a closed socket would keep waking the event
        // loop.
        if (xcb_connection_has_error(m_connection)) {
            m_failure = QStringLiteral("the X server closed the connection");
            m_notifier->setEnabled(false);
            qCWarning(lcCompositor) << "stopped following the compositing manager:" << m_failure;
            return;
        }
        if (!isOwnerNews)
            return;
        // The owner now, rather than as the events said: several may have come in a burst. Waiting for the
        // answer may queue further events, so look again.
        refresh();
    }
}

void X11CompositorWatcher::refresh()
{
    // Blocks for one round trip. A missing reply counts as no compositor.
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
    const bool isCompositing = owner && owner->owner != XCB_WINDOW_NONE;
    // One compositor replacing another leaves the answer true, so nothing is emitted.
    if (isCompositing == m_isCompositing)
        return;
    m_isCompositing = isCompositing;
    qCInfo(lcCompositor, "compositing manager %s", isCompositing ? "present" : "absent");
    emit compositingChanged(isCompositing);
}

}  // namespace kovra
