/*
 * Checks the text and QR code a phone reads to pair, and the name the machine shows to it. On one
 * side, network interfaces are reduced to usable addresses, which go into a link with port and
 * key, and the link into an image. On the other, a model name from a file becomes a default name
 * that a setting can replace. The functions are static and get made-up values, so nothing here
 * depends on the real network or model.
 */
#include "link/PairingLink.h"

#include "FakePhone.h"
#include "FileTestHelpers.h"

#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace kovra {
namespace {

// Every address gets the same second value, 24, so the cases differ only in the interface's name,
// its isPhysical flag and the addresses themselves.
NetworkInterface interface(const char* name, bool isPhysical, std::initializer_list<const char*> addresses)
{
    NetworkInterface made{QString::fromLatin1(name), isPhysical, {}};
    for (const char* address : addresses)
        made.addresses.append({QHostAddress(QString::fromLatin1(address)), 24});
    return made;
}

TEST(PairingLinkTest, LinkOffersTheCardsFirstThenTunnelsAndNeverAGuestsBridge)
{
    struct Case {
        const char* name;
        QList<NetworkInterface> interfaces;
        QStringList kept;
    };
    const Case cases[] = {
        {"a laptop running containers and virtual machines",
         {interface("lo", false, {"127.0.0.1", "::1"}), interface("docker0", false, {"172.17.0.1"}),
          interface("br-3f2a9c1d0e7b", false, {"172.18.0.1"}), interface("virbr0", false, {"192.168.122.1"}),
          interface("veth1a2b3c4", false, {"169.254.7.7"}), interface("tailscale0", false, {"100.101.102.103", "fd7a:115c:a1e0::5"}),
          interface("wlan0", true, {"192.168.1.20", "fe80::1%wlan0"}), interface("eth0", true, {"10.0.0.5"})},
         {"192.168.1.20", "10.0.0.5", "100.101.102.103"}},
        {"a card's addresses in the system's order", {interface("enp3s0", true, {"192.168.1.20", "10.0.0.5"})},
         {"192.168.1.20", "10.0.0.5"}},
        {"a VPN alone", {interface("wg0", false, {"10.8.0.2"})}, {"10.8.0.2"}},
        {"loopback, link-local and IPv6 are no use",
         {interface("eth0", true, {"127.8.8.8", "169.254.0.1", "2001:db8::5", "::ffff:192.168.1.4"})}, {}},
        {"only guests' links", {interface("docker0", false, {"172.17.0.1"}), interface("vboxnet0", false, {"192.168.56.1"})},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PairingLink::reachableAddresses(c.interfaces), c.kept);
    }
}

TEST(PairingLinkTest, LinkCarriesAddressesPortAndKeyAsUnpaddedBase64Url)
{
    // 0xfb 0xff 0xbf... encodes to text with '+' and '/' in plain base64, and 32 bytes need one '='.
    QByteArray key;
    // The bytes repeat as fb ff bf, whose 24 bits split into 62, 63, 62, 63, which is "+/+/" in
    // plain base64. Both characters that differ in the URL alphabet therefore occur.
    for (int i = 0; i < 32; ++i)
        key += char(i % 3 == 0 ? 0xfb : (i % 3 == 1 ? 0xff : 0xbf));
    // Guards the test itself: with a key lacking these characters, the checks below would pass
    // even if nothing were replaced.
    ASSERT_TRUE(key.toBase64().contains('+') || key.toBase64().contains('/'));
    ASSERT_TRUE(key.toBase64().endsWith('='));

    const QString link = PairingLink::make(key, {"192.168.1.20", "10.0.0.5"}, 47823);
    // Ten groups of three bytes give 40 characters and the last two bytes give 3 more, so 43
    // remain once the padding is gone.
    const QString encoded = QString::fromLatin1(key.toBase64()).replace('+', '-').replace('/', '_').remove('=');
    EXPECT_EQ(encoded.size(), 43);
    EXPECT_EQ(link, "kovralink://pair?h=192.168.1.20,10.0.0.5&p=47823&k=" + encoded);
    // Only the key's part is searched, because the rest of the link has '/' and '=' of its own.
    const QString keyPart = link.section("&k=", 1);
    EXPECT_FALSE(keyPart.contains('+') || keyPart.contains('/') || keyPart.contains('='));
    // What the phone reads back out of it.
    EXPECT_EQ(test::FakePhone::keyFromPairingLink(link), key);
}

TEST(PairingLinkTest, NoUsableAddressLeavesTheHostsEmpty)
{
    // The h parameter stays in the link with an empty value, so the other parameters keep their
    // places.
    const QString link = PairingLink::make(QByteArray(32, '\1'), {}, 47823);
    EXPECT_TRUE(link.startsWith("kovralink://pair?h=&p=47823&k="));
}

TEST(PairingLinkTest, RelayAddressIsEscapedExceptLettersAndDigits)
{
    // The space is escaped twice: it first becomes %20 as part of the address, then its percent
    // sign becomes %25, giving %2520. Decoding the query once therefore returns the address with
    // %20 still in it.
    const QString link = PairingLink::make(QByteArray(32, '\1'), {"10.0.0.5"}, 47823, QStringLiteral("https://r.example/a b"));
    EXPECT_TRUE(link.endsWith("&r=https%3A%2F%2Fr%2Eexample%2Fa%2520b")) << link.toStdString();
    EXPECT_EQ(QUrlQuery(QUrl(link)).queryItemValue("r", QUrl::FullyDecoded), "https://r.example/a%20b");
}

TEST(PairingLinkTest, QrImageIsSquareWithEightPixelModulesAndAQuietZone)
{
    const QString link = PairingLink::make(QByteArray(32, '\7'), {"192.168.1.20"}, 47823);
    const QImage image = PairingLink::qrImage(link);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), image.height());
    EXPECT_EQ(image.width() % 8, 0);
    // For example, a symbol of 29 modules with its margins makes 37, or 296 pixels, and 37 - 8 -
    // 21 = 8 divides by 4.
    const int modules = image.width() / 8;
    // Symbol sizes are 21 + 4 per version, plus four light modules on each side.
    EXPECT_EQ((modules - 8 - 21) % 4, 0) << modules;
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    // The finder pattern's dark corner starts right after the quiet zone, and every module is 8x8.
    EXPECT_EQ(image.pixelColor(32, 32), QColor(Qt::black));
    // Four light modules cover pixels 0 to 31 and the first dark one 32 to 39, so 31 and 39 are
    // the last pixels of each.
    EXPECT_EQ(image.pixelColor(39, 39), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(31, 31), QColor(Qt::white));

    EXPECT_TRUE(PairingLink::qrImage(QString()).isNull());
}

