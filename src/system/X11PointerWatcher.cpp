#include "system/X11PointerWatcher.h"

#include "system/X11Connection.h"

#include "system/X11DragTracker.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace kovra {
namespace {

Q_LOGGING_CATEGORY(lcPointer, "KovraMonitor.pointer")

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Buttons 4 to 7 are wheel steps, never held.
constexpr uint16_t kHeldButtonMask = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3;

constexpr uint32_t bit(uint32_t button)
{
    return button < 32 ? 1u << button : 0u;
}
constexpr uint32_t kWheelButtons = bit(4) | bit(5) | bit(6) | bit(7);

// Core state mask -> bits of held logical buttons.
uint32_t heldFromMask(uint16_t mask)
{
    uint32_t held = 0;
    for (uint32_t button = 1; button <= 3; ++button)
        if (mask & (XCB_KEY_BUT_MASK_BUTTON_1 << (button - 1)))
            held |= bit(button);
    return held;
}

}  // namespace

X11PointerWatcher::X11PointerWatcher(const QByteArray& displayName, QObject* parent) : PointerWatcher(parent)
{
    qRegisterMetaType<kovra::PointerEvent>();
    m_motionTimer.setSingleShot(true);
    m_motionTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_motionTimer, &QTimer::timeout, this, [this] {
        if (!isConnected())
            return;
        // Read what piled up meanwhile: a newer move reports the held-back one with it, a button event
        // reports it first. Otherwise report it now.
        m_notifier->setEnabled(true);
        readEvents();
        if (m_isMotionPending && !m_motionTimer.isActive()) {
            reportMotion();
            // The query may have pulled new events into xcb's queue.
            readEvents();
        }
    });
    if (!connectToServer(displayName))
        return;
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11PointerWatcher::readEvents);
    // Replies waited for while setting up may have brought events along.
    drainLater();
}

X11PointerWatcher::~X11PointerWatcher()
{
    m_notifier.reset();
    m_drag.reset();
    if (m_connection) {
        if (m_window != XCB_WINDOW_NONE)
            xcb_destroy_window(m_connection, m_window);
        xcb_disconnect(m_connection);
    }
}

bool X11PointerWatcher::connectToServer(const QByteArray& displayName)
{
    const X11Connection x11 = connectToX11Screen(displayName);
    m_connection = x11.connection;
    if (!x11.failure.isEmpty()) {
        fail(x11.failure);
        return false;
    }
    xcb_connection_t* c = m_connection;
    m_root = x11.screen->root;

    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (!xinput || !xinput->present) {
        fail(QStringLiteral("the X server lacks the XInput extension"));
        return false;
    }
    m_xinputOpcode = xinput->major_opcode;
    // Raw events reach the root window whatever grabs are active from XInput 2.1 on.
    Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1)) {
        fail(QStringLiteral("the X server lacks XInput 2.1"));
        return false;
    }
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS
                    | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
    if (Reply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_input_xi_select_events_checked(c, m_root, 1, &selection.head)));
        error) {
        fail(QStringLiteral("the X server refused raw pointer events (error %1)").arg(error->error_code));
        return false;
    }

    // A window of our own receives the drag source's answers; it is never shown.
    m_window = xcb_generate_id(c);
    const uint32_t overrideRedirect = 1;
    xcb_create_window(c, 0, m_window, m_root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    loadButtonMap();
    // A button may already be held when we start.
    m_heldButtons = heldFromMask(queryPointer().buttonMask);
    m_drag = std::make_unique<X11DragTracker>(c, m_root, m_window);
    // The rules look at a drag on each move; one that turns out to carry files is looked at again at once,
    // also when the pointer rests.
    m_drag->filesFound = [this] {
        if (m_heldButtons & bit(1))
            reportMotion();
    };
    if (!m_drag->start())
        qCWarning(lcPointer) << "drags cannot be followed: the X server lacks the XFixes extension";
    m_drag->setButtonHeld(m_heldButtons != 0);
    xcb_flush(c);
    return true;
}

