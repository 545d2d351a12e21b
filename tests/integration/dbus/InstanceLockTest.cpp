#include "system/InstanceLock.h"

#include "Services.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kovra {
namespace {

// Each test owns a name of its own, so the real program's name on the shared test bus is never touched.
QString testName(const char* which)
{
    return QStringLiteral("org.quorvel.KovraMonitorTest.%1.p%2").arg(QLatin1String(which)).arg(::getpid());
}

QDBusConnection connect(const QString& name)
{
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

TEST(InstanceLockTest, OnlyOneConnectionOwnsTheNameUntilItGoes)
{
    KOVRA_REQUIRE(test::missingSessionBus());
    const QString name = testName("bus");
    QTemporaryDir dir;
    // Two connections stand for two processes: a connection that owns a name already would be told so.
    auto first = std::make_unique<InstanceLock>(connect("first"), dir.filePath("unused.lock"), name);
    InstanceLock second(connect("second"), dir.filePath("unused.lock"), name);
    EXPECT_TRUE(first->acquire());
    EXPECT_FALSE(second.acquire());
    // The bus is the judge, not a file: none was made.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("unused.lock")));

    first.reset();
    QDBusConnection::disconnectFromBus("first");
    // The bus frees the name once it has seen the first connection go, which another connection's
    // request can overtake.
    EXPECT_TRUE(test::waitFor([&] { return second.acquire(); }, std::chrono::seconds(30)));
    QDBusConnection::disconnectFromBus("second");
}

TEST(InstanceLockTest, WithoutASessionBusTheLockFileDecides)
{
    QTemporaryDir dir;
    const QString lock = dir.filePath("runtime/kovra-monitor-_0.lock");
    const QDBusConnection none("no-such-connection");
    ASSERT_FALSE(none.isConnected());

    auto first = std::make_unique<InstanceLock>(none, lock);
    EXPECT_TRUE(first->acquire());
    EXPECT_TRUE(QFileInfo::exists(lock));
    EXPECT_FALSE(InstanceLock(none, lock).acquire());
    first.reset();
    EXPECT_TRUE(InstanceLock(none, lock).acquire());
}

TEST(InstanceLockTest, LockFileNamesAreSafeAndPerDisplay)
{
    const QString a = InstanceLock::defaultLockFile(QStringLiteral(":0"));
    const QString b = InstanceLock::defaultLockFile(QStringLiteral(":1"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.endsWith(QStringLiteral("/kovra-monitor-_0.lock"))) << a.toStdString();
    EXPECT_TRUE(InstanceLock::defaultLockFile(QStringLiteral("../../etc/x:0")).endsWith(
        QStringLiteral("/kovra-monitor-.._.._etc_x_0.lock")));
}

}  // namespace
}  // namespace kovra
