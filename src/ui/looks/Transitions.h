#pragma once

#include <QEasingCurve>

#include <chrono>

class QWidget;

namespace kovra::transitions {

// The standard timing curves: ease-out starts fast and settles, ease-in starts slowly and leaves fast.
QEasingCurve easeOut();
QEasingCurve easeIn();

// A damped spring released from 0 towards 1: `response` is its period undamped, in seconds, and
// `dampingFraction` how much of critical damping it has (below 1 it overshoots a little).
struct Spring {
    double response = 0.2;
    double dampingFraction = 0.85;

    // Where it is `seconds` after release.
    double at(double seconds) const;
    // When it stays within `tolerance` of 1 from then on.
    double settleSeconds(double tolerance = 0.001) const;
};

// The interactive spring of reordering: response 0.2 s, damping fraction 0.85, as a curve over
// springDuration().
QEasingCurve spring();
std::chrono::milliseconds springDuration();

// Shows `widget` and fades it in from transparent, starting after `delay`.
void fadeIn(QWidget* widget, std::chrono::milliseconds duration, std::chrono::milliseconds delay = {});

// Fades `widget` out from where it is, after `delay`, along `curve`, and deletes it; it takes no input
// meanwhile.
void fadeOutAndDelete(QWidget* widget, std::chrono::milliseconds duration, std::chrono::milliseconds delay = {},
                      const QEasingCurve& curve = easeIn());

// The opacity a fade has `widget` at now (1 without a fade).
qreal opacity(const QWidget* widget);

// Whether `root` or anything inside it is fading now.
bool isFading(const QWidget* root);

}  // namespace kovra::transitions
