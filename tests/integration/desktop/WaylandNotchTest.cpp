// The notch in GNOME's Wayland session, where it runs through XWayland: the X server there learns where
// the pointer is only while it is over an X11 surface, so the notch must be one where it shows.
#include "app/AppDelegate.h"
#include "app/NotchPanel.h"
#include "core/Settings.h"
#include "core/SettingsKey.h"
#include "system/X11WindowPixels.h"

#include "Desktop.h"
#include "QuietMonitor.h"
#include "WaitFor.h"
#include "WaylandPointer.h"
#include "X11Probe.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <memory>

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

// Where XWayland has the pointer, and the window it is over; absent when the query fails.
std::optional<std::pair<QPoint, xcb_window_t>> xPointer(test::X11Probe& probe)
{
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(probe.connection(), xcb_query_pointer(probe.connection(), probe.root()), nullptr),
        &std::free);
    if (!reply)
        return std::nullopt;
    return std::pair(QPoint(reply->root_x, reply->root_y), reply->child);
}

class WaylandNotchTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::X11Probe probe;
    test::Desktop desktop{probe};
    std::unique_ptr<test::WaylandPointer> pointer;
    std::unique_ptr<Settings> store;
    std::unique_ptr<AppDelegate> delegate;

    void SetUp() override
    {
        const QString problem = desktop.problem();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        ASSERT_EQ(test::Desktop::name(), "gnome-wayland");
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        pointer = std::make_unique<test::WaylandPointer>();
        ASSERT_TRUE(pointer->problem().isEmpty()) << pointer->problem().toStdString();
    }

    void TearDown() override
    {
        delegate.reset();
        pointer.reset();
        test::X11Probe::syncQt();
    }
};

TEST_F(WaylandNotchTest, ThePointerArrivingFromAWaylandSurfaceOpensTheNotch)
{
    // The pointer is really driven: over an X11 window, XWayland sees it where it was sent.
    const xcb_window_t window = probe.createTextWindow(QRect(300, 300, 400, 300));
    const std::optional<QRect> shown = probe.rootGeometry(window);
    ASSERT_TRUE(shown);
    pointer->moveTo(shown->center());
    EXPECT_TRUE(waitFor([&] { return xPointer(probe) && xPointer(probe)->first == shown->center(); }, 5s))
        << "XWayland has the pointer at " << xPointer(probe).value_or(std::pair(QPoint(), 0)).first.x() << ","
        << xPointer(probe).value_or(std::pair(QPoint(), 0)).first.y();
    probe.destroyWindow(window);
    // Down to the shell's own background, which no X client sees, before the notch comes.
    pointer->moveTo(QPoint(960, 900));

    store = std::make_unique<Settings>(dir.filePath("KovraMonitor.conf"));
    store->setValue(SettingsKey::hoverDelay, 0.05);
    AppDelegateOptions options;
    options.monitor = test::quietMonitorOptions();
    delegate = std::make_unique<AppDelegate>(*store, options);
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(test::X11Probe::waitExposed(delegate->panel(), 10s));

    // From there straight up onto the collapsed notch. On the way, over the panel's window below the notch,
    // nothing of it takes the pointer: a click there is for the program behind.
    const int top = desktop.workAreaTop();
    const QPoint belowTheNotch(960, top + 200);
    // Once the panel's input shape stands (a slow start, under the sanitizers, takes longer than a frame).
    const xcb_window_t panel = delegate->panel().winId();
    const QPoint belowInPanel = belowTheNotch - delegate->panel().geometry().topLeft();
    ASSERT_TRUE(waitFor([&] {
        const std::optional<QList<QRect>> shape = probe.inputShape(panel);
        return shape && std::none_of(shape->begin(), shape->end(), [&](const QRect& r) { return r.contains(belowInPanel); });
    }, 5s)) << "the panel's input shape covers the point below the notch";
    ASSERT_EQ(delegate->monitor().mode(), NotchMode::collapsed);
    // Mutter takes the X input shape over for the window's Wayland surface a moment after the X server has
    // it (longer under the sanitizers): the steady state is what counts, so the pointer comes again from
    // the background until that moment has passed.
    int attempts = 0;
    const auto passesThroughBelow = [&] {
        for (int attempt = 0; attempt < 10; ++attempt) {
            // A point of its own each time: XWayland keeps the last place it saw the pointer.
            const QPoint below = belowTheNotch + QPoint(++attempts * 5, 0);
            pointer->moveTo(QPoint(960, 900));
            waitFor([] { return false; }, 100ms);
            pointer->moveTo(below);
            waitFor([] { return false; }, 200ms);
            if (xPointer(probe).value_or(std::pair(QPoint(), 0)).first != below)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(passesThroughBelow()) << "the panel's window took the pointer below the notch";
    // Each frame the window sends is a commit of its surface, after which mutter gives the whole surface
    // the pointer again unless it has just read the shape: a repaint of Qt's and a frame drawn straight to
    // the window (the music bars') both keep it.
    delegate->panel().update();
    EXPECT_TRUE(passesThroughBelow()) << "after a repaint the panel's window took the pointer below the notch";
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::transparent);
    X11WindowPixels pixels;
    ASSERT_TRUE(pixels.put(delegate->panel().windowHandle(), QPoint(0, 0), pixel));
    EXPECT_TRUE(passesThroughBelow()) << "after a direct frame the panel's window took the pointer below the notch";
    ASSERT_EQ(delegate->monitor().mode(), NotchMode::collapsed);
    pointer->moveTo(QPoint(960, top + 10));
    EXPECT_TRUE(waitFor([&] { return delegate->monitor().mode() == NotchMode::open; }, 5s))
        << "XWayland has the pointer at " << xPointer(probe).value_or(std::pair(QPoint(), 0)).first.x() << ","
        << xPointer(probe).value_or(std::pair(QPoint(), 0)).first.y() << " (work area top " << top << ")";
    // Moved a pixel aside and back for mutter to read after each frame, the shape comes to rest where the
    // panel set it, also when the panel set a new one (the open notch's) in between.
    const auto standsAsSet = [&] {
        const std::optional<QList<QRect>> shape = probe.inputShape(panel);
        return shape && shape->size() == 1 && shape->front() == delegate->panel().inputRect();
    };
    EXPECT_TRUE(waitFor(standsAsSet, 5s)) << "the input shape is not where the panel set it";
}

}  // namespace
}  // namespace kovra
