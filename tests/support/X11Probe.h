#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>

#include <xcb/xcb.h>

class QWidget;

#include <chrono>
#include <optional>

namespace kovra::test {

// The test's own view of the X server, on a connection of its own: reads back what the program set on
// its windows, makes plain windows for it to cover, and moves and clicks the pointer with XTest.
class X11Probe {
public:
    X11Probe();
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool isConnected() const;
    xcb_window_t root() const { return m_root; }
    // For requests a test makes that the probe has no call for.
    xcb_connection_t* connection() const { return m_connection; }

    xcb_atom_t atom(const char* name);
    // An ATOM[] property, empty when absent.
    QList<xcb_atom_t> atoms(xcb_window_t window, const char* property);
    std::optional<quint32> cardinal(xcb_window_t window, const char* property);
    // A CARDINAL[] property; absent when the window has no such property.
    std::optional<QList<quint32>> cardinals(xcb_window_t window, const char* property);
    // WM_HINTS: whether the window asks the window manager for keyboard input; absent without hints.
    std::optional<bool> acceptsInputHint(xcb_window_t window);
    // Position relative to the root window, and size.
    std::optional<QRect> rootGeometry(xcb_window_t window);
    // The SHAPE input region as rectangles in window coordinates; absent when the query fails.
    std::optional<QList<QRect>> inputShape(xcb_window_t window);
    // The SHAPE bounding region (what of the window shows) likewise; a window never shaped reports its
    // whole rectangle.
    std::optional<QList<QRect>> boundingShape(xcb_window_t window);
    // Whether the window has a bounding shape of its own; absent when the query fails.
    std::optional<bool> isBoundingShaped(xcb_window_t window);

    // A plain top-level window of another client that takes the keyboard: managed by a window manager when
    // one runs, asking for input, reporting key presses. Mapped when this returns, unless `timeout` passed
    // first.
    xcb_window_t createTextWindow(const QRect& frame, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The window that has the keyboard (XGetInputFocus); the window manager's choice or the server's.
    xcb_window_t inputFocus();
    // Gives `window` the keyboard directly, as a client that was clicked would.
    void setInputFocus(xcb_window_t window);
    // Types one key through XTest (keycode 38 is "a" in the server's default map).
    void typeKey(uint8_t keycode = 38);
    // Waits, running the Qt event loop, for a key press reported to `window`.
    bool waitForKeyPress(xcb_window_t window, std::chrono::milliseconds timeout);
    // Whether the window is mapped and all its ancestors are.
    bool isViewable(xcb_window_t window);
    // The top-level windows (root children) from bottom to top.
    QList<xcb_window_t> stackingOrder();
    // Whether the window has the property at all, of any type.
    bool hasProperty(xcb_window_t window, const char* property);
    // Writes a 32-bit list property (CARDINAL, WINDOW, ATOM) or a UTF8_STRING property; removes one.
    void setValues(xcb_window_t window, const char* property, xcb_atom_t type, const QList<quint32>& values);
    void setText(xcb_window_t window, const char* property, const QByteArray& text);
    void deleteProperty(xcb_window_t window, const char* property);
    // Asks the window manager to put a managed window into full screen or out of it, as a program does.
    void requestFullScreen(xcb_window_t window, bool isFullScreen);
    // The window's parent (a window manager's frame) or the root; none when the query fails.
    xcb_window_t parent(xcb_window_t window);
    // The atoms of WM_PROTOCOLS.
    QList<xcb_atom_t> protocols(xcb_window_t window) { return atoms(window, "WM_PROTOCOLS"); }

    // A mapped, unmanaged window at the bottom of the stack that reports button presses.
    xcb_window_t createWindowBelow(const QRect& frame);
    void destroyWindow(xcb_window_t window);
    // Drops the events received so far.
    void discardEvents();
    // Waits, running the Qt event loop, for a button press on `window`.
    bool waitForButtonPress(xcb_window_t window, std::chrono::milliseconds timeout);

    // Real pointer input through XTest, so the X server picks the window under the pointer.
    void movePointer(const QPoint& rootPosition);
    void click(int button = 1);
    void pressButton(int button = 1);
    void releaseButton(int button = 1);
    // No button held and the pointer at `rootPosition`, whatever a previous test left behind.
    void restPointer(const QPoint& rootPosition);

    // Round trip on this connection.
    void sync();
    // Round trip on Qt's connection, so everything the program sent has reached the server.
    static void syncQt();
    // Waits, running the Qt event loop, until `widget`'s window is exposed, then syncs Qt's connection;
    // whether it was exposed in time.
    static bool waitExposed(QWidget& widget, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    std::optional<QList<QRect>> shapeRectangles(xcb_window_t window, uint8_t kind);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

}  // namespace kovra::test
