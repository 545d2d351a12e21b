/*
 * Derives the relay's room name from the link key by HKDF with fixed labels, written as hex.
 */
#include "link/RelayKeys.h"

#include "link/ProtocolLabels.h"

namespace kovra::RelayKeys {

QString room(const Seal::SymmetricKey& key)
{
    std::optional<QByteArray> derived = Seal::hkdfSha256(key.bytes(), ProtocolLabels::bytes(ProtocolLabels::relayRoomSalt),
                                                         ProtocolLabels::bytes(ProtocolLabels::relayRoomInfo), 32);
    if (!derived)
        return {};
    const QString hex = QString::fromLatin1(derived->toHex());
    // The hex text is a separate copy, so the raw bytes can be wiped.
    Seal::wipe(*derived);
    return hex;
}

}  // namespace kovra::RelayKeys
