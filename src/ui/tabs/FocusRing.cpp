/*
 * Draws a progress ring with a time text, moved by two independent animations. set compares the
 * new values with the stored ones and starts only the animation whose value changed; each tick
 * stores its progress in m_shown or m_digitProgress and asks for a repaint, and painting reads
 * those members. While the widget is hidden, both values jump straight to their end.
 */
#include "ui/tabs/FocusRing.h"

#include "ui/looks/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kovra {

FocusRing::FocusRing(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    m_arc.setDuration(kArcAnimationMs);
    m_arc.setEasingCurve(QEasingCurve::Linear);
    connect(&m_arc, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shown = value.toDouble();
        update();
    });
    m_digits.setDuration(kDigitAnimationMs);
    m_digits.setEasingCurve(QEasingCurve::OutCubic);
    // The digits run from 0 to 1 each time, so their ends are fixed here; the arc gets its ends in
    // set.
    m_digits.setStartValue(0.0);
    m_digits.setEndValue(1.0);
    connect(&m_digits, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_digitProgress = value.toDouble();
        update();
    });
}

FocusRing::~FocusRing()
{
    // Stopped first, so that no tick reaches the lambdas above while the object is being taken
    // apart.
    m_arc.stop();
    m_digits.stop();
}

bool FocusRing::isAnimating() const
{
    return m_arc.state() == QAbstractAnimation::Running || m_digits.state() == QAbstractAnimation::Running;
}

QRectF FocusRing::circleRect() const
{
    // In the 108-pixel widget the circle starts at (108 - 100) / 2 = 4, which leaves room for the
    // 3.5 pixels of stroke outside it.
    return {(width() - kDiameter) / 2, (height() - kDiameter) / 2, kDiameter, kDiameter};
}

void FocusRing::set(double fraction, const QString& timeText, const QString& phaseTitle)
{
    // NaN fails the comparison and becomes 0, as negative values do; 1.2 becomes 1. A NaN kept as
    // target would differ from itself and restart the arc on every call.
    const double target = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
    if (target != m_target) {
        m_target = target;
        m_arc.stop();
        // Starts from where the arc is drawn, not from the old target, so an update in mid-move
        // causes no jump: with 0.48 shown and 0.52 new, it runs from 0.48 to 0.52.
        m_arc.setStartValue(m_shown);
        m_arc.setEndValue(target);
        // Off screen nothing is watched moving: go straight to the end.
        if (isVisible()) {
            m_arc.start();
        } else {
            m_shown = target;
        }
    }
    if (timeText != m_time) {
        m_previousTime = m_time;
        m_time = timeText;
        m_digitProgress = 0;
        m_digits.stop();
        // The first text has no predecessor to roll from and appears at once, as does a change
        // while hidden.
        if (isVisible() && !m_previousTime.isEmpty())
            m_digits.start();
        else
            m_digitProgress = 1;
    }
    // Compared before it is set, so that assistive tools are not told of a name that stayed the
    // same.
    const QString name = phaseTitle + QStringLiteral(", ") + m_time + QStringLiteral(" left");
    if (accessibleName() != name)
        setAccessibleName(name);
    update();
}

void FocusRing::drawTime(QPainter& painter, const QRectF& box)
{
    const QFont font = theme::monospacedDigitFont(kTimeFontPixels, QFont::Bold, this);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Old and new characters are paired by index, so both texts need the same length. A change
    // from 10:00 to 9:59 is drawn without rolling.
    const bool rolling = m_digitProgress < 1 && m_previousTime.size() == m_time.size();
    if (!rolling) {
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, m_time);
        return;
    }
    // Digits that change roll down: the old one drops out below as the new one drops in from above.
    const QFontMetricsF metrics(font);
    const qreal lineHeight = metrics.height();
    qreal x = box.center().x() - metrics.horizontalAdvance(m_time) / 2;
    // Centres the line's ascent and descent together: with an ascent of 20 and a descent of 6, the
    // baseline lies 7 below the middle.
    const qreal baseline = box.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    const qreal t = m_digitProgress;
    painter.save();
    // Keeps the moving digits within the height of one line.
    painter.setClipRect(QRectF(box.left(), baseline - metrics.ascent(), box.width(), lineHeight));
    for (qsizetype i = 0; i < m_time.size(); ++i) {
        const QString now(m_time.at(i));
        const qreal advance = metrics.horizontalAdvance(now);
        if (m_time.at(i) == m_previousTime.at(i)) {
            painter.setOpacity(1);
            painter.drawText(QPointF(x, baseline), now);
        } else {
            painter.setOpacity(1 - t);
            // Halfway, at t = 0.5, the old digit is 0.3 line heights below the baseline and the
            // new one 0.3 above it, both at half opacity.
            painter.drawText(QPointF(x, baseline + lineHeight * 0.6 * t), QString(m_previousTime.at(i)));
            painter.setOpacity(t);
            painter.drawText(QPointF(x, baseline - lineHeight * 0.6 * (1 - t)), now);
        }
        x += advance;
    }
    painter.restore();
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme::white(kTrackOpacity), kLineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    if (m_shown > 0) {
        painter.setPen(QPen(Qt::white, kLineWidth, Qt::SolidLine, Qt::RoundCap));
        // Qt's angles are in 1/16 degree, counter-clockwise from 3 o'clock: start at 12, run clockwise.
        const int span = int(std::lround(m_shown * 360 * 16));
        // A quarter gives 0.25 * 5760 = 1440 units; a share so small that it rounds to 0 draws no
        // arc.
        if (span > 0)
            painter.drawArc(circle, 90 * 16, -span);
    }
    drawTime(painter, circle);
}

}  // namespace kovra
