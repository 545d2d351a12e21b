/*
 * Paints the notch's shadow onto a white image and samples single pixels, since what counts is
 * where the shadow falls and not its exact shade. paint draws it for a shape at rest, and
 * paintMoving takes a resting shape, the place it has moved to and a fade. In both the area under
 * the shape must stay untouched, because a translucent shape would let the shadow show through.
 */
#include "ui/NotchShadow.h"

#include "ui/NotchLook.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace kovra {
namespace {

// These probe points are worked out for an area 820 wide, so its middle is at 410.
const QSize kArea(820, 454);
constexpr double kRadius = NotchLook::kShadowRadius;
constexpr double kOffset = NotchLook::kShadowOffset;
const NotchShape kRaised{14, 26};

QRectF centred(double width, double height)
{
    // A width of 360 gives a left edge of 230; shapes always hang from the top edge at 0.
    return {(kArea.width() - width) / 2, 0, width, height};
}

// Gray levels of the shadow over white at the given points.
struct Probe {
    QPoint at;
    enum { shaded, clear } expect;
};

void expectShade(const QImage& image, const std::vector<Probe>& probes)
{
    for (const Probe& probe : probes) {
        SCOPED_TRACE(testing::Message() << "at " << probe.at.x() << "," << probe.at.y());
        const int gray = qGray(image.pixel(probe.at));
        // Shaded asks for clearly less than white and clear for exact white, so a gray from 250 to
        // 254 fails either way.
        if (probe.expect == Probe::shaded)
            EXPECT_LT(gray, 250);
        else
            EXPECT_EQ(gray, 255);
    }
}

QImage white()
{
    QImage image(kArea, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be filled before anything is blended onto
    // it.
    image.fill(Qt::white);
    return image;
}

TEST(NotchShadowTest, TheShadowFallsAroundTheShapeAndNeverUnderIt)
{
    NotchShadow shadow;
    QImage image = white();
    const QRectF shape = centred(360, 58);
    {
        // The inner block ends the painter, so drawing is finished before the pixels are read.
        QPainter painter(&image);
        shadow.paint(painter, kArea, shape, kRaised, 0.5, kRadius, kOffset);
    }
    // The left probe at 236 is inside the bounding rectangle, which starts at 230, but outside the
    // body, which starts 14 further in because of the top corners. The shadow must show in that
    // strip.
    expectShade(image, {{{410, 62}, Probe::shaded},      // just below the bottom edge
                        {{410, 90}, Probe::clear},       // well past the shadow's reach
                        {{410, 30}, Probe::clear},       // inside the shape: cut out
                        {{236, 30}, Probe::shaded},      // just left of the left side
                        {{150, 30}, Probe::clear}});     // far to the left
}

TEST(NotchShadowTest, AMovingShapeCarriesTheShadowOfItsRestingLookAlong)
{
    struct Case {
        const char* name;
        QRectF rest;    // the look at rest at one end of the move
        QRectF moving;  // where the shape is now
    };
    const Case cases[] = {
        {"growing from the collapsed notch", centred(360, 58), centred(250, 40)},
        {"shrinking towards it", centred(360, 58), centred(200, 30)},
        {"larger than at rest", centred(360, 58), centred(460, 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotchShadow shadow;
        QImage image = white();
        {
            QPainter painter(&image);
            shadow.paintMoving(painter, kArea, c.rest, kRaised, 0.5, kRadius, kOffset, c.moving, 1.0);
        }
        const int middle = kArea.width() / 2;
        // The probes follow the moved shape. In the first case its bottom is 40, so the probe at
        // 43 must be shaded, although the resting shape reaches 58 and would have cut that point
        // out.
        const int bottom = int(c.moving.bottom());
        const int left = int(c.moving.left());
        // Where the shape is now, not where it rests.
        expectShade(image, {{{middle, bottom + 3}, Probe::shaded},
                            {{middle, bottom + int(3 * kRadius)}, Probe::clear},
                            {{middle, bottom / 2}, Probe::clear},
                            {{left + 6, bottom / 2}, Probe::shaded},
                            {{left - int(3 * kRadius), bottom / 2}, Probe::clear}});
    }
}

TEST(NotchShadowTest, AFadedShadowIsLighterAndAFullyFadedOneIsGone)
{
    const QRectF shape = centred(360, 58);
    const QPoint below(410, 62);
    // Starting below 0 lets the first gray pass whatever it is. The fades run from full to none,
    // so each step must be strictly lighter, and the half fade has to lie between the two ends.
    int previous = -1;
    for (const double fade : {1.0, 0.5, 0.0}) {
        SCOPED_TRACE(fade);
        NotchShadow shadow;
        QImage image = white();
        {
            QPainter painter(&image);
            shadow.paintMoving(painter, kArea, shape, kRaised, 0.5, kRadius, kOffset, shape, fade);
        }
        const int gray = qGray(image.pixel(below));
        EXPECT_GT(gray, previous);
        previous = gray;
        if (fade == 0.0) {
            EXPECT_EQ(gray, 255);
        }
    }
}

}  // namespace
}  // namespace kovra
