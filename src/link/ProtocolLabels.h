#pragma once

#include <QByteArrayView>

#include <string_view>

// The fixed label bytes of the phone link. The phone app uses the very same bytes: changing one breaks
// every paired phone, so each length is checked at compile time and each value by known-answer tests.
namespace kovra::ProtocolLabels {

// Associated data of sealed requests (phone -> Mac) and sealed replies (Mac -> phone).
inline constexpr std::string_view requestAAD = "KL-REQ1";
inline constexpr std::string_view replyAAD = "KL-REP1";
// Prefix of the hash that gives the short pairing id advertised over Bonjour.
inline constexpr std::string_view pairingID = "KL-PAIRID-v1";
// Associated data of the link key sealed for a newly paired phone.
inline constexpr std::string_view pairingKeyAAD = "KL-PAIRKEY";
// Prefix of the hash behind the six-digit confirmation code.
inline constexpr std::string_view pairingCode = "KL-PAIRCODE-1";
// HKDF info of the pairing secret.
inline constexpr std::string_view pairingSecretInfo = "KL-PAIR-SECRET";
// Associated-data prefixes of bulk stream frames, one per direction.
inline constexpr std::string_view streamMacToPhone = "KLSTREAM>";
inline constexpr std::string_view streamPhoneToMac = "KLSTRM<";
// Relay file store: associated data of blobs, and the salt and info of the room derivation.
inline constexpr std::string_view relayBlob = "KLBLOB-01";
inline constexpr std::string_view relayRoomSalt = "KovraLink-relay-v1";
inline constexpr std::string_view relayRoomInfo = "room";

static_assert(requestAAD.size() == 7);
static_assert(replyAAD.size() == 7);
static_assert(pairingID.size() == 12);
static_assert(pairingKeyAAD.size() == 10);
static_assert(pairingCode.size() == 13);
static_assert(pairingSecretInfo.size() == 14);
static_assert(streamMacToPhone.size() == 9);
static_assert(streamPhoneToMac.size() == 7);
static_assert(relayBlob.size() == 9);
static_assert(relayRoomSalt.size() == 18);
static_assert(relayRoomInfo.size() == 4);
static_assert(requestAAD != replyAAD && streamMacToPhone != streamPhoneToMac);

// The label as bytes for the crypto calls.
constexpr QByteArrayView bytes(std::string_view label)
{
    return QByteArrayView(label.data(), qsizetype(label.size()));
}

}  // namespace kovra::ProtocolLabels
