/*
 * Fades widgets by animating a QGraphicsOpacityEffect set on them. Each fade is an animation owned
 * by its widget and found again by a shared object name, so no table of running fades is kept. A
 * new fade first stops the one it finds on the widget, then takes over the effect already there. A
 * finished fade-in removes the effect, while a finished fade-out deletes the widget.
 */
#include "ui/Transitions.h"

#include <QGraphicsOpacityEffect>
#include <QPauseAnimation>
#include <QPointer>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace kovra::transitions {
namespace {

const char* const kFadeName = "kovra-fade";

QGraphicsOpacityEffect* opacityEffect(QWidget* widget)
{
    // An opacity effect already in place is reused with its current value, which lets a fade-out
    // begin at 0.4 if a fade-in had got that far. An effect of another kind is replaced, and
    // setGraphicsEffect() deletes it.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(1);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

void stopFade(QWidget* widget)
{
    // Only direct children are searched, so a fade on a nested widget keeps running.
    if (auto* running = widget->findChild<QAbstractAnimation*>(QLatin1String(kFadeName), Qt::FindDirectChildrenOnly)) {
        // Stopping before the end doesn't emit finished(), so a stopped fade-out no longer deletes
        // its widget.
        running->stop();
        // deleteLater() leaves the object alive until the event loop runs; without its name,
        // neither a later search nor isFading() can take it for the current fade.
        running->setObjectName(QString());
        running->deleteLater();
    }
}

QVariantAnimation* opacityAnimation(QGraphicsOpacityEffect* effect, qreal to, std::chrono::milliseconds duration,
                                    const QEasingCurve& curve)
{
    // Has no parent yet: the caller must hand it to a group or a widget. The start value is read
    // here, so the effect's opacity must be set before this call.
    auto* animation = new QVariantAnimation;
    animation->setStartValue(effect->opacity());
    animation->setEndValue(to);
    animation->setDuration(int(duration.count()));
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& value) { effect->setOpacity(value.toReal()); });
    return animation;
}

}  // namespace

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
    QGraphicsOpacityEffect* effect = opacityEffect(widget);
    // Transparent before show(), so the widget can't flash up at full opacity, not even during the
    // delay.
    effect->setOpacity(0);
    widget->show();
    auto* group = new QSequentialAnimationGroup(widget);
    // The group carries the name rather than the animation inside it, so the pause counts as
    // fading too.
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

void fadeOutAndDelete(QWidget* widget, std::chrono::milliseconds duration)
{
    stopFade(widget);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The attribute above stops mouse input only; keys would still reach a focused widget in here.
    if (QWidget* focused = widget->focusWidget(); focused && widget->isAncestorOf(focused))
        focused->clearFocus();
    QGraphicsOpacityEffect* effect = opacityEffect(widget);
    QVariantAnimation* animation = opacityAnimation(effect, 0, duration, easeIn());
    animation->setParent(widget);
    animation->setObjectName(QLatin1String(kFadeName));
    // Connected before start(), since an animation of zero duration finishes inside that call.
    QObject::connect(animation, &QAbstractAnimation::finished, widget, &QObject::deleteLater);
    animation->start();
}

qreal opacity(const QWidget* widget)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

bool isFading(const QWidget* root)
{
    const auto fades = root->findChildren<QAbstractAnimation*>(QLatin1String(kFadeName));
    return std::any_of(fades.begin(), fades.end(), [](const QAbstractAnimation* fade) {
        // A finished group keeps its name until it is deleted, so the state has to be checked as
        // well.
        return fade->state() == QAbstractAnimation::Running;
    });
}

}  // namespace kovra::transitions
