#include "system/X11WindowPixels.h"

#include "system/X11Connection.h"
#include "system/X11InputShapeKeeper.h"

#include <QGuiApplication>
#include <QImage>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <QSysInfo>

#include <cstdlib>

namespace kovra {

X11WindowPixels::~X11WindowPixels()
{
    release();
}

void X11WindowPixels::release()
{
    if (m_connection && m_context)
        xcb_free_gc(m_connection, m_context);
    m_connection = nullptr;
    m_window = XCB_WINDOW_NONE;
    m_context = 0;
    m_depth = 0;
    m_alive.reset();
}

bool X11WindowPixels::put(QWindow* window, const QPoint& position, const QImage& image)
{
    if (!window || !window->handle() || image.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const auto target = static_cast<xcb_window_t>(window->winId());
    if (target != m_window || !m_connection) {
        release();
        xcb_connection_t* connection = qtX11Connection();
        if (!connection)
            return false;
        // Asked once per window: its depth decides whether the image's pixels fit it as they are.
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, target), nullptr);
        if (!geometry)
            return false;
        const uint8_t depth = geometry->depth;
        std::free(geometry);
        m_connection = connection;
        m_window = target;
        m_depth = depth;
        const bool sameByteOrder = (xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST)
            == (QSysInfo::ByteOrder == QSysInfo::LittleEndian);
        if (sameByteOrder && (depth == 24 || depth == 32)) {
            m_context = xcb_generate_id(connection);
            xcb_create_gc(connection, m_context, target, 0, nullptr);
            m_alive = std::make_shared<int>(0);
        }
    }
    if (!m_context)
        return false;
    // 24 and 32 bit windows both take 32 bits a pixel in the server's byte order, which is the image's.
    // The frame may wait for the window manager to read the window's input shape; it is dropped if these
    // resources go first.
    auto draw = [connection = m_connection, window = m_window, context = m_context, depth = m_depth, position, image,
                 alive = std::weak_ptr<int>(m_alive)] {
        if (alive.expired())
            return;
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, context, uint16_t(image.width()),
                      uint16_t(image.height()), int16_t(position.x()), int16_t(position.y()), 0, depth,
                      uint32_t(image.sizeInBytes()), image.constBits());
        xcb_flush(connection);
    };
    if (X11InputShapeKeeper* keeper = X11InputShapeKeeper::of(window))
        keeper->sendFrame(std::move(draw));
    else
        draw();
    return true;
}

}  // namespace kovra
