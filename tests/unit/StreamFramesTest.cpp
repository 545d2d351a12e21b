/*
 * Checks stream frame sealing and opening against fixed known answers, so a changed byte layout
 * shows up even when both ends still agree with each other. A sealer or opener is made for one
 * key, direction and transfer id, and the frame index comes with each call. The caller puts plain
 * text into its own buffer, and sealing builds the frame there: a 4-byte length, a 12-byte nonce,
 * then the encrypted bytes and tag.
 */
#include "transfer/StreamFrames.h"

#include "KnownAnswers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kovra {
namespace {

using StreamFrames::Direction;
namespace known = test::known;

const QString transfer = QString::fromLatin1(known::streamTransfer);

TEST(StreamFramesTest, AssociatedDataIsLabelTransferColonAndDecimalIndex)
{
    struct Case {
        const char* name;
        Direction direction;
        QString transfer;
        qint64 index;
        QByteArray expected;
    };
    // Letter case of the id must survive, since both ends have to build the same bytes. The last
    // index is the largest qint64, whose 19 digits are the longest the index part has to hold.
    const Case cases[] = {
        {"first Mac frame", Direction::macToPhone, transfer, 0,
            "KLSTREAM>3F2504E0-4F89-11D3-9A0C-0305E82C3301:0"},
        {"phone frame", Direction::phoneToMac, transfer, 12, "KLSTRM<3F2504E0-4F89-11D3-9A0C-0305E82C3301:12"},
        {"no leading zeros or separators", Direction::macToPhone, transfer, 1234567,
            "KLSTREAM>3F2504E0-4F89-11D3-9A0C-0305E82C3301:1234567"},
        {"lower-case id kept as sent", Direction::phoneToMac, QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"),
            9, "KLSTRM<3f2504e0-4f89-11d3-9a0c-0305e82c3301:9"},
        {"largest index", Direction::macToPhone, QStringLiteral("t"), 9223372036854775807,
            "KLSTREAM>t:9223372036854775807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StreamFrames::associatedData(c.direction, c.transfer, c.index), c.expected);
    }
    // Built in place, the index part is rewritten for every frame.
    StreamFrames::AssociatedData aad(Direction::macToPhone, QStringLiteral("ab"));
    EXPECT_EQ(aad.forIndex(100).toByteArray(), "KLSTREAM>ab:100");
    // Going from 100 to 5 shows that a shorter index leaves no old digits behind, which would read
    // as 500.
    EXPECT_EQ(aad.forIndex(5).toByteArray(), "KLSTREAM>ab:5");
}

// Seals `text` as frame `index` with the known nonce, in `buffer`.
QByteArray knownFrame(StreamFrames::Sealer& sealer, QByteArray& buffer, qint64 index, const QByteArray& text)
{
    // The text goes straight to the chunk's place in the buffer, so the buffer must be large
    // enough for the frame around it, not just for the text.
    std::memcpy(StreamFrames::Sealer::chunkOf(buffer.data()), text.constData(), size_t(text.size()));
    const std::optional<QByteArrayView> frame = sealer.sealWithNonce(known::streamNonce(), buffer.data(), index, text.size());
    // Copies the frame out of the view, so the result outlives the next use of the buffer. A
    // refused frame becomes an empty array, which fails the caller's comparison without reading an
    // empty optional.
    return frame ? frame->toByteArray() : QByteArray();
}

TEST(StreamFramesTest, SealerBuildsTheKnownFrames)
{
    std::optional<StreamFrames::Sealer> sealer = StreamFrames::Sealer::make(known::linkKey(), Direction::macToPhone, transfer);
    ASSERT_TRUE(sealer);
    QByteArray buffer(StreamFrames::Sealer::frameCapacity, Qt::Uninitialized);
    EXPECT_EQ(knownFrame(*sealer, buffer, 7, "hello, phone").toHex(), known::macFrameIndex7().toHex());
    // The same buffer serves the next frame.
    EXPECT_EQ(knownFrame(*sealer, buffer, 1234567, "x").toHex(), known::macFrameIndex1234567().toHex());
}

TEST(StreamFramesTest, SealerMakesWholeFramesWithFreshNonces)
{
    std::optional<StreamFrames::Sealer> sealer = StreamFrames::Sealer::make(known::linkKey(), Direction::macToPhone, transfer);
    ASSERT_TRUE(sealer);
    QByteArray buffer(StreamFrames::Sealer::frameCapacity, Qt::Uninitialized);
    char* chunk = StreamFrames::Sealer::chunkOf(buffer.data());
    std::memset(chunk, 'a', size_t(StreamFrames::chunkSize));
    const std::optional<QByteArrayView> full = sealer->seal(buffer.data(), 0, StreamFrames::chunkSize);
    ASSERT_TRUE(full);
    // The length prefix counts what follows it: 600,000 bytes of text plus 28 for the nonce and
    // tag. The prefix's own 4 bytes come on top.
    ASSERT_EQ(full->size(), 4 + 600'028);
    EXPECT_EQ(full->first(4).toByteArray().toHex(), "000927dc");  // 600,028
    // Needs a copy, not a view: the second seal writes to the same buffer, and a view would then
    // compare the new nonce with itself.
    const QByteArray nonce = full->sliced(4, 12).toByteArray();

    // Sealing works in place, so the plain text has to be filled in again before the second call.
    std::memset(chunk, 'a', size_t(StreamFrames::chunkSize));
    const std::optional<QByteArrayView> again = sealer->seal(buffer.data(), 0, StreamFrames::chunkSize);
    ASSERT_TRUE(again);
    EXPECT_NE(again->sliced(4, 12).toByteArray(), nonce);

    // One byte over a full chunk is refused, as the buffer has room for one whole frame and no
    // more text.
    EXPECT_FALSE(sealer->seal(buffer.data(), 0, StreamFrames::chunkSize + 1));
    EXPECT_FALSE(StreamFrames::Sealer::make(QByteArray(31, 'k'), Direction::macToPhone, transfer));
}

TEST(StreamFramesTest, OpenerOpensOnlyTheFrameForItsTransferIndexAndDirection)
{
    struct Case {
        const char* name;
        QByteArray frame;
        Direction direction;
        QString transfer;
        qint64 index;
        bool opens;
    };
    QByteArray altered = known::phoneFrameIndex0();
    // Byte 20 lies past the length (0 to 3) and nonce (4 to 15), so this flips one bit of the
    // fifth encrypted byte.
    altered[20] = char(altered[20] ^ 1);
    // Each failing case differs from the opening one in a single respect. The Mac frame is tried
    // with its own index 7, so the direction is what must reject it.
    const Case cases[] = {
        {"known phone frame", known::phoneFrameIndex0(), Direction::phoneToMac, transfer, 0, true},
        {"expected index 1", known::phoneFrameIndex0(), Direction::phoneToMac, transfer, 1, false},
        {"another transfer", known::phoneFrameIndex0(), Direction::phoneToMac,
            QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3302"), 0, false},
        {"id in another case", known::phoneFrameIndex0(), Direction::phoneToMac, transfer.toLower(), 0, false},
        {"a Mac frame sent back", known::macFrameIndex7(), Direction::phoneToMac, transfer, 7, false},
        {"altered ciphertext", altered, Direction::phoneToMac, transfer, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<StreamFrames::Opener> opener = StreamFrames::Opener::make(known::linkKey(), c.direction, c.transfer);
        ASSERT_TRUE(opener);
        // The opener takes the frame without its length prefix. mid makes a separate, writable
        // copy, so opening cannot change the case's frame.
        QByteArray box = c.frame.mid(4);
        const std::optional<QByteArrayView> plain = opener->open(box.data(), c.index, box.size());
        EXPECT_EQ(plain.has_value(), c.opens);
        if (plain && c.opens) {
            EXPECT_EQ(plain->toByteArray(), "from the phone");
        }
    }
}

TEST(StreamFramesTest, PhoneFrameLengthsFrom29To600064)
{
    EXPECT_FALSE(StreamFrames::Opener::acceptsLength(0));
    EXPECT_FALSE(StreamFrames::Opener::acceptsLength(28));
    // The smallest length is 28 bytes of nonce and tag plus one byte of text, so an empty chunk is
    // refused.
    EXPECT_TRUE(StreamFrames::Opener::acceptsLength(29));
    EXPECT_TRUE(StreamFrames::Opener::acceptsLength(600'028));
    EXPECT_TRUE(StreamFrames::Opener::acceptsLength(600'064));
    EXPECT_FALSE(StreamFrames::Opener::acceptsLength(600'065));
    // The largest value a 4-byte prefix can carry; treated as a signed 32-bit number it would
    // become -1 and slip under an upper limit.
    EXPECT_FALSE(StreamFrames::Opener::acceptsLength(0xFFFF'FFFF));
}

}  // namespace
}  // namespace kovra
