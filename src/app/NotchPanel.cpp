#include "app/NotchPanel.h"

#include "app/XDisplay.h"
#include "system/X11CompositorWatcher.h"
#include "system/X11InputShapeKeeper.h"
#include "system/X11PointerRepick.h"
#include "system/X11Connection.h"
#include "ui/looks/Shapes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QShowEvent>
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

// Posted below the priority of Qt's update requests, so it comes after the frame's paint.
QEvent::Type sendShapeEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// An ATOM[] property of `window`; empty when absent.
QList<xcb_atom_t> atomList(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    QList<xcb_atom_t> atoms;
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* existing = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            atoms.append(existing[i]);
    }
    return atoms;
}

std::optional<xcb_window_t> windowProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// Whether an EWMH window manager runs: its check window names itself.
bool hasWindowManager(xcb_connection_t* connection, xcb_window_t root)
{
    const xcb_atom_t check = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    const std::optional<xcb_window_t> child = windowProperty(connection, root, check);
    return child && *child != XCB_WINDOW_NONE && windowProperty(connection, *child, check) == child;
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window)
{
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    return geometry ? geometry->root : xcb_window_t(XCB_WINDOW_NONE);
}

bool isViewable(xcb_connection_t* connection, xcb_window_t window)
{
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
        &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

xcb_window_t inputFocus(xcb_connection_t* connection)
{
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
    return focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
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
    // A plain window, not a tool window: Qt ties a tool window to its group leader (WM_TRANSIENT_FOR), which
    // mutter rejects as invalid and KWin follows onto one desktop.
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint
                          | Qt::WindowDoesNotAcceptFocus)
{
    setWindowTitle(QStringLiteral("Kovra Monitor"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The panel is never the active window, and its buttons explain themselves on hover all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    m_showWhenReleased.setInterval(10);
    connect(&m_showWhenReleased, &QTimer::timeout, this, &NotchPanel::showWhenReleased);
    // Once mutter has drawn a frame with the new shape: it looks again with that shape, not the last.
    m_repickSoon.setSingleShot(true);
    m_repickSoon.setInterval(150);
    connect(&m_repickSoon, &QTimer::timeout, this, [this] { m_repick.repick(); });
    m_connection = qtX11Connection();
    if (m_connection) {
        m_compositor = std::make_unique<X11CompositorWatcher>();
        connect(m_compositor.get(), &X11CompositorWatcher::compositingChanged, this, [this] {
            applyBoundingShape();
            emit cutToShapeChanged(isCutToShape());
        });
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

bool NotchPanel::placesNotificationsAboveFullScreen(const QString& windowManager)
{
    return windowManager == QLatin1String("KWin");
}

bool NotchPanel::isMutter(const QString& windowManager)
{
    return windowManager == QLatin1String("GNOME Shell") || windowManager == QLatin1String("Mutter");
}

void NotchPanel::setWindowManager(const QString& name)
{
    m_windowManager = name;
    applyShapeKeeping();
}

void NotchPanel::applyShapeKeeping()
{
    if (!m_connection || !windowHandle())
        return;
    if (X11InputShapeKeeper* keeper = X11InputShapeKeeper::of(windowHandle()))
        keeper->setNeeded(isWaylandSession() && isMutter(m_windowManager));
}

void NotchPanel::shapeMayBeLost()
{
    if (m_connection && windowHandle())
        if (X11InputShapeKeeper* keeper = X11InputShapeKeeper::of(windowHandle()))
            keeper->frameWentOut();
}

void NotchPanel::shapeReplaced()
{
    if (m_connection && windowHandle())
        if (X11InputShapeKeeper* keeper = X11InputShapeKeeper::of(windowHandle()))
            keeper->shapeReplaced();
}

void NotchPanel::present(bool shown, bool isOverFullScreen)
{
    if (!shown) {
        m_showWhenReleased.stop();
        releaseKeyboard();
        hide();
        return;
    }
    const bool bypass = isOverFullScreen && m_connection && !m_windowManager.isEmpty()
                        && !placesNotificationsAboveFullScreen(m_windowManager);
    if ((isVisible() || m_showWhenReleased.isActive()) && bypass == m_bypassesWindowManager)
        return;
    // Override-redirect counts only when the window is mapped: it goes out and comes back.
    if (isVisible()) {
        releaseKeyboard();
        hide();
    }
    m_bypassesWindowManager = bypass;
    m_releaseChecks = 0;
    showWhenReleased();
}

void NotchPanel::showWhenReleased()
{
    bool isReleased = true;
    if (m_bypassesWindowManager && m_connection && testAttribute(Qt::WA_WState_Created)) {
        // Mapped again while still in the frame, the window would stay the window manager's; a window
        // manager that never lets go is given up on after half a second.
        const xcb_window_t window = xcb_window_t(winId());
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr), &std::free);
        isReleased = !tree || tree->parent == tree->root || ++m_releaseChecks > 50;
    }
    if (!isReleased) {
        m_showWhenReleased.start();
        return;
    }
    m_showWhenReleased.stop();
    show();
}

void NotchPanel::applyBypass()
{
    xcb_connection_t* connection = m_connection;
    if (!connection || !testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_window_t window = xcb_window_t(winId());
    const uint32_t overrideRedirect = m_bypassesWindowManager ? 1 : 0;
    xcb_change_window_attributes(connection, window, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    if (m_bypassesWindowManager) {
        // No window manager stacks it: it goes on top of everything mapped, the full-screen window included.
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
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
        watchWindow();
        m_appliedBounding.reset();
        m_appliedBlackBackground.reset();
        m_appliedInput.reset();
        applyWindowState();
        applyInputShape();
        applyBoundingShape();
        applyShapeKeeping();
    }
    if (event->type() == QEvent::UpdateRequest) {
        // Qt paints and sends the frame now.
        const bool handled = QWidget::event(event);
        shapeMayBeLost();
        return handled;
    }
    if (event->type() == sendShapeEvent()) {
        m_isShapeUnsent = false;
        // Nothing to write when the paint took it along.
        if (xcb_connection_t* connection = m_connection)
            xcb_flush(connection);
        return true;
    }
    return QWidget::event(event);
}

void NotchPanel::showEvent(QShowEvent* event)
{
    // Sent before the window is mapped, when its state is still ours to write: the window manager
    // takes _NET_WM_STATE over once the window is mapped and drops it when it is withdrawn.
    if (!event->spontaneous()) {
        watchWindow();
        applyBypass();
        applyWindowState();
        applyInputShape();
        applyBoundingShape();
        applyShapeKeeping();
    }
    QWidget::showEvent(event);
}

void NotchPanel::watchWindow()
{
    // Presses reach the window before any widget in it: the panel sees a press into a text field before
    // the field takes the focus. Installing again only moves the filter to the front.
    if (QWindow* handle = windowHandle())
        handle->installEventFilter(this);
}

bool NotchPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Escape ends typing into the notch: the keyboard goes back to the window the user came from.
    if (event->type() == QEvent::KeyPress && watched == windowHandle() && m_isTakingKeyboard
        && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        releaseKeyboard();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && watched == windowHandle()) {
        // A click is no keyboard navigation: no focus ring until the next Tab.
        setAttribute(Qt::WA_KeyboardFocusChange, false);
        const auto* press = static_cast<const QMouseEvent*>(event);
        if (takesText(childAt(press->position().toPoint()), this))
            takeKeyboard(quint32(press->timestamp()));
    }
    // An expose paints the window at once, past the update requests: its frame is known once it is done.
    if (event->type() == QEvent::Expose && watched == windowHandle())
        QMetaObject::invokeMethod(this, &NotchPanel::shapeMayBeLost, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

bool NotchPanel::takesText(const QWidget* widget, const QWidget* top)
{
    // Qt turns input methods on exactly for widgets that edit text, and off again when they are read-only.
    for (; widget && widget != top; widget = widget->parentWidget())
        if (widget->isEnabled() && widget->testAttribute(Qt::WA_InputMethodEnabled)
            && (widget->focusPolicy() & Qt::ClickFocus))
            return true;
    return false;
}

void NotchPanel::takeKeyboard(quint32 timestamp)
{
    if (!m_isTakingKeyboard) {
        m_keyboardReturnsTo = 0;
        if (xcb_connection_t* connection = m_connection; connection && testAttribute(Qt::WA_WState_Created)) {
            const xcb_window_t focus = inputFocus(connection);
            if (focus != XCB_WINDOW_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT && focus != xcb_window_t(winId()))
                m_keyboardReturnsTo = focus;
        }
        m_isTakingKeyboard = true;
        applyInputPolicy();
    }
    // The X server's word, not Qt's: Qt holds on to an activation for a moment after the keyboard left.
    const bool hasKeyboard = m_connection && testAttribute(Qt::WA_WState_Created)
                                 ? inputFocus(m_connection) == xcb_window_t(winId())
                                 : isActiveWindow();
    if (hasKeyboard)
        return;
    xcb_connection_t* connection = m_connection;
    if (!connection || !testAttribute(Qt::WA_WState_Created)) {
        if (QWindow* handle = windowHandle())
            handle->requestActivate();
        return;
    }
    const xcb_window_t window = xcb_window_t(winId());
    const xcb_window_t root = rootOf(connection, window);
    if (!m_bypassesWindowManager && root != XCB_WINDOW_NONE && hasWindowManager(connection, root)) {
        // Asked as the application, with the server's time now: KWin refuses an activation that carries no
        // time or one older than the latest it gave the window that has the keyboard (the press's own time
        // can be), and allows one from after it.
        if (const uint32_t now = x11ServerTime(); now != XCB_CURRENT_TIME)
            timestamp = now;
        // The window was shown asking for no focus (a user time of 0), which KWin holds against any later
        // request: the press is the user's latest use of it.
        if (timestamp != XCB_CURRENT_TIME) {
            const xcb_atom_t userTime = internAtom(connection, "_NET_WM_USER_TIME");
            const std::optional<xcb_window_t> timeWindow =
                windowProperty(connection, window, internAtom(connection, "_NET_WM_USER_TIME_WINDOW"));
            const xcb_window_t target = timeWindow && *timeWindow != XCB_WINDOW_NONE ? *timeWindow : window;
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, target, userTime, XCB_ATOM_CARDINAL, 32, 1,
                                &timestamp);
        }
        sendToWindowManager(connection, root, window, internAtom(connection, "_NET_ACTIVE_WINDOW"),
                            {1, timestamp, XCB_WINDOW_NONE, 0, 0});
        xcb_flush(connection);
        // A window manager that lets the request pass unanswered (KWin, for a click it saw first itself)
        // still lets a window that was just clicked take the keyboard: the panel takes it then.
        QTimer::singleShot(150, this, [this, timestamp] {
            if (!m_isTakingKeyboard || !m_connection || !testAttribute(Qt::WA_WState_Created))
                return;
            const xcb_window_t window = xcb_window_t(winId());
            if (inputFocus(m_connection) == window)
                return;
            xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, timestamp);
            xcb_flush(m_connection);
        });
        return;
    } else {
        // No window manager hands the keyboard to a window it does not manage: the panel takes it itself.
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, timestamp);
    }
    xcb_flush(connection);
}

void NotchPanel::releaseKeyboard()
{
    if (!m_isTakingKeyboard)
        return;
    m_isTakingKeyboard = false;
    const xcb_window_t returnTo = std::exchange(m_keyboardReturnsTo, 0);
    // The field lets go at once, whatever the window manager does next.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    applyInputPolicy();
    xcb_connection_t* connection = m_connection;
    if (!connection || !testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_window_t window = xcb_window_t(winId());
    // Only what the panel took is given back: a window the user clicked into since keeps the keyboard.
    if (inputFocus(connection) != window)
        return;
    const xcb_window_t root = rootOf(connection, window);
    if (root == XCB_WINDOW_NONE)
        return;
    if (returnTo != XCB_WINDOW_NONE && isViewable(connection, returnTo)) {
        if (hasWindowManager(connection, root)) {
            // Asked of the window manager as a pager would, so it does not take it for focus stealing;
            // mutter takes a request without a time for a buggy client's.
            sendToWindowManager(connection, root, returnTo, internAtom(connection, "_NET_ACTIVE_WINDOW"),
                                {2, x11ServerTime(), window, 0, 0});
        } else {
            xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, returnTo, XCB_CURRENT_TIME);
        }
    } else {
        // The window is gone: the keyboard follows the pointer, as the server starts.
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                            XCB_CURRENT_TIME);
    }
    xcb_flush(connection);
}

void NotchPanel::applyInputPolicy()
{
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowDoesNotAcceptFocus, !m_isTakingKeyboard);
    if (flags != windowFlags()) {
        // Not QWidget::setWindowFlags: that would make the window anew and hide it. Qt writes the input
        // hint of WM_HINTS from the native window's flags.
        overrideWindowFlags(flags);
        if (QWindow* handle = windowHandle())
            handle->setFlags(flags);
    }
    // Qt wrote its own window type along with the hint.
    applyWindowState();
}

void NotchPanel::resizeEvent(QResizeEvent* event)
{
    if (m_content)
        m_content->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void NotchPanel::applyWindowState()
{
    xcb_connection_t* connection = m_connection;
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
    QList<xcb_atom_t> atoms = atomList(connection, window, state);
    for (xcb_atom_t atom : wanted)
        if (atom != XCB_ATOM_NONE && !atoms.contains(atom))
            atoms.append(atom);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.constData());

    // The first type a window manager knows counts. KWin stacks a critical notification above an active
    // full-screen window (and places it where the program asks, unlike an on-screen display, which it
    // centres); mutter stacks a notification as high as override-redirect windows. Not a dock: KWin never gives a dock the keyboard, mutter sinks docks below a full-screen
    // window. Written here because Qt writes the type of a plain window (normal) whenever it makes the
    // native window or changes its flags.
    const std::array<xcb_atom_t, 2> types = {
        internAtom(connection, "_KDE_NET_WM_WINDOW_TYPE_CRITICAL_NOTIFICATION"),
        internAtom(connection, "_NET_WM_WINDOW_TYPE_NOTIFICATION"),
    };
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, uint32_t(types.size()), types.data());

    // Without WM_TAKE_FOCUS and with the input hint false a window manager never gives the panel the
    // keyboard (nor asks it to take it); both come back only while a text field wants it.
    const xcb_atom_t protocolsProperty = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t takeFocus = internAtom(connection, "WM_TAKE_FOCUS");
    QList<xcb_atom_t> protocols = atomList(connection, window, protocolsProperty);
    protocols.removeAll(takeFocus);
    if (m_isTakingKeyboard && takeFocus != XCB_ATOM_NONE)
        protocols.append(takeFocus);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, protocolsProperty, XCB_ATOM_ATOM, 32,
                        uint32_t(protocols.size()), protocols.constData());

    // Every desktop.
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(connection);
}