void X11PointerWatcher::fail(const QString& why)
{
    m_failure = why;
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_motionTimer.stop();
    qCWarning(lcPointer) << "pointer watcher stopped:" << why;
}

QPointF X11PointerWatcher::position()
{
    const PointerState state = queryPointer();
    drainLater();
    return state.position;
}

bool X11PointerWatcher::isAnyButtonHeld()
{
    const PointerState state = queryPointer();
    drainLater();
    return state.buttonMask & kHeldButtonMask;
}

qint64 X11PointerWatcher::dragChangeCount() const
{
    return m_drag ? m_drag->changeCount() : 0;
}

bool X11PointerWatcher::dragHasFileURLs() const
{
    return m_drag && m_drag->hasFileURLs();
}

void X11PointerWatcher::setDragProbeArea(const QRectF& area)
{
    if (!m_drag || !isConnected())
        return;
    QList<ScreenScale> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->devicePixelRatio()});
    m_drag->setProbeArea(logicalToNative(area, screens));
    drainLater();
}

bool X11PointerWatcher::isDragProbeShown() const
{
    return m_drag && m_drag->isProbeShown();
}

QRect X11PointerWatcher::logicalToNative(const QRectF& area, const QList<ScreenScale>& screens)
{
    if (area.isEmpty())
        return {};
    // The screen the area is on: the one holding its centre, else the first.
    const ScreenScale* on = screens.isEmpty() ? nullptr : &screens.first();
    for (const ScreenScale& screen : screens)
        if (QRectF(screen.logicalGeometry).contains(area.center())) {
            on = &screen;
            break;
        }
    if (!on)
        return area.toAlignedRect();
    const qreal ratio = on->devicePixelRatio > 0 ? on->devicePixelRatio : 1;
    const QPointF origin = on->logicalGeometry.topLeft();
    return QRectF(origin + (area.topLeft() - origin) * ratio, area.size() * ratio).toAlignedRect();
}

QPointF X11PointerWatcher::nativeToLogical(const QPoint& native, const QList<ScreenScale>& screens)
{
    const ScreenScale* nearest = nullptr;
    qreal nearestDistance = std::numeric_limits<qreal>::max();
    for (const ScreenScale& screen : screens) {
        const qreal ratio = screen.devicePixelRatio > 0 ? screen.devicePixelRatio : 1;
        const QRectF nativeRect(screen.logicalGeometry.topLeft(), QSizeF(screen.logicalGeometry.size()) * ratio);
        if (nativeRect.contains(native)) {
            nearest = &screen;
            break;
        }
        const qreal dx = std::max({nativeRect.left() - native.x(), 0.0, native.x() - nativeRect.right()});
        const qreal dy = std::max({nativeRect.top() - native.y(), 0.0, native.y() - nativeRect.bottom()});
        if (dx * dx + dy * dy < nearestDistance) {
            nearestDistance = dx * dx + dy * dy;
            nearest = &screen;
        }
    }
    if (!nearest)
        return native;
    const qreal ratio = nearest->devicePixelRatio > 0 ? nearest->devicePixelRatio : 1;
    const QPointF origin = nearest->logicalGeometry.topLeft();
    return origin + (QPointF(native) - origin) / ratio;
}

X11PointerWatcher::PointerState X11PointerWatcher::queryPointer()
{
    PointerState state;
    if (!m_connection || xcb_connection_has_error(m_connection))
        return state;
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    if (!reply)
        return state;
    QList<ScreenScale> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->devicePixelRatio()});
    state.position = nativeToLogical(QPoint(reply->root_x, reply->root_y), screens);
    state.buttonMask = reply->mask;
    state.isValid = true;
    return state;
}

void X11PointerWatcher::loadButtonMap()
{
    Reply<xcb_get_pointer_mapping_reply_t> reply(
        xcb_get_pointer_mapping_reply(m_connection, xcb_get_pointer_mapping(m_connection), nullptr));
    m_buttonMap.clear();
    if (reply) {
        const uint8_t* map = xcb_get_pointer_mapping_map(reply.get());
        m_buttonMap.assign(map, map + xcb_get_pointer_mapping_map_length(reply.get()));
    }
}

