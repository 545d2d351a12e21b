/*
 * Checks how files are laid out on the relay: the number of chunks, the URL of each blob, and the
 * sealing that ties a blob to its place. One key is behind both the room's address and the
 * encryption. PhoneRelay, a test helper, plays the other end and must open what CloudFiles seals,
 * and the other way round.
 */
#include "link/CloudFiles.h"

#include "PhoneRelay.h"

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

// Each call draws a new key, so two clouds have different rooms and cannot open each other's
// blobs.
CloudFiles makeCloud()
{
    const Seal::SymmetricKey key = *Seal::SymmetricKey::random();
    return CloudFiles(CloudFiles::roomURL(QUrl(QStringLiteral("https://relay.example/base")), key), key);
}

TEST(CloudFilesTest, ChunkCounts)
{
    struct Case {
        const char* name;
        qint64 size;
        std::optional<qint64> chunks;
    };
    // The size is rounded up by adding 599,999 before dividing by 600,000: 1,200,001 becomes
    // 1,800,000 and gives 3. Zero would give 0 that way and is one chunk all the same. A size
    // whose sum would overflow gives no value, and the last case is the largest whose sum still
    // fits.
    const Case cases[] = {
        {"empty file is one empty chunk", 0, 1},
        {"one byte", 1, 1},
        {"exactly one chunk", 600'000, 1},
        {"one byte over", 600'001, 2},
        {"two chunks and a byte", 1'200'001, 3},
        {"negative", -1, std::nullopt},
        {"too large to round up", std::numeric_limits<qint64>::max(), std::nullopt},
        {"largest that rounds up", std::numeric_limits<qint64>::max() - 599'999,
         (std::numeric_limits<qint64>::max() - 599'999 + 599'999) / 600'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CloudFiles::chunkCount(c.size), c.chunks);
    }
}

TEST(CloudFilesTest, RoomAndRequestURLs)
{
    const Seal::SymmetricKey key = *Seal::SymmetricKey::random();
    const QString room = test::PhoneRelay::room(key.toByteArray());
    const CloudFiles cloud(CloudFiles::roomURL(QUrl(QStringLiteral("https://relay.example/base")), key), key);
    EXPECT_EQ(cloud.room().toString(), QStringLiteral("https://relay.example/base/v1/rooms/") + room);
    // A slash at the end of the base must not be doubled.
    EXPECT_EQ(CloudFiles::roomURL(QUrl(QStringLiteral("https://relay.example/")), key).path(), QStringLiteral("/v1/rooms/") + room);
    EXPECT_EQ(cloud.url(CloudFiles::blobPath(CloudFiles::toMac, QStringLiteral("abc"), QStringLiteral("0"))).path(),
              QStringLiteral("/base/v1/rooms/%1/blob/to-mac/abc/0").arg(room));
    // An id that tries to leave its place stays one path component.
    EXPECT_EQ(cloud.url(CloudFiles::blobPath(CloudFiles::toMac, QStringLiteral("../../x?y#z"))).toString(QUrl::FullyEncoded),
              QStringLiteral("https://relay.example/base/v1/rooms/%1/blob/to-mac/..%2F..%2Fx%3Fy%23z").arg(room));
}

TEST(CloudFilesTest, BlobLayoutOpensWithThePhonesCode)
{
    const CloudFiles cloud = makeCloud();
    const test::PhoneRelay phone(cloud.key().toByteArray());
    const QByteArray plain("chunk bytes");
    const std::optional<QByteArray> blob = cloud.seal(plain, CloudFiles::toMac, QStringLiteral("F"), QStringLiteral("2"));
    ASSERT_TRUE(blob);
    // Sealing adds 28 bytes, so the 11 bytes here make 39.
    EXPECT_EQ(blob->size(), 12 + plain.size() + 16);
    EXPECT_EQ(phone.open(*blob, QStringLiteral("to-mac"), QStringLiteral("F"), QStringLiteral("2")), plain);
    const std::optional<QByteArray> fromPhone = phone.seal(plain, QStringLiteral("to-phone"), QStringLiteral("F"), QStringLiteral("m"));
    EXPECT_EQ(cloud.open(*fromPhone, CloudFiles::toPhone, QStringLiteral("F"), QStringLiteral("m")), plain);
    // Two seals of the same bytes differ: a fresh nonce each time.
    EXPECT_NE(cloud.seal(plain, CloudFiles::toMac, QStringLiteral("F"), QStringLiteral("2")), blob);
}

// Direction, id and part are bound into the seal, so a blob opens only under the three it was
// sealed with, even with the right key. The last case moves the id into the direction, to check
// that shifting text from one field to another gives no match.
TEST(CloudFilesTest, BlobMovedToAnotherPathDoesNotOpen)
{
    const CloudFiles cloud = makeCloud();
    const QString id = QStringLiteral("7d3a0c4e-1111-4a4a-9b9b-0123456789ab");
    const std::optional<QByteArray> blob = cloud.seal("bytes", CloudFiles::toMac, id, QStringLiteral("0"));
    ASSERT_TRUE(blob);
    struct Case {
        const char* name;
        QString direction, id, part;
        bool opens;
    };
    const Case cases[] = {
        {"where it was sealed", CloudFiles::toMac, id, QStringLiteral("0"), true},
        {"other direction", CloudFiles::toPhone, id, QStringLiteral("0"), false},
        {"other index", CloudFiles::toMac, id, QStringLiteral("1"), false},
        {"as the manifest", CloudFiles::toMac, id, QStringLiteral("m"), false},
        {"other file", CloudFiles::toMac, QStringLiteral("7d3a0c4e-1111-4a4a-9b9b-0123456789ac"), QStringLiteral("0"), false},
        {"separator moved", CloudFiles::toMac + QLatin1Char(':') + id, QString(), QStringLiteral("0"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cloud.open(*blob, c.direction, c.id, c.part).has_value(), c.opens);
    }
    const CloudFiles other = makeCloud();
    EXPECT_FALSE(other.open(*blob, CloudFiles::toMac, id, QStringLiteral("0")));
    QByteArray altered = *blob;
    // One flipped bit is enough to make opening the whole blob fail.
    altered[20] = char(altered[20] ^ 1);
    EXPECT_FALSE(cloud.open(altered, CloudFiles::toMac, id, QStringLiteral("0")));
    // One byte short of the 28 that sealing adds, so not even an empty chunk could be in it.
    EXPECT_FALSE(cloud.open(blob->left(27), CloudFiles::toMac, id, QStringLiteral("0")));
}

TEST(CloudFilesTest, DescribeGivesTheTextToShow)
{
    // Both kinds of problem give back their text unchanged, with no kind or prefix added.
    EXPECT_EQ(CloudFiles::describe(CloudFiles::Failure{QStringLiteral("Relay error 500")}), QStringLiteral("Relay error 500"));
    EXPECT_EQ(CloudFiles::describe(CloudFiles::Error{CloudFiles::Error::Kind::transfer, QStringLiteral("Connection refused")}),
              QStringLiteral("Connection refused"));
}

TEST(CloudFilesTest, SelfCheckPasses)
{
    EXPECT_TRUE(CloudFiles::selfCheck());
}

}  // namespace
}  // namespace kovra
