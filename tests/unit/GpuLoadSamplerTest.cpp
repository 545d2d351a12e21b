/*
 * Runs GpuLoadSampler against a fake device tree and a stub driver library, and checks that driver
 * work stays off the main thread even when a call hangs or the sampler is destroyed mid-request. A
 * request returns at once; the result arrives later through the sampled signal and is then
 * available from latest(). The stub is shared and outlives each test, so SetUp configures it
 * again, drains its call log and notes its main-thread call count.
 */
#include "system/GpuLoadSampler.h"

#include "FakeGpuTree.h"
#include "MainLoop.h"
#include "NvmlStub.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;

const QString kNvidia = QStringLiteral("0000:01:00.0");

class GpuLoadSamplerTest : public ::testing::Test {
protected:
    test::NvmlStub& stub = test::NvmlStub::shared();
    test::FakeGpuTree tree;
    int mainThreadCallsBefore = 0;

    void SetUp() override
    {
        stub.configure(1, 64);
        stub.markMainThread();
        // The count is kept as a baseline because the shared stub may already hold calls from
        // earlier tests; the tests compare with it, not with zero.
        mainThreadCallsBefore = stub.mainThreadCalls();
        stub.takeCalls();
        tree.pciDevice(kNvidia, "0x10de", "0x030000", "active");
    }
    void TearDown() override { stub.hold(false); }

    GpuLoadOptions options() const
    {
        GpuLoadOptions options;
        options.root = tree.root();
        options.nvmlLibrary = stub.path();
        return options;
    }
};

TEST_F(GpuLoadSamplerTest, ADriverCallThatDoesNotReturnNeverHoldsUpTheMainThread)
{
    GpuLoadSampler sampler(options());
    // The hold comes before the request, so the first driver call cannot slip through and finish
    // early.
    stub.hold(true);
    sampler.request();
    ASSERT_TRUE(test::waitUntil([&] { return stub.callsInProgress() == 1; }));

    // The driver is still inside its first call, and the main thread goes on with its events.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    EXPECT_TRUE(test::waitUntil([&] { return ticks >= 5; }));
    EXPECT_TRUE(sampler.isSampling());
    EXPECT_FALSE(sampler.latest());
    // A request while one is under way starts nothing more.
    sampler.request();

    int sampled = 0;
    // Connecting this late misses no signal, because the held driver call keeps the sample from
    // finishing until hold(false).
    QObject::connect(&sampler, &GpuLoadSampler::sampled, [&] { ++sampled; });
    stub.hold(false);
    ASSERT_TRUE(test::waitUntil([&] { return sampled == 1; }));
    EXPECT_EQ(sampler.latest(), 0.64);
    EXPECT_FALSE(sampler.isSampling());
    EXPECT_EQ(stub.mainThreadCalls(), mainThreadCallsBefore);
    EXPECT_EQ(stub.takeCalls().count("nvmlInit_v2"), 1);
}

TEST_F(GpuLoadSamplerTest, EveryCallIncludingTheShutdownIsMadeOffTheMainThread)
{
    stub.configure(1, 64, 30ms);
    {
        GpuLoadSampler sampler(options());
        int sampled = 0;
        QObject::connect(&sampler, &GpuLoadSampler::sampled, [&] { ++sampled; });
        sampler.request();
        ASSERT_TRUE(test::waitUntil([&] { return sampled == 1; }));
        sampler.request();  // still under way when the sampler goes
    }
    // The sampler is gone by now, so its destructor must have seen the running request through and
    // closed the session. A shutdown still pending would leave another call last, or a session
    // open.
    const QStringList calls = stub.takeCalls();
    EXPECT_EQ(calls.first(), "nvmlInit_v2");
    EXPECT_EQ(calls.last(), "nvmlShutdown");
    EXPECT_EQ(stub.openSessions(), 0);
    EXPECT_EQ(stub.mainThreadCalls(), mainThreadCallsBefore);
}

}  // namespace
}  // namespace kovra
