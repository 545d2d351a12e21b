#include "ui/looks/Theme.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(ThemeTest, SystemFontIsDejaVuSansAtExactLogicalPixels)
{
    for (qreal pixels : {10.0, 11.0, 11.7, 12.0, 15.3}) {
        SCOPED_TRACE(pixels);
        const QFont font = theme::systemFont(pixels, QFont::DemiBold);
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
        EXPECT_NEAR(theme::pixelSize(font), pixels, 1e-9);
        EXPECT_EQ(font.weight(), QFont::DemiBold);
    }
}

TEST(ThemeTest, PixelSizeHoldsOnADeviceOfAnotherResolution)
{
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterY(int(192 / 0.0254));
    const QFont font = theme::systemFont(12, QFont::Normal, &image);
    EXPECT_NEAR(theme::pixelSize(font, &image), 12, 1e-6);
    EXPECT_NEAR(QFontMetricsF(font, &image).height(), QFontMetricsF(theme::systemFont(12)).height(), 0.5);
}

TEST(ThemeTest, DigitsOfTheNumberFontShareOneWidth)
{
    const QFontMetricsF metrics(theme::monospacedDigitFont(11, QFont::DemiBold));
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        SCOPED_TRACE(digit);
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero);
    }
}

}  // namespace
}  // namespace kovra
