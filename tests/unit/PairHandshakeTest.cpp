/*
 * Drives a phone pairing exchange through JSON frames: a hello carries a commitment to the phone's
 * key, a reveal shows the key itself, a code is put up for approval, and polls fetch the verdict.
 * The fixture passes a chosen time with each frame, so timeouts are tested without waiting, and it
 * records each question asked. Order matters: an answer counts only after a valid reveal, and the
 * poll that delivers a yes also carries the sealed link key and ends the session.
 */
#include "link/PairHandshake.h"

#include "FakePhone.h"
#include "KnownAnswers.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::PhonePairingKey;

// Kept an hour away from the clock's epoch so that it differs from a default-constructed time
// point. Later moments are written as offsets from it.
const PairHandshake::Clock::time_point start = PairHandshake::Clock::time_point() + 1h;

// Holds one handshake and the questions it has asked. A derived fixture can hand in a key maker to
// fix the handshake's own key pair; by default an empty function is passed on.
class PairHandshakeTest : public ::testing::Test {
protected:
    explicit PairHandshakeTest(PairHandshake::KeyMaker makeKey = {})
        : handshake(test::known::linkKey(), std::move(makeKey))
    {
        // Asking only records the session and the code and returns at once; a test plays the
        // user's part later by calling answer() itself.
        handshake.ask = [this](const QString& session, const QString& code) { asked.append({session, code}); };
    }

    std::optional<QJsonObject> send(const QJsonObject& message, PairHandshake::Clock::time_point at = start)
    {
        return sendRaw(test::FakePhone::pairingFrame(message), at);
    }

    // Nullopt means that the handshake stayed silent, which the tests take as the sign of a
    // refused frame. It is distinct from a reply such as busy, which is an object.
    std::optional<QJsonObject> sendRaw(const QByteArray& payload, PairHandshake::Clock::time_point at = start)
    {
        const std::optional<QByteArray> reply = handshake.handle(payload, at);
        if (!reply)
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(*reply);
        // EXPECT does not leave the function: a reply that is no JSON object is reported here and
        // then returned as an empty object.
        EXPECT_TRUE(document.isObject()) << reply->constData();
        return document.object();
    }

    // Session and key are taken as given, so tests can also build reveals for a wrong session or
    // for a key that was not committed to.
    QJsonObject reveal(const QString& session, const PhonePairingKey& key)
    {
        return {{"t", "reveal"}, {"s", session}, {"a", QString::fromLatin1(key.publicKey().toBase64())}};
    }

    PairHandshake handshake;
    QList<std::pair<QString, QString>> asked;
};

