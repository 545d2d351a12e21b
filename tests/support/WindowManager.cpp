#include "WindowManager.h"

#include "WaitFor.h"
#include "X11Probe.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace kovra::test {

namespace {

xcb_window_t windowProperty(X11Probe& probe, xcb_window_t window, xcb_atom_t property)
{
    xcb_connection_t* connection = probe.connection();
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1),
                               nullptr),
        &std::free);
    if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// Whether an EWMH window manager runs: its check window names itself (one that quit leaves a stale
// property on the root, naming a window that is gone).
bool isManaged(X11Probe& probe)
{
    const xcb_atom_t check = probe.atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t child = windowProperty(probe, probe.root(), check);
    return child != XCB_WINDOW_NONE && windowProperty(probe, child, check) == child;
}

}  // namespace

WindowManager::WindowManager()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (program.isEmpty()) {
        m_problem = QStringLiteral("openbox is not installed");
        return;
    }
    // Its cache and session files go to a folder of its own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(program, {QStringLiteral("--sm-disable")});
    if (!m_process.waitForStarted(10000)) {
        m_problem = QStringLiteral("openbox did not start: ") + m_process.errorString();
        return;
    }
    X11Probe probe;
    if (!waitFor([&] { return isManaged(probe); }, std::chrono::seconds(20))) {
        m_problem = QStringLiteral("openbox did not take the screen");
        return;
    }
    // It names itself early in its start, and a window mapped before its start ends may be left unmanaged:
    // it is ready once a new window gets its frame. Each try with a window of its own.
    const auto isFramed = [&probe](xcb_window_t window) {
        xcb_connection_t* connection = probe.connection();
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
        return tree && tree->parent != probe.root();
    };
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        const xcb_window_t sentinel = probe.createTextWindow(QRect(0, 0, 10, 10), std::chrono::milliseconds(500));
        const bool framed = waitFor([&] { return isFramed(sentinel); }, std::chrono::milliseconds(500));
        probe.destroyWindow(sentinel);
        if (framed)
            return;
    }
    m_problem = QStringLiteral("openbox manages no new window");
}

WindowManager::~WindowManager()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

}  // namespace kovra::test
