#pragma once

#include <QImage>
#include <QRect>

namespace kovra::test {

// What the X screen shows now (the root window with everything on it, as composited by the server), read
// on a connection of its own. `area` in root pixels; empty: the whole screen. A null image when the
// server cannot be read or uses a pixel format other than 24-bit colour in 32-bit pixels.
QImage grabScreen(const QRect& area = {});

}  // namespace kovra::test
