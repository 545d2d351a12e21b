/*
 * Looks at and acts on the X server through an xcb connection separate from Qt's, so tests see
 * what another client would see. Queries are blocking round trips that turn a missing reply or an
 * unfitting property into an empty result. Actions end in sync(), so the server has processed them
 * on return, though a window manager or another client may react later. Events for the windows
 * created here gather in the connection's one queue, which the wait methods and discardEvents()
 * consume.
 */
#include "X11Probe.h"

#include "WaitFor.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kovra::test {

namespace {

template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes ownership of a reply allocated by xcb. A null one, from a failed request, gives an empty
// pointer that callers test.
template<typename T>
Reply<T> reply(T* raw)
{
    return Reply<T>(raw, &std::free);
}

}  // namespace

X11Probe::X11Probe()
{
    // Never null, even on failure: the error has to be asked for, and the connection must be
    // released in either case.
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

X11Probe::~X11Probe()
{
    xcb_disconnect(m_connection);
}

bool X11Probe::isConnected() const
{
    return m_connection && !xcb_connection_has_error(m_connection);
}

// Interns the name, creating the atom if needed, so asking for an unknown name still gives a valid
// atom. Costs a round trip per call.
xcb_atom_t X11Probe::atom(const char* name)
{
    auto answer = reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Empty for a missing property, one of another type and one without values alike. Reads at most
// 1024 atoms, as the length in the request counts units of 4 bytes.
QList<xcb_atom_t> X11Probe::atoms(xcb_window_t window, const char* property)
{
    QList<xcb_atom_t> result;
    auto answer = reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom(property), XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (!answer || answer->type != XCB_ATOM_ATOM || answer->format != 32)
        return result;
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(answer.get()));
    // The length is in bytes: 12 bytes are 3 atoms.
    const int count = xcb_get_property_value_length(answer.get()) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i)
        result.append(values[i]);
    return result;
}

// The first value only. A property can exist with the right type and hold nothing, which the
// length check catches before the value is read.
std::optional<quint32> X11Probe::cardinal(xcb_window_t window, const char* property)
{
    auto answer = reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom(property), XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!answer || answer->type != XCB_ATOM_CARDINAL || answer->format != 32
        || xcb_get_property_value_length(answer.get()) < 4)
        return std::nullopt;
    return *static_cast<const quint32*>(xcb_get_property_value(answer.get()));
}

// Unlike atoms(), this tells a missing property (nullopt) from one that is present but empty (an
// empty list). Reads up to 4096 values.
std::optional<QList<quint32>> X11Probe::cardinals(xcb_window_t window, const char* property)
{
    auto answer = reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom(property), XCB_ATOM_CARDINAL, 0, 4096),
        nullptr));
    if (!answer || answer->type != XCB_ATOM_CARDINAL || answer->format != 32)
        return std::nullopt;
    const auto* values = static_cast<const quint32*>(xcb_get_property_value(answer.get()));
    QList<quint32> result;
    for (int i = 0; i < xcb_get_property_value_length(answer.get()) / 4; ++i)
        result.append(values[i]);
    return result;
}

// Whether the window asks the window manager for keyboard focus; nullopt when it has no hints or
// leaves the input field unset, which is not the same as false.
std::optional<bool> X11Probe::acceptsInputHint(xcb_window_t window)
{
    auto answer = reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9),
        nullptr));
    // Two fields are read, the flags and the input field, so 8 bytes must be there.
    if (!answer || answer->format != 32 || xcb_get_property_value_length(answer.get()) < 8)
        return std::nullopt;
    const auto* hints = static_cast<const quint32*>(xcb_get_property_value(answer.get()));
    const quint32 inputHint = 1;  // flags bit: the input field is meaningful
    if (!(hints[0] & inputHint))
        return std::nullopt;
    return hints[1] != 0;
}

