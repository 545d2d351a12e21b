/*
 * Checks the title and summary that an IncomingPrompt builds from its files and pair code, and how
 * prompts compare. The prompts are plain values made in place, so no link or window is needed.
 */
#include "link/IncomingPrompt.h"

#include "core/ByteCountFormatter.h"

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

using Offer = LinkProtocol::Offer;

// Each file gets an id made from its name and the same size, 10 bytes by default, so three names
// add up to the 30 bytes expected in the title.
QList<Offer> named(std::initializer_list<const char*> names, qint64 size = 10)
{
    QList<Offer> files;
    for (const char* name : names)
        files.append({QStringLiteral("id-") + name, name, size});
    return files;
}

TEST(IncomingPromptTest, TitleAndSummaryTexts)
{
    struct Case {
        const char* name;
        IncomingPrompt prompt;
        QString title;
        QString summary;
    };
    // The summary names up to three files and counts the rest, so five files give "a, b, c and 2
    // more". A pair code takes precedence: both texts then speak of pairing even though a file is
    // present.
    const Case cases[] = {
        {"one file", {"b", {{"x", "movie.mov", 2'000'000}}, {}},
         "Your phone wants to send a file \u00B7 2 MB", "movie.mov"},
        {"three files", {"b", named({"a", "b", "c"}), {}}, "Your phone wants to send 3 files \u00B7 30 bytes", "a, b, c"},
        {"five files", {"b", named({"a", "b", "c", "d", "e"}), {}}, "Your phone wants to send 5 files \u00B7 50 bytes",
         "a, b, c and 2 more"},
        {"no files", {"b", {}, {}}, "Your phone wants to send 0 files \u00B7 Zero KB", ""},
        {"pairing with files", {"s", named({"a"}), QStringLiteral("515 865")}, "A phone wants to pair \u00B7 code 515 865",
         "Accept only if your phone shows the same code."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.prompt.title(), c.title);
        EXPECT_EQ(c.prompt.summary(), c.summary);
    }
}

TEST(IncomingPromptTest, TotalSizeHoldsAtTheLargestValueInsteadOfOverflowing)
{
    // Adding two of these would overflow a signed 64-bit integer. The total has to stop at the
    // largest value and stay there when the last 5 bytes are added.
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    const IncomingPrompt prompt{"b", {{"1", "a", most}, {"2", "b", most}, {"3", "c", 5}}, {}};
    EXPECT_EQ(prompt.title(), "Your phone wants to send 3 files \u00B7 " + formatByteCount(most));
}

TEST(IncomingPromptTest, EqualityComparesEveryFieldInOrder)
{
    const IncomingPrompt base{"b", named({"a", "b"}), {}};
    IncomingPrompt copy = base;
    EXPECT_EQ(copy, base);
    // Each changed copy differs from the base in one respect, so a comparison that skips that
    // respect fails here.
    copy.files[1].size += 1;
    EXPECT_NE(copy, base);
    IncomingPrompt withCode = base;
    withCode.pairCode = QStringLiteral("123 456");
    EXPECT_NE(withCode, base);
    IncomingPrompt reordered = base;
    std::swap(reordered.files[0], reordered.files[1]);
    EXPECT_NE(reordered, base);
}

}  // namespace
}  // namespace kovra
