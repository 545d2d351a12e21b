/*
 * Checks service advertising against a real Avahi daemon. Each test publishes, waits for the
 * Established state, then browses the network separately, so what the publisher says of itself is
 * compared with what others see. Names differ from test to test, so that a late withdrawal in one
 * cannot satisfy or upset another.
 */
#include "link/BonjourPublisher.h"

#include "link/PhoneServer.h"

#include "AvahiBrowse.h"
#include "MainLoop.h"
#include "Services.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using State = BonjourPublisher::State;
using test::BrowsedService;

const QString type = QStringLiteral("_kovralink._tcp");

// Gives null when nothing has that name. The pointer leads into `services`, so callers keep the
// list in a local variable for as long as they use the result.
const BrowsedService* named(const QList<BrowsedService>& services, const QString& name)
{
    for (const BrowsedService& service : services) {
        if (service.name == name)
            return &service;
    }
    return nullptr;
}

// Makes a condition for browseUntil(). The name is captured by value, so the condition may outlive
// the string it was made from.
auto has(const QString& name)
{
    return [name](const QList<BrowsedService>& services) { return named(services, name) != nullptr; };
}

// The opposite condition, for waiting until a withdrawn service is gone; an empty list meets it.
auto lacks(const QString& name)
{
    return [name](const QList<BrowsedService>& services) { return named(services, name) == nullptr; };
}

// Publishing finishes later than publish() returns, so a test waits here before it reads the final
// name or browses.
bool established(const BonjourPublisher& publisher)
{
    return test::waitUntil([&] { return publisher.state() == State::Established; });
}

class BonjourPublisherTest : public ::testing::Test {
protected:
    void SetUp() override { KOVRA_REQUIRE(test::missingAvahi()); }
};

TEST_F(BonjourPublisherTest, AdvertisesNameTypePortAndTxtThenWithdraws)
{
    BonjourPublisher publisher;
    const QString name = QStringLiteral("KovraLink Advert");
    // The curly apostrophe takes three bytes in UTF-8, so the comparison below also shows that the
    // text is sent as UTF-8.
    ASSERT_TRUE(publisher.publish({name, type, 47823, {{"n", QStringLiteral("Ada\u2019s Mac")}, {"id", "892eaf2e"}}}));
    ASSERT_TRUE(established(publisher)) << publisher.message().toStdString();
    EXPECT_EQ(publisher.name(), name);

    const QList<BrowsedService> found = test::browseUntil(type, has(name));
    const BrowsedService* service = named(found, name);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->port, 47823);
    EXPECT_EQ(service->txtValue("n"), QStringLiteral("Ada\u2019s Mac").toUtf8());
    EXPECT_EQ(service->txtValue("id"), "892eaf2e");

    publisher.withdraw();
    // The publisher is idle at once, while browsers learn of the withdrawal later; hence a direct
    // check here and a wait below.
    EXPECT_EQ(publisher.state(), State::Idle);
    EXPECT_TRUE(lacks(name)(test::browseUntil(type, lacks(name))));
}

TEST_F(BonjourPublisherTest, TakenNameIsRenamed)
{
    const QString name = QStringLiteral("KovraLink Twin");
    BonjourPublisher first;
    BonjourPublisher second;
    ASSERT_TRUE(first.publish({name, type, 47823, {{"id", "aaaaaaaa"}}}));
    // The first publisher must hold the name before the second asks for it, or it would be open
    // which of the two is renamed.
    ASSERT_TRUE(established(first));
    ASSERT_TRUE(second.publish({name, type, 47824, {{"id", "bbbbbbbb"}}}));
    ASSERT_TRUE(established(second));
    EXPECT_EQ(first.name(), name);
    EXPECT_EQ(second.name(), name + " #2");
    // Both names must appear in one listing: the renamed service is there beside the first, not in
    // its place.
    const QList<BrowsedService> found = test::browseUntil(type, [&](const QList<BrowsedService>& services) {
        return has(name)(services) && has(name + " #2")(services);
    });
    ASSERT_TRUE(named(found, name + " #2"));
    EXPECT_EQ(named(found, name + " #2")->port, 47824);
    EXPECT_EQ(named(found, name + " #2")->txtValue("id"), "bbbbbbbb");
}

TEST_F(BonjourPublisherTest, LongTxtValueIsCutOnACharacterBoundary)
{
    BonjourPublisher publisher;
    const QString name = QStringLiteral("KovraLink Long");
    // 300 characters of two bytes each make 600 bytes, far over the 255 that one TXT string can
    // hold, its key included.
    ASSERT_TRUE(publisher.publish({name, type, 47823, {{"n", QString(300, QChar(0x00e9))}}}));
    ASSERT_TRUE(established(publisher)) << publisher.message().toStdString();
    const QList<BrowsedService> found = test::browseUntil(type, has(name));
    const BrowsedService* service = named(found, name);
    ASSERT_TRUE(service);
    // 253 bytes are left after "n=": 126 two-byte characters.
    EXPECT_EQ(service->txtValue("n"), QString(126, QChar(0x00e9)).toUtf8());
}

TEST_F(BonjourPublisherTest, DaemonRestartRegistersTheServiceAgain)
{
    if (qEnvironmentVariable("KOVRA_IN_NAMESPACE") != QLatin1String("1"))
        GTEST_SKIP() << "restarts avahi-daemon only inside scripts/test-services";
    BonjourPublisher publisher;
    QList<State> states;
    QObject::connect(&publisher, &BonjourPublisher::stateChanged, [&](State state) { states.append(state); });
    const QString name = QStringLiteral("KovraLink Restart");
    ASSERT_TRUE(publisher.publish({name, type, 47823, {{"id", "12345678"}}}));
    ASSERT_TRUE(established(publisher));
    // Forgets the states of the first registration, so an Established seen from here on can only
    // come from registering again.
    states.clear();

    ASSERT_TRUE(test::restartAvahiDaemon());
    ASSERT_TRUE(test::waitUntil([&] { return states.contains(State::Established); }, 20s))
        << "states seen: " << states.size();
    EXPECT_TRUE(states.contains(State::WaitingForDaemon));
    EXPECT_TRUE(has(name)(test::browseUntil(type, has(name))));
}

TEST_F(BonjourPublisherTest, PhoneServerAdvertisesWhileItRuns)
{
    PhoneServer::Options options;
    options.serviceName = QStringLiteral("KovraLink Server");
    PhoneServer server([](const QByteArray&) { return std::optional<PhoneServer::Reply>(); }, options);
    QString status;
    // Port 0 lets the system pick a free one, so the advertised port is compared with
    // server.port() and not with a constant.
    server.start(0, {{"n", "Test Mac"}, {"id", "892eaf2e"}}, [&](const QString& text) { status = text; });
    ASSERT_TRUE(server.isRunning()) << status.toStdString();
    ASSERT_TRUE(established(*server.publisher()));
    const QList<BrowsedService> found = test::browseUntil(type, has(options.serviceName));
    const BrowsedService* service = named(found, options.serviceName);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->port, server.port());
    EXPECT_EQ(service->txtValue("n"), "Test Mac");
    EXPECT_EQ(service->txtValue("id"), "892eaf2e");

    // Stopping the server must also take its advertisement off the network.
    server.stop();
    EXPECT_TRUE(lacks(options.serviceName)(test::browseUntil(type, lacks(options.serviceName))));
}

}  // namespace
}  // namespace kovra
