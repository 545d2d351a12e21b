/*
 * Pins the protocol labels to fixed bytes and checks that LinkProtocol hands out the same request
 * and reply labels. It also compares the pairing id and key text derived from one fixed key with
 * recorded answers. The tests keep no state, so each stands alone.
 */
#include "link/ProtocolLabels.h"

#include "link/LinkProtocol.h"

#include "KnownAnswers.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

// The bytes the phone app holds, written out so a changed label cannot pass.
TEST(ProtocolLabelsTest, LabelBytesAreThePhoneAppsBytes)
{
    struct Case {
        const char* name;
        std::string_view label;
        const char* hex;
    };
    // Each pair of hex digits is one byte of the label: 4b4c2d52455131 is the KL-REQ1 that the
    // next test expects from LinkProtocol.
    const Case cases[] = {
        {"request", ProtocolLabels::requestAAD, "4b4c2d52455131"},
        {"reply", ProtocolLabels::replyAAD, "4b4c2d52455031"},
        {"pairing id", ProtocolLabels::pairingID, "4b4c2d5041495249442d7631"},
        {"pairing key", ProtocolLabels::pairingKeyAAD, "4b4c2d504149524b4559"},
        {"code", ProtocolLabels::pairingCode, "4b4c2d50414952434f44452d31"},
        {"secret info", ProtocolLabels::pairingSecretInfo, "4b8f669a995f1d17a66dab3bcf54"},
        {"stream to phone", ProtocolLabels::streamMacToPhone, "4b4c53545245414d3e"},
        {"stream to Mac", ProtocolLabels::streamPhoneToMac, "4b4c5354524d3c"},
        {"relay blob", ProtocolLabels::relayBlob, "4b4c424c4f422d3031"},
        {"relay salt", ProtocolLabels::relayRoomSalt, "4b6f7672614c696e6b2d72656c61792d7631"},
        {"relay info", ProtocolLabels::relayRoomInfo, "726f6f6d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // toHex() writes lowercase digits, so the table has to be lowercase as well.
        EXPECT_EQ(ProtocolLabels::bytes(c.label).toByteArray().toHex(), QByteArray(c.hex));
    }
}

TEST(ProtocolLabelsTest, LinkLabelsAreTheTableEntries)
{
    // The two labels differ in a single letter, so comparing both in full also catches a swap.
    EXPECT_EQ(LinkProtocol::requestAAD(), QByteArrayView("KL-REQ1"));
    EXPECT_EQ(LinkProtocol::replyAAD(), QByteArrayView("KL-REP1"));
}

TEST(ProtocolLabelsTest, PairingIdAndKeyTextKnownAnswers)
{
    // Both answers belong to this one key. If the key is replaced, they must be replaced with it.
    const QByteArray key = test::known::linkKey();
    EXPECT_EQ(LinkProtocol::pairingID(key), test::known::linkKeyPairingID);
    EXPECT_EQ(LinkProtocol::pairingKeyText(key), test::known::linkKeyText);
}

}  // namespace
}  // namespace kovra
