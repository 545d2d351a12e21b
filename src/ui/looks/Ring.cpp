/*
 * Draws a round gauge and reports the same state to screen readers. set() stores value, centre
 * text and caption, tells assistive technology what changed, and schedules a repaint. Painting,
 * size hints and the accessible texts are all derived from those three fields on demand, so
 * nothing cached can go stale. The first ring built registers a factory through which Qt obtains a
 * RingAccessible, and that object reads back from the ring at each query instead of keeping a
 * copy.
 */
#include "ui/looks/Ring.h"

#include "ui/looks/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <limits>

namespace kovra {
namespace {

QFont centerFont()
{
    return theme::monospacedDigitFont(Ring::kCenterFontPixels, QFont::Bold);
}

// Used for both measuring in the size hint and drawing in paintEvent; the two must share one font,
// or a caption given its hinted width could still be elided.
QFont captionFont()
{
    return theme::systemFont(Ring::kCaptionFontPixels, QFont::Medium);
}

// One element for screen readers: the caption is its name, the shown value its value.
class RingAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit RingAccessible(Ring* ring) : QAccessibleWidget(ring, QAccessible::ProgressBar) {}

    // The cast holds because ringFactory creates this object only for a widget whose class name is
    // Ring's own.
    Ring* ring() const { return static_cast<Ring*>(widget()); }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return ring()->label();
        case QAccessible::Value:
        case QAccessible::Description:
            return ring()->accessibleValue();
        default:
            return QAccessibleWidget::text(kind);
        }
    }
    // Reporting no children keeps the gauge a single leaf, whatever the base class would list.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }

    // Qt reaches the value methods below only through this lookup; without the extra case the role
    // would be announced with no numeric value.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // A read-only gauge: the numbers are the percentage drawn, 0...100.
    QVariant currentValue() const override { return double(Ring::wholePercent(ring()->value())); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0; }
};

QAccessibleInterface* ringFactory(const QString& className, QObject* object)
{
    // The name comes from the meta-object, so it carries the namespace and follows a rename.
    // Returning null for other classes leaves them to Qt's remaining factories.
    if (className == QLatin1String(Ring::staticMetaObject.className()) && object && object->isWidgetType())
        return new RingAccessible(static_cast<Ring*>(object));
    return nullptr;
}

}  // namespace

Ring::Ring(QWidget* parent) : QWidget(parent)
{
    // A function-local static runs its initialiser once, so later rings do not register the
    // factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ringFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_TranslucentBackground);
    // Gauges in one row share its width evenly.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Ring::set(double value, const std::optional<QString>& center, const QString& label)
{
    // Taken before the fields change, because accessibleValue() reads them; afterwards the old
    // text could not be recovered.
    const QString before = accessibleValue();
    m_value = value;
    m_center = center;
    if (m_label != label) {
        m_label = label;
        // The size hint depends on the caption's width, so the layout has to ask again. A new
        // value or centre text never alters the hint.
        updateGeometry();
        if (QAccessible::isActive()) {
            QAccessibleEvent event(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
    // Compares what is spoken, not the raw value: going from 0.421 to 0.429 stays "42 percent" and
    // sends nothing, though the arc is still repainted.
    if (QAccessible::isActive() && accessibleValue() != before) {
        QAccessibleValueChangeEvent event(this, double(wholePercent(m_value)));
        QAccessible::updateAccessibility(&event);
    }
    update();
}

qint64 Ring::wholePercent(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Truncation keeps an unfinished gauge from rounding up: 0.999 gives 99, not 100. A finite
    // value may still overflow to infinity in the product, which the limit checks below catch.
    const double percent = std::trunc(value * 100);
    // 2^63 is exactly representable; anything at or past it is held to the largest value.
    constexpr double limit = 9223372036854775808.0;
    // Converting a double outside the qint64 range is undefined behaviour, so both ends are
    // handled before the cast.
    if (percent >= limit)
        return std::numeric_limits<qint64>::max();
    if (percent <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(percent);
}

QString Ring::centerText() const
{
    if (m_center)
        return *m_center;
    return QString::number(wholePercent(m_value)) + QLatin1Char('%');
}

QString Ring::accessibleValue() const
{
    if (m_center)
        return *m_center;
    return QString::number(wholePercent(m_value)) + QStringLiteral(" percent");
}

// Only the arc is limited to one turn. A value of 1.5 draws a full circle while the default centre
// text reads "150%". NaN must be caught first, as std::clamp would pass it through.
qreal Ring::arcFraction() const
{
    if (!std::isfinite(m_value))
        return 0;
    return std::clamp(m_value, 0.0, 1.0);
}

QRectF Ring::ringRect() const
{
    // Centred horizontally and fixed at the top: a widget 100 wide puts the left edge at (100 -
    // 44) / 2 = 28.
    return {(width() - kDiameter) / 2, kTopPadding, kDiameter, kDiameter};
}

QSize Ring::sizeHint() const
{
    const QFontMetricsF caption(captionFont());
    // The stroke reaches 2.5 beyond the circle on either side, so the ring alone needs 44 + 5 =
    // 49.
    const qreal width = std::max(kDiameter + kLineWidth, caption.horizontalAdvance(m_label));
    return {int(std::ceil(width)), int(std::ceil(kTopPadding + kDiameter + kSpacing + caption.height()))};
}

QSize Ring::minimumSizeHint() const
{
    // The caption is elided before the ring is squeezed.
    // Room for the half of the stroke that lies outside the circle.
    return {int(std::ceil(kDiameter + kLineWidth)), sizeHint().height()};
}

void Ring::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = ringRect();
    // The 44-point circle itself, its stroke centred on it: half the stroke lies outside the square, in the
    // padding above and the margins beside it.
    const QRectF circle = ring;

    // The track goes down first so that the white arc covers it; no brush, or the ellipse would be
    // filled.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme::white(kTrackOpacity), kLineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);

    const qreal fraction = arcFraction();
    if (fraction > 0) {
        painter.setPen(QPen(Qt::white, kLineWidth, Qt::SolidLine, Qt::RoundCap));
        // Qt's angles are in 1/16 degree, counter-clockwise from 3 o'clock: start at 12, run clockwise.
        painter.drawArc(circle, 90 * 16, -int(std::lround(fraction * 360 * 16)));
    }

    painter.setPen(Qt::white);
    painter.setFont(centerFont());
    painter.drawText(ring, Qt::AlignCenter | Qt::TextSingleLine, centerText());

    const QFont caption = captionFont();
    const QFontMetricsF metrics(caption);
    // QRectF::bottom() is the true lower edge, so the caption starts at 4 + 44 + 9 = 57, matching
    // the height counted in sizeHint().
    const QRectF captionBox(0, ring.bottom() + kSpacing, width(), metrics.height());
    painter.setFont(caption);
    painter.setPen(theme::secondaryText());
    painter.drawText(captionBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(m_label, Qt::ElideRight, width()));
}

}  // namespace kovra
