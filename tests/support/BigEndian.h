#pragma once

#include <QByteArray>

// The 4-byte big-endian lengths the phone writes before frames and inside requests, written here by hand
// so the test phone shares nothing with the program's framing.
namespace kovra::test {

inline void putBe32(char* out, quint32 value)
{
    out[0] = char(value >> 24);
    out[1] = char(value >> 16);
    out[2] = char(value >> 8);
    out[3] = char(value);
}

inline quint32 readBe32(const char* in)
{
    return quint32(uchar(in[0])) << 24 | quint32(uchar(in[1])) << 16 | quint32(uchar(in[2])) << 8
        | quint32(uchar(in[3]));
}

inline QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    putBe32(bytes.data(), value);
    return bytes;
}

// The first four bytes of `bytes`, which must hold at least four.
inline quint32 fromBe32(const QByteArray& bytes)
{
    return readBe32(bytes.constData());
}

}  // namespace kovra::test