TEST_F(PairHandshakeTest, PhonePairsAndOpensTheLinkKey)
{
    const std::optional<PhonePairingKey> phone = PhonePairingKey::generate();
    ASSERT_TRUE(phone);
    const std::optional<QJsonObject> hello = send({{"t", "hello"}, {"c", phone->commitment()}});
    ASSERT_TRUE(hello);
    const QString session = hello->value("s").toString();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(session).hasMatch()) << session.toStdString();
    const QByteArray macKey = QByteArray::fromBase64(hello->value("b").toString().toLatin1());
    // An uncompressed P-256 public key is one prefix byte and two 32-byte coordinates, 65 bytes in
    // all.
    EXPECT_EQ(macKey.size(), 65);

    EXPECT_EQ(send({{"t", "poll"}, {"s", session}}), (QJsonObject{{"st", "wait"}}));
    EXPECT_FALSE(handshake.answer(session, true));  // not revealed yet: nothing recorded
    EXPECT_EQ(send(reveal(session, *phone)), (QJsonObject{{"ok", true}}));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].first, session);
    // The phone works out the code from the key it received, so equal codes show that both ends
    // hold the same pair of public keys.
    EXPECT_EQ(asked[0].second, phone->code(macKey));
    EXPECT_FALSE(send(reveal(session, *phone)));  // a second reveal
    // The refused second reveal neither ended the session nor settled the open question.
    EXPECT_EQ(send({{"t", "poll"}, {"s", session}}), (QJsonObject{{"st", "wait"}}));

    EXPECT_FALSE(handshake.answer(session.toUpper(), true));
    // Only the first verdict counts: the later no returns false, and the poll after it still says
    // yes.
    EXPECT_TRUE(handshake.answer(session, true));
    EXPECT_FALSE(handshake.answer(session, false));
    const std::optional<QJsonObject> yes = send({{"t", "poll"}, {"s", session}});
    ASSERT_TRUE(yes);
    EXPECT_EQ(yes->value("st").toString(), "yes");
    const QString k = yes->value("k").toString();
    // 60 bytes are 20 groups of three, and each group becomes four base64 characters, hence 80
    // characters without padding.
    EXPECT_EQ(k.size(), 80);
    EXPECT_EQ(QByteArray::fromBase64(k.toLatin1()).size(), 60);
    // The phone derives the secret from its own private key and the received public key. Getting
    // the link key back proves that both ends agreed on the same secret.
    EXPECT_EQ(PhonePairingKey::openLinkKey(*phone->secret(macKey), k), test::known::linkKey());

    // Over: the old session is gone and a new hello starts at once.
    EXPECT_FALSE(handshake.hasSession());
    // Delivering the yes closes the session, so the sealed key is handed out once; a repeated poll
    // gets silence instead of a second copy.
    EXPECT_FALSE(send({{"t", "poll"}, {"s", session}}));
    EXPECT_TRUE(send({{"t", "hello"}, {"c", phone->commitment()}})->contains("s"));
}

// Uses a fixed private key in place of a generated one, which makes the public key, the code and
// the secret repeatable and comparable with stored answers. The session id is still read from the
// reply.
class PairHandshakeKnownKeyTest : public PairHandshakeTest {
protected:
    PairHandshakeKnownKeyTest()
        : PairHandshakeTest([] { return Seal::P256Key::fromPrivate(test::known::macPrivate()); })
    {
    }
};

TEST_F(PairHandshakeKnownKeyTest, CodeAndSecretMatchTheKnownAnswers)
{
    const std::optional<PhonePairingKey> phone = PhonePairingKey::fromPrivate(test::known::phonePrivate());
    ASSERT_TRUE(phone);
    const std::optional<QJsonObject> hello = send({{"t", "hello"}, {"c", phone->commitment()}});
    ASSERT_TRUE(hello);
    EXPECT_EQ(QByteArray::fromBase64(hello->value("b").toString().toLatin1()), test::known::macPublic());
    const QString session = hello->value("s").toString();
    ASSERT_TRUE(send(reveal(session, *phone)));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].second, test::known::pairingCode);
    // The static function gives the same code from the two public keys alone, the phone's first,
    // so the session has no part in it.
    EXPECT_EQ(PairHandshake::code(test::known::phonePublic(), test::known::macPublic()), test::known::pairingCode);
    ASSERT_TRUE(handshake.answer(session, true));
    const std::optional<QJsonObject> yes = send({{"t", "poll"}, {"s", session}});
    ASSERT_TRUE(yes);
    // Opening with the stored secret, not one derived here by the phone, also catches an error
    // that both ends would make alike.
    EXPECT_EQ(PhonePairingKey::openLinkKey(test::known::pairingSecret(), yes->value("k").toString()),
        test::known::linkKey());
}

