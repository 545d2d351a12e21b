/*
 * Lets tests act on a running desktop session and check what it really shows. Requests go to the
 * window manager as client messages to the root window, and success is judged afterwards by
 * reading back root properties, window geometry, input focus or screen pixels until a time limit
 * passes. The window makers return a window only in the state asked for and destroy it otherwise,
 * so callers need to handle only XCB_WINDOW_NONE. All X traffic goes through the borrowed probe,
 * which must outlive the Desktop; the pixel checks are static and grab the screen instead.
 */
#include "Desktop.h"

#include "ScreenGrab.h"
#include "WaitFor.h"

#include <QDir>

#include <memory>

namespace kovra::test {

using namespace std::chrono_literals;

namespace {

// Dark enough for the notch's black, also where it is drawn translucent over white.
bool isDark(QRgb pixel)
{
    // qGray runs from 0 to 255: black at 60% opacity over white comes out near 102 and still
    // counts as dark.
    return qGray(pixel) < 128;
}

xcb_window_t windowProperty(X11Probe& probe, xcb_window_t window, const char* name)
{
    xcb_connection_t* connection = probe.connection();
    // xcb replies are allocated with malloc and belong to the caller, hence std::free as the
    // deleter.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, probe.atom(name), XCB_ATOM_WINDOW, 0, 1),
                               nullptr),
        &std::free);
    // A property that is not set still gets a reply, with type none and no value, so type and
    // length are checked before the four bytes of a window id are read.
    if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// The length 256 counts 32-bit units, so at most 1024 bytes are read. A property that is unset or
// of another type has an empty value and gives an empty string.
QString utf8Property(X11Probe& probe, xcb_window_t window, const char* name)
{
    xcb_connection_t* connection = probe.connection();
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, probe.atom(name), probe.atom("UTF8_STRING"),
                                                0, 256),
                               nullptr),
        &std::free);
    if (!reply)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

// A client message to the root window, as EWMH has clients ask the window manager.
void askWindowManager(X11Probe& probe, xcb_window_t window, const char* type, std::initializer_list<quint32> data)
{
    // The event holds five 32-bit values, so `data` may have at most five; those not given stay 0
    // from the initialization.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = probe.atom(type);
    int i = 0;
    for (const quint32 value : data)
        event.data.data32[i++] = value;
    // A window manager selects substructure redirect on the root window, so this mask is what
    // brings the message to it.
    xcb_send_event(probe.connection(), 0, probe.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    probe.sync();
}

}  // namespace

Desktop::Desktop(X11Probe& probe) : m_probe(probe) {}

QString Desktop::name()
{
    return qEnvironmentVariable("KOVRA_DESKTOP_NAME");
}

QString Desktop::problem()
{
    const QString desktop = name();
    if (desktop.isEmpty())
        return QStringLiteral("no desktop session (scripts/desktop-session did not start one)");
    if (!m_probe.isConnected())
        return QStringLiteral("no connection to the desktop's X server");
    // Both GNOME session names share the prefix; any other non-empty name is expected to run KWin.
    const QString expected = desktop.startsWith(QLatin1String("gnome")) ? QStringLiteral("GNOME Shell") : QStringLiteral("KWin");
    QString named;
    waitFor(
        [&] {
            // By EWMH the root property names a small window that carries the window manager's own
            // name. Both are read again on each try, as the window manager may still be starting.
            const xcb_window_t check = windowProperty(m_probe, m_probe.root(), "_NET_SUPPORTING_WM_CHECK");
            named = check == XCB_WINDOW_NONE ? QString() : utf8Property(m_probe, check, "_NET_WM_NAME");
            return named == expected;
        },
        10s);
    if (named != expected)
        return QStringLiteral("the window manager is \"%1\", not %2").arg(named, expected);
    return {};
}

int Desktop::workAreaTop()
{
    // The list holds x, y, width and height for each desktop, so index 1 is the top of the first
    // one: 0, 32, 1920, 1048 gives 32.
    const std::optional<QList<quint32>> area = m_probe.cardinals(m_probe.root(), "_NET_WORKAREA");
    return area && area->size() >= 4 ? int(area->at(1)) : 0;
}

std::optional<quint32> Desktop::currentDesktop()
{
    return m_probe.cardinal(m_probe.root(), "_NET_CURRENT_DESKTOP");
}

