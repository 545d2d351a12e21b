#include "ui/looks/VisualEffectView.h"

#include "system/BlurBehind.h"
#include "ui/looks/Shapes.h"
#include "ui/looks/Theme.h"

#include <QPainter>
#include <QWindow>

namespace kovra {

VisualEffectView::VisualEffectView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

VisualEffectView::~VisualEffectView()
{
    requestBlur(QRegion());
}

void VisualEffectView::setShape(const QPainterPath& shape)
{
    m_shape = shape;
    update();
}

QColor VisualEffectView::tint(bool isBlurring)
{
    return theme::black(isBlurring ? kBlurredTint : kUnblurredTint);
}

QPainterPath VisualEffectView::effectiveShape() const
{
    if (!m_shape.isEmpty())
        return m_shape;
    QPainterPath whole;
    whole.addRect(QRectF(rect()));
    return whole;
}

void VisualEffectView::paintEvent(QPaintEvent*)
{
    const QPainterPath shape = effectiveShape();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, tint(m_isBlurring));
    // Painting follows every change of size, shape or place in the window, so the request is kept current
    // here; it is only sent when the region changed.
    const QRegion local = shapes::pixelRegion(shape) & QRegion(rect());
    requestBlur(local.translated(mapTo(window(), QPoint(0, 0))));
}

void VisualEffectView::showEvent(QShowEvent* event)
{
    QWidget* top = window();
    m_isBlurring = blurbehind::isAvailable(top->windowHandle());
    // A window made anew has lost its property; ask again at the next paint.
    m_hasRequest = false;
    m_requested = QRegion();
    QWidget::showEvent(event);
}

void VisualEffectView::hideEvent(QHideEvent* event)
{
    requestBlur(QRegion());
    QWidget::hideEvent(event);
}

void VisualEffectView::requestBlur(const QRegion& windowRegion)
{
    if (m_hasRequest && windowRegion == m_requested)
        return;
    if (!m_hasRequest && windowRegion.isEmpty())
        return;
    QWidget* top = window();
    QWindow* handle = top ? top->windowHandle() : nullptr;
    if (!handle || !blurbehind::request(handle, windowRegion))
        return;
    m_requested = windowRegion;
    m_hasRequest = !windowRegion.isEmpty();
}

}  // namespace kovra
