/*
 * Checks how GpuLoad turns several sources into one load between 0 and 1: busy-percent files, NVML
 * for NVIDIA cards, and the engine time of clients read from their fdinfo. The highest card wins,
 * a sleeping card counts as 0, and nullopt means that no card reports at all. Each sample takes
 * its time from the caller, so a test can move the clock by a second without waiting. The NVML
 * stub is shared between tests, so its call log has to be drained before a test compares it.
 */
#include "system/GpuLoad.h"

#include "FakeGpuTree.h"
#include "NvmlStub.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const QString kIntel = QStringLiteral("0000:00:02.0");
const QString kNvidia = QStringLiteral("0000:01:00.0");

// Points both the device tree and the driver library away from the real machine. The library
// defaults to the stub; a test passes another path to act out a missing one.
GpuLoadOptions over(const test::FakeGpuTree& tree, const QString& nvml = test::NvmlStub::shared().path())
{
    GpuLoadOptions options;
    options.root = tree.root();
    options.nvmlLibrary = nvml;
    return options;
}

TEST(GpuLoadTest, BusyPercentCardsGiveTheBusiestOne)
{
    struct Card {
        const char* name;
        const char* busy;  // nullptr: no file
        const char* runtimeStatus = nullptr;
    };
    struct Case {
        const char* name;
        QList<Card> cards;
        std::optional<double> gpu;
    };
    // The expected values keep nullopt apart from 0: a card without a counter gives no load, while
    // an idle or sleeping card gives a real 0. Percentages are scaled to fractions, so 30 and 70
    // give 0.7.
    const Case cases[] = {
        {"no cards: no load to show", {}, std::nullopt},
        {"a card without the counter", {{"card0", nullptr}}, std::nullopt},
        {"two cards at 30 and 70", {{"card0", "30"}, {"card1", "70"}}, 0.7},
        {"a full card", {{"card0", "100"}}, 1.0},
        {"an idle card", {{"card0", "0"}}, 0},
        {"out of range and garbage are skipped", {{"card0", "150"}, {"card1", "-5"}, {"card2", "x"}, {"card3", "12"}}, 0.12},
        {"connectors are not cards", {{"card0-DP-1", "90"}, {"card0", "10"}}, 0.1},
        {"a suspended card is idle and not woken", {{"card0", "80", "suspended"}, {"card1", "20", "active"}}, 0.2},
        {"a suspending card is idle too", {{"card0", "80", "suspending"}}, 0.0},
        {"a suspended card alone is an idle source", {{"card0", "80", "suspended"}}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case keeps the cards of one case from adding to the next.
        test::FakeGpuTree tree;
        for (const Card& card : c.cards)
            tree.busyCard(card.name, card.busy, card.runtimeStatus);
        GpuLoad load(over(tree));
        EXPECT_EQ(load.sample(Clock::now()), c.gpu);
    }
}

class GpuLoadNvidiaTest : public ::testing::Test {
protected:
    test::NvmlStub& stub = test::NvmlStub::shared();
    test::FakeGpuTree tree;

    void SetUp() override
    {
        stub.configure(1, 42);
        // Drops calls recorded by earlier tests, since the exact call lists compared below would
        // otherwise include them.
        stub.takeCalls();
    }
};

TEST_F(GpuLoadNvidiaTest, NvmlIsOpenOnlyWhileTheCardIsAwakeAndNeverCalledWhileItSleeps)
{
    tree.pciDevice(kNvidia, "0x10de", "0x030000", "active");
    tree.drmCard("card1", kNvidia);
    GpuLoad load(over(tree));

    EXPECT_EQ(load.sample(Clock::now()), 0.42);
    // The list is compared whole and in order, so one additional driver call fails the test. One
    // device costs two handle lookups with a single utilization query between them.
    EXPECT_EQ(stub.takeCalls(), (QStringList{"nvmlInit_v2", "nvmlDeviceGetHandleByIndex_v2",
                                             "nvmlDeviceGetUtilizationRates", "nvmlDeviceGetHandleByIndex_v2"}));
    EXPECT_TRUE(load.isNvmlOpen());
    EXPECT_EQ(stub.openSessions(), 1);

    // The session stays open while the card is awake: only the queries.
    EXPECT_EQ(load.sample(Clock::now()), 0.42);
    EXPECT_EQ(stub.takeCalls(), (QStringList{"nvmlDeviceGetHandleByIndex_v2", "nvmlDeviceGetUtilizationRates",
                                             "nvmlDeviceGetHandleByIndex_v2"}));

    // The order matters: the first pass finds the session open and has to close it, the second
    // starts with it already closed.
    for (const char* asleep : {"suspending", "suspended"}) {
        SCOPED_TRACE(asleep);
        tree.setRuntimeStatus(kNvidia, asleep);
        // The card counts as idle; the open session is let go and nothing else is asked.
        EXPECT_EQ(load.sample(Clock::now()), 0.0);
        EXPECT_FALSE(load.isNvmlOpen());
        EXPECT_EQ(stub.openSessions(), 0);
        const QStringList calls = stub.takeCalls();
        // Both outcomes are needed: "suspending" closes the session and logs a shutdown, while
        // "suspended" finds nothing left to close and logs nothing.
        EXPECT_TRUE(calls.isEmpty() || calls == QStringList{"nvmlShutdown"}) << calls.join(' ').toStdString();
        EXPECT_EQ(load.sample(Clock::now()), 0.0);
        EXPECT_EQ(stub.takeCalls(), QStringList());
    }

    tree.setRuntimeStatus(kNvidia, "active");
    EXPECT_EQ(load.sample(Clock::now()), 0.42);
    // Waking needs a new session, so the first call is the init again and not a query on the
    // session closed earlier.
    EXPECT_EQ(stub.takeCalls().first(), "nvmlInit_v2");
    EXPECT_EQ(stub.openSessions(), 1);
}

TEST_F(GpuLoadNvidiaTest, CardThatSleepsFromTheStartIsNeverOpened)
{
    tree.pciDevice(kNvidia, "0x10de", "0x030200", "suspended");
    {
        // The inner scope destroys the object before the log is read, so the empty list below also
        // covers the destructor: a session that was never opened gets no shutdown.
        GpuLoad load(over(tree));
        EXPECT_EQ(load.sample(Clock::now()), 0.0);
        EXPECT_EQ(load.sample(Clock::now()), 0.0);
    }
    EXPECT_EQ(stub.takeCalls(), QStringList());
}

TEST_F(GpuLoadNvidiaTest, OnlyNvidiaDisplayDevicesAreAskedAbout)
{
    struct Case {
        const char* name;
        QByteArray vendor;
        QByteArray deviceClass;
        std::optional<double> gpu;
        bool asksNvml;
    };
    // The first two classes share the PCI display base class 0x03 and differ in subclass; audio is
    // under 0x04. Vendor and class must both match, so each of the last two cases breaks just one
    // of them.
    const Case cases[] = {
        {"an NVIDIA card", "0x10de", "0x030000", 0.42, true},
        {"an NVIDIA 3D controller", "0x10de", "0x030200", 0.42, true},
        {"the card's audio function is no card", "0x10de", "0x040300", std::nullopt, false},
        {"another vendor's card", "0x8086", "0x030000", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeGpuTree machine;
        machine.pciDevice(kNvidia, c.vendor, c.deviceClass, "active");
        {
            // The object must go before the log is drained below. Otherwise its shutdown would be
            // logged after this case and show up in the next, where the audio function expects no
            // calls.
            GpuLoad load(over(machine));
            EXPECT_EQ(load.sample(Clock::now()), c.gpu);
        }
        EXPECT_EQ(!stub.takeCalls().isEmpty(), c.asksNvml);
    }
}

TEST_F(GpuLoadNvidiaTest, MissingLibraryReportsNothingAndIsNotTriedAgain)
{
    tree.pciDevice(kNvidia, "0x10de", "0x030000", "active");
    GpuLoad load(over(tree, tree.root() + "/no-such-libnvidia-ml.so"));
    // The card is awake but cannot be measured, so the result is nullopt and not the 0.0 a
    // sleeping card gives.
    EXPECT_EQ(load.sample(Clock::now()), std::nullopt);
    EXPECT_EQ(load.sample(Clock::now()), std::nullopt);
    EXPECT_FALSE(load.isNvmlOpen());
}

TEST_F(GpuLoadNvidiaTest, BusiestOfNvidiaAndOtherCards)
{
    // NVML reports 35 throughout while the other card changes: 60 against 35 gives 0.6, then 10
    // against 35 gives 0.35, so the lead passes from one source to the other.
    stub.configure(2, 35);
    tree.pciDevice(kNvidia, "0x10de", "0x030000", "active");
    tree.busyCard("card0", "60");
    GpuLoad load(over(tree));
    EXPECT_EQ(load.sample(Clock::now()), 0.6);
    tree.busyCard("card0", "10");
    EXPECT_EQ(load.sample(Clock::now()), 0.35);
}

// Cards without gpu_busy_percent: load from their clients' fdinfo between two samples.
TEST(GpuLoadClientsTest, IntelCardLoadComesFromTheClientsBetweenTwoSamples)
{
    test::FakeGpuTree tree;
    tree.pciDevice(kIntel, "0x8086", "0x030000", "active");
    tree.drmCard("card0", kIntel);
    const int me = 100;
    tree.descriptor(me, 0, "/dev/pts/0");
    tree.descriptor(me, 5, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kIntel, 7, 1'000'000'000));
    // A duplicated descriptor of the same client counts once.
    tree.descriptor(me, 6, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kIntel, 7, 1'000'000'000));
    // A second process with its own client on the same card, starting from zero engine time, so
    // the load has to be summed across processes.
    tree.descriptor(101, 3, "/dev/dri/card0", test::FakeGpuTree::i915Fdinfo(kIntel, 9, 0, 0));

    GpuLoad load(over(tree));
    const Clock::time_point start = Clock::now();
    // One sample measures nothing yet, but the card is known to report.
    EXPECT_EQ(load.sample(start), 0.0);

    // Over one second: 250 ms render by one client, 150 ms by another: the render engine is 40 % busy.
    tree.descriptor(me, 5, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kIntel, 7, 1'250'000'000));
    // Both descriptors of client 7 advance together, as duplicates do. Counting each of them would
    // add the 250 ms twice and give 0.65 instead of 0.4.
    tree.descriptor(me, 6, "/dev/dri/renderD128", test::FakeGpuTree::i915Fdinfo(kIntel, 7, 1'250'000'000));
    tree.descriptor(101, 3, "/dev/dri/card0", test::FakeGpuTree::i915Fdinfo(kIntel, 9, 150'000'000));
    // A missing load becomes -1, which fails the comparison cleanly instead of reading an empty
    // optional.
    EXPECT_DOUBLE_EQ(load.sample(start + 1s).value_or(-1), 0.4);

    // The card goes to sleep: idle, and nobody's descriptors are read.
    const qint64 reads = load.clientScanner().fdinfosRead();
    tree.setRuntimeStatus(kIntel, "suspended");
    EXPECT_EQ(load.sample(start + 2s), 0.0);
    EXPECT_EQ(load.clientScanner().fdinfosRead(), reads);
}

TEST(GpuLoadClientsTest, CardNoClientHasUsedReportsNothing)
{
    test::FakeGpuTree tree;
    tree.pciDevice(kIntel, "0x8086", "0x030000", "active");
    tree.drmCard("card0", kIntel);
    // The process has a terminal open but no DRM device, so the card has no client to measure.
    // That gives nullopt, unlike the 0.0 of a first sample that did find clients.
    tree.descriptor(100, 0, "/dev/pts/0");
    GpuLoad load(over(tree));
    EXPECT_EQ(load.sample(Clock::now()), std::nullopt);
}

TEST(GpuLoadMachineTest, RealMachineSamplesSanely)
{
    // Whatever cards this machine has, a load is in range.
    GpuLoad load;
    // The second time is simply passed in one second ahead, so the test does not sleep between
    // samples.
    const Clock::time_point start = Clock::now();
    for (const auto at : {start, start + 1s}) {
        // An empty result is accepted too, because the machine running the test may have no card
        // that reports.
        if (const std::optional<double> gpu = load.sample(at)) {
            EXPECT_GE(*gpu, 0);
            EXPECT_LE(*gpu, 1);
        }
    }
}

}  // namespace
}  // namespace kovra
