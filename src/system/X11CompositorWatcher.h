#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <xcb/xcb.h>

#include <memory>

class QSocketNotifier;

namespace kovra {

// Whether a compositing manager runs on the X screen: one does while it owns the screen's
// _NET_WM_CM_S<n> selection. Followed through XFixes selection notifications on a connection of its own,
// so a compositor started or stopped later is noticed at once.
class X11CompositorWatcher : public QObject {
    Q_OBJECT
public:
    // Connects to `displayName`, or to $DISPLAY when empty, and watches its default screen.
    explicit X11CompositorWatcher(const QByteArray& displayName = {}, QObject* parent = nullptr);
    ~X11CompositorWatcher() override;

    bool isConnected() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

    bool isCompositing() const { return m_isCompositing; }

signals:
    void compositingChanged(bool isCompositing);

private:
    bool connectToServer(const QByteArray& displayName);
    void readEvents();
    void refresh();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    uint8_t m_xfixesEventBase = 0;
    bool m_hasXFixes = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_isCompositing = false;
    QString m_failure;
};

}  // namespace kovra
