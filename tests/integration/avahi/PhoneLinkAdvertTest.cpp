// What the coordinator advertises when it is turned on, as avahi-daemon hands it to a browsing phone.
#include "core/SettingsKey.h"
#include "link/PhoneServer.h"

#include "AvahiBrowse.h"
#include "PhoneLinkFixture.h"
#include "Services.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

// Each test needs avahi, which SetUp asks for through missingAvahi(); the link itself is made in
// the test body, from options changed there.
class PhoneLinkAdvertTest : public test::PhoneLinkFixture {
protected:
    void SetUp() override { KOVRA_REQUIRE(test::missingAvahi()); }
};

TEST_F(PhoneLinkAdvertTest, ApplyPublishesTheNameCutToItsFirst40Characters)
{
    // 50 characters; the 40th is a flag, two code points and four UTF-16 units.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    // The text before the flag is 39 characters, so the flag is the 40th and first40 holds 39 + 4
    // = 43 UTF-16 units. A cut at 40 units would leave half a surrogate pair, and one at 40 code
    // points half a flag.
    const QString first40 = QStringLiteral("Ada\u2019s analytical engine in the attics, ") + flag;
    const QString name = first40 + QStringLiteral(" 2nd floor");
    ASSERT_EQ(first40.size(), 39 + 4);
    ASSERT_EQ(name.size() - first40.size(), 10);
    store.setValue(SettingsKey::phoneName, name);

    PhoneLink::Options advertised = options();
    advertised.server.advertise = true;
    advertised.server.serviceName = QStringLiteral("KovraLink name cut");
    link = std::make_unique<PhoneLink>(advertised);
    link->apply(true);

    const QString type = QString::fromLatin1(PhoneServer::serviceType);
    // The pointer returned points into the list passed in, so that list has to outlive it; found
    // is a named variable for this reason.
    const auto named = [&](const QList<test::BrowsedService>& services) -> const test::BrowsedService* {
        for (const test::BrowsedService& service : services)
            if (service.name == advertised.server.serviceName)
                return &service;
        return nullptr;
    };
    const QList<test::BrowsedService> found = test::browseUntil(type, [&](const auto& services) { return named(services); });
    const test::BrowsedService* service = named(found);
    // Stops here if browsing ended without the service, since the checks below dereference the
    // pointer.
    ASSERT_TRUE(service);
    EXPECT_EQ(QString::fromUtf8(service->txtValue("n")), first40);
    EXPECT_EQ(service->port, link->port());
}

}  // namespace
}  // namespace kovra
