#include "system/NetworkInterfaces.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kovra {
namespace {

TEST(NetworkInterfacesTest, LoopbackIsListedWithItsPrefixAndIsNoCard)
{
    const QList<NetworkInterface> interfaces = upInterfaces();
    const auto loopback = std::find_if(interfaces.begin(), interfaces.end(),
                                       [](const NetworkInterface& interface) { return interface.name == "lo"; });
    // Stops here if nothing matched, since the end iterator must not be dereferenced below.
    ASSERT_NE(loopback, interfaces.end());
    EXPECT_FALSE(loopback->isPhysical);
    const bool hasIPv4 = std::any_of(loopback->addresses.begin(), loopback->addresses.end(), [](const InterfaceAddress& a) {
        return a.ip == QHostAddress(QHostAddress::LocalHost) && a.prefixLength == 8;
    });
    EXPECT_TRUE(hasIPv4);
}

}  // namespace
}  // namespace kovra
