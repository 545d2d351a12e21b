#pragma once

#include <QPalette>
#include <QSize>
#include <QString>

class QScreen;
class QWidget;

// The look and frame shared by the program's own windows (settings, pairing).
namespace kovra::windowlook {

// The dark colour scheme of the windows.
QPalette darkPalette();

// A titled, closable window of a fixed size: the window manager offers neither resizing, minimising nor
// maximising. Call before the window is first shown.
void setFixedWindowStyle(QWidget& window, const QString& title, QSize size);

// Moves `window` to the centre of `screen`'s usable area (the primary screen when none is given).
void centre(QWidget& window, const QScreen* screen);

}  // namespace kovra::windowlook
