/*
 * Draws a ring of strokes whose brightest one advances on a timer. The timer only moves the step
 * and asks for a repaint; painting derives each stroke's fade from that step. Showing starts the
 * timer and hiding stops it, so a hidden spinner causes no wakeups and later resumes from the same
 * step.
 */
#include "ui/looks/ProgressSpinner.h"

#include "ui/looks/Theme.h"

#include <QPainter>

#include <cmath>

namespace kovra {

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("In progress"));
    // One full turn a second.
    m_timer.setInterval(1000 / kStrokes);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kStrokes;
        update();
    });
}

void ProgressSpinner::showEvent(QShowEvent* event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF center = QRectF(rect()).center();
    const qreal outer = std::min(width(), height()) / 2.0;
    const qreal inner = outer * 0.45;
    const QColor ink = palette().color(QPalette::WindowText);
    for (int i = 0; i < kStrokes; ++i) {
        // Strokes fade behind the brightest one as it turns clockwise.
        const int behind = (m_step - i + kStrokes) % kStrokes;
        QColor color = ink;
        // Fades from 1.0 at the brightest stroke to 0.2 at the last. At step 2, stroke 7 is (2 - 7
        // + 8) % 8 = 3 behind, giving about 0.66.
        color.setAlphaF(float(1.0 - 0.8 * behind / (kStrokes - 1)));
        painter.setPen(QPen(color, std::max(1.0, outer * 0.22), Qt::SolidLine, Qt::RoundCap));
        // Stroke 0 points up; y grows downwards, so rising angles run clockwise.
        const qreal angle = 2 * M_PI * i / kStrokes - M_PI / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // Ending 1 short leaves room for the round cap.
        painter.drawLine(center + direction * inner, center + direction * (outer - 1));
    }
}

}  // namespace kovra