std::optional<QRect> X11Probe::rootGeometry(xcb_window_t window)
{
    auto geometry = reply(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    // The geometry's own position is relative to the parent, which is a frame once a window
    // manager has reparented the window. Translating the window's origin gives the place on the
    // root in both cases.
    auto position = reply(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!geometry || !position)
        return std::nullopt;
    return QRect(position->dst_x, position->dst_y, geometry->width, geometry->height);
}

std::optional<QList<QRect>> X11Probe::inputShape(xcb_window_t window)
{
    return shapeRectangles(window, XCB_SHAPE_SK_INPUT);
}

std::optional<QList<QRect>> X11Probe::boundingShape(xcb_window_t window)
{
    return shapeRectangles(window, XCB_SHAPE_SK_BOUNDING);
}

// An unshaped window also reports a bounding rectangle, its default one, so boundingShape() alone
// cannot tell whether a shape was set.
std::optional<bool> X11Probe::isBoundingShaped(xcb_window_t window)
{
    auto answer = reply(
        xcb_shape_query_extents_reply(m_connection, xcb_shape_query_extents(m_connection, window), nullptr));
    if (!answer)
        return std::nullopt;
    return answer->bounding_shaped != 0;
}

// Rectangles are relative to the window's origin, not the root's. An empty list is a shape that
// covers nothing; nullopt means that the query failed.
std::optional<QList<QRect>> X11Probe::shapeRectangles(xcb_window_t window, uint8_t kind)
{
    auto answer = reply(xcb_shape_get_rectangles_reply(
        m_connection, xcb_shape_get_rectangles(m_connection, window, kind), nullptr));
    if (!answer)
        return std::nullopt;
    QList<QRect> result;
    const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(answer.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(answer.get()); ++i)
        result.append(QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height));
    return result;
}

// Makes a plain window at the bottom of the stack to catch the clicks that fall through those
// above it. Override-redirect keeps a window manager from framing or moving it, and its button
// events are selected for waitForButtonPress().
xcb_window_t X11Probe::createWindowBelow(const QRect& frame)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const xcb_window_t window = xcb_generate_id(m_connection);
    const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    // The values must stand in the order of the mask's bits, lowest first: background,
    // override-redirect, event mask.
    const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, int16_t(frame.x()), int16_t(frame.y()),
                      uint16_t(frame.width()), uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, mask, values);
    xcb_map_window(m_connection, window);
    // With no sibling named, this puts it beneath all its siblings.
    const uint32_t bottom = XCB_STACK_MODE_BELOW;
    xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &bottom);
    sync();
    return window;
}

// Makes an ordinary window that a window manager may frame and focus, with key presses selected
// for waitForKeyPress(). It is returned even when it did not become viewable in time; isViewable()
// tells.
xcb_window_t X11Probe::createTextWindow(const QRect& frame, std::chrono::milliseconds timeout)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const xcb_window_t window = xcb_generate_id(m_connection);
    const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE
                                                        | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, int16_t(frame.x()), int16_t(frame.y()),
                      uint16_t(frame.width()), uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, mask, values);
    // WM_HINTS: flags InputHint, input true.
    const uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    // Title and hints are set before the window is mapped, since a window manager reads them when
    // it takes the window over.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                        hints);
    const char title[] = "text window";
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    xcb_map_window(m_connection, window);
    sync();
    // A window manager maps it in its own time.
    waitFor(
        [&] {
            auto attributes = reply(xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
            return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        },
        timeout);
    return window;
}

// Viewable is more than mapped: all ancestors must be mapped too. False as well for a window that
// is gone.
bool X11Probe::isViewable(xcb_window_t window)
{
    auto attributes =
        reply(xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// From bottom to top, the order in which the server lists children. These are the root's direct
// children, so a framed window appears by its frame; parent() leads there from the window.
QList<xcb_window_t> X11Probe::stackingOrder()
{
    QList<xcb_window_t> result;
    auto tree = reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return result;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        result.append(children[i]);
    return result;
}

// The type decides and not the length, so a property that is present but empty counts.
bool X11Probe::hasProperty(xcb_window_t window, const char* property)
{
    auto answer = reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
        nullptr));
    return answer && answer->type != XCB_ATOM_NONE;
}

// Replaces the whole property with 32-bit items. An empty list leaves it present without values;
// deleteProperty() removes it.
void X11Probe::setValues(xcb_window_t window, const char* property, xcb_atom_t type, const QList<quint32>& values)
{
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(property), type, 32,
                        uint32_t(values.size()), values.constData());
    sync();
}

void X11Probe::setText(xcb_window_t window, const char* property, const QByteArray& text)
{
    // Format 8 counts bytes, not characters: one "é" in UTF-8 counts as 2.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(property), atom("UTF8_STRING"), 8,
                        uint32_t(text.size()), text.constData());
    sync();
}

