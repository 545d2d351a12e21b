/*
 * Checks the cryptographic helpers against published answers, then against altered or malformed
 * input. Sealing turns a key, a text and a label into one box laid out as nonce, ciphertext and
 * tag, and opening needs the same key and label to give the text back. The static seal() and
 * open() take the key on each call, while a Gcm context is made once and reused. Key agreement
 * joins one side's private key with the other's public key and an info string into a symmetric
 * key. Failures come back as an empty optional or false, so results are tested before they are
 * used.
 */
#include "link/Seal.h"

#include "KnownAnswers.h"

#include <gtest/gtest.h>

#include <QSet>

namespace kovra {
namespace {

// Gives a key of the required length from one repeated byte. Different fill values make different
// keys, which is how the wrong-key case is built.
QByteArray key32(char fill = 7)
{
    return QByteArray(32, fill);
}

// AES-256-GCM test case 16 of the GCM specification (McGrew and Viega).
TEST(SealTest, GcmKnownAnswer)
{
    const QByteArray key = QByteArray::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const QByteArray nonce = QByteArray::fromHex("cafebabefacedbaddecaf888");
    const QByteArray plain = QByteArray::fromHex(
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
        "57ba637b39");
    const QByteArray aad = QByteArray::fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    // The expected box is 12 bytes of nonce, 60 of ciphertext and 16 of tag, in that order. Boxes
    // already stored or sent depend on this layout.
    const QByteArray expected = nonce
        + QByteArray::fromHex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
                              "56828838c5f61e6393ba7a0abcc9f662")
        + QByteArray::fromHex("76fc6ece0f4e1768cddf8853bb2d551b");