bool Desktop::switchToDesktop(quint32 index, std::chrono::milliseconds timeout)
{
    // An unreadable property is an empty optional, which equals no index, so the request is still
    // sent.
    if (currentDesktop() == index)
        return true;
    askWindowManager(m_probe, m_probe.root(), "_NET_CURRENT_DESKTOP", {index, XCB_CURRENT_TIME});
    return waitFor([&] { return currentDesktop() == index; }, timeout);
}

xcb_window_t Desktop::userWindow(const QRect& frame)
{
    const xcb_window_t window = m_probe.createTextWindow(frame);
    // A window that did not come as asked goes again, so it cannot cover the next test.
    const auto given = [&](bool up) {
        if (up)
            return window;
        m_probe.destroyWindow(window);
        return xcb_window_t(XCB_WINDOW_NONE);
    };
    const std::optional<QRect> shown = m_probe.rootGeometry(window);
    if (!shown)
        return given(false);
    // Mapped is not yet shown: the desktop fades a new window in.
    const QRect middle(shown->center() - QPoint(10, 10), QSize(20, 20));
    // A share of 0 with `atMost` waits until not one pixel of the 20 by 20 square is dark, that
    // is, until the white window covers it.
    if (!waitForDarkShare(middle, 0, true))
        return given(false);
    // A desktop gives a new window the keyboard in its own time; a click on it settles that.
    if (!waitFor([&] { return m_probe.inputFocus() == window; }, 1s)) {
        m_probe.movePointer(shown->center());
        // The condition never holds, so this is a plain 30 ms pause between moving the pointer and
        // clicking.
        waitFor([] { return false; }, 30ms);
        m_probe.click();
        return given(waitFor([&] { return m_probe.inputFocus() == window; }, 5s));
    }
    return given(true);
}

xcb_window_t Desktop::fullScreenWindow()
{
    // Starts smaller than the screen, so reaching the full geometry proves that the window manager
    // granted the request.
    const xcb_window_t window = m_probe.createTextWindow(QRect(200, 200, 800, 600));
    const quint32 add = 1;
    const quint32 sourceApplication = 1;
    askWindowManager(m_probe, window, "_NET_WM_STATE",
                     {add, m_probe.atom("_NET_WM_STATE_FULLSCREEN"), 0, sourceApplication});
    // The session's screen must have exactly this size; on another one the wait runs out and the
    // window is destroyed.
    const QRect screen(0, 0, 1920, 1080);
    if (!waitFor([&] { return m_probe.rootGeometry(window) == screen; }, 5s)) {
        m_probe.destroyWindow(window);
        return XCB_WINDOW_NONE;
    }
    return window;
}

double Desktop::darkShare(const QRect& area)
{
    // Pixels are read as QRgb, which relies on grabScreen giving 32-bit images. A failed grab or
    // empty area counts as share 0.
    const QImage image = grabScreen(area);
    if (image.isNull() || image.width() * image.height() == 0)
        return 0;
    qsizetype dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            dark += isDark(line[x]) ? 1 : 0;
    }
    return double(dark) / double(image.width() * image.height());
}

int Desktop::darkRows(const QRect& area)
{
    const QImage image = grabScreen(area);
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int dark = 0;
        for (int x = 0; x < image.width(); ++x)
            dark += isDark(line[x]) ? 1 : 0;
        // Doubling avoids rounding at the half: a row 5 pixels wide needs 3 dark ones, a row of 4
        // needs 2.
        rows += 2 * dark >= image.width() ? 1 : 0;
    }
    return rows;
}

bool Desktop::waitForDarkShare(const QRect& area, double share, bool atMost, std::chrono::milliseconds timeout)
{
    return waitFor(
        [&] {
            // Grabs the screen anew on each try, so fades and animations are followed until they
            // settle.
            const double now = darkShare(area);
            return atMost ? now <= share : now >= share;
        },
        timeout);
}

QString Desktop::saveScreen(const QString& name)
{
    const QString folder = qEnvironmentVariable("KOVRA_DESKTOP_STATE");
    if (folder.isEmpty())
        return {};
    // A second save under the same name replaces the first picture.
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return grabScreen().save(path) ? path : QString();
}

}  // namespace kovra::test
