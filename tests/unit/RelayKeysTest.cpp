/*
 * Checks the relay room name derived from a link key. One fixed key pins the exact value, and
 * random keys show its form, its repeatability and that different keys give different rooms. The
 * test phone's own derivation is compared in both tests, since both ends must arrive at the same
 * room.
 */
#include "link/RelayKeys.h"

#include "KnownAnswers.h"
#include "PhoneRelay.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(RelayKeysTest, RoomOfTheKnownKeyIsTheKnownAnswer)
{
    const Seal::SymmetricKey key = *Seal::SymmetricKey::fromBytes(test::known::linkKey());
    EXPECT_EQ(RelayKeys::room(key), QString::fromLatin1(test::known::linkKeyRelayRoom));
    // The test phone derives it on its own and agrees.
    EXPECT_EQ(test::PhoneRelay::room(test::known::linkKey()), QString::fromLatin1(test::known::linkKeyRelayRoom));
}

TEST(RelayKeysTest, RoomIsStableLowerHexAndDiffersBetweenKeys)
{
    const Seal::SymmetricKey first = *Seal::SymmetricKey::random();
    const Seal::SymmetricKey second = *Seal::SymmetricKey::random();
    const QString room = RelayKeys::room(first);
    // 64 lowercase hex digits stand for 32 bytes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(room).hasMatch()) << room.toStdString();
    EXPECT_EQ(RelayKeys::room(first), room);
    EXPECT_NE(RelayKeys::room(second), room);
    EXPECT_EQ(test::PhoneRelay::room(first.toByteArray()), room);
}

}  // namespace
}  // namespace kovra
