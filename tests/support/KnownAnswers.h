#pragma once

#include <QByteArray>

// Known answers both sides of the link are checked against.
namespace kovra::test::known {

// A link key of bytes 00..1f, its Bonjour pairing id and its text in the pairing link.
inline QByteArray linkKey()
{
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = char(i);
    return key;
}
inline const char* const linkKeyPairingID = "892eaf2e";
inline const char* const linkKeyText = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
// Its relay room (HKDF-SHA256, salt "KovraLink-relay-v1", info "room"), computed apart with Python's hmac.
inline const char* const linkKeyRelayRoom = "5931221a3436b6b3ac1589608b698430ae803ea6af1157fdffda6f4b2063713f";

// RFC 5903 section 8.1 (ECDH on P-256): the phone is the initiator, the Mac the responder.
inline QByteArray phonePrivate()
{
    return QByteArray::fromHex("C88F01F510D9AC3F70A292DAA2316DE544E9AAB8AFE84049C62A9C57862D1433");
}
inline QByteArray macPrivate()
{
    return QByteArray::fromHex("C6EF9C5D78AE012A011164ACB397CE2088685D8F06BF9BE0B283AB46476BEE53");
}
inline QByteArray phonePublic()
{
    return QByteArray::fromHex("04"
                               "DAD0B65394221CF9B051E1FECA5787D098DFE637FC90B9EF945D0C3772581180"
                               "5271A0461CDB8252D61F1C456FA3E59AB1F45B33ACCF5F58389E0577B8990BB3");
}
inline QByteArray macPublic()
{
    return QByteArray::fromHex("04"
                               "D12DFB5289C8D4F81208B70270398C342296970A0BCCB74C736FC7554494BF63"
                               "56FBF3CA366CC23E8157854C13C58D6AAC23F046ADA30F8353E74F33039872AB");
}
inline const char* const pairingCode = "515 865";
inline QByteArray pairingSecret()
{
    return QByteArray::fromHex("3b10f7a178116814e78359788a612e4d92795dd756f97e9b7925539be2519c75");
}

// Bulk stream frames under linkKey(), for transfer streamTransfer with nonce a0..ab (computed apart from
// OpenSSL, with Python's cryptography package). A frame is L (4 bytes) ‖ nonce ‖ ciphertext ‖ tag.
inline const char* const streamTransfer = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
inline QByteArray streamNonce()
{
    return QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaab");
}
// Mac to phone, index 7, "hello, phone".
inline QByteArray macFrameIndex7()
{
    return QByteArray::fromHex("00000028a0a1a2a3a4a5a6a7a8a9aaab8e7d10412ae722cf0a0ae9b6e43581c872558cc983927a6b58aa7d8d");
}
// Mac to phone, index 1234567, "x".
inline QByteArray macFrameIndex1234567()
{
    return QByteArray::fromHex("0000001da0a1a2a3a4a5a6a7a8a9aaab9e475513b116817ed8d23994fd7f7221bc");
}
// Phone to Mac, index 0, "from the phone".
inline QByteArray phoneFrameIndex0()
{
    return QByteArray::fromHex(
        "0000002aa0a1a2a3a4a5a6a7a8a9aaab806a134065bf6ada4215efbc691f70d3bf515f52119b9f47712eccc568b0");
}

}  // namespace kovra::test::known
