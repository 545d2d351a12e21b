/*
 * Asks a label what it would show at given widths, without drawing it: fittedFont tells the font
 * size and shownLines the text after wrapping and cutting. The widths are measured with the
 * label's own font, so the tests do not depend on which font is installed. A single line first
 * shrinks down to the minimum scale and is cut only when that is not enough.
 */
#include "ui/looks/ElidedLabel.h"

#include "ui/looks/Theme.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(ElidedLabelTest, OneLineShrinksToItsLimitThenCutsTheText)
{
    ElidedLabel label(QStringLiteral("Battery low: 18%. Plug in your Mac soon."));
    label.setFont(theme::systemFont(12, QFont::DemiBold));
    label.setMinimumScale(0.8);
    const qreal full = QFontMetricsF(label.font()).horizontalAdvance(label.text());

    // The 2 px make up for the fraction that int() drops, so the text fits at full size.
    EXPECT_EQ(label.shownLines(int(full) + 2), QStringList{label.text()});
    EXPECT_DOUBLE_EQ(label.fittedFont(int(full) + 2).pointSizeF(), label.font().pointSizeF());

    // A little too narrow: smaller, still whole.
    const int narrower = int(full * 0.9);
    // A width of 0.9 is above the 0.8 limit, so shrinking alone is enough.
    EXPECT_LT(label.fittedFont(narrower).pointSizeF(), label.font().pointSizeF());
    EXPECT_EQ(label.shownLines(narrower), QStringList{label.text()});

    // Far too narrow: never below 0.8 of the size, and cut.
    const int narrow = int(full * 0.5);
    EXPECT_NEAR(label.fittedFont(narrow).pointSizeF(), label.font().pointSizeF() * 0.8, 1e-9);
    ASSERT_EQ(label.shownLines(narrow).size(), 1);
    EXPECT_TRUE(label.shownLines(narrow).first().endsWith(QChar(0x2026)));
}

TEST(ElidedLabelTest, TextIsPlainAndOnOneLinePerLine)
{
    ElidedLabel label(QStringLiteral("<b>R&D</b>\nreport\t1.pdf"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    // The line break and the tab each turn into a space in the shown and the accessible text,
    // while text() gives back what was set.
    EXPECT_EQ(label.shownLines(2000), QStringList{"<b>R&D</b> report 1.pdf"});
    EXPECT_EQ(label.accessibleName(), "<b>R&D</b> report 1.pdf");
    EXPECT_EQ(label.text(), "<b>R&D</b>\nreport\t1.pdf");
}

TEST(ElidedLabelTest, TwoLinesWrapAndCutOnlyTheLast)
{
    ElidedLabel label(QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi"));
    label.setMaxLines(2);
    label.setElideMode(Qt::ElideMiddle);
    // Room for about four of the fourteen words, so two lines cannot hold them all.
    const int width = int(QFontMetricsF(label.font()).horizontalAdvance(QStringLiteral("alpha beta gamma delta")));
    const QStringList lines = label.shownLines(width);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines[0].contains(QChar(0x2026)));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("alpha")));
    EXPECT_TRUE(lines[1].contains(QChar(0x2026)));
    // Cutting in the middle keeps the end of the text, so the last word survives.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("xi")));
    // At 10000 px everything fits on one line, so this compares the height of two lines with that
    // of one.
    EXPECT_EQ(label.heightForWidth(width), 2 * label.heightForWidth(10000));

    label.setText(QStringLiteral("short"));
    EXPECT_EQ(label.shownLines(width), QStringList{"short"});
}

}  // namespace
}  // namespace kovra
