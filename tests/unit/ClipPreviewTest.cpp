/*
 * Checks how a clipboard item is summed up in one line: which symbol stands beside it and how its
 * text is shortened. The symbol depends on how the text begins, and an image item has none. The
 * preview line folds white space and, for very long texts, keeps a bounded piece of each end.
 */
#include "core/ClipPreview.h"
#include "core/ClipboardHistory.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

ClipItem textClip(const QString& text)
{
    ClipItem item;
    item.id = text;
    item.text = text;
    return item;
}

TEST(ClipPreviewTest, TheSymbolFollowsTheExactWebPrefix)
{
    struct Case {
        const char* text;
        const char* symbol;
    };
    const Case cases[] = {
        {"http://example.com", "link"},
        {"https://example.com/a b", "link"},
        {"https://", "link"},
        {"HTTP://example.com", "text.alignleft"},
        {"Https://example.com", "text.alignleft"},
        {" https://example.com", "text.alignleft"},
        {"ftp://example.com", "text.alignleft"},
        {"mailto:ann@example.com", "text.alignleft"},
        {"http:/example.com", "text.alignleft"},
        {"plain words", "text.alignleft"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(clipSymbol(textClip(QString::fromUtf8(c.text))), QString::fromLatin1(c.symbol));
    }
    ClipItem image;
    image.id = QStringLiteral("image-1");
    image.imageData = "x";
    EXPECT_TRUE(clipSymbol(image).isEmpty());
}

TEST(ClipPreviewTest, WhiteSpaceRunsBecomeOneSpaceWithTheEndsKept)
{
    struct Case {
        const char* name;
        QString text;
        QString line;
    };
    // A run at either end also shrinks to one space instead of vanishing, so text made up of white
    // space alone gives a single space. Non-breaking spaces and Unicode line separators count as
    // white space.
    const Case cases[] = {
        {"one line", "hello world", "hello world"},
        {"line breaks with spaces around", "first line  \n\n  second\r\nthird", "first line second third"},
        {"tabs", "a\t\tb", "a b"},
        {"ends not trimmed", "  padded \n", " padded "},
        {"only white space", " \n\t ", " "},
        {"unicode spaces", QStringLiteral("a\u00A0\u2003b\u2028c"), "a b c"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(previewLine(c.text), c.line);
    }
}

TEST(ClipPreviewTest, AHugeTextKeepsOnlyBothEnds)
{
    const QString start = QStringLiteral("START ");
    const QString end = QStringLiteral(" END");
    const QString middle(5'000'000, QLatin1Char('m'));
    // A little over ten million characters, with the line breaks in the middle, far from both ends
    // that must survive.
    const QString line = previewLine(start + middle + QStringLiteral("\n\n") + middle + end);
    EXPECT_LE(line.size(), 2 * kPreviewEndCharacters);
    EXPECT_TRUE(line.startsWith(start));
    EXPECT_TRUE(line.endsWith(end));

    // A surrogate pair at either cut is never split.
    const QString smile = QStringLiteral("\U0001F600");
    QString paired;
    // Three times the length kept per end, so the text is longer than both ends together and has
    // to be cut.
    while (paired.size() < 3 * kPreviewEndCharacters)
        paired += smile;
    // The single x shifts every pair to an odd offset, making the total length odd. Cutting a
    // fixed number of units from each end would then split a pair: at the front if that number is
    // even, at the back if it is odd.
    const QString cut = previewLine(QLatin1Char('x') + paired);
    // Checks both directions, since a cut can leave a high half without its low one or a low half
    // without its high one.
    for (qsizetype i = 0; i < cut.size(); ++i) {
        if (cut[i].isHighSurrogate()) {
            ASSERT_TRUE(i + 1 < cut.size() && cut[i + 1].isLowSurrogate()) << i;
        }
        if (cut[i].isLowSurrogate()) {
            ASSERT_TRUE(i > 0 && cut[i - 1].isHighSurrogate()) << i;
        }
    }
}

}  // namespace
}  // namespace kovra
