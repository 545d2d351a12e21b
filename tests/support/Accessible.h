#pragma once

#include <QString>

class QAccessibleInterface;
class QWidget;

namespace kovra::test {

// The element named `name` in the accessibility tree under `root`, as a screen reader finds it; null when
// there is none.
QAccessibleInterface* findAccessible(QWidget& root, const QString& name);

// Presses the element named `name` through its accessible press action, as assistive technology does.
// Whether there was such an element with such an action.
bool pressAccessible(QWidget& root, const QString& name);

}  // namespace kovra::test
