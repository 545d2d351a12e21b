#include "system/X11InputShapeKeeper.h"

#include "system/X11Connection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace kovra {

namespace {

using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcShape, "KovraMonitor.shape", QtWarningMsg)

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

X11InputShapeKeeper* X11InputShapeKeeper::of(QWindow* window)
{
    if (!window)
        return nullptr;
    if (auto* keeper = window->findChild<X11InputShapeKeeper*>(QString(), Qt::FindDirectChildrenOnly))
        return keeper;
    xcb_connection_t* connection = qtX11Connection();
    return connection ? new X11InputShapeKeeper(window, connection) : nullptr;
}

X11InputShapeKeeper::X11InputShapeKeeper(QWindow* window, xcb_connection_t* connection)
    : QObject(window), m_window(window), m_connection(connection)
{
    m_giveUp.setSingleShot(true);
    m_giveUp.setInterval(250ms);
    connect(&m_giveUp, &QTimer::timeout, this, &X11InputShapeKeeper::noAnswer);
    m_sealAgain.setSingleShot(true);
    m_sealAgain.setInterval(500ms);
    connect(&m_sealAgain, &QTimer::timeout, this, [this] {
        m_isSealingAgain = true;
        frameWentOut();
    });
}

X11InputShapeKeeper::~X11InputShapeKeeper()
{
    if (m_isNeeded)
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (m_context)
        xcb_free_gc(m_connection, m_context);
}

void X11InputShapeKeeper::setNeeded(bool isNeeded)
{
    if (m_isNeeded == isNeeded)
        return;
    m_isNeeded = isNeeded;
    qCDebug(lcShape) << "frames wait for the window manager:" << isNeeded;
    if (isNeeded) {
        m_state = internAtom(m_connection, "_NET_WM_STATE");
        m_skipPager = internAtom(m_connection, "_NET_WM_STATE_SKIP_PAGER");
        QCoreApplication::instance()->installNativeEventFilter(this);
        // What went out before counts as not carrying the shape.
        frameWentOut();
        return;
    }
    QCoreApplication::instance()->removeNativeEventFilter(this);
    m_sealAgain.stop();
    // Nothing waits any more.
    finish();
}

void X11InputShapeKeeper::finish()
{
    m_giveUp.stop();
    if (std::exchange(m_isAside, false) && m_window->handle()
        && m_awaited == static_cast<xcb_window_t>(m_window->winId()))
        xcb_shape_offset(m_connection, XCB_SHAPE_SK_INPUT, m_awaited, -1, 0);
    m_awaited = XCB_WINDOW_NONE;
    m_questions = 0;
    m_unanswered = 0;
    m_isTouchStale = false;
    m_isSealPending = false;
    if (auto frame = std::exchange(m_frame, {}))
        frame();
}

void X11InputShapeKeeper::sendFrame(std::function<void()> frame)
{
    if (!m_isNeeded || !m_window->isExposed()) {
        frame();
        return;
    }
    m_frame = std::move(frame);
    m_isSealPending = false;
    if (m_awaited == XCB_WINDOW_NONE)
        touchShape();
}

void X11InputShapeKeeper::frameWentOut()
{
    // Not before the window shows: mutter, taking the window over, writes its state property of its own
    // accord, which would pass for an answer. The first frame once shown comes here again.
    if (!m_isNeeded || !m_window->handle() || !m_window->isExposed())
        return;
    if (!m_frame) {
        m_frame = [this] { commitOnePixel(); };
        m_isSealPending = true;
    }
    if (m_awaited != XCB_WINDOW_NONE)
        m_isTouchStale = true;
    else
        touchShape();
}

void X11InputShapeKeeper::shapeReplaced()
{
    // The new shape stands where it was set: the pixel aside went with the old one.
    m_isAside = false;
    frameWentOut();
}

void X11InputShapeKeeper::touchShape()
{
    // Mutter reads the shape when it hears of a change, and takes one it has already as no change: so
    // the shape goes a pixel aside, and back once mutter has read it there.
    moveShape(1);
}

