/*
 * Holds one image and paints it stretched over a fixed square, repainting whenever a new image is
 * set.
 */
#include "ui/settings/QrCodeView.h"

#include "ui/looks/AccessibleElement.h"

#include <QPainter>

namespace kovra {

QrCodeView::QrCodeView(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    setAccessibleName(QStringLiteral("Pairing QR code"));
    accessibility::setRole(*this, QAccessible::Graphic);
}

void QrCodeView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    // With no image yet, nothing is drawn and the background shows through.
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(0, 0, kSide, kSide), m_image);
}

}  // namespace kovra
