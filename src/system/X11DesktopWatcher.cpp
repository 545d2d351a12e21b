/*
 * Works out which windows are full screen and uncovered, and whether a top bar is drawn above
 * windows, from what the window manager publishes on the X server. Events only signal that
 * something may have changed: readEvents drains them and starts a short timer, and the timer runs
 * refresh, which reads everything afresh and compares it with the stored state. stateChanged is
 * emitted only when the two differ. A non-empty m_failure marks the connection as unusable, and
 * from then on both readEvents and refresh return at once, leaving the last state in place.
 */
#include "system/X11DesktopWatcher.h"

#include "system/X11Connection.h"
#include "system/X11PointerWatcher.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

namespace kovra {
namespace {

// The threshold is warnings, so the state line logged by refresh stays silent until this category
// is enabled for info.
Q_LOGGING_CATEGORY(lcDesktop, "KovraMonitor.desktop", QtWarningMsg)

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Window lists and states are short; a property far longer than this is not one a window manager wrote.
constexpr uint32_t kMaxItems = 4096;

// The error pointer is null, so a failed request, such as one about a window just destroyed,
// simply gives a null reply, which values() turns into an empty list.
Reply<xcb_get_property_reply_t> readProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
}

// A 32-bit list property (ATOM[], WINDOW[], CARDINAL[]) of the given type; empty when absent or of another kind.
QList<uint32_t> values(const xcb_get_property_reply_t* reply, xcb_atom_t type)
{
    QList<uint32_t> result;
    if (!reply || reply->type != type || reply->format != 32)
        return result;
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < count; ++i)
        result.append(data[i]);
    return result;
}

// The pending requests for one window. Each cookie stands for a reply still to come, which refresh
// collects in a second pass.
struct Client {
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_get_window_attributes_cookie_t attributes{};
    xcb_get_geometry_cookie_t geometry{};
    xcb_translate_coordinates_cookie_t origin{};
    xcb_get_property_cookie_t state{};
    xcb_get_property_cookie_t type{};
    xcb_get_property_cookie_t pid{};
    xcb_get_property_cookie_t strutPartial{};
    xcb_get_property_cookie_t strut{};
};

// Converts the two corners separately. The far corner is built from width and height because
// QRect::bottomRight() lies one pixel inside: for a rectangle at 0 that is 1920 wide it gives
// 1919, not 1920.
QRectF toLogical(const QRect& native)
{
    QList<X11PointerWatcher::ScreenScale> screens;
    if (qGuiApp)
        for (const QScreen* screen : QGuiApplication::screens())
            screens.append({screen->geometry(), screen->devicePixelRatio()});
    const QPointF topLeft = X11PointerWatcher::nativeToLogical(native.topLeft(), screens);
    const QPointF bottomRight =
        X11PointerWatcher::nativeToLogical(native.topLeft() + QPoint(native.width(), native.height()), screens);
    return QRectF(topLeft, bottomRight);
}

}  // namespace

X11DesktopWatcher::X11DesktopWatcher(const QByteArray& displayName, QObject* parent) : DesktopWatcher(parent)
{
    m_refreshSoon.setSingleShot(true);
    m_refreshSoon.setInterval(10);
    connect(&m_refreshSoon, &QTimer::timeout, this, &X11DesktopWatcher::refresh);
    if (!connectToServer(displayName)) {
        qCWarning(lcDesktop) << "cannot follow the desktop:" << m_failure;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11DesktopWatcher::readEvents);
    // Read directly rather than through the timer, so state() is already filled in when the
    // constructor returns. Nobody can be connected to stateChanged yet.
    refresh();
}

X11DesktopWatcher::~X11DesktopWatcher()
{
    // The notifier watches the connection's socket, so it has to go before xcb_disconnect closes
    // that socket.
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11DesktopWatcher::connectToServer(const QByteArray& displayName)
{
    const X11Connection x11 = connectToX11Screen(displayName);
    // Kept even when connecting failed, because the destructor is what releases it.
    m_connection = x11.connection;
    if (!x11.failure.isEmpty()) {
        m_failure = x11.failure;
        return false;
    }
    m_root = x11.screen->root;
    // The window manager's properties live on the root; its frames are the root's children.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Event masks are held per client, so this selection leaves the window manager's own
    // untouched.
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    return true;
}

xcb_atom_t X11DesktopWatcher::atom(const char* name)
{
    const QByteArray key(name);
    if (const auto found = m_atoms.constFind(key); found != m_atoms.constEnd())
        return *found;
    // Waits for the server, but only on the first use of a name. Later refreshes find it in
    // m_atoms, and a failed lookup is not stored, so it is tried again.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(key.size()), key.constData()), nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE)
        m_atoms.insert(key, value);
    return value;
}

bool X11DesktopWatcher::isTopBarAboveWindows(const QString& windowManager, int workAreaTop, int clientsTopStrut)
{
    // Without a window manager a work area is a leftover of one that is gone.
    if (windowManager.isEmpty())
        return false;
    // With a work area starting at 32 and no client strut, something other than a managed window
    // reserved the space, so the bar counts as above windows. If a dock has a top strut of 32,
    // then 32 > 32 is false and the dock explains the gap.
    return windowManager == QLatin1String("GNOME Shell") || workAreaTop > clientsTopStrut;
}

void X11DesktopWatcher::readEvents()
{
    if (!m_connection || !isConnected())
        return;
    bool isNews = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // The mask strips the bit that marks events sent by other clients. Errors of unchecked
        // requests also arrive here, with type 0, and fall through to the default.
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY:
            isNews = true;
            break;
        default:
            break;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        m_failure = QStringLiteral("the X server closed the connection");
        // A closed socket stays readable, so the notifier would otherwise keep firing.
        m_notifier->setEnabled(false);
        qCWarning(lcDesktop) << "stopped following the desktop:" << m_failure;
        return;
    }
    // A running timer is not restarted: the refresh comes about 10 ms after the first event of a
    // burst, and a steady stream of events cannot keep putting it off.
    if (isNews && !m_refreshSoon.isActive())
        m_refreshSoon.start();
}

