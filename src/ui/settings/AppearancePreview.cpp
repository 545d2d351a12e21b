#include "ui/settings/AppearancePreview.h"

#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "system/BlurBehind.h"
#include "ui/looks/Shapes.h"
#include "ui/looks/Theme.h"
#include "ui/notch/NotchLook.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kovra {

namespace {

constexpr qreal kCornerRadius = 10;
constexpr qreal kNotchRadius = 14;
constexpr qreal kCaptionTop = 52;
constexpr int kOpenMilliseconds = 180;
constexpr qreal kLightStripe = 0.35;
constexpr qreal kDarkStripe = 0.08;

// Square top corners, rounded bottom corners.
QPainterPath notchPath(const QRectF& rect)
{
    // Limits the radius so the two bottom curves cannot overlap or rise above the top edge: a rect
    // 20 wide and 30 high gets 10, not 14.
    const qreal r = std::min({kNotchRadius, rect.width() / 2, rect.height()});
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.right(), rect.bottom() - r);
    path.quadTo(rect.right(), rect.bottom(), rect.right() - r, rect.bottom());
    path.lineTo(rect.left() + r, rect.bottom());
    path.quadTo(rect.left(), rect.bottom(), rect.left(), rect.bottom() - r);
    path.closeSubpath();
    return path;
}

}  // namespace

AppearancePreview::AppearancePreview(Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Hover me"));
    m_animation.setDuration(kOpenMilliseconds);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_openness = value.toReal();
        update();
    });
    connect(&m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == SettingsKey::opacity || key == SettingsKey::blur || key == SettingsKey::hoverDelay)
            update();
    });
}

QSize AppearancePreview::sizeHint() const
{
    return {400, kHeight};
}

QRectF AppearancePreview::notchRect() const
{
    // Linear between the two sizes: at openness 0.5 each side is halfway. The notch stays centred
    // and attached to the top edge as it grows.
    const qreal w = kClosedSize.width() + (kOpenSize.width() - kClosedSize.width()) * m_openness;
    const qreal h = kClosedSize.height() + (kOpenSize.height() - kClosedSize.height()) * m_openness;
    return QRectF((width() - w) / 2, 0, w, h);
}

QString AppearancePreview::notchText() const
{
    return m_open ? QStringLiteral("Open") : QStringLiteral("Hover me");
}

void AppearancePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the stripes and the notch are cut to the rounded card too.
    painter.setClipPath(shapes::continuousRoundedRect(QRectF(rect()), kCornerRadius));

    // Stripe widths may be fractional; the extra half pixel makes neighbours overlap, so
    // antialiased edges leave no seams.
    const qreal stripe = qreal(width()) / kStripes;
    for (int i = 0; i < kStripes; ++i)
        painter.fillRect(QRectF(i * stripe, 0, stripe + 0.5, height()), theme::white(i % 2 == 0 ? kLightStripe : kDarkStripe));

    painter.setPen(Qt::white);
    painter.setFont(theme::systemFont(11, QFont::Bold));
    painter.drawText(QRectF(0, kCaptionTop, width(), height() - kCaptionTop), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("What's behind the notch"));

    const QRectF notch = notchRect();
    const QPainterPath shape = notchPath(notch);
    painter.setPen(Qt::NoPen);
    // Filled as the open notch fills itself: black at the opacity over the backdrop's tint when blurred.
    const NotchLook look = NotchLook::forMode(notch.width(), notch.height(), NotchMode::open, false, true,
                                              m_settings.doubleValue(SettingsKey::opacity),
                                              m_settings.boolValue(SettingsKey::blur));
    painter.fillPath(shape, theme::black(look.fillAlpha(m_isBlurring)));
    painter.setPen(theme::white(0.7));
    painter.setFont(theme::systemFont(10));
    painter.drawText(notch, Qt::AlignCenter, notchText());
}

void AppearancePreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Looked up on show, when the top-level window has its native handle, and kept until the next
    // show.
    m_isBlurring = blurbehind::isAvailable(window()->windowHandle());
}

void AppearancePreview::mouseMoveEvent(QMouseEvent* event)
{
    setHovering(notchRect().contains(event->position()));
    QWidget::mouseMoveEvent(event);
}

void AppearancePreview::leaveEvent(QEvent* event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void AppearancePreview::setHovering(bool hovering)
{
    // Moves within the notch arrive repeatedly; only a change of state may start a timer or close
    // the notch.
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    if (!hovering) {
        setOpen(false);
        return;
    }
    const double seconds = m_settings.doubleValue(SettingsKey::hoverDelay);
    // Seconds to whole milliseconds: 0.25 gives 250. Negative, zero or non-finite values give 0,
    // and the cap of an hour keeps the result within int.
    const int delay = std::isfinite(seconds) && seconds > 0 ? int(std::lround(std::min(seconds, 3600.0) * 1000)) : 0;
    // Not cancelled on leaving: when it runs it only opens if the pointer is on the notch again.
    QTimer::singleShot(delay, this, [this] {
        if (m_hovering)
            setOpen(true);
    });
}

void AppearancePreview::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    setAccessibleName(notchText());
    m_animation.stop();
    // Starts from the openness on screen, so a reversal does not jump: leaving at 0.6 shrinks from
    // 0.6 to 0.
    m_animation.setStartValue(m_openness);
    m_animation.setEndValue(open ? 1.0 : 0.0);
    m_animation.start();
    update();
}

}  // namespace kovra
