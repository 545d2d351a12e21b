#pragma once

#include "system/NetworkInterfaces.h"

#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// The pairing link the phone reads from the QR code, and the names the Mac shows to phones.
namespace kovra::PairingLink {

// Folder of the machine's model name on Linux.
inline const QString productNameFile = QStringLiteral("/sys/class/dmi/id/product_name");

// The addresses a phone can reach: dotted IPv4, neither loopback nor link-local, of every interface but
// container and VM bridges and veth pairs (docker0, br-…, virbr0, veth…), which lead to guests on this
// machine; those of network cards first, then the others (VPN tunnels such as Tailscale's), each in the
// system's order.
QStringList reachableAddresses(const QList<NetworkInterface>& interfaces);

// "kovralink://pair?h=<addresses joined by ,>&p=<port>&k=<key as base64url without padding>", then
// "&r=<relay, every character but letters and digits percent-encoded>" when a relay address is given.
QString make(QByteArrayView key, const QStringList& addresses, quint16 port, const std::optional<QString>& relay = {});

// The link as a QR code (error correction M): black modules on white, each module `scale` pixels square,
// with the standard quiet zone of four modules. A null image when the text cannot be encoded.
QImage qrImage(const QString& link, int scale = 8);

// The machine's model name as the system reports it; empty when it cannot be read.
QString readProductName(const QString& file = productNameFile);

// The name for a model: "MacBook Pro", "MacBook Air", "Mac mini" or "iMac" by the model's first letters,
// else "Mac".
QString defaultName(const QString& productName);

// The name the user gave (trimmed), else `fallback`.
QString displayName(const QString& phoneName, const QString& fallback);

// The first `count` characters as a reader sees them (a flag or an accented letter counts once).
QString firstCharacters(const QString& text, int count);

}  // namespace kovra::PairingLink
