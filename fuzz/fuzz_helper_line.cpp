// The now-playing helper's output: cut into lines, each line read as a snapshot.
#include "system/HelperLines.h"

#include <cstddef>
#include <cstdint>

using namespace kovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // A small cap, so that the over-long line path is reached too.
    HelperLineBuffer buffer(4096);
    // Fed in two pieces, as a pipe delivers them.
    QList<QByteArray> lines = buffer.append(bytes.left(bytes.size() / 2));
    lines += buffer.append(bytes.mid(bytes.size() / 2));
    if (buffer.pendingBytes() > 4096 + bytes.size())
        __builtin_trap();
    for (const QByteArray& line : lines)
        readHelperLine(line);
    return 0;
}
