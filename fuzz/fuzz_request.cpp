// The request decoder after opening: the input is the plaintext of a sealed request (plain JSON, or the
// framed form led by 0x00), sealed under a fixed key and answered through the replay window.
#include "link/LinkProtocol.h"
#include "link/Seal.h"

#include <cstddef>
#include <cstdint>

using namespace kovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QByteArray key(32, '\x2a');
    static LinkProtocol::Seen seen;
    const QByteArrayView plaintext(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QByteArray> box = Seal::seal(key, plaintext, LinkProtocol::requestAAD());
    if (!box)
        return 0;
    const LinkProtocol::Handler echo = [](const LinkProtocol::Request& request) {
        LinkProtocol::Outcome outcome;
        outcome.ok = true;
        outcome.text = request.type;
        outcome.data = request.data;
        outcome.files = request.files;
        return outcome;
    };
    // A fixed clock, so that stamps near it reach the handler and the window.
    if (const std::optional<QByteArray> reply = LinkProtocol::respond(*box, key, 1.7e12, seen, echo)) {
        if (!LinkProtocol::openReply(*reply, key))
            __builtin_trap();  // every reply made must open
    }
    if (seen.size() > 10'000)
        seen = {};
    return 0;
}
