/*
 * Renders a card over black to measure its fill, stroke and corners as grey levels, then shows
 * cards with labels inside to measure the padding. Over black, white at opacity a reads as a *
 * 255, which is where the expected greys come from.
 */
#include "ui/looks/Card.h"

#include "Render.h"

#include <QHBoxLayout>
#include <QLabel>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using test::greyAt;

TEST(CardTest, FillsWhite8PercentWithAFaintInnerStrokeAndRoundedCorners)
{
    Card card(10);
    card.resize(120, 60);
    const QImage image = test::renderOnBlack(card);
    EXPECT_NEAR(greyAt(image, {60, 30}), 0.08 * 255, 1.5);
    // The 1 px stroke inside the border: white 0.06 over the fill.
    const double strokeOverFill = (0.08 + 0.06 * (1 - 0.08)) * 255;
    EXPECT_NEAR(greyAt(image, {60, 0}), strokeOverFill, 1.5);
    EXPECT_NEAR(greyAt(image, {0, 30}), strokeOverFill, 1.5);
    // Corners are cut by the 14 px radius.
    EXPECT_EQ(greyAt(image, {0, 0}), 0);
    EXPECT_EQ(greyAt(image, {119, 59}), 0);
}

TEST(CardTest, PadsItsContentOnAllSides)
{
    struct Case {
        qreal padding;
        int margin;
    };
    for (const Case& c : {Case{8, 8}, Case{10, 10}, Case{14, 14}}) {
        SCOPED_TRACE(c.padding);
        auto* label = new QLabel(QStringLiteral("Latest copy"));
        Card* wrapper = card(label, c.padding);
        wrapper->resize(200, 80);
        // Showing the card runs its layout; before that the label has no final geometry. With
        // padding 8 the label ends up 184 by 64.
        wrapper->show();
        EXPECT_EQ(label->geometry(), QRect(c.margin, c.margin, 200 - 2 * c.margin, 80 - 2 * c.margin));
        delete wrapper;
    }
}

TEST(CardTest, ALayoutSetOnTheCardAddsNoMarginOfItsOwn)
{
    Card card(8);
    auto* layout = new QHBoxLayout(&card);
    auto* label = new QLabel(QStringLiteral("x"));
    layout->addWidget(label);
    card.resize(100, 40);
    card.show();
    // A layout's default margins would push the label further in than the card's own 8 px.
    EXPECT_EQ(label->geometry().topLeft(), QPoint(8, 8));
}

}  // namespace
}  // namespace kovra