// Sends requests in batches and reads the replies afterwards, blocking until they arrive. The
// result is gathered in a local state and replaces m_state only at the end, so a read that fails
// midway leaves the old one intact.
void X11DesktopWatcher::refresh()
{
    xcb_connection_t* c = m_connection;
    if (!c || !isConnected())
        return;
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t wmName = atom("_NET_WM_NAME");
    const xcb_atom_t stateAtom = atom("_NET_WM_STATE");
    const xcb_atom_t typeAtom = atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    const xcb_atom_t strutPartialAtom = atom("_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t strutAtom = atom("_NET_WM_STRUT");
    const xcb_atom_t fullScreen = atom("_NET_WM_STATE_FULLSCREEN");
    const xcb_atom_t hidden = atom("_NET_WM_STATE_HIDDEN");
    // Windows that stand above others without being what the user looks at.
    const QList<xcb_atom_t> asides = {
        atom("_NET_WM_WINDOW_TYPE_DESKTOP"),  atom("_NET_WM_WINDOW_TYPE_DOCK"),
        atom("_NET_WM_WINDOW_TYPE_NOTIFICATION"), atom("_NET_WM_WINDOW_TYPE_TOOLTIP"),
        atom("_NET_WM_WINDOW_TYPE_SPLASH"), atom("_KDE_NET_WM_WINDOW_TYPE_ON_SCREEN_DISPLAY"),
        atom("_KDE_NET_WM_WINDOW_TYPE_CRITICAL_NOTIFICATION"),
    };

    const auto checkCookie = xcb_get_property(c, 0, m_root, check, XCB_ATOM_WINDOW, 0, 1);
    const auto workAreaCookie = xcb_get_property(c, 0, m_root, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, kMaxItems);
    const auto desktopCookie = xcb_get_property(c, 0, m_root, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1);
    const auto stackingCookie =
        xcb_get_property(c, 0, m_root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, kMaxItems);

    DesktopState state;
    const QList<uint32_t> checkWindow = values(readProperty(c, checkCookie).get(), XCB_ATOM_WINDOW);
    if (!checkWindow.isEmpty() && checkWindow.first() != XCB_WINDOW_NONE) {
        const xcb_window_t child = checkWindow.first();
        const auto selfCookie = xcb_get_property(c, 0, child, check, XCB_ATOM_WINDOW, 0, 1);
        // Lengths are counted in 32-bit units, so this asks for at most 1024 bytes of name.
        const auto nameCookie = xcb_get_property(c, 0, child, wmName, utf8, 0, 256);
        const QList<uint32_t> self = values(readProperty(c, selfCookie).get(), XCB_ATOM_WINDOW);
        const Reply<xcb_get_property_reply_t> name = readProperty(c, nameCookie);
        // A window manager that quit leaves the root's property naming a window that is gone.
        if (self == checkWindow) {
            // A placeholder for a live window manager without a readable name, since an empty name
            // means there is none.
            state.windowManager = QStringLiteral("unnamed");
            if (name && name->type == utf8 && name->format == 8)
                state.windowManager = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.get())),
                                                        xcb_get_property_value_length(name.get()));
        }
    }
    const QList<uint32_t> workArea = values(readProperty(c, workAreaCookie).get(), XCB_ATOM_CARDINAL);
    const QList<uint32_t> desktop = values(readProperty(c, desktopCookie).get(), XCB_ATOM_CARDINAL);
    const qsizetype current = desktop.isEmpty() ? 0 : qsizetype(desktop.first());
    // The work area holds x, y, width and height for each desktop. On desktop 1 the list needs 8
    // values and the top is at index 5; a shorter list falls back to the first desktop's top at
    // index 1, and one with fewer than 4 values gives 0.
    const int workAreaTop = workArea.size() >= 4 * (current + 1) ? int(workArea.at(4 * current + 1))
                            : workArea.size() >= 4                ? int(workArea.at(1))
                                                                  : 0;
    const QList<uint32_t> stacking = values(readProperty(c, stackingCookie).get(), XCB_ATOM_WINDOW);

    // Everything about every window asked at once, then the answers read: one wait, not one per window.
    std::vector<Client> clients;
    clients.reserve(size_t(stacking.size()));
    for (const uint32_t window : stacking) {
        // Only windows new to the list need the request. One that has already gone causes just an
        // error event, which readEvents discards.
        if (!m_watched.contains(window)) {
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
        }
        Client client;
        client.window = window;
        client.attributes = xcb_get_window_attributes(c, window);
        client.geometry = xcb_get_geometry(c, window);
        // A window manager may place the window inside a frame, and then its geometry gives a
        // position relative to that frame. Translating its origin to the root yields the true
        // screen position.
        client.origin = xcb_translate_coordinates(c, window, m_root, 0, 0);
        client.state = xcb_get_property(c, 0, window, stateAtom, XCB_ATOM_ATOM, 0, 64);
        client.type = xcb_get_property(c, 0, window, typeAtom, XCB_ATOM_ATOM, 0, 16);
        client.pid = xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
        client.strutPartial = xcb_get_property(c, 0, window, strutPartialAtom, XCB_ATOM_CARDINAL, 0, 12);
        client.strut = xcb_get_property(c, 0, window, strutAtom, XCB_ATOM_CARDINAL, 0, 4);
        clients.push_back(client);
    }
    m_watched = stacking;

    int clientsTopStrut = 0;
    // Top to bottom: the areas of the windows above the one looked at.
    QList<QRect> above;
    const uint32_t ownPid = uint32_t(getpid());
    // The stacking list runs from bottom to top, so walking it backwards means that "above"
    // already holds what lies over the current window.
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        // All replies for the window are collected before any of the checks can skip it, so none
        // is left behind in xcb's queue.
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, it->attributes, nullptr));
        const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, it->geometry, nullptr));
        const Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, it->origin, nullptr));
        const QList<uint32_t> states = values(readProperty(c, it->state).get(), XCB_ATOM_ATOM);
        const QList<uint32_t> types = values(readProperty(c, it->type).get(), XCB_ATOM_ATOM);
        const QList<uint32_t> pid = values(readProperty(c, it->pid).get(), XCB_ATOM_CARDINAL);
        const QList<uint32_t> strutPartial = values(readProperty(c, it->strutPartial).get(), XCB_ATOM_CARDINAL);
        const QList<uint32_t> strut = values(readProperty(c, it->strut).get(), XCB_ATOM_CARDINAL);
        // Struts list left, right, top and bottom, so index 2 is the top. They are counted before
        // the checks below, because docks are skipped there and yet are the usual holders of a
        // strut.
        if (strutPartial.size() >= 4)
            clientsTopStrut = std::max(clientsTopStrut, int(strutPartial.at(2)));
        else if (strut.size() >= 4)
            clientsTopStrut = std::max(clientsTopStrut, int(strut.at(2)));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry || !origin
            || states.contains(hidden))
            continue;
        // This program's own windows are what is drawn over the full-screen window, not what covers it.
        if (!pid.isEmpty() && pid.first() == ownPid)
            continue;
        // A window may list several types in order of preference; only the first decides. Skipped
        // windows are not added to "above" either, so a notification over a full-screen window
        // does not count as covering it.
        if (!types.isEmpty() && asides.contains(types.first()))
            continue;
        const QRect rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        if (states.contains(fullScreen)) {
            // One point decides: for a window at 0,0 that is 1920 wide it is 959,0. A window
            // elsewhere on top leaves the full-screen one listed, while one across the middle of
            // the top edge removes it.
            const QPoint topCentre(rect.center().x(), rect.top());
            const bool isCovered =
                std::any_of(above.begin(), above.end(), [&](const QRect& r) { return r.contains(topCentre); });
            if (!isCovered)
                state.fullScreenWindows.append(toLogical(rect));
        }
        // Full-screen windows are added too, so one hidden behind another is not reported.
        above.append(rect);
    }
    state.isTopBarAboveWindows = isTopBarAboveWindows(state.windowManager, workAreaTop, clientsTopStrut);
    // Waiting for the replies may have pulled events into xcb's queue, where the notifier cannot see them.
    QMetaObject::invokeMethod(this, &X11DesktopWatcher::readEvents, Qt::QueuedConnection);
    // After a connection error the replies are null and would look like an empty desktop, so the
    // last state is kept. The readEvents call queued above then records the failure.
    if (xcb_connection_has_error(c) || state == m_state)
        return;
    m_state = state;
    qCInfo(lcDesktop) << "window manager" << state.windowManager << "top bar above windows"
                      << state.isTopBarAboveWindows << "full-screen windows" << state.fullScreenWindows;
    emit stateChanged();
}

}  // namespace kovra