void X11Probe::deleteProperty(xcb_window_t window, const char* property)
{
    xcb_delete_property(m_connection, window, atom(property));
    sync();
}

// Asks the window manager, by the EWMH message to the root, and does not change the property
// itself. On return the message has been sent on, not acted upon, so callers must wait for the
// effect.
void X11Probe::requestFullScreen(xcb_window_t window, bool isFullScreen)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_WM_STATE");
    // 1 adds the state and 0 removes it.
    message.data.data32[0] = isFullScreen ? 1 : 0;
    message.data.data32[1] = atom("_NET_WM_STATE_FULLSCREEN");
    // Source indication: a normal application.
    message.data.data32[3] = 1;
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    sync();
}

// The root itself for a window that has no frame. NONE on failure, and for the root, which has no
// parent.
xcb_window_t X11Probe::parent(xcb_window_t window)
{
    auto tree = reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    return tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
}

// Can also be one of the protocol's special values, NONE or PointerRoot, and so is not always a
// window to query.
xcb_window_t X11Probe::inputFocus()
{
    auto focus = reply(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
}

// Sets the focus directly, without asking the window manager. The window must be viewable, or the
// server refuses with an error and the focus stays.
void X11Probe::setInputFocus(xcb_window_t window)
{
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    sync();
}

// Goes wherever the focus is, as from a real keyboard, so set the focus first. Takes a keycode,
// whose meaning depends on the keyboard layout.
void X11Probe::typeKey(uint8_t keycode)
{
    xcb_test_fake_input(m_connection, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    sync();
}

// A press already in the queue counts, so call discardEvents() before the action under test. Every
// other event met on the way is dropped, button presses included. Works for windows whose key
// events this connection selected, as createTextWindow() does.
bool X11Probe::waitForKeyPress(xcb_window_t window, std::chrono::milliseconds timeout)
{
    bool pressed = false;
    waitFor(
        [&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == XCB_KEY_PRESS
                    && reinterpret_cast<xcb_key_press_event_t*>(event)->event == window)
                    pressed = true;
                std::free(event);
            }
            return pressed;
        },
        timeout);
    return pressed;
}

void X11Probe::destroyWindow(xcb_window_t window)
{
    xcb_destroy_window(m_connection, window);
    sync();
}

void X11Probe::discardEvents()
{
    // The round trip first brings in the events caused by earlier requests; draining alone could
    // miss some still on their way.
    sync();
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
        std::free(event);
}

// The counterpart of waitForKeyPress() for windows from createWindowBelow(), and it drops other
// events from the same queue in the same way.
bool X11Probe::waitForButtonPress(xcb_window_t window, std::chrono::milliseconds timeout)
{
    bool pressed = false;
    waitFor(
        [&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS
                    && reinterpret_cast<xcb_button_press_event_t*>(event)->event == window)
                    pressed = true;
                std::free(event);
            }
            return pressed;
        },
        timeout);
    return pressed;
}

void X11Probe::movePointer(const QPoint& rootPosition)
{
    // The detail 0 makes the position absolute on the root; 1 would make it an offset.
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(rootPosition.x()),
                        int16_t(rootPosition.y()), 0);
    sync();
}

void X11Probe::click(int button)
{
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, uint8_t(button), XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, uint8_t(button), XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0,
                        0);
    sync();
}

// The button stays down on the server until releaseButton(), so moves in between are drags.
void X11Probe::pressButton(int button)
{
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, uint8_t(button), XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    sync();
}

void X11Probe::releaseButton(int button)
{
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, uint8_t(button), XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0,
                        0);
    sync();
}

void X11Probe::restPointer(const QPoint& rootPosition)
{
    // Released first, so that the move does not carry on a drag left from before.
    releaseButton(1);
    movePointer(rootPosition);
}

// The server handles a connection's requests in order, so the reply to this cheap query shows that
// all earlier ones were processed. No reply is fine too, as free accepts null.
void X11Probe::sync()
{
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// The same round trip on Qt's connection, whose requests sync() does not cover. Does nothing where
// Qt runs without X11, or before the application exists.
void X11Probe::syncQt()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

bool X11Probe::waitExposed(QWidget& widget, std::chrono::milliseconds timeout)
{
    // The handle is null until the widget has a native window, so it is looked up anew on each
    // try.
    const bool exposed = waitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }, timeout);
    syncQt();
    return exposed;
}

}  // namespace kovra::test
