// The pairing frame handling of the handshake: anyone on the network may send these.
#include "link/PairHandshake.h"

#include <QList>

#include <cstddef>
#include <cstdint>

using namespace kovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QByteArray linkKey(32, '\x07');
    // Frames separated by a NUL byte go to one handshake in turn, so a hello can be followed by more.
    PairHandshake handshake(linkKey);
    handshake.ask = [&](const QString& session, const QString&) { handshake.answer(session, true); };
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto start = PairHandshake::Clock::now();
    int step = 0;
    for (const QByteArray& frame : input.split('\0')) {
        if (++step > 4)
            break;
        handshake.handle(frame, start + std::chrono::seconds(step));
    }
    return 0;
}
