#pragma once

#include <QImage>
#include <QWidget>

namespace kovra {

// A track's picture in a square with continuous corners: the artwork, else the playing application's
// icon, each filling the square; else the "music.note" symbol on a faint fill. Screen readers skip it.
class ArtworkTile : public QWidget {
    Q_OBJECT
public:
    ArtworkTile(qreal side, qreal radius, qreal placeholderPixels, QWidget* parent = nullptr);

    void setImages(const QImage& artwork, const QImage& appIcon);
    // The image drawn, null while the placeholder shows.
    const QImage& shownImage() const { return m_image; }

    // Draws `image` (or the placeholder when it is null) scaled to fill `box`, clipped to its rounded corners.
    static void paintTile(QPainter& painter, const QRectF& box, qreal radius, const QImage& image,
                          qreal placeholderPixels, qreal placeholderOpacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    qreal m_placeholderPixels;
    QImage m_image;
};

}  // namespace kovra
