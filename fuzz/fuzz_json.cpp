// The strict JSON readers of the link's records.
#include "link/LinkJson.h"

#include <cstddef>
#include <cstdint>

using namespace kovra;

// Input that neither reader accepts simply ends the run. Both get the same bytes, since the fuzzer
// does not know which record it made.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A view, not a copy: the bytes have no terminating zero, so the readers must keep to the
    // given length.
    const QByteArrayView json(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<LinkProtocol::Request> request = LinkProtocol::requestFromJson(json)) {
        // What was read writes back and reads again the same.
        const std::optional<LinkProtocol::Request> again = LinkProtocol::requestFromJson(LinkProtocol::toJson(*request));
        if (!again || again->id != request->id || again->type != request->type || again->data != request->data)
            __builtin_trap();
    }
    if (const std::optional<LinkProtocol::Reply> reply = LinkProtocol::replyFromJson(json)) {
        const std::optional<LinkProtocol::Reply> again = LinkProtocol::replyFromJson(LinkProtocol::toJson(*reply));
        // For replies, just re and ok are compared.
        if (!again || again->re != reply->re || again->ok != reply->ok)
            __builtin_trap();
    }
    return 0;
}