void NotchPanel::applyInputShape()
{
    xcb_connection_t* connection = m_connection;
    if (!connection || !testAttribute(Qt::WA_WState_Created))
        return;
    if (!hasShapeExtension(connection))
        return;
    // The X server counts in device pixels.
    const qreal ratio = windowHandle() ? windowHandle()->devicePixelRatio() : 1.0;
    const QRect device = QRectF(m_inputRect.x() * ratio, m_inputRect.y() * ratio, m_inputRect.width() * ratio,
                                m_inputRect.height() * ratio)
                             .toAlignedRect();
    if (m_appliedInput == device)
        return;
    xcb_rectangle_t rectangle{int16_t(device.x()), int16_t(device.y()), uint16_t(device.width()),
                              uint16_t(device.height())};
    const uint32_t count = m_inputRect.isEmpty() ? 0 : 1;
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         xcb_window_t(winId()), 0, 0, count, &rectangle);
    m_appliedInput = device;
    // A new mode's input shape goes out with the first frame of its animation.
    flushAfterPaint();
    shapeReplaced();
    if (isMutter(m_windowManager))
        m_repickSoon.start();
}

void NotchPanel::applyBoundingShape()
{
    xcb_connection_t* connection = m_connection;
    if (!connection || !testAttribute(Qt::WA_WState_Created) || !hasShapeExtension(connection))
        return;
    const xcb_window_t window = xcb_window_t(winId());
    applyBackground(isCutToShape());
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
    const QRegion region = shapes::pixelRegion(m_visibleShape, windowHandle() ? windowHandle()->devicePixelRatio() : 1.0);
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
    flushAfterPaint();
}

void NotchPanel::applyBackground(bool black)
{
    if (m_appliedBlackBackground == black)
        return;
    // Cut to the shape, the X server fills what a growing shape uncovers with black at once, before the
    // picture arrives; with a compositing manager the window keeps Qt's background of none, so no black
    // shows through its transparent parts.
    const uint32_t value = black ? 0xff000000 : uint32_t(XCB_BACK_PIXMAP_NONE);
    xcb_change_window_attributes(m_connection, xcb_window_t(winId()), black ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP,
                                 &value);
    m_appliedBlackBackground = black;
    flushAfterPaint();
}

void NotchPanel::flushAfterPaint()
{
    // Sent after the frame's picture, in the same write to the X server: one wake-up of the server per
    // frame, not one for the shape and another for the picture.
    if (!m_isShapeUnsent) {
        m_isShapeUnsent = true;
        QCoreApplication::postEvent(this, new QEvent(sendShapeEvent()), Qt::LowEventPriority - 1);
    }
}

}  // namespace kovra
