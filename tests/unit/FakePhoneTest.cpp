#include "FakePhone.h"

#include "KnownAnswers.h"

#include <gtest/gtest.h>

// The test phone is checked against the known answers on its own, so that a mistake it shares with the
// program cannot make both look right.
namespace kovra::test {
namespace {

TEST(FakePhoneTest, ReadsTheKeyOfAPairingLinkAndComputesItsPairingId)
{
    const QString link = QStringLiteral("kovralink://pair?h=10.0.1.2&p=47823&k=") + known::linkKeyText;
    const std::optional<QByteArray> key = FakePhone::keyFromPairingLink(link);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, known::linkKey());
    EXPECT_EQ(FakePhone::pairingID(*key), known::linkKeyPairingID);
    EXPECT_FALSE(FakePhone::keyFromPairingLink(QStringLiteral("kovralink://pair?h=&p=47823&k=AAEC")));
}

TEST(FakePhoneTest, PairingKnownAnswersFromRfc5903)
{
    const std::optional<PhonePairingKey> phone = PhonePairingKey::fromPrivate(known::phonePrivate());
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->publicKey(), known::phonePublic());
    EXPECT_EQ(phone->code(known::macPublic()), known::pairingCode);
    const std::optional<QByteArray> secret = phone->secret(known::macPublic());
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->toHex(), known::pairingSecret().toHex());
    // The Mac's side of the same agreement gives the same secret.
    const std::optional<PhonePairingKey> mac = PhonePairingKey::fromPrivate(known::macPrivate());
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->publicKey(), known::macPublic());
    EXPECT_EQ(mac->secret(known::phonePublic()), secret);
}

TEST(FakePhoneTest, SealedRequestsOpenOnlyUnderTheirOwnKey)
{
    FakePhone phone(1);
    phone.setLinkKey(known::linkKey());
    const std::optional<QByteArray> sealed = phone.seal({{"id", "a"}, {"ts", 1.0}, {"type", "push"}});
    ASSERT_TRUE(sealed);
    // A request is no reply: the labels differ.
    EXPECT_FALSE(phone.open(*sealed));
}

}  // namespace
}  // namespace kovra::test
