#include "ui/looks/FadeEffect.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace kovra {
namespace {

// A square of one grey that counts how often it is painted.
class Square : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;
    QColor colour = Qt::black;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), colour);
    }
};

struct Scene {
    QWidget parent;
    Square* square = new Square(&parent);
    FadeEffect* effect = new FadeEffect(square);

    Scene()
    {
        parent.resize(40, 40);
        square->setGeometry(10, 10, 20, 20);
        square->setGraphicsEffect(effect);
        // Updates only count for a widget on screen.
        parent.show();
    }

    // The parent drawn over white: one frame.
    QImage frame()
    {
        QImage image(parent.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        parent.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

TEST(FadeEffectTest, DrawsAtItsOpacityFromAPictureKeptUntilTheWidgetChanges)
{
    Scene scene;
    struct Case {
        qreal opacity;
        int grey;
    };
    for (const Case c : {Case{0, 255}, Case{0.5, 128}, Case{1, 0}}) {
        SCOPED_TRACE(c.opacity);
        scene.effect->setOpacity(c.opacity);
        EXPECT_NEAR(qGray(scene.frame().pixel(20, 20)), c.grey, 2);
        EXPECT_EQ(qGray(scene.frame().pixel(5, 5)), 255);
    }

    // While it fades the square is painted once, not at every frame; a change in it shows at the next.
    scene.square->paints = 0;
    for (const qreal opacity : {0.2, 0.4, 0.6, 0.8}) {
        scene.effect->setOpacity(opacity);
        EXPECT_NEAR(qGray(scene.frame().pixel(20, 20)), qRound(255 * (1 - opacity)), 2);
    }
    EXPECT_EQ(scene.square->paints, 1);
    scene.square->colour = Qt::white;
    scene.square->update();
    EXPECT_EQ(qGray(scene.frame().pixel(20, 20)), 255);
    EXPECT_EQ(scene.square->paints, 2);
}

TEST(FadeEffectTest, ANewSizeTakesANewPictureAtOnce)
{
    Scene scene;
    scene.effect->setOpacity(0.5);
    scene.frame();
    scene.square->resize(25, 25);
    EXPECT_NEAR(qGray(scene.frame().pixel(32, 32)), 128, 2);
}

}  // namespace
}  // namespace kovra
