/*
 * Provides easing curves and widget fades. A fade is an animation group parented to its widget
 * under a shared object name, which is how a later fade finds and replaces it and how isFading()
 * detects it. The group drives a FadeEffect installed on the widget; fading in removes that effect
 * at the end, fading out deletes the widget. The spring curve and its duration come from the same
 * Spring, and belong together.
 */
#include "ui/looks/Transitions.h"

#include "ui/looks/FadeEffect.h"

#include <QPauseAnimation>
#include <QPointer>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kovra::transitions {
namespace {

const char* const kFadeName = "kovra-fade";

FadeEffect* opacityEffect(QWidget* widget)
{
    // An effect left by an interrupted fade is reused with its current opacity. Any other graphics
    // effect is replaced, as a widget holds just one.
    auto* effect = qobject_cast<FadeEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new FadeEffect(widget);
        effect->setOpacity(1);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

void stopFade(QWidget* widget)
{
    if (auto* running = widget->findChild<QAbstractAnimation*>(QLatin1String(kFadeName), Qt::FindDirectChildrenOnly)) {
        // Stopping part way does not emit finished(), so the old fade's closing step, such as
        // deleting the widget, does not run.
        running->stop();
        // deleteLater() leaves the group a child for a while; without its name it cannot be
        // mistaken for the new fade.
        running->setObjectName(QString());
        running->deleteLater();
    }
}

QVariantAnimation* opacityAnimation(FadeEffect* effect, qreal to, std::chrono::milliseconds duration,
                                    const QEasingCurve& curve)
{
    auto* animation = new QVariantAnimation;
    // Starts from the opacity at this moment, so callers set any other starting point first. The
    // animation has no parent until a group takes it.
    animation->setStartValue(effect->opacity());
    animation->setEndValue(to);
    animation->setDuration(int(duration.count()));
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& value) { effect->setOpacity(value.toReal()); });
    return animation;
}

}  // namespace

double Spring::at(double seconds) const
{
    if (seconds <= 0)
        return 0;
    const double omega = 2 * M_PI / response;
    const double zeta = dampingFraction;
    const double decay = std::exp(-zeta * omega * seconds);
    // From here on the damped frequency below would be zero or not a number, and it is used as a
    // divisor.
    if (zeta >= 1)  // critically damped (or more, treated alike)
        return 1 - decay * (1 + omega * seconds);
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    return 1 - decay * (std::cos(damped * seconds) + zeta * omega / damped * std::sin(damped * seconds));
}

double Spring::settleSeconds(double tolerance) const
{
    // The envelope of the swing bounds it: e^(-ζωt)·(1 + ζω/ω_d) < tolerance.
    const double omega = 2 * M_PI / response;
    // Held below 1 to keep the divisor non-zero, and above 0 so that the swing dies out. With
    // response 0.2, damping 0.85 and tolerance 0.001 the result is about 0.295 seconds.
    const double zeta = std::clamp(dampingFraction, 0.05, 0.999);
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    return std::log((1 + zeta * omega / damped) / tolerance) / (zeta * omega);
}

namespace {

constexpr Spring reorderSpring{0.2, 0.85};

qreal reorderCurve(qreal progress)
{
    // The curve's own end is exactly 1; the spring is within a thousandth of it by then.
    return progress >= 1 ? 1 : reorderSpring.at(progress * reorderSpring.settleSeconds());
}

}  // namespace

QEasingCurve spring()
{
    QEasingCurve curve;
    curve.setCustomType(reorderCurve);
    return curve;
}

std::chrono::milliseconds springDuration()
{
    // Gives the curve its real speed: reorderCurve() stretches progress 0 to 1 over this same
    // settling time.
    return std::chrono::milliseconds(std::lround(reorderSpring.settleSeconds() * 1000));
}

QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QEasingCurve easeIn()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
    return curve;
}

void fadeIn(QWidget* widget, std::chrono::milliseconds duration, std::chrono::milliseconds delay)
{
    stopFade(widget);
    FadeEffect* effect = opacityEffect(widget);
    // Set before show(), so the widget does not flash at full opacity, and before the animation
    // reads its start value.
    effect->setOpacity(0);
    widget->show();
    auto* group = new QSequentialAnimationGroup(widget);
    group->setObjectName(QLatin1String(kFadeName));
    if (delay.count() > 0)
        group->addPause(int(delay.count()));
    group->addAnimation(opacityAnimation(effect, 1, duration, easeOut()));
    const QPointer<QWidget> target(widget);
    QObject::connect(group, &QAbstractAnimation::finished, widget, [target, group] {
        // Drawn directly again once it is fully there.
        if (target)
            target->setGraphicsEffect(nullptr);
        group->deleteLater();
    });
    group->start();
}

void fadeOutAndDelete(QWidget* widget, std::chrono::milliseconds duration, std::chrono::milliseconds delay,
                      const QEasingCurve& curve)
{
    stopFade(widget);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keyboard input should not keep going to a child of a widget that is on its way out.
    if (QWidget* focused = widget->focusWidget(); focused && widget->isAncestorOf(focused))
        focused->clearFocus();
    FadeEffect* effect = opacityEffect(widget);
    auto* group = new QSequentialAnimationGroup(widget);
    group->setObjectName(QLatin1String(kFadeName));
    if (delay.count() > 0)
        group->addPause(int(delay.count()));
    group->addAnimation(opacityAnimation(effect, 0, duration, curve));
    // The group is the widget's child and is destroyed with it, so it needs no cleanup of its own.
    QObject::connect(group, &QAbstractAnimation::finished, widget, &QObject::deleteLater);
    group->start();
}

qreal opacity(const QWidget* widget)
{
    const auto* effect = qobject_cast<const FadeEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

bool isFading(const QWidget* root)
{
    // Searches the whole subtree, root included. A fade still in its delay counts too, as the
    // pause is part of the running group.
    const auto fades = root->findChildren<QAbstractAnimation*>(QLatin1String(kFadeName));
    return std::any_of(fades.begin(), fades.end(), [](const QAbstractAnimation* fade) {
        return fade->state() == QAbstractAnimation::Running;
    });
}

}  // namespace kovra::transitions
