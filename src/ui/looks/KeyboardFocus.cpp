#include "ui/looks/KeyboardFocus.h"

#include <QWidget>

namespace kovra {

bool showsKeyboardFocus(const QWidget& widget)
{
    // Qt marks a window whose focus last moved by the keyboard; the notch panel clears the mark on a click.
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

}  // namespace kovra
