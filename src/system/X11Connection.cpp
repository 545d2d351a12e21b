/*
 * Opens X connections and performs the small exchanges on them that several watchers share. One
 * function borrows Qt's connection, while the others work on whichever connection they are given
 * or on a private one they open themselves. connectToX11Screen reports trouble through the failure
 * text of its result, and the connection in that result still has to be disconnected by whoever
 * receives it. x11ServerTime is built on it and shows the whole life of such a connection, from
 * connecting to disconnecting.
 */
#include "system/X11Connection.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>

#include <poll.h>

namespace kovra {

// The connection is borrowed: Qt keeps ownership, so callers must not disconnect it.
xcb_connection_t* qtX11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

void sendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                         std::array<uint32_t, 5> data)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    for (size_t i = 0; i < data.size(); ++i)
        message.data.data32[i] = data[i];
    // The event is addressed by mask, not by client: the server hands it to those that selected
    // substructure events on the root, as a window manager does.
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

X11Connection connectToX11Screen(const QByteArray& displayName)
{
    X11Connection result;
    result.connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &result.screenNumber);
    if (xcb_connection_has_error(result.connection)) {
        result.failure = QStringLiteral("cannot connect to the X server");
        return result;
    }
    // The server lists its screens in order, so stepping screenNumber times reaches the wanted
    // one. For display ":0.1" the number is 1 and the iterator advances once; with a single
    // screen, rem is then 0 and the lookup fails.
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(result.connection));
    for (int i = 0; i < result.screenNumber && roots.rem; ++i)
        xcb_screen_next(&roots);
    if (!roots.rem) {
        result.failure = QStringLiteral("the X server has no screen %1").arg(result.screenNumber);
        return result;
    }
    result.screen = roots.data;
    return result;
}

}  // namespace kovra

namespace kovra {

uint32_t x11ServerTime(const QByteArray& displayName)
{
    X11Connection x11 = connectToX11Screen(displayName);
    uint32_t time = XCB_CURRENT_TIME;
    if (x11.failure.isEmpty()) {
        xcb_connection_t* c = x11.connection;
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The event mask is set at creation, so the property change below is sure to be reported.
        // The window is never mapped and goes away with the connection.
        xcb_create_window(c, 0, window, x11.screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        // Appending nothing changes nothing but still stamps a PropertyNotify with the server's time.
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
        // Requests sit in xcb's buffer until flushed; without this the loop would wait for an
        // answer to something never sent.
        xcb_flush(c);
        const QDeadlineTimer deadline(250);
        while (time == XCB_CURRENT_TIME && !deadline.hasExpired() && !xcb_connection_has_error(c)) {
            xcb_generic_event_t* event = xcb_poll_for_event(c);
            // The socket is waited on only once xcb's own queue is empty, since an event already
            // read from the socket would not wake poll.
            if (!event) {
                pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
                ::poll(&descriptor, 1, int(std::max<qint64>(deadline.remainingTime(), 1)));
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                time = reinterpret_cast<const xcb_property_notify_event_t*>(event)->time;
            std::free(event);
        }
    }
    xcb_disconnect(x11.connection);
    return time;
}

}  // namespace kovra
