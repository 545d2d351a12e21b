// Waking from sleep as logind reports it, on the test services' own system bus.
#include "system/LogindSleepWatcher.h"

#include "WaitFor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Plays logind: owns its name on a connection of its own and announces sleep and wake.
class FakeLogind {
public:
    FakeLogind() : bus(QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("fake-logind"))) { }
    ~FakeLogind()
    {
        bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    }
    bool start() { return bus.isConnected() && bus.registerService(QStringLiteral("org.freedesktop.login1")); }
    void prepareForSleep(bool sleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        bus.send(signal);
    }

    QDBusConnection bus;
};

TEST(LogindSleepWatcherTest, WakesOnlyWhenSleepEnds)
{
    if (!QDBusConnection::systemBus().isConnected())
        GTEST_SKIP() << "no system bus; run under scripts/test-services";
    FakeLogind logind;
    ASSERT_TRUE(logind.start());
    LogindSleepWatcher watcher;
    ASSERT_TRUE(watcher.isWatching());
    int woke = 0;
    QObject::connect(&watcher, &SleepWatcher::woke, [&] { ++woke; });

    logind.prepareForSleep(true);
    logind.prepareForSleep(false);
    ASSERT_TRUE(test::waitFor([&] { return woke == 1; }, 10s));
    // Going to sleep is not waking: only the second signal counted.
    test::waitFor([] { return false; }, 200ms);
    EXPECT_EQ(woke, 1);

    watcher.cancel();
    logind.prepareForSleep(false);
    test::waitFor([] { return false; }, 300ms);
    EXPECT_EQ(woke, 1);
}

}  // namespace
}  // namespace kovra
