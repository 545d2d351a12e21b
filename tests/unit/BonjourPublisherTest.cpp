/*
 * Checks how key and value pairs become "key=value" strings of at most 255 bytes, and how the
 * UTF-8 truncation shortens a value without cutting a character.
 */
#include "link/BonjourPublisher.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(BonjourPublisherTextTest, TxtStringsStayWithin255BytesOnACharacterBoundary)
{
    // The key and equals sign "n=" take 2 of the 255 bytes, which leaves 253 for the value.
    struct Case {
        const char* name;
        QString value;
        QByteArray expected;  // the published "n=" string
    };
    const QString euros(200, QChar(0x20AC));  // 3 bytes each in UTF-8
    const Case cases[] = {
        {"short", QStringLiteral("Ada's MacBook Pro"), "n=Ada's MacBook Pro"},
        {"exactly 253 bytes", QString(253, 'a'), "n=" + QByteArray(253, 'a')},
        {"254 bytes", QString(254, 'a'), "n=" + QByteArray(253, 'a')},
        // 253 bytes hold 84 euro signs (252 bytes); the 85th would be split.
        {"multi-byte", euros, "n=" + QString(84, QChar(0x20AC)).toUtf8()},
        {"empty", QString(), "n="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QByteArray> strings = BonjourPublisher::txtStrings({{"n", c.value}});
        ASSERT_EQ(strings.size(), 1);
        EXPECT_EQ(strings[0], c.expected);
        EXPECT_LE(strings[0].size(), 255);
        // A character cut in half would decode to a replacement character and encode to different
        // bytes, so the round trip would not match.
        EXPECT_TRUE(QString::fromUtf8(strings[0]).toUtf8() == strings[0]);
    }
    // The order of the pairs is kept, and the pair with an empty key is dropped.
    const QList<QByteArray> both = BonjourPublisher::txtStrings({{"n", "Mac"}, {"id", "892eaf2e"}, {"", "x"}});
    EXPECT_EQ(both, (QList<QByteArray>{"n=Mac", "id=892eaf2e"}));
}

TEST(BonjourPublisherTextTest, TruncationNeverSplitsACharacter)
{
    const QString text = QStringLiteral("ab\u00e9\U0001F600");  // 1, 1, 2 and 4 bytes
    // Indexed by the byte limit. At limit 3 the two-byte character doesn't fit after "ab", so 2
    // bytes remain; limits 4 to 7 give 4, because the last character needs all 8.
    const int expected[] = {0, 1, 2, 2, 4, 4, 4, 4, 8};
    for (int limit = 0; limit <= 8; ++limit) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(BonjourPublisher::truncatedUtf8(text, limit).size(), expected[limit]);
    }
}

}  // namespace
}  // namespace kovra
