#pragma once

#include "system/DesktopWatcher.h"

#include <QByteArray>
#include <QHash>
#include <QTimer>

#include <xcb/xcb.h>

#include <memory>

class QSocketNotifier;

namespace kovra {

// The desktop as an EWMH window manager describes it on the root window and on the windows it manages,
// read on a connection of the watcher's own. Property changes on the root and on every managed window,
// and moves of the managed windows' frames, make it look again (once per burst of events).
class X11DesktopWatcher final : public DesktopWatcher {
    Q_OBJECT
public:
    // Connects to `displayName`, or to $DISPLAY when empty.
    explicit X11DesktopWatcher(const QByteArray& displayName = {}, QObject* parent = nullptr);
    ~X11DesktopWatcher() override;

    bool isConnected() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

    DesktopState state() const override { return m_state; }

    // Whether a top bar is drawn above every window: GNOME Shell draws its own, and so does any shell
    // that reserves the top of the work area (`workAreaTop` root pixels) without an X client's strut
    // (`clientsTopStrut`, the largest top strut of the managed windows) to account for it.
    static bool isTopBarAboveWindows(const QString& windowManager, int workAreaTop, int clientsTopStrut);

private:
    bool connectToServer(const QByteArray& displayName);
    void readEvents();
    void refresh();
    xcb_atom_t atom(const char* name);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    // The managed windows whose property changes are asked for.
    QList<xcb_window_t> m_watched;
    // Events come in bursts (a window going full screen changes its state, its size and the stacking).
    QTimer m_refreshSoon;
    DesktopState m_state;
    QString m_failure;
};

}  // namespace kovra
