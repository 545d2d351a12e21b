#pragma once

#include <QPoint>

#include <xcb/xcb.h>

#include <memory>

class QImage;
class QWindow;

namespace kovra {

// Pixels written straight into a top-level window on the X server, past Qt's backing store: one small
// image request, no paint pass over the window's widgets, no wait for the server. For a few pixels that
// change every frame while nothing around them does; whatever Qt paints there later paints over them.
// Main thread only, on Qt's own connection, so the writes keep their order with Qt's.
class X11WindowPixels {
public:
    X11WindowPixels() = default;
    ~X11WindowPixels();
    X11WindowPixels(const X11WindowPixels&) = delete;
    X11WindowPixels& operator=(const X11WindowPixels&) = delete;

    // Puts `image` (premultiplied ARGB32, opaque where the window is) at `position`, in device pixels, of
    // the native top-level `window`, once its input shape is safe from the frame (X11InputShapeKeeper). False
    // off X11, before the window exists, or for a window whose depth does not take 32-bit pixels; nothing is
    // drawn then.
    bool put(QWindow* window, const QPoint& position, const QImage& image);
    // Lets go of the server's resources for the window (a later put sets them up again).
    void release();

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_gcontext_t m_context = 0;
    uint8_t m_depth = 0;
    // Lives as long as the resources above: a frame still waiting to go out holds a weak reference.
    std::shared_ptr<int> m_alive;
};

}  // namespace kovra
