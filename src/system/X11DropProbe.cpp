/*
 * Poses as an Xdnd drop target to learn a drag's types, then turns the drag down. start() must
 * succeed before show() has an effect; show() and hide() then reuse that one window. handleEvent()
 * passes the types from XdndEnter to the `entered` callback and answers positions and drops
 * through reply(). The connection is borrowed and must outlive the probe, since the destructor
 * still sends on it.
 */
#include "system/X11DropProbe.h"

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

// The protocol version we speak (the sources' own, 5 today, brings nothing we use beyond 2).
constexpr uint32_t kXdndVersion = 5;
// Enough for any real type list; a longer one is read in part.
constexpr uint32_t kMaxTypes = 1024;
// XdndEnter flag: more than three types, listed in the source's XdndTypeList.
constexpr uint32_t kMoreThanThreeTypes = 1;

}  // namespace

X11DropProbe::X11DropProbe(xcb_connection_t* connection, xcb_window_t root) : m_connection(connection), m_root(root)
{
}

X11DropProbe::~X11DropProbe()
{
    if (m_window != XCB_WINDOW_NONE && !xcb_connection_has_error(m_connection)) {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
}

bool X11DropProbe::start()
{
    xcb_connection_t* c = m_connection;
    // The order here fixes the indexes used for atoms[] below.
    const char* names[] = {"XdndAware",  "XdndEnter",    "XdndPosition", "XdndStatus",
                           "XdndDrop",   "XdndFinished", "XdndTypeList"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    // All requests go out before the first reply is awaited, so seven names cost about one round
    // trip instead of seven.
    for (size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(names[i])), names[i]);
    xcb_atom_t atoms[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        if (atoms[i] == XCB_ATOM_NONE)
            return false;
    }
    const xcb_atom_t xdndAware = atoms[0];
    m_xdndEnter = atoms[1];
    m_xdndPosition = atoms[2];
    m_xdndStatus = atoms[3];
    m_xdndDrop = atoms[4];
    m_xdndFinished = atoms[5];
    m_xdndTypeList = atoms[6];

    // Input only: it draws nothing, it is only where a drag source looks for a target. Unmanaged, so no
    // window manager frames, places or stacks it.
    m_window = xcb_generate_id(c);
    const uint32_t overrideRedirect = 1;
    const xcb_void_cookie_t made = xcb_create_window_checked(c, 0, m_window, m_root, 0, 0, 1, 1, 0,
                                                             XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                                             XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    // Waits for the server's verdict. On an error m_window goes back to none, which turns show()
    // and the destructor into no-ops.
    if (Reply<xcb_generic_error_t> error(xcb_request_check(c, made)); error) {
        m_window = XCB_WINDOW_NONE;
        return false;
    }
    // Sources look for this property before they send a window any Xdnd messages; its value is the
    // protocol version.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, xdndAware, XCB_ATOM_ATOM, 32, 1, &kXdndVersion);
    xcb_flush(c);
    return true;
}

void X11DropProbe::show(const QRect& area)
{
    if (m_window == XCB_WINDOW_NONE)
        return;
    if (area.isEmpty()) {
        hide();
        return;
    }
    // Repeated calls with the same area send nothing, so they do not raise the window again
    // either.
    if (m_isShown && area == m_area)
        return;
    m_area = area;
    // The values must follow the bit order of the mask below. Negative coordinates keep their bit
    // pattern: x = -1920 travels as 4294965376, and the server reads the low 16 bits as -1920.
    const uint32_t values[] = {uint32_t(int32_t(area.x())), uint32_t(int32_t(area.y())), uint32_t(area.width()),
                               uint32_t(area.height()), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(m_connection, m_window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                             | XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    // Mapped only after being placed, so the window never appears at its old position.
    if (!m_isShown)
        xcb_map_window(m_connection, m_window);
    m_isShown = true;
    xcb_flush(m_connection);
}

void X11DropProbe::hide()
{
    if (!m_isShown)
        return;
    m_isShown = false;
    xcb_unmap_window(m_connection, m_window);
    xcb_flush(m_connection);
}

bool X11DropProbe::handleEvent(const xcb_generic_event_t* event)
{
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (m_window == XCB_WINDOW_NONE || message->window != m_window || message->format != 32)
        return false;
    const uint32_t* data = message->data.data32;
    const xcb_window_t source = data[0];
    if (message->type == m_xdndEnter) {
        QList<xcb_atom_t> types;
        // Bit 0 is the flag and the top byte the source's version: 0x05000001 means version 5 with
        // more than three types.
        if (data[1] & kMoreThanThreeTypes) {
            Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, source, m_xdndTypeList, XCB_ATOM_ATOM, 0, kMaxTypes),
                nullptr));
            // If the property cannot be read, the list stays empty and is still passed on, so the
            // callback must take empty as unknown.
            if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
                const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
                const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
                for (int i = 0; i < count; ++i)
                    types.append(atoms[i]);
            }
        } else {
            // Up to three types travel in the message itself; unused slots hold none.
            for (int i = 2; i < 5; ++i)
                if (data[i] != XCB_ATOM_NONE)
                    types.append(data[i]);
        }
        // The callback may hide the probe from inside this call; nothing after it relies on the
        // window being shown.
        if (entered)
            entered(source, types);
    } else if (message->type == m_xdndPosition) {
        // Declined, and no promise about where else it would be: the source keeps asking as it moves.
        reply(source, m_xdndStatus, 0);
    } else if (message->type == m_xdndDrop) {
        // A source waits for this message after a drop; the clear bit 0 says the drop was not
        // accepted.
        reply(source, m_xdndFinished, 0);
    }
    // Other format-32 messages to the probe, such as XdndLeave, need no answer but still count as
    // handled.
    return true;
}

// Sends one message in the probe's name. `second` carries the flags, where bit 0 would mean
// acceptance; the remaining words stay zero, which in a status means an empty rectangle and no
// action.
void X11DropProbe::reply(xcb_window_t source, xcb_atom_t type, uint32_t second)
{
    xcb_client_message_event_t answer{};
    answer.response_type = XCB_CLIENT_MESSAGE;
    answer.format = 32;
    answer.window = source;
    answer.type = type;
    answer.data.data32[0] = m_window;
    answer.data.data32[1] = second;
    // With an empty event mask the server delivers to the client that created the source window,
    // whatever events it selected.
    xcb_send_event(m_connection, 0, source, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&answer));
    xcb_flush(m_connection);
}

}  // namespace kovra
