/*
 * Paints widgets into images for reading pixels back, and sends clicks straight to a widget
 * without the window system.
 */
#include "Render.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace kovra::test {

QImage renderOnBlack(QWidget& widget)
{
    widget.ensurePolished();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // DrawChildren leaves out the widget's window background, so unpainted areas keep this black.
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int greyAt(const QImage& image, const QPoint& point)
{
    const QRgb pixel = image.pixel(point);
    return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3;
}

void click(QWidget& widget, const QPoint& pos)
{
    const QPointF local(pos);
    const QPointF global = widget.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    // The buttons still held after a release exclude the released one, hence NoButton here.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

}  // namespace kovra::test
