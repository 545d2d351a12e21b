#pragma once

#include <QAccessible>

class QWidget;

namespace kovra::accessibility {

// What screen readers are told about a plain widget (a QWidget or QFrame without an element of its own),
// beyond its name: what kind of thing it is, and which of its parts to leave out.

// Gives `widget` the role `role` in place of Qt's generic one, say an image for a drawn picture.
void setRole(QWidget& widget, QAccessible::Role role);

// Leaves `part` out of what screen readers see: a picture or an animation that tells nothing its
// container's element doesn't say already. The container's element no longer lists it among its
// children, now and in any container it moves to.
void hide(QWidget& part);
bool isHidden(const QWidget& part);

}  // namespace kovra::accessibility
