/*
 * Keeps one QImage and paints it cropped to a rounded square, or a symbol when the image is null.
 * setImages chooses the picture and asks for a repaint; paintEvent passes the stored state to
 * paintTile. That function is static and reads no member, so it can draw the same tile with
 * another widget's painter.
 */
#include "ui/tabs/ArtworkTile.h"

#include "ui/looks/AccessibleElement.h"
#include "ui/looks/Icons.h"
#include "ui/looks/Shapes.h"
#include "ui/looks/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kovra {

ArtworkTile::ArtworkTile(qreal side, qreal radius, qreal placeholderPixels, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_placeholderPixels(placeholderPixels)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The title beside it says what it shows.
    accessibility::hide(*this);
    // Rounded up so that a fractional side is not cut: 40.5 gives a 41-pixel widget.
    const int pixels = int(std::ceil(side));
    setFixedSize(pixels, pixels);
}

void ArtworkTile::setImages(const QImage& artwork, const QImage& appIcon)
{
    const QImage& next = !artwork.isNull() ? artwork : appIcon;
    // Copies of a QImage share their cache key, so setting the same picture again causes no
    // repaint.
    if (next.cacheKey() == m_image.cacheKey() && next.isNull() == m_image.isNull())
        return;
    m_image = next;
    update();
}

void ArtworkTile::paintTile(QPainter& painter, const QRectF& box, qreal radius, const QImage& image,
                            qreal placeholderPixels, qreal placeholderOpacity)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath clip = shapes::continuousRoundedRect(box, radius);
    painter.setClipPath(clip);
    if (!image.isNull()) {
        // Scaled to fill: the shorter side fits, the longer is cut evenly on both ends.
        const QSizeF filled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // The target may overhang the box: a 200x100 image in a 50x50 box is drawn 100x50, and the
        // clip hides 25 pixels on the left and right.
        const QRectF target(box.center().x() - filled.width() / 2, box.center().y() - filled.height() / 2,
                            filled.width(), filled.height());
        painter.drawImage(target, image);
    } else if (placeholderOpacity < 0) {
        // A negative opacity, as paintEvent passes, selects the fill and the secondary colour;
        // from 0 up, only the symbol is drawn, at that opacity.
        painter.fillPath(clip, theme::white(0.1));
        icons::paint(painter, box, u"music.note", placeholderPixels, theme::secondaryText());
    } else {
        icons::paint(painter, box, u"music.note", placeholderPixels, theme::white(placeholderOpacity));
    }
    painter.restore();
}

void ArtworkTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintTile(painter, rect(), m_radius, m_image, m_placeholderPixels, -1);
}

}  // namespace kovra