void X11InputShapeKeeper::moveShape(int dx)
{
    if (!m_window->handle()) {
        m_frame = {};
        m_isAside = false;
        return;
    }
    xcb_shape_offset(m_connection, XCB_SHAPE_SK_INPUT, static_cast<xcb_window_t>(m_window->winId()), int16_t(dx), 0);
    m_isAside = dx > 0;
    if (!m_isAside)
        m_isTouchStale = false;
    ask();
}

void X11InputShapeKeeper::ask()
{
    const auto window = static_cast<xcb_window_t>(m_window->winId());
    // A state the window has already (out of pagers), asked for again: mutter writes the window's state
    // property anew, after handling everything sent before, and that change is the answer.
    if (m_rootOf != window) {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr), &std::free);
        m_root = geometry ? geometry->root : xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_rootOf = window;
    }
    // _NET_WM_STATE_ADD, from an application.
    sendToWindowManager(m_connection, m_root, window, m_state, {1, m_skipPager, 0, 1, 0});
    xcb_flush(m_connection);
    m_awaited = window;
    ++m_questions;
    m_giveUp.start();
}

bool X11InputShapeKeeper::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (m_awaited == XCB_WINDOW_NONE || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    // Each question is answered once: a late answer to one asked again is not taken for the next one's.
    if (notify->window == m_awaited && notify->atom == m_state && m_questions > 0 && --m_questions == 0)
        answered();
    // Qt reads the property change too.
    return false;
}

void X11InputShapeKeeper::answered()
{
    if (m_awaited == XCB_WINDOW_NONE)
        return;
    qCDebug(lcShape) << "answered; aside" << m_isAside << "stale" << m_isTouchStale;
    m_giveUp.stop();
    m_unanswered = 0;
    const bool isSameWindow = m_window->handle() && m_awaited == static_cast<xcb_window_t>(m_window->winId());
    m_awaited = XCB_WINDOW_NONE;
    if (m_isAside) {
        // A new native window has its own shape, never moved: it starts over.
        if (isSameWindow)
            moveShape(-1);
        else
            touchShape();
        return;
    }
    if (m_isTouchStale) {
        touchShape();
        return;
    }
    m_isSealPending = false;
    if (auto frame = std::exchange(m_frame, {}))
        frame();
    // Once more a little later, for a commit that went out unseen (the window's first frames, a commit of
    // the server's own): the last commit must be the one that carries the shape.
    if (!std::exchange(m_isSealingAgain, false))
        m_sealAgain.start();
}

void X11InputShapeKeeper::noAnswer()
{
    qCDebug(lcShape) << "no answer yet";
    // A frame is held no longer: it goes out, and the shape is read once more after it.
    if (m_frame && !m_isSealPending) {
        std::exchange(m_frame, {})();
        m_frame = [this] { commitOnePixel(); };
        m_isSealPending = true;
        m_isTouchStale = true;
    }
    const bool isSameWindow = m_window->handle() && m_awaited == static_cast<xcb_window_t>(m_window->winId());
    // A busy window manager answers late; one that hangs, never: after a few seconds nothing waits for it.
    if (isSameWindow && ++m_unanswered < 10) {
        ask();
        return;
    }
    finish();
}

void X11InputShapeKeeper::commitOnePixel()
{
    if (!m_window->handle())
        return;
    const auto window = static_cast<xcb_window_t>(m_window->winId());
    if (window != m_contextWindow) {
        if (m_context)
            xcb_free_gc(m_connection, m_context);
        m_context = xcb_generate_id(m_connection);
        const uint32_t noExposures = 0;
        xcb_create_gc(m_connection, m_context, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        m_contextWindow = window;
    }
    // The pixel onto itself: nothing changes on screen, and the surface commits.
    xcb_copy_area(m_connection, window, window, m_context, 0, 0, 0, 0, 1, 1);
    xcb_flush(m_connection);
}

}  // namespace kovra
