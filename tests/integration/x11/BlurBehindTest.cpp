#include "system/BlurBehind.h"

#include "Services.h"
#include "ui/VisualEffectView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace kovra {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class BlurBehindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KOVRA_REQUIRE(test::missingDisplay());
        m_connection = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(m_connection), 0);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_blurAtom = intern("_KDE_NET_WM_BLUR_BEHIND_REGION");
    }

    void TearDown() override
    {
        if (m_connection) {
            xcb_delete_property(m_connection, m_root, m_blurAtom);
            xcb_disconnect(m_connection);
        }
    }

    xcb_atom_t intern(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // What KWin with its blur effect does: own the compositing-manager selection and announce the
    // protocol with an empty property on the root window.
    void pretendToBeABlurringCompositor()
    {
        m_compositorWindow = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, 0, m_compositorWindow, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(m_connection, m_compositorWindow, intern("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, m_blurAtom, m_blurAtom, 32, 0, nullptr);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // The blur request on `window` as the compositor would read it; absent when there is none.
    std::optional<QList<quint32>> blurProperty(QWindow* window)
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, xcb_window_t(window->winId()), m_blurAtom, XCB_ATOM_CARDINAL, 0, 1024),
            nullptr));
        if (!reply || reply->type == XCB_ATOM_NONE)
            return std::nullopt;
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        QList<quint32> list;
        for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
            list.append(values[i]);
        return list;
    }

    bool waitUntil(const std::function<bool()>& done)
    {
        const QDeadlineTimer deadline(3000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_window_t m_compositorWindow = XCB_WINDOW_NONE;
    xcb_atom_t m_blurAtom = XCB_ATOM_NONE;
};

TEST_F(BlurBehindTest, AvailableOnlyWhereACompositorAnnouncesBlur)
{
    QWidget window;
    window.show();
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
    EXPECT_EQ(*blurProperty(window.windowHandle()), (QList<quint32>{50, 0, 100, 40}));

    view->hide();
    EXPECT_TRUE(waitUntil([&] { return !blurProperty(window.windowHandle()).has_value(); }));
}

}  // namespace
}  // namespace kovra
