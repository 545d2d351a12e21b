#pragma once

class QWidget;

namespace kovra {

// Whether `widget` marks itself as focused: only while it holds focus that the keyboard moved there (Tab,
// Backtab, a shortcut), never focus a click or a window's activation handed out.
bool showsKeyboardFocus(const QWidget& widget);

}  // namespace kovra