TEST(PairingLinkTest, DefaultNameFollowsTheModelsFirstLetters)
{
    struct Case {
        QString model;
        QString name;
    };
    // The match is on the beginning and on exact case. "MacBookPro18,3" also begins with "Mac", so
    // the longer beginnings have to win over the general name.
    const Case cases[] = {
        {"MacBookPro18,3", "MacBook Pro"}, {"MacBookAir10,1", "MacBook Air"}, {"Macmini9,1", "Mac mini"},
        {"iMac21,1", "iMac"},             {"Mac14,2", "Mac"},              {"ThinkPad X1 Carbon Gen 9", "Mac"},
        {"", "Mac"},                       {"macbookpro", "Mac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.toStdString());
        EXPECT_EQ(PairingLink::defaultName(c.model), c.name);
    }
}

TEST(PairingLinkTest, ProductNameIsReadFromTheFileWithoutItsLineBreak)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("product_name");
    ASSERT_TRUE(test::writeFile(file, "MacBookAir7,2\n"));
    EXPECT_EQ(PairingLink::readProductName(file), "MacBookAir7,2");
    EXPECT_EQ(PairingLink::defaultName(PairingLink::readProductName(file)), "MacBook Air");
    // A file that cannot be read gives an empty name, which the table above turns into "Mac".
    EXPECT_EQ(PairingLink::readProductName(dir.filePath("missing")), QString());
}

TEST(PairingLinkTest, DisplayNameIsTheTrimmedSettingElseTheDefault)
{
    EXPECT_EQ(PairingLink::displayName("  Studio  \n", "Mac"), "Studio");
    // A setting of nothing but white space counts as not set.
    EXPECT_EQ(PairingLink::displayName(" \t\n ", "Mac mini"), "Mac mini");
    EXPECT_EQ(PairingLink::displayName("", "Mac"), "Mac");
}

TEST(PairingLinkTest, AdvertisedNameCountsCharactersAsReadersSeeThem)
{
    EXPECT_EQ(PairingLink::firstCharacters(QString(50, 'a'), 40), QString(40, 'a'));
    EXPECT_EQ(PairingLink::firstCharacters("short", 40), "short");
    // A flag is two code points of two UTF-16 units each; an accent may be a separate code point.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    const QString accented = QString::fromUtf8("e\xCC\x81");
    QString name;
    for (int i = 0; i < 20; ++i)
        name += flag + accented;
    // Each round adds two visible characters in 4 + 2 UTF-16 units, so the name has 40 characters
    // but 120 units. A cut after 40 units would end inside the seventh round.
    const QString cut = PairingLink::firstCharacters(name, 40);
    EXPECT_EQ(cut, name);
    EXPECT_EQ(PairingLink::firstCharacters(name + "xyz", 41), name + "x");
    EXPECT_EQ(PairingLink::firstCharacters(name, 3), flag + accented + flag);
}

}  // namespace
}  // namespace kovra
