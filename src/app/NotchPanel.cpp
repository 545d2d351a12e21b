#include "app/NotchPanel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QShowEvent>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <utility>

namespace kovra {

namespace {

Q_LOGGING_CATEGORY(lcPanel, "KovraMonitor.panel")

// Qt's own connection to the X server; absent on any other platform (offscreen tests, Wayland).
xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

NotchPanel::NotchPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
{
    setWindowTitle(QStringLiteral("Kovra Monitor"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

NotchPanel::~NotchPanel() = default;

void NotchPanel::setInputRect(const QRect& rect)
{
    m_inputRect = rect.isEmpty() ? QRect() : rect;
    applyInputShape();
}

void NotchPanel::setContent(QWidget* view)
{
    if (m_content == view)
        return;
    if (m_content) {
        // Out of sight at once: it may paint or ask for blur until it is deleted.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = view;
    if (!view)
        return;
    view->setParent(this);
    view->setGeometry(rect());
    if (isVisible())
        view->show();
}

bool NotchPanel::event(QEvent* event)
{
    // A new native window has the default shape and state: give it ours again.
    if (event->type() == QEvent::WinIdChange) {
        applyWindowState();
        applyInputShape();
    }
    return QWidget::event(event);
}

void NotchPanel::showEvent(QShowEvent* event)
{
    // Sent before the window is mapped, when its state is still ours to write: the window manager
    // takes _NET_WM_STATE over once the window is mapped and drops it when it is withdrawn.
    if (!event->spontaneous()) {
        applyWindowState();
        applyInputShape();
    }
    QWidget::showEvent(event);
}

void NotchPanel::resizeEvent(QResizeEvent* event)
{
    if (m_content)
        m_content->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void NotchPanel::applyWindowState()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_window_t window = xcb_window_t(winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const std::array<xcb_atom_t, 4> wanted = {
        internAtom(connection, "_NET_WM_STATE_ABOVE"),
        internAtom(connection, "_NET_WM_STATE_STICKY"),
        internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
        internAtom(connection, "_NET_WM_STATE_SKIP_PAGER"),
    };
    // Keep what Qt or anyone else put there; add ours once.
    QList<xcb_atom_t> atoms;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* existing = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            atoms.append(existing[i]);
    }
    for (xcb_atom_t atom : wanted)
        if (atom != XCB_ATOM_NONE && !atoms.contains(atom))
            atoms.append(atom);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.constData());

    // A dock: window managers keep it above normal windows on every desktop, never decorate, place or
    // move it, leave it out of task switchers, and still give it the keyboard when it is clicked (the
    // note editor needs that); KWin and Mutter keep a notification from the focus. Written here because
    // Qt writes the type of a Qt::Tool window (utility) whenever it makes the native window.
    const xcb_atom_t dock = internAtom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dock);

    // Every desktop.
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(connection);
}

void NotchPanel::applyInputShape()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (!shape || !shape->present) {
        static bool warned = false;
        if (!std::exchange(warned, true))
            qCWarning(lcPanel, "the X server has no SHAPE extension; the notch panel cannot let clicks through");
        return;
    }
    // The X server counts in device pixels.
    const qreal ratio = windowHandle() ? windowHandle()->devicePixelRatio() : 1.0;
    const QRect device = QRectF(m_inputRect.x() * ratio, m_inputRect.y() * ratio, m_inputRect.width() * ratio,
                                m_inputRect.height() * ratio)
                             .toAlignedRect();
    xcb_rectangle_t rectangle{int16_t(device.x()), int16_t(device.y()), uint16_t(device.width()),
                              uint16_t(device.height())};
    const uint32_t count = m_inputRect.isEmpty() ? 0 : 1;
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         xcb_window_t(winId()), 0, 0, count, &rectangle);
    xcb_flush(connection);
}

}  // namespace kovra
