#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>

#include <xcb/xcb.h>

#include <functional>

class QWindow;

namespace kovra {

// Keeps a window's X input shape in force under mutter on XWayland. There mutter takes the shape into the
// window's Wayland surface only with the first surface commit after it has read the shape, and every later
// commit gives the whole window the pointer again: clicks on the panel's clear parts land on nothing
// instead of on the Wayland window behind. So a frame waits until mutter has read the shape as it stands:
// the shape is touched (moved by nothing, which the server announces like any change), then mutter is
// asked for a state the window has already, which it answers by writing the window's state property
// after handling everything sent before; the frame's commit then carries the shape. After frames that cannot wait (Qt's
// paints, a new shape) the same wait ends in a commit of one unchanged pixel. Elsewhere frames go out at
// once. Main thread, on Qt's own X connection, so the requests keep their order with Qt's.
class X11InputShapeKeeper : public QObject, public QAbstractNativeEventFilter {
public:
    // The keeper of `window`, a native top-level window, made on first use; it lives as long as the window.
    // Null off Qt's xcb platform.
    static X11InputShapeKeeper* of(QWindow* window);
    ~X11InputShapeKeeper() override;

    // Whether frames wait for the window manager: set where they must (XWayland under mutter). Turned on,
    // what went out before is taken not to carry the shape; turned off, a waiting frame goes out.
    void setNeeded(bool isNeeded);
    bool isNeeded() const { return m_isNeeded; }

    // Runs `frame`, which sends the window a picture, once the window manager has read the input shape; at
    // once where that is not needed. A frame still waiting is replaced: only the latest goes out. A window
    // manager that does not answer within a quarter of a second holds no frame up longer (the shape is read
    // once more after it); one that never answers is waited for no longer than a few seconds.
    void sendFrame(std::function<void()> frame);
    // A commit went out without waiting (a paint of Qt's, a new shape): the shape is read again and one
    // pixel is committed after it, so the window's last commit carries the shape.
    void frameWentOut();
    // The window's input shape was set anew: as frameWentOut(), and the shape is not moved back.
    void shapeReplaced();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    X11InputShapeKeeper(QWindow* window, xcb_connection_t* connection);
    void touchShape();
    // Moves the input shape by `dx` and asks the window manager for an answer once it has read it.
    void moveShape(int dx);
    void ask();
    void noAnswer();
    // Moves a shape left aside back and sends the waiting frame: nothing waits any more.
    void finish();
    void answered();
    void commitOnePixel();

    QWindow* m_window;
    xcb_connection_t* m_connection;
    bool m_isNeeded = false;
    xcb_atom_t m_state = XCB_ATOM_NONE;
    xcb_atom_t m_skipPager = XCB_ATOM_NONE;
    // The root window of m_rootOf, asked once per native window.
    xcb_window_t m_rootOf = XCB_WINDOW_NONE;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    // The native window whose answer is awaited; none while nothing waits.
    xcb_window_t m_awaited = XCB_WINDOW_NONE;
    // The shape stands a pixel aside, waiting for mutter to read it there.
    bool m_isAside = false;
    // A commit went out after the awaited touch: the shape must be read once more.
    bool m_isTouchStale = false;
    std::function<void()> m_frame;
    // m_frame is the one-pixel commit after frames that did not wait, not a frame of its own.
    bool m_isSealPending = false;
    // Questions asked and not answered yet, and how often the answer was late in a row.
    int m_questions = 0;
    int m_unanswered = 0;
    QTimer m_giveUp;
    QTimer m_sealAgain;
    bool m_isSealingAgain = false;
    xcb_window_t m_contextWindow = XCB_WINDOW_NONE;
    xcb_gcontext_t m_context = 0;
};

}  // namespace kovra
