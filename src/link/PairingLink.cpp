#include "link/PairingLink.h"

#include "link/LinkProtocol.h"

#include <QFile>
#include <QHostAddress>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <memory>

#include <qrencode.h>

namespace kovra::PairingLink {

namespace {

// Readers need this many light modules around the code to find it.
constexpr int quietZone = 4;

// Plain ASCII ranges, so the bytes of a multi-byte UTF-8 character fail the test and get escaped.
bool isLetterOrDigit(char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

// A container's or virtual machine's bridge, or one end of a veth pair.
bool isGuestLink(const QString& interfaceName)
{
    // Docker, libvirt, LXC/LXD, Podman, VirtualBox and VMware name their bridges and host-only links so.
    static const QLatin1String prefixes[] = {
        QLatin1String("docker"), QLatin1String("br-"), QLatin1String("virbr"), QLatin1String("veth"),
        QLatin1String("lxcbr"), QLatin1String("lxdbr"), QLatin1String("podman"), QLatin1String("vboxnet"),
        QLatin1String("vmnet"),
    };
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](QLatin1String prefix) { return interfaceName.startsWith(prefix); });
}

}  // namespace

QStringList reachableAddresses(const QList<NetworkInterface>& interfaces)
{
    QStringList cards;
    QStringList others;
    for (const NetworkInterface& interface : interfaces) {
        if (isGuestLink(interface.name))
            continue;
        for (const InterfaceAddress& address : interface.addresses) {
            const QHostAddress& ip = address.ip;
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal())
                continue;
            (interface.isPhysical ? cards : others) << ip.toString();
        }
    }
    return cards + others;
}

QString make(QByteArrayView key, const QStringList& addresses, quint16 port, const std::optional<QString>& relay)
{
    // The addresses go in unescaped, so they must not contain characters such as & or a comma.
    QString link = QStringLiteral("kovralink://pair?h=") + addresses.join(QLatin1Char(',')) + QStringLiteral("&p=")
        + QString::number(port) + QStringLiteral("&k=") + LinkProtocol::pairingKeyText(key);
    if (relay) {
        // Everything but letters and digits is escaped, so the relay address cannot break the query.
        const QByteArray absolute = QUrl(*relay).toString(QUrl::FullyEncoded).toUtf8();
        QByteArray escaped;
        // Percent signs from the URL's own encoding are escaped again: a space is %20 in the URL
        // and %2520 here. Decoding the query value once gives back the encoded URL.
        for (const char byte : absolute) {
            if (isLetterOrDigit(byte))
                escaped += byte;
            else
                escaped += '%' + QByteArray(1, byte).toHex().toUpper();
        }
        // A relay that comes out empty adds no parameter at all.
        if (!escaped.isEmpty())
            link += QStringLiteral("&r=") + QString::fromLatin1(escaped);
    }
    return link;
}

QImage qrImage(const QString& link, int scale)
{
    if (link.isEmpty() || scale < 1)
        return {};
    const QByteArray text = link.toUtf8();
    // Version 0 lets the library pick the smallest size that fits. The final 1 keeps upper and
    // lower case apart, which the base64url key depends on. The pointer frees the code on every
    // return.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code || code->width <= 0)
        return {};
    // The quiet zone counts on both sides: a code 21 modules wide becomes 29, or 232 pixels at
    // scale 8.
    const int modules = code->width + 2 * quietZone;
    QImage image(modules * scale, modules * scale, QImage::Format_Grayscale8);
    if (image.isNull())
        return {};
    // White covers the quiet zone and all light modules, so the loops paint only the dark ones.
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Bit 0 of each byte says whether the module is dark.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int row = 0; row < scale; ++row) {
                // Each row is fetched anew because image rows may be padded: 29 pixels take 32
                // bytes. At one byte per pixel, x offsets are byte offsets.
                uchar* line = image.scanLine((y + quietZone) * scale + row);
                std::fill_n(line + (x + quietZone) * scale, scale, uchar(0));
            }
        }
    }
    return image;
}

QString readProductName(const QString& file)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    // The attribute is one short line; anything longer is not a model name.
    return QString::fromUtf8(source.read(256)).trimmed();
}

QString defaultName(const QString& productName)
{
    static const struct {
        const char* prefix;
        const char* name;
    } names[] = {
        {"MacBookPro", "MacBook Pro"},
        {"MacBookAir", "MacBook Air"},
        {"Macmini", "Mac mini"},
        {"iMac", "iMac"},
    };
    // The prefix ignores the model number, so "MacBookPro16,1" gives "MacBook Pro". No prefix
    // begins another, so their order does not matter.
    for (const auto& [prefix, name] : names) {
        if (productName.startsWith(QLatin1String(prefix)))
            return QString::fromLatin1(name);
    }
    return QStringLiteral("Mac");
}

QString displayName(const QString& phoneName, const QString& fallback)
{
    const QString trimmed = phoneName.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

QString firstCharacters(const QString& text, int count)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    // The count is tested first, so the finder stops right at the end of the last wanted
    // character. Running out earlier returns the whole text, and a count of 0 gives an empty one.
    while (seen < count && boundaries.toNextBoundary() >= 0)
        ++seen;
    if (seen < count)
        return text;
    return text.left(boundaries.position());
}

}  // namespace kovra::PairingLink
