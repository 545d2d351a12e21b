// The real kovra-monitor program as a user starts it, on the test's X server and session bus.
#include "system/InstanceLock.h"

#include "Services.h"
#include "WaitFor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

bool nameOwned()
{
    // Without a bus interface the answer is false, the same as for a free name. The tests use it
    // both to see that no other instance runs and to see that their own has come up.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(InstanceLock::busName).value();
}

class ProgramTest : public ::testing::Test {
protected:
    // A member and not a local, so that TearDown stops the program even when an assertion ends the
    // test early.
    QProcess first;

    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        KOVRA_REQUIRE(test::missingSessionBus());
        ASSERT_FALSE(nameOwned()) << "another kovra-monitor runs on the test bus";
    }

    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.terminate();
            // Asks politely first and kills only after ten seconds. The second wait lets the
            // killed process finish before the QProcess is destroyed.
            if (!first.waitForFinished(10'000))
                first.kill();
            first.waitForFinished(10'000);
        }
    }
};

TEST_F(ProgramTest, ASecondStartSaysSoAndLeavesTheFirstAlone)
{
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(KOVRA_MONITOR_BINARY), {});
    ASSERT_TRUE(first.waitForStarted(10'000));
    // The second start must wait until the first owns the name, or the two would race for it.
    ASSERT_TRUE(test::waitFor([] { return nameOwned(); }, 60s));

    QProcess second;
    second.start(QStringLiteral(KOVRA_MONITOR_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(60'000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError(), "Kovra Monitor is already running\n");
    EXPECT_EQ(first.state(), QProcess::Running);

    // A first start writes nothing the user did not set, and never a value that cannot be read back.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                           + QStringLiteral("/Quorvel/KovraMonitor.conf");
    QFile file(config);
    // No file at all is a pass, since then nothing was written. "@Invalid" is how QSettings stores
    // an invalid QVariant.
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        EXPECT_FALSE(text.contains("@Invalid")) << text.constData();
        EXPECT_FALSE(text.contains("shelf")) << text.constData();
    }
}

}  // namespace
}  // namespace kovra
