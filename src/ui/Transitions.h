#pragma once

#include <QEasingCurve>

#include <chrono>

class QWidget;

namespace kovra::transitions {

// The standard timing curves: ease-out starts fast and settles, ease-in starts slowly and leaves fast.
QEasingCurve easeOut();
QEasingCurve easeIn();

// Shows `widget` and fades it in from transparent, starting after `delay`.
void fadeIn(QWidget* widget, std::chrono::milliseconds duration, std::chrono::milliseconds delay = {});

// Fades `widget` out from where it is and deletes it; it takes no input meanwhile.
void fadeOutAndDelete(QWidget* widget, std::chrono::milliseconds duration);

// The opacity a fade has `widget` at now (1 without a fade).
qreal opacity(const QWidget* widget);

// Whether `root` or anything inside it is fading now.
bool isFading(const QWidget* root);

}  // namespace kovra::transitions
