#include "ui/looks/VisualEffectView.h"

#include "Render.h"
#include "system/BlurBehind.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(VisualEffectViewTest, PaintsTranslucentBlackOnlyInsideItsShape)
{
    QWidget backdrop;
    backdrop.resize(100, 50);
    backdrop.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    backdrop.setPalette(palette);
    auto* view = new VisualEffectView(&backdrop);
    view->setGeometry(backdrop.rect());
    QPainterPath shape;
    shape.addRect(0, 0, 50, 50);
    view->setShape(shape);

    const QImage image = test::renderOnBlack(backdrop);
    // Without a compositor's blur the tint is the stronger one.
    EXPECT_FALSE(view->isBlurring());
    EXPECT_NEAR(test::greyAt(image, {25, 25}), 255 * (1 - VisualEffectView::kUnblurredTint), 2);
    EXPECT_EQ(test::greyAt(image, {75, 25}), 255);
}

TEST(VisualEffectViewTest, TakesNoMouseEvents)
{
    VisualEffectView view;
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(VisualEffectViewTest, BlurRegionIsEncodedInDevicePixelsWithinTheWindow)
{
    struct Case {
        const char* name;
        QRegion region;
        qreal ratio;
        QList<quint32> expected;
    };
    const Case cases[] = {
        {"empty", QRegion(), 1, {}},
        {"one rectangle", QRegion(10, 20, 30, 40), 1, {10, 20, 30, 40}},
        {"doubled", QRegion(10, 20, 30, 40), 2, {20, 40, 60, 80}},
        {"fractional ratio rounds outward", QRegion(1, 1, 3, 3), 1.5, {1, 1, 5, 5}},
        {"clipped at the window origin", QRegion(-10, -5, 30, 10), 1, {0, 0, 20, 5}},
        {"entirely outside", QRegion(-30, 0, 10, 10), 1, {}},
        {"two rectangles", QRegion(0, 0, 10, 10) + QRegion(20, 0, 10, 10), 1, {0, 0, 10, 10, 20, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blurbehind::encodeRegion(c.region, c.ratio), c.expected);
    }
}

}  // namespace
}  // namespace kovra