    std::optional<Seal::Gcm> gcm = Seal::Gcm::make(key);
    ASSERT_TRUE(gcm);
    // sealWithNonce() writes through a bare pointer and cannot grow the buffer, so the caller must
    // reserve the text size plus overhead: 60 + 28 = 88 bytes.
    QByteArray box(plain.size() + Seal::overhead, '\0');
    // The nonce is passed in only to make the result repeatable. Using one nonce twice under the
    // same key breaks GCM, so ordinary sealing goes through seal(), which picks its own.
    ASSERT_TRUE(gcm->sealWithNonce(nonce, plain, aad, box.data()));
    EXPECT_EQ(box.toHex(), expected.toHex());
    EXPECT_EQ(Seal::open(key, expected, aad), plain);
}

TEST(SealTest, Sha256AndHkdfKnownAnswers)
{
    // The parts are hashed as one run of bytes, so "a", "" and "bc" give the digest of "abc" and
    // the empty part adds nothing.
    EXPECT_EQ(Seal::sha256({"a", "", "bc"})->toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 5869 test case 3: SHA-256 with an empty salt and empty info.
    EXPECT_EQ(Seal::hkdfSha256(QByteArray(22, 0x0b), {}, 42)->toHex(),
        "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST(SealTest, P256KnownAnswersFromRfc5903)
{
    std::optional<Seal::P256Key> phone = Seal::P256Key::fromPrivate(test::known::phonePrivate());
    std::optional<Seal::P256Key> mac = Seal::P256Key::fromPrivate(test::known::macPrivate());
    ASSERT_TRUE(phone && mac);
    EXPECT_EQ(phone->publicKey(), test::known::phonePublic());
    EXPECT_EQ(mac->publicKey(), test::known::macPublic());
    // Both sides must pass the same info, because it goes into the derived key; a different string
    // on one side would give two keys that do not match.
    const QByteArrayView info("KL-PAIR-SECRET");
    const std::optional<Seal::SymmetricKey> ours = mac->agree(phone->publicKey(), info);
    const std::optional<Seal::SymmetricKey> theirs = phone->agree(mac->publicKey(), info);
    ASSERT_TRUE(ours && theirs);
    EXPECT_EQ(ours->toByteArray().toHex(), test::known::pairingSecret().toHex());
    EXPECT_EQ(*ours, *theirs);
}

TEST(SealTest, AgreementRejectsPublicKeysThatAreNotUncompressedP256Points)
{
    std::optional<Seal::P256Key> mac = Seal::P256Key::generate();
    ASSERT_TRUE(mac);
    const QByteArray good = test::known::phonePublic();
    QByteArray offCurve = good;
    // Byte 64 is the last byte of Y, after the prefix and 32 bytes of X. Changing it keeps length
    // and prefix right, so only a check of the curve equation can refuse the key.
    offCurve[64] = char(offCurve[64] ^ 1);
    QByteArray hybrid = good;
    // Only the first byte differs from the good key, so a length check alone would let this one
    // through.
    hybrid[0] = 0x06;
    struct Case {
        const char* name;
        QByteArray key;
    };
    const Case cases[] = {
        {"empty", {}},
        {"64 bytes", good.left(64)},
        {"66 bytes", good + '\0'},
        {"compressed", QByteArray(1, 0x02) + good.mid(1, 32)},
        {"hybrid prefix", hybrid},
        {"point off the curve", offCurve},
        {"zeros", QByteArray(1, 0x04) + QByteArray(64, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(mac->agree(c.key, "info"));
    }
    // The same private key accepts a good public key after the refusals, which shows that the
    // refusals came from the bad input.
    EXPECT_TRUE(mac->agree(good, "info"));
}

TEST(SealTest, FreshKeysAndNonces)
{
    std::optional<Seal::P256Key> a = Seal::P256Key::generate();
    std::optional<Seal::P256Key> b = Seal::P256Key::generate();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->publicKey().size(), 65);
    EXPECT_EQ(a->publicKey()[0], 0x04);
    EXPECT_NE(a->publicKey(), b->publicKey());
    EXPECT_NE(Seal::SymmetricKey::random()->toByteArray(), Seal::SymmetricKey::random()->toByteArray());

    // Key, text and label are equal in both calls, so the boxes can differ only through a fresh
    // nonce.
    const std::optional<QByteArray> first = Seal::seal(key32(), "same", "aad");
    const std::optional<QByteArray> second = Seal::seal(key32(), "same", "aad");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->left(Seal::nonceSize), second->left(Seal::nonceSize));
    EXPECT_FALSE(Seal::P256Key::fromPrivate(QByteArray(32, '\0')));
    EXPECT_FALSE(Seal::P256Key::fromPrivate(QByteArray(32, char(0xff))));  // above the group order
}

TEST(SealTest, SealedBoxOpensOnlyUntouchedUnderItsKeyAndLabel)
{
    const QByteArray plain = "the clipboard text";
    const std::optional<QByteArray> box = Seal::seal(key32(), plain, "KL-REQ1");
    ASSERT_TRUE(box);
    ASSERT_EQ(box->size(), plain.size() + 28);
    EXPECT_EQ(Seal::open(key32(), *box, "KL-REQ1"), plain);

    // Returns a copy with one bit changed and leaves the box itself intact for the other cases.
    // With an 18-byte text, offset 0 is in the nonce, 12 is the first ciphertext byte and 45 is
    // the last byte of the tag.
    const auto flipped = [&](qsizetype at) {
        QByteArray changed = *box;
        changed[at] = char(changed[at] ^ 0x01);
        return changed;
    };
    struct Case {
        const char* name;
        QByteArray key;
        QByteArray box;
        QByteArray aad;
    };
    const Case cases[] = {
        {"wrong key", key32(8), *box, "KL-REQ1"},
        {"wrong label", key32(), *box, "KL-REP1"},
        {"nonce altered", key32(), flipped(0), "KL-REQ1"},
        {"ciphertext altered", key32(), flipped(12), "KL-REQ1"},
        {"tag altered", key32(), flipped(box->size() - 1), "KL-REQ1"},
        {"cut short", key32(), box->left(box->size() - 1), "KL-REQ1"},
        {"shorter than nonce and tag", key32(), box->left(27), "KL-REQ1"},
        {"empty", key32(), {}, "KL-REQ1"},
        {"key of 31 bytes", key32().left(31), *box, "KL-REQ1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Seal::open(c.key, c.box, c.aad));
    }
    EXPECT_FALSE(Seal::seal(key32().left(31), plain, "x"));
}

TEST(SealTest, OneContextSealsAndOpensManyChunks)
{
    std::optional<Seal::Gcm> sender = Seal::Gcm::make(key32());
    std::optional<Seal::Gcm> receiver = Seal::Gcm::make(key32());
    ASSERT_TRUE(sender && receiver);
    QSet<QByteArray> nonces;
    for (int index = 0; index < 50; ++index) {
        SCOPED_TRACE(index);
        const QByteArray chunk(1000 + index, char('a' + index % 26));
        // The chunk's index is part of the authenticated label, so a box opens only when the
        // receiver expects that position in the stream.
        const QByteArray aad = "KLSTREAM>t:" + QByteArray::number(index);
        const std::optional<QByteArray> box = sender->seal(chunk, aad);
        ASSERT_TRUE(box);
        nonces.insert(box->left(Seal::nonceSize));
        // The context's open() writes into memory owned by the caller, which must hold the text
        // size, that is the box size less 28.
        QByteArray out(chunk.size(), '\0');
        ASSERT_TRUE(receiver->open(*box, aad, out.data()));
        EXPECT_EQ(out, chunk);
        // A failed open leaves the context usable and hands out no unauthenticated bytes.
        EXPECT_FALSE(receiver->open(*box, "KLSTREAM>t:x", out.data()));
        // Before the failed call the buffer held the chunk just opened, so zeros here mean that
        // call cleared it.
        EXPECT_EQ(out, QByteArray(chunk.size(), '\0'));
    }
    EXPECT_EQ(nonces.size(), 50);
    // An empty text seals to a box of nonce and tag alone. The result must be an optional holding
    // an empty array, since an optional without a value would mean failure.
    EXPECT_EQ(receiver->open(*sender->seal({}, "empty"), "empty"), QByteArray());
}

TEST(SealTest, SymmetricKeyTakesExactly32Bytes)
{
    EXPECT_FALSE(Seal::SymmetricKey::fromBytes(QByteArray(31, 'k')));
    EXPECT_FALSE(Seal::SymmetricKey::fromBytes(QByteArray(33, 'k')));
    const std::optional<Seal::SymmetricKey> key = Seal::SymmetricKey::fromBytes(QByteArray(32, 'k'));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->toByteArray(), QByteArray(32, 'k'));
    QByteArray secret("secret");
    Seal::wipe(secret);
    EXPECT_TRUE(secret.isEmpty());
}

}  // namespace
}  // namespace kovra
