#pragma once

#include "link/Seal.h"

#include <QString>

// Values both ends of the relay derive from the link key alone.
namespace kovra::RelayKeys {

// The room of a link key: HKDF-SHA256 over the key with the relay salt and info, as 64 lower-case
// hexadecimal characters. A new link key gives a new room. Empty only when the derivation itself failed.
QString room(const Seal::SymmetricKey& key);

}  // namespace kovra::RelayKeys
