#include "app/NotchPanel.h"

#include "system/X11CompositorWatcher.h"

#include <QBitmap>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QShowEvent>
#include <QTransform>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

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

// The device pixels of `shape` (logical coordinates): those whose centre lies inside, as Qt fills a path
// without antialiasing. Pixels only partly covered by the drawn edge go when less than half is covered.
QRegion deviceRegion(const QPainterPath& shape, qreal ratio)
{
    const QTransform toDevice = QTransform::fromScale(ratio, ratio);
    const QRect bounds = toDevice.map(shape).boundingRect().toAlignedRect();
    if (bounds.isEmpty())
        return {};
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.translate(-bounds.topLeft());
    painter.setTransform(toDevice, true);
    painter.drawPath(shape);
    painter.end();
    return QRegion(QBitmap::fromImage(image.createAlphaMask())).translated(bounds.topLeft());
}

bool hasShapeExtension(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (shape && shape->present)
        return true;
    static bool warned = false;
    if (!std::exchange(warned, true))
        qCWarning(lcPanel, "the X server has no SHAPE extension; the notch panel can neither let clicks through "
                           "nor hide its transparent parts without a compositing manager");
    return false;
}

}  // namespace

NotchPanel::NotchPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
{
    setWindowTitle(QStringLiteral("Kovra Monitor"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (x11Connection()) {
        m_compositor = std::make_unique<X11CompositorWatcher>();
        connect(m_compositor.get(), &X11CompositorWatcher::compositingChanged, this,
                &NotchPanel::applyBoundingShape);
    }
}

NotchPanel::~NotchPanel() = default;

void NotchPanel::setVisibleShape(const QPainterPath& shape)
{
    m_visibleShape = shape;
    applyBoundingShape();
}

bool NotchPanel::isCutToShape() const
{
    // Without a way to know, assume none: a black rectangle is worse than a missing shadow.
    return m_compositor && !(m_compositor->isConnected() && m_compositor->isCompositing());
}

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
        m_appliedBounding.reset();
        applyWindowState();
        applyInputShape();
        applyBoundingShape();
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
        applyBoundingShape();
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
    if (!hasShapeExtension(connection))
        return;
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

void NotchPanel::applyBoundingShape()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !testAttribute(Qt::WA_WState_Created) || !hasShapeExtension(connection))
        return;
    const xcb_window_t window = xcb_window_t(winId());
    if (!isCutToShape()) {
        if (m_appliedBounding && !m_appliedBounding->has_value())
            return;
        // No bounding shape: the whole window, shadow included, for the compositor to blend.
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_PIXMAP_NONE);
        m_appliedBounding = std::optional<QRegion>();
        xcb_flush(connection);
        return;
    }
    // In device pixels, as the X server counts.
    const QRegion region = deviceRegion(m_visibleShape, windowHandle() ? windowHandle()->devicePixelRatio() : 1.0);
    if (m_appliedBounding && *m_appliedBounding == region)
        return;
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(size_t(region.rectCount()));
    for (const QRect& rect : region)
        rectangles.push_back({int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height())});
    // No rectangles at all: nothing of the window shows.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         uint32_t(rectangles.size()), rectangles.data());
    m_appliedBounding = region;
    xcb_flush(connection);
}

}  // namespace kovra
