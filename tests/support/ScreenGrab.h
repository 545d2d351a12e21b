#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>

namespace kovra::test {

// What the X screen shows now (the root window with everything on it, as composited by the server), read
// on a connection of its own. `area` in root pixels; empty: the whole screen. A null image when the
// server cannot be read or uses a pixel format other than 24-bit colour in 32-bit pixels.
QImage grabScreen(const QRect& area = {});

// A window's own pixels with their alpha, as a compositing manager would blend them: premultiplied ARGB.
// A null image unless the window has 32-bit pixels (a translucent window on an ARGB visual).
QImage grabWindowPixels(uint32_t window);

}  // namespace kovra::test
