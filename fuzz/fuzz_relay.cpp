// The relay store's manifest and listing readers.
#include "link/CloudJson.h"

#include <cstddef>
#include <cstdint>

using namespace kovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView json(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<CloudFiles::Manifest> manifest = CloudJson::manifestFromJson(json)) {
        // Checks only that the written form can be read again; the two manifests are not compared.
        if (!CloudJson::manifestFromJson(CloudJson::toJson(*manifest)))
            __builtin_trap();  // what was read writes back readable
    }
    if (const std::optional<QStringList> listing = CloudJson::listingFromJson(json)) {
        // Compares the optionals themselves, so a second read that fails is empty, differs from
        // listing and traps as well.
        if (CloudJson::listingFromJson(CloudJson::listingToJson(*listing)) != listing)
            __builtin_trap();
    }
    return 0;
}
