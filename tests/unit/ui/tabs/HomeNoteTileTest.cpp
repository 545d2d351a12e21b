/*
 * Checks how HomeNoteTile breaks a note into at most five lines, and how it acts as a button. The
 * line breaking is tested through the static shownLines() with a font and a width of 190, without
 * a widget.
 */
#include "ui/tabs/HomeNoteTile.h"

#include "ui/looks/Theme.h"


#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(HomeNoteTile, ShowsTheFirstFiveLinesOfTheNoteAsStored)
{
    const QFont font = theme::systemFont(12);
    const QString ellipsis(QChar(0x2026));
    // Line breaks at either end give empty lines of their own, so "\n  indented\n" makes three.
    // The ellipsis marks lost text: exactly five lines have none, while ten put it after the "5".
    const struct Case {
        const char* name;
        QString note;
        QStringList lines;
    } cases[] = {
        {"empty", QString(), {"Nothing written yet"}},
        {"one line", "Call Anna", {"Call Anna"}},
        {"not trimmed", "\n  indented\n", {"", "  indented", ""}},
        {"five lines", "1\n2\n3\n4\n5", {"1", "2", "3", "4", "5"}},
        {"ten lines", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10", {"1", "2", "3", "4", "5" + ellipsis}},
        {"markup stays text", "<b>bold</b> &amp;", {"<b>bold</b> &amp;"}},
        {"windows line ends", "a\r\nb", {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HomeNoteTile::shownLines(c.note, font, 190), c.lines);
    }
}

TEST(HomeNoteTile, WrapsLongLinesAndCountsThemTowardsTheFive)
{
    const QFont font = theme::systemFont(12);
    const QString word = QStringLiteral("word ");
    const QStringList lines = HomeNoteTile::shownLines(word.repeated(200), font, 190);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    const QFontMetricsF metrics(font);
    // Lines are trimmed before measuring, since the space at a wrap may stay on the line and reach
    // past the edge.
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), 190);
    // A word longer than the tile is broken rather than cut off.
    const QStringList broken = HomeNoteTile::shownLines(QString(100, QLatin1Char('x')), font, 190);
    EXPECT_GT(broken.size(), 1);
    // Joining the pieces gives the word back, so breaking it adds no hyphen and drops no letter.
    EXPECT_EQ(broken.join(QString()), QString(100, QLatin1Char('x')));
}

TEST(HomeNoteTile, IsOneButtonNamedNotes)
{
    HomeNoteTile tile;
    int clicked = 0;
    QObject::connect(&tile, &QAbstractButton::clicked, [&] { ++clicked; });
    EXPECT_EQ(tile.accessibleName(), "Notes");
    // The note goes into the description, so the name stays "Notes" whatever is written.
    tile.setNote(QStringLiteral("Call Anna"));
    EXPECT_EQ(tile.accessibleDescription(), "Call Anna\nClick to edit");
    tile.click();
    EXPECT_EQ(clicked, 1);
}

}  // namespace
}  // namespace kovra
