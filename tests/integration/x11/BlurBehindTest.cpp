/*
 * Checks the blur-behind requests against a live X server, with the fixture playing the
 * compositor's part. A test first makes the root window announce blur if it needs that, then acts
 * through Qt windows, and finally reads the blur property back through the probe. Since a request
 * takes time to show up on the server, the tests poll for the property before comparing its value.
 */
#include "system/BlurBehind.h"

#include "Services.h"
#include "WaitFor.h"
#include "X11Probe.h"
#include "ui/looks/VisualEffectView.h"

#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace kovra {
namespace {

class BlurBehindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        ASSERT_TRUE(probe.isConnected());
        m_blurAtom = probe.atom(kBlurProperty);
    }

    void TearDown() override
    {
        // Runs even when SetUp skipped or failed, hence the check. The property sits on the root
        // window, which outlives the test, so leaving it would make the next test see blur
        // announced before it pretends to be a compositor.
        if (probe.isConnected())
            xcb_delete_property(probe.connection(), probe.root(), m_blurAtom);
    }

    // What KWin with its blur effect does: own the compositing-manager selection and announce the
    // protocol with an empty property on the root window.
    void pretendToBeABlurringCompositor()
    {
        xcb_connection_t* connection = probe.connection();
        m_compositorWindow = xcb_generate_id(connection);
        xcb_create_window(connection, 0, m_compositorWindow, probe.root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(connection, m_compositorWindow, probe.atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        // Zero elements of 32 bits: the property's existence is the announcement, and it carries
        // no data.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, probe.root(), m_blurAtom, m_blurAtom, 32, 0, nullptr);
        probe.sync();
    }

    // The blur request on `window` as the compositor would read it; absent when there is none.
    std::optional<QList<quint32>> blurProperty(QWindow* window)
    {
        return probe.cardinals(xcb_window_t(window->winId()), kBlurProperty);
    }

    static bool waitUntil(const std::function<bool()>& done) { return test::waitFor(done, std::chrono::seconds(3)); }

    static constexpr const char* kBlurProperty = "_KDE_NET_WM_BLUR_BEHIND_REGION";
    test::X11Probe probe;
    xcb_window_t m_compositorWindow = XCB_WINDOW_NONE;
    xcb_atom_t m_blurAtom = XCB_ATOM_NONE;
};

TEST_F(BlurBehindTest, AvailableOnlyWhereACompositorAnnouncesBlur)
{
    QWidget window;
    window.show();
    // Must come before the pretence below, as it is the only check of the state without a
    // compositor.
    EXPECT_FALSE(blurbehind::isAvailable(window.windowHandle()));
    pretendToBeABlurringCompositor();
    EXPECT_TRUE(blurbehind::isAvailable(window.windowHandle()));
    EXPECT_TRUE(blurbehind::isAvailable());
}

TEST_F(BlurBehindTest, RequestSetsTheRegionAndAnEmptyOneWithdrawsIt)
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    QWindow* handle = window.windowHandle();
    ASSERT_TRUE(blurbehind::request(handle, QRegion(10, 0, 50, 30)));
    ASSERT_TRUE(waitUntil([&] { return blurProperty(handle).has_value(); }));
    // One rectangle is four cardinals: x, y, width, height.
    EXPECT_EQ(*blurProperty(handle), (QList<quint32>{10, 0, 50, 30}));
    ASSERT_TRUE(blurbehind::request(handle, QRegion()));
    // Withdrawn, not left empty: an empty property would blur the whole window.
    EXPECT_TRUE(waitUntil([&] { return !blurProperty(handle).has_value(); }));
}

TEST_F(BlurBehindTest, VisualEffectViewAsksForBlurBehindItsShapeWhileShown)
{
    pretendToBeABlurringCompositor();
    QWidget window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(300, 120);
    auto* view = new VisualEffectView(&window);
    view->setGeometry(50, 0, 200, 60);
    QPainterPath shape;
    shape.addRect(0, 0, 100, 40);
    view->setShape(shape);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return blurProperty(window.windowHandle()).has_value(); }));
    EXPECT_TRUE(view->isBlurring());
    // The shape is in the view's coordinates and the property in the window's: (0, 0, 100, 40)
    // moved by the view's origin (50, 0) gives 50, 0, 100, 40. The view's own size, 200 x 60,
    // plays no part.
    EXPECT_EQ(*blurProperty(window.windowHandle()), (QList<quint32>{50, 0, 100, 40}));

    view->hide();
    EXPECT_TRUE(waitUntil([&] { return !blurProperty(window.windowHandle()).has_value(); }));
}

}  // namespace
}  // namespace kovra