void X11PointerWatcher::drainLater()
{
    if (m_isReading || m_isDrainQueued || !isConnected())
        return;
    // A reply waited for outside readEvents() may have pulled events into xcb's queue, where the socket
    // notifier no longer sees them.
    m_isDrainQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_isDrainQueued = false;
            readEvents();
        },
        Qt::QueuedConnection);
}

void X11PointerWatcher::readEvents()
{
    if (m_isReading || !isConnected())
        return;
    m_isReading = true;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        handleEvent(event);
        std::free(event);
        if (!isConnected())
            break;
    }
    m_isReading = false;
    if (isConnected() && xcb_connection_has_error(m_connection))
        fail(QStringLiteral("the X server closed the connection"));
}

void X11PointerWatcher::handleEvent(const xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (type == 0)
        return;  // An error about a window that went away meanwhile (a drag source); nothing to do.
    if (type == XCB_GE_GENERIC) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != m_xinputOpcode)
            return;
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
        switch (generic->event_type) {
        case XCB_INPUT_RAW_MOTION: noteMotion(); break;
        case XCB_INPUT_RAW_BUTTON_PRESS: handleRawButton(raw->detail, true); break;
        case XCB_INPUT_RAW_BUTTON_RELEASE: handleRawButton(raw->detail, false); break;
        default: break;
        }
        return;
    }
    if (type == XCB_MAPPING_NOTIFY) {
        if (reinterpret_cast<const xcb_mapping_notify_event_t*>(event)->request == XCB_MAPPING_POINTER)
            loadButtonMap();
        return;
    }
    if (m_drag)
        m_drag->handleEvent(event);
}

void X11PointerWatcher::handleRawButton(uint32_t detail, bool isPress)
{
    // Raw events carry the physical button; the pointer mapping says which one acts as the left button
    // (swapped for left-handed use).
    uint32_t logical = detail;
    if (detail >= 1 && detail <= m_buttonMap.size())
        logical = m_buttonMap[detail - 1];
    if (logical == 0 || (bit(logical) & kWheelButtons))
        return;
    // Keep the order: the move that led here is reported first, with the buttons held before this one.
    if (m_isMotionPending)
        reportMotion();
    if (isPress)
        m_heldButtons |= bit(logical);
    else
        m_heldButtons &= ~bit(logical);
    if (m_drag)
        m_drag->setButtonHeld(m_heldButtons != 0);
    if (logical != 1)
        return;
    const PointerState state = queryPointer();
    if (!state.isValid)
        return;
    emit pointerEvent({isPress ? PointerEvent::Kind::leftDown : PointerEvent::Kind::leftUp, state.position,
                       m_heldButtons != 0});
}

void X11PointerWatcher::noteMotion()
{
    m_isMotionPending = true;
    if (!m_sinceMotionReport.isValid() || m_sinceMotionReport.elapsed() >= kMotionIntervalMs) {
        reportMotion();
        return;
    }
    if (!m_motionTimer.isActive()) {
        m_motionTimer.start(int(std::max<qint64>(1, kMotionIntervalMs - m_sinceMotionReport.elapsed())));
        // Until the report is due, let events wait in the socket: a fast mouse then wakes us once per
        // report rather than once per raw move.
        if (m_notifier)
            m_notifier->setEnabled(false);
    }
}

void X11PointerWatcher::reportMotion()
{
    m_isMotionPending = false;
    m_motionTimer.stop();
    if (m_notifier && isConnected())
        m_notifier->setEnabled(true);
    m_sinceMotionReport.restart();
    const bool isLeftHeld = m_heldButtons & bit(1);
    // A move with only the right or middle button held (a context-menu drag, a middle-button scroll) is
    // neither a plain move nor a left drag: it must not open or close the notch.
    if (!isLeftHeld && m_heldButtons != 0)
        return;
    const PointerState state = queryPointer();
    if (!state.isValid)
        return;
    emit pointerEvent({isLeftHeld ? PointerEvent::Kind::leftDragged : PointerEvent::Kind::moved, state.position,
                       m_heldButtons != 0});
}

}  // namespace kovra
