/*
 * Paints artwork through ArtworkTile::paintTile and checks the outline of its corners by coverage
 * rather than colour. The same box is also filled with two reference shapes, one from
 * shapes::continuousRoundedRect and one from Qt's addRoundedRect, and the tile must lie far closer
 * to the first. The distance between the two references sets the tolerance, so it adapts to the
 * tile's size and radius.
 */
#include "ui/tabs/ArtworkTile.h"

#include "ui/looks/Shapes.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kovra {
namespace {

QImage coverage(const std::function<void(QPainter&)>& draw, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return image;
}

// How far two images' alpha lie apart, summed over the pixels.
long alphaDistance(const QImage& a, const QImage& b)
{
    long sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y)));
    return sum;
}

TEST(ArtworkTileTest, TheArtworkIsCutWithContinuousCorners)
{
    struct Case {
        const char* name;
        qreal side;
        qreal radius;
    };
    // The music strip's, the card's and the Home column's tiles.
    const Case cases[] = {{"strip", 22, 6}, {"card", 42, 9}, {"column", 112, 16}};
    // Opaque artwork makes the alpha of a painted pixel show how much of it the tile covers.
    QImage artwork(8, 8, QImage::Format_ARGB32);
    artwork.fill(Qt::white);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF box(0, 0, c.side, c.side);
        const QSize size(int(c.side), int(c.side));
        const QImage tile = coverage(
            [&](QPainter& painter) { ArtworkTile::paintTile(painter, box, c.radius, artwork, 10, -1); }, size);
        const QImage continuous = coverage(
            [&](QPainter& painter) { painter.fillPath(shapes::continuousRoundedRect(box, c.radius), Qt::white); }, size);
        const QImage circular = coverage(
            [&](QPainter& painter) {
                QPainterPath path;
                path.addRoundedRect(box, c.radius, c.radius);
                painter.fillPath(path, Qt::white);
            },
            size);
        const long apart = alphaDistance(continuous, circular);
        // With equal references the limit below would be 0, which no distance can be under.
        ASSERT_GT(apart, 0);
        // The division is a whole-number one: 95 apart gives a limit of 9, so the tile may differ
        // by 8 at most.
        EXPECT_LT(alphaDistance(tile, continuous), apart / 10);
    }
}

}  // namespace
}  // namespace kovra
