/*
 * Checks the capsule button by the rectangles it reports for its symbol and text, by its pixels
 * over black and by where it accepts clicks. Each button is resized to its sizeHint first, because
 * no layout does it here and the rectangles are measured against the button's size. Label pixels
 * are told from the capsule by brightness or, in the last test, by colour.
 */
#include "ui/looks/PillButton.h"

#include "Render.h"
#include "ui/looks/Theme.h"

#include <QAccessible>
#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using test::greyAt;
using test::renderOnBlack;

// The area is widened to whole pixels and clipped to the image, so no pixel outside it is read.
// QRect's right and bottom are the last pixels inside, hence the <=. The resting capsule is at
// about 31 and the pressed one at about 64, so a level above 160 comes from the label.
int brightPixels(const QImage& image, const QRectF& area)
{
    int count = 0;
    const QRect pixels = area.toAlignedRect() & image.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            count += greyAt(image, {x, y}) > 160;
    return count;
}

TEST(PillButtonTest, KeepsBothSymbolAndTextInside10By5Padding)
{
    PillButton button(QStringLiteral("Send all to phone"), QStringLiteral("iphone"));
    button.resize(button.sizeHint());
    const QRectF symbol = button.symbolRect();
    const QRectF text = button.textRect();
    ASSERT_FALSE(symbol.isEmpty());
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LT(symbol.right(), text.left());
    EXPECT_NEAR(symbol.left(), 10, 1);
    EXPECT_NEAR(text.right(), button.width() - 10, 1);
    const QFontMetricsF metrics(button.font());
    // 5 px above and 5 px below the line of text make the 10; the sides have 10 px each.
    EXPECT_NEAR(button.height(), metrics.height() + 10, 1);
    EXPECT_NEAR(theme::pixelSize(button.font()), 11, 1e-9);
    EXPECT_EQ(button.font().weight(), QFont::DemiBold);

    // Both are really drawn (white, as in the notch).
    QPalette palette = button.palette();
    // The label takes its colour from WindowText. White lifts it over the threshold of
    // brightPixels.
    palette.setColor(QPalette::WindowText, Qt::white);
    button.setPalette(palette);
    const QImage image = renderOnBlack(button);
    EXPECT_GT(brightPixels(image, symbol), 5);
    EXPECT_GT(brightPixels(image, text), 30);
}

TEST(PillButtonTest, TextOnlyAndSymbolOnlyLabelsAreCentred)
{
    PillButton textOnly(QStringLiteral("Show all"));
    textOnly.resize(textOnly.sizeHint());
    // A part that is not there has an empty rectangle, and the text then starts right at the
    // padding as if there had never been a symbol.
    EXPECT_TRUE(textOnly.symbolRect().isEmpty());
    EXPECT_NEAR(textOnly.textRect().left(), 10, 1);

    PillButton symbolOnly(QString(), QStringLiteral("trash"));
    symbolOnly.resize(symbolOnly.sizeHint());
    EXPECT_TRUE(symbolOnly.textRect().isEmpty());
    EXPECT_NEAR(symbolOnly.symbolRect().center().x(), symbolOnly.width() / 2.0, 0.5);
}

TEST(PillButtonTest, CapsuleBrightensWhilePressed)
{
    PillButton button(QStringLiteral("Clear"), QStringLiteral("trash"));
    button.resize(button.sizeHint());
    // Middle of the top padding band: capsule background, no label.
    const QPoint background(button.width() / 2, 2);
    // About 30.6 at rest and 63.8 pressed, so a tolerance of 2 keeps them apart.
    EXPECT_NEAR(greyAt(renderOnBlack(button), background), 0.12 * 255, 2);
    button.setDown(true);
    EXPECT_NEAR(greyAt(renderOnBlack(button), background), 0.25 * 255, 2);
}

TEST(PillButtonTest, OnlyTheCapsuleTakesClicksAndTextIsTheAccessibleName)
{
    PillButton button(QStringLiteral("Send all to phone"), QStringLiteral("iphone"));
    button.resize(button.sizeHint());
    int clicked = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&clicked] { ++clicked; });
    // The corner of the widget lies outside the rounded end of the capsule.
    test::click(button, {0, 0});
    EXPECT_EQ(clicked, 0);
    test::click(button, {button.width() / 2, button.height() / 2});
    EXPECT_EQ(clicked, 1);
    // Half the height in from the left is the centre of the rounded left end, which must take
    // clicks like the middle does.
    test::click(button, {button.height() / 2, button.height() / 2});
    EXPECT_EQ(clicked, 2);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Send all to phone"));
}

TEST(PillButtonTest, TextColourComesFromTheParent)
{
    QWidget parent;
    QPalette palette = parent.palette();
    palette.setColor(QPalette::WindowText, QColor(0, 255, 0));
    parent.setPalette(palette);
    // The button gets no palette of its own, so the green can only come from the parent.
    auto* button = new PillButton(QStringLiteral("WWWW"), QString(), &parent);
    button->resize(button->sizeHint());
    const QImage image = renderOnBlack(*button);
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            green += qGreen(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) < 100;
    EXPECT_GT(green, 10);
}

}  // namespace
}  // namespace kovra
