#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>

class QWidget;

namespace kovra::test {

// Renders `widget` (and its children) at one device pixel per logical pixel onto the notch's black, so
// translucent looks can be read back as grey levels: white at opacity a over black reads 255 × a.
QImage renderOnBlack(QWidget& widget);

// The grey level (0-255) of a pixel of such an image.
int greyAt(const QImage& image, const QPoint& point);

// Presses and releases the left button at `pos` with real mouse events, as a click would.
void click(QWidget& widget, const QPoint& pos);

}  // namespace kovra::test