TEST_F(PairHandshakeTest, SecondPhoneIsBusyForSeventySecondsThenTakesOver)
{
    const std::optional<PhonePairingKey> first = PhonePairingKey::generate();
    const std::optional<PhonePairingKey> second = PhonePairingKey::generate();
    ASSERT_TRUE(first && second);
    const QString session = send({{"t", "hello"}, {"c", first->commitment()}})->value("s").toString();
    // The 70 seconds run from the first hello. At 69,999 ms the second phone hears busy, and that
    // refused attempt does not extend the wait, since the same hello succeeds at 70 s.
    EXPECT_EQ(send({{"t", "hello"}, {"c", second->commitment()}}, start + 69999ms), (QJsonObject{{"busy", true}}));
    const std::optional<QJsonObject> takeover = send({{"t", "hello"}, {"c", second->commitment()}}, start + 70s);
    ASSERT_TRUE(takeover && takeover->contains("s"));
    EXPECT_NE(takeover->value("s").toString(), session);
    // This key matches the first phone's commitment, but the takeover has dropped its session, so
    // reveal and poll get no reply and no question is asked.
    EXPECT_FALSE(send(reveal(session, *first), start + 71s));
    EXPECT_FALSE(send({{"t", "poll"}, {"s", session}}, start + 71s));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(PairHandshakeTest, DeclinedPhoneHearsNoAndANewHelloStartsAtOnce)
{
    const std::optional<PhonePairingKey> phone = PhonePairingKey::generate();
    ASSERT_TRUE(phone);
    const QString session = send({{"t", "hello"}, {"c", phone->commitment()}})->value("s").toString();
    ASSERT_TRUE(send(reveal(session, *phone)));
    ASSERT_TRUE(handshake.answer(session, false));
    EXPECT_EQ(send({{"t", "poll"}, {"s", session}}), (QJsonObject{{"st", "no"}}));
    // One second is well inside the 70 in which an open session would answer busy, so a reply with
    // a session shows that the declined one no longer holds the place.
    EXPECT_TRUE(send({{"t", "hello"}, {"c", phone->commitment()}}, start + 1s)->contains("s"));
}

TEST_F(PairHandshakeTest, MalformedFramesGetNoReplyAndChangeNothing)
{
    const std::optional<PhonePairingKey> phone = PhonePairingKey::generate();
    const std::optional<PhonePairingKey> other = PhonePairingKey::generate();
    ASSERT_TRUE(phone && other);
    // Before any session.
    EXPECT_FALSE(send(reveal("0000000000000000", *phone)));
    EXPECT_FALSE(send({{"t", "poll"}, {"s", "0000000000000000"}}));

    const QString session = send({{"t", "hello"}, {"c", phone->commitment()}})->value("s").toString();
    // A key whose hash is committed to but which is no point on the curve.
    QByteArray offCurve = phone->publicKey();
    offCurve[64] = char(offCurve[64] ^ 1);
    struct Case {
        const char* name;
        QByteArray payload;
    };
    const auto frame = test::FakePhone::pairingFrame;
    // A commitment is 64 characters, 32 hash bytes in hex, and the lengths 63 and 65 bracket that.
    // The bad hellos arrive while a session is open, yet they must get silence and not even the
    // busy reply. A reveal of another key is well formed and fails only against the commitment; it
    // must not use up the session's one reveal.
    const Case cases[] = {
        {"no magic", QJsonDocument(QJsonObject{{"t", "poll"}, {"s", session}}).toJson()},
        {"magic without line feed", "KLPAIR1 {\"t\":\"poll\"}"},
        {"not JSON", "KLPAIR1\nhello"},
        {"JSON array", "KLPAIR1\n[\"poll\"]"},
        {"no t", frame({{"s", session}})},
        {"numeric t", frame({{"t", 5}})},
        {"unknown t", frame({{"t", "bye"}, {"s", session}})},
        {"c of 63 characters", frame({{"t", "hello"}, {"c", QString(63, 'a')}})},
        {"c of 65 characters", frame({{"t", "hello"}, {"c", QString(65, 'a')}})},
        {"c a number", frame({{"t", "hello"}, {"c", 64}})},
        {"reveal with another session", frame(reveal(session + "0", *phone))},
        {"poll with upper-case session", frame({{"t", "poll"}, {"s", session.toUpper()}})},
        {"reveal of another key", frame(reveal(session, *other))},
        {"reveal without a key", frame({{"t", "reveal"}, {"s", session}})},
        {"reveal with bad base64", frame({{"t", "reveal"}, {"s", session}, {"a", "***"}})},
        {"reveal of one byte", frame({{"t", "reveal"}, {"s", session}, {"a", "AA=="}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls handle() directly because several payloads are broken in ways that send(), which
        // frames a JSON object, cannot produce.
        EXPECT_FALSE(handshake.handle(c.payload, start + 1s));
    }
    EXPECT_TRUE(asked.isEmpty());
    // The session is untouched: the right reveal still works.
    EXPECT_TRUE(send(reveal(session, *phone), start + 2s));
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(PairHandshakeTest, CommitmentMustMatchExactlyAndKeyMustBeAPoint)
{
    const std::optional<PhonePairingKey> phone = PhonePairingKey::generate();
    ASSERT_TRUE(phone);
    // The upper-case commitment has the right length, so the hello is accepted. The difference
    // shows only at the reveal, where the comparison is case-sensitive.
    const QString upper = send({{"t", "hello"}, {"c", phone->commitment().toUpper()}})->value("s").toString();
    EXPECT_FALSE(send(reveal(upper, *phone)));

    // A commitment to 65 bytes that are no point: the reveal matches it but the agreement fails.
    PairHandshake fresh(test::known::linkKey());
    QByteArray offCurve = phone->publicKey();
    // Bytes 33 to 64 hold the y coordinate. Flipping its lowest bit keeps x, and as one x allows
    // at most two values of y, the result is practically certain to miss the curve.
    offCurve[64] = char(offCurve[64] ^ 1);
    // The hash covers the 65 raw bytes, not their base64 text, so this commitment is honest and
    // only the curve check can refuse the key.
    const QString commit = PairHandshake::hex(*Seal::sha256({offCurve}));
    // The fixture's handshake still holds the upper-case session and would answer a second hello
    // at this moment with busy, hence the separate object.
    const std::optional<QByteArray> hello =
        fresh.handle(test::FakePhone::pairingFrame({{"t", "hello"}, {"c", commit}}), start);
    ASSERT_TRUE(hello);
    const QString session = QJsonDocument::fromJson(*hello).object().value("s").toString();
    EXPECT_FALSE(fresh.handle(test::FakePhone::pairingFrame(
                                  {{"t", "reveal"}, {"s", session}, {"a", QString::fromLatin1(offCurve.toBase64())}}),
        start));
    // The failed reveal left nothing to approve, so a yes is not recorded.
    EXPECT_FALSE(fresh.answer(session, true));
}

TEST(PairHandshakeCodeTest, CodeIsSixDigitsWithASpace)
{
    // The number is reduced to its last six decimal digits, padded with zeros and split after the
    // third. 42 becomes 000042 and then 000 042; the largest 32-bit value, 4,294,967,295, keeps
    // 967295.
    EXPECT_EQ(PairHandshake::codeText(42), "000 042");
    EXPECT_EQ(PairHandshake::codeText(0x2A), "000 042");
    EXPECT_EQ(PairHandshake::codeText(999'999), "999 999");
    EXPECT_EQ(PairHandshake::codeText(4'294'967'295u), "967 295");
    // The explicit size matters: built from the literal alone, the array would end at the leading
    // zero byte and be empty.
    EXPECT_EQ(PairHandshake::hex(QByteArray("\x00\xab\xff", 3)), "00abff");
    EXPECT_TRUE(PairHandshake::isPairingFrame("KLPAIR1\n{}"));
    // The line feed belongs to the magic, so the word alone does not make a pairing frame.
    EXPECT_FALSE(PairHandshake::isPairingFrame("KLPAIR1"));
}

TEST(PairHandshakeCodeTest, SelfCheckPasses)
{
    EXPECT_TRUE(PairHandshake::selfCheck());
}

}  // namespace
}  // namespace kovra
