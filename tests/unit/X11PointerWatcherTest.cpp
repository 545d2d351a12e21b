/*
 * Checks the conversion between X11 root pixels and Qt logical coordinates in both directions,
 * then the watcher's state when no display answers, and finally the event sequence of the fake
 * watcher. The conversions take the screen list as an argument, so they run without a display.
 */
#include "system/X11PointerWatcher.h"

#include "FakePointerWatcher.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

using Screen = X11PointerWatcher::ScreenScale;

TEST(X11PointerWatcherTest, RootPixelsBecomeQtLogicalCoordinates)
{
    // A 2x laptop panel (2880x1800 native) with a 1x monitor to its right starting at native x 2880.
    const QList<Screen> screens{{QRect(0, 0, 1440, 900), 2.0}, {QRect(2880, 0, 1920, 1080), 1.0}};
    struct Case {
        const char* name;
        QPoint native;
        QPointF logical;
    };
    // A screen's rectangle has a native origin but a logical size, so only the offset from the
    // origin is divided by the scale. Native 1440 on the 2x panel gives 720, while 2980 on the
    // monitor stays 2880 + 100. Left of every screen, -10 is still divided by the nearest screen's
    // 2.
    const Case cases[] = {
        {"origin", {0, 0}, {0, 0}},
        {"middle of the scaled screen", {1440, 900}, {720, 450}},
        {"odd pixel keeps its half", {3, 1}, {1.5, 0.5}},
        {"unscaled screen keeps its origin", {2880 + 100, 50}, {2880 + 100, 50}},
        {"beyond every screen uses the nearest", {-10, 0}, {-5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(X11PointerWatcher::nativeToLogical(c.native, screens), c.logical);
    }
    // With no screens known, the point passes through unchanged.
    EXPECT_EQ(X11PointerWatcher::nativeToLogical({7, 9}, {}), QPointF(7, 9));
}

TEST(X11PointerWatcherTest, LogicalAreasBecomeRootPixelsOfTheirScreen)
{
    const QList<Screen> screens{{QRect(0, 0, 1440, 900), 2.0}, {QRect(2880, 0, 1920, 1080), 1.0}};
    struct Case {
        const char* name;
        QRectF logical;
        QRect native;
    };
    // Areas round outward so that no covered pixel is lost: a height of 10.25 doubles to 20.5 and
    // becomes 21.
    const Case cases[] = {
        {"on the scaled screen", {600, 0, 240, 64}, {1200, 0, 480, 128}},
        {"half pixels widen to whole ones", {0.5, 0, 10, 10.25}, {1, 0, 20, 21}},
        {"on the unscaled screen", {2880 + 800, 0, 236, 62}, {2880 + 800, 0, 236, 62}},
        {"empty stays empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(X11PointerWatcher::logicalToNative(c.logical, screens), c.native);
    }
    EXPECT_EQ(X11PointerWatcher::logicalToNative({7, 9, 3, 4}, {}), QRect(7, 9, 3, 4));
}

TEST(X11PointerWatcherTest, UnreachableDisplayIsAReportedFailureNotACrash)
{
    X11PointerWatcher watcher(":9999");
    EXPECT_FALSE(watcher.isConnected());
    EXPECT_FALSE(watcher.failure().isEmpty());
    // A watcher that failed to connect must still answer every query with a neutral value.
    EXPECT_EQ(watcher.position(), QPointF());
    EXPECT_FALSE(watcher.isAnyButtonHeld());
    EXPECT_EQ(watcher.dragChangeCount(), 0);
    EXPECT_FALSE(watcher.dragHasFileURLs());
}

TEST(X11PointerWatcherTest, FakeWatcherSendsEventsLikeTheDesktop)
{
    test::FakePointerWatcher fake;
    std::vector<PointerEvent> events;
    // The slot runs directly inside each call on the fake, so no event loop is needed before the
    // vector is read.
    QObject::connect(&fake, &PointerWatcher::pointerEvent, [&](const PointerEvent& e) { events.push_back(e); });
    fake.moveTo({10, 20});
    fake.pressLeft();
    fake.moveTo({15, 20});
    fake.releaseLeft();
    // This must be an ASSERT, because the indexing below would run past the end of a shorter
    // vector.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, PointerEvent::Kind::moved);
    EXPECT_EQ(events[1].kind, PointerEvent::Kind::leftDown);
    // The same moveTo call reports a drag instead of a move once the left button is down.
    EXPECT_EQ(events[2].kind, PointerEvent::Kind::leftDragged);
    EXPECT_EQ(events[2].position, QPointF(15, 20));
    EXPECT_TRUE(events[2].isAnyButtonHeld);
    EXPECT_EQ(events[3].kind, PointerEvent::Kind::leftUp);
    EXPECT_FALSE(events[3].isAnyButtonHeld);
}

}  // namespace
}  // namespace kovra
