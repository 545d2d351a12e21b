/*
 * Checks that the watcher tells whether a compositor runs on the X display, both when asked and
 * through its signal. A fake compositor is started, ended and replaced while the watcher looks on,
 * and the last test gives it a display it can't reach.
 */
#include "system/X11CompositorWatcher.h"

#include "FakeCompositor.h"
#include "Services.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;

class X11CompositorWatcherTest : public ::testing::Test {
protected:
    void SetUp() override { KOVRA_REQUIRE(test::missingDisplay()); }
};

TEST_F(X11CompositorWatcherTest, FollowsTheCompositorAsItComesAndGoes)
{
    X11CompositorWatcher watcher;
    ASSERT_TRUE(watcher.isConnected()) << watcher.failure().toStdString();
    // The test's Xvfb runs none.
    EXPECT_FALSE(watcher.isCompositing());
    // Shared by both cases below and cleared at the start of each, so a case sees only its own
    // signals.
    QList<bool> changes;
    QObject::connect(&watcher, &X11CompositorWatcher::compositingChanged, [&](bool is) { changes.append(is); });

    struct Case {
        const char* name;
        void (*leave)(test::FakeCompositor&);
    };
    const Case cases[] = {
        {"quits (its window goes)", [](test::FakeCompositor& compositor) { compositor.release(); }},
        {"dies (its connection goes)", [](test::FakeCompositor& compositor) { compositor.disconnect(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        test::FakeCompositor compositor;
        ASSERT_TRUE(compositor.owns());
        EXPECT_TRUE(test::waitFor([&] { return watcher.isCompositing(); }, 3s));
        c.leave(compositor);
        EXPECT_TRUE(test::waitFor([&] { return !watcher.isCompositing(); }, 3s));
        // Exactly one signal each way: a repeated or missing one fails here even if the state is
        // right.
        EXPECT_EQ(changes, (QList<bool>{true, false}));
    }
}

TEST_F(X11CompositorWatcherTest, ACompositorAlreadyRunningIsSeenAtOnce)
{
    test::FakeCompositor compositor;
    ASSERT_TRUE(compositor.owns());
    X11CompositorWatcher watcher;
    EXPECT_TRUE(watcher.isCompositing());
    // A second compositor taking over from the first is still a compositor.
    QList<bool> changes;
    QObject::connect(&watcher, &X11CompositorWatcher::compositingChanged, [&](bool is) { changes.append(is); });
    test::FakeCompositor successor;
    ASSERT_TRUE(successor.owns());
    compositor.release();
    // The condition never holds, so this waits the full 150 ms and gives a wrong signal time to
    // arrive.
    test::waitFor([] { return false; }, 150ms);
    EXPECT_TRUE(watcher.isCompositing());
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(X11CompositorWatcherTest, UnreachableDisplayIsAReportedFailure)
{
    // The constructor must come back even so; the failure shows in isConnected() and failure(),
    // and no compositor is reported.
    X11CompositorWatcher watcher(":9999");
    EXPECT_FALSE(watcher.isConnected());
    EXPECT_FALSE(watcher.failure().isEmpty());
    EXPECT_FALSE(watcher.isCompositing());
}

}  // namespace
}  // namespace kovra
