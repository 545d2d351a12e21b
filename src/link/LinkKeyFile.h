#pragma once

#include "link/Seal.h"

#include <QString>

#include <functional>
#include <variant>

// The file that keeps the link key: exactly 32 raw bytes, owner read and write only. It is read without
// following a link and written atomically; a key that cannot be read for a passing reason is never
// replaced, since a new key would cut off every paired phone.
namespace kovra::LinkKeyFile {

inline const QString fileName = QStringLiteral("phone.key");

struct Read {
    enum class Outcome {
        key,         // `key` holds the 32 bytes
        absent,      // no file, or something that is not a regular file (a planted link, a pipe)
        wrongSize,   // a regular file of any other length
        unreadable,  // the system refused or failed the read (permissions, no descriptors, I/O): keep it
    };
    Outcome outcome = Outcome::absent;
    Seal::SymmetricKey key;
    int error = 0;  // errno of an unreadable file
};

// Reads the key file at `path`; never follows a symbolic link, never blocks on a pipe.
Read read(const QString& path);

// Writes the key to `path` atomically with permissions 0600, making its folder if needed. A link at
// `path` is replaced itself; its target is never written. False when the file could not be saved.
bool write(const QString& path, const Seal::SymmetricKey& key);

// Why there is no key.
enum class Failure { couldNotSave, couldNotRead };

// The key in the file, or a new random one saved there when the file is absent or of the wrong length.
// `reader` is read() unless a test stands in for the system.
std::variant<Seal::SymmetricKey, Failure> loadOrCreate(
    const QString& path, const std::function<Read(const QString&)>& reader = read);

}  // namespace kovra::LinkKeyFile
