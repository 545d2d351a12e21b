/*
 * Reads pixels back from the X server, either from the root window or from one window with its
 * alpha. Each call opens its own connection, checks that depth and byte order are ones it can
 * convert, fetches the pixels in one request and copies them into a QImage. Failures give a null
 * image, and the connection and replies are released on every return path.
 */
#include "ScreenGrab.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kovra::test {

QImage grabScreen(const QRect& area)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns an object even when connecting fails, and that too must be
    // disconnected, so ownership is taken before the error check.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owner(connection, &xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return {};
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const QRect whole(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    // The server refuses a root area reaching off the screen, so it is clipped: x -10 with width
    // 50 becomes x 0 with width 40. The image is then smaller than asked for.
    const QRect wanted = area.isEmpty() ? whole : area.intersected(whole);
    if (wanted.isEmpty() || screen->root_depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return {};
    int bitsPerPixel = 0;
    // Depth 24 says how many bits carry colour, not how far apart pixels lie; the server's format
    // list gives that spacing.
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == 24)
            bitsPerPixel = formats.data->bits_per_pixel;
    if (bitsPerPixel != 32)
        return {};
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(wanted.x()),
                                          int16_t(wanted.y()), uint16_t(wanted.width()), uint16_t(wanted.height()),
                                          ~0u),
                            nullptr),
        &std::free);
    if (!reply)
        return {};
    const int stride = wanted.width() * 4;  // 32-bit pixels: scanlines need no padding
    if (xcb_get_image_data_length(reply.get()) < stride * wanted.height())
        return {};
    // Each pixel is blue, green, red, unused, in that byte order.
    QImage image(wanted.size(), QImage::Format_RGB32);
    const uint8_t* data = xcb_get_image_data(reply.get());
    for (int y = 0; y < wanted.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint8_t* pixel = data + y * stride;
        // Bytes 30, 20, 10, 0 become red 10, green 20, blue 30; the fourth byte is dropped.
        for (int x = 0; x < wanted.width(); ++x, pixel += 4)
            line[x] = qRgb(pixel[2], pixel[1], pixel[0]);
    }
    return image;
}

QImage grabWindowPixels(uint32_t window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owner(connection, &xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return {};
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (!geometry || geometry->depth != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return {};
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width,
                                          geometry->height, ~0u),
                            nullptr),
        &std::free);
    // A null reply also covers a window the server can't read, such as an unmapped one.
    const int stride = geometry->width * 4;
    if (!reply || xcb_get_image_data_length(reply.get()) < stride * geometry->height)
        return {};
    // Blue, green, red, alpha in that byte order: Qt's premultiplied ARGB on a little-endian machine.
    QImage image(geometry->width, geometry->height, QImage::Format_ARGB32_Premultiplied);
    const uint8_t* data = xcb_get_image_data(reply.get());
    // Both sides hold 4 bytes a pixel in the same order, so whole rows can be copied with no
    // conversion.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), data + y * stride, size_t(stride));
    return image;
}

}  // namespace kovra::test
