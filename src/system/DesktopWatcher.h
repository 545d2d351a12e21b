#pragma once

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>

namespace kovra {

// What the desktop shows around the notch, as its placement and drawing need it.
struct DesktopState {
    // The window manager's own name ("GNOME Shell", "KWin", "Openbox"); empty without one.
    QString windowManager;
    // Whether the desktop draws a top bar above every window, as GNOME Shell does: the notch then hangs
    // below it instead of under it.
    bool isTopBarAboveWindows = false;
    // Full-screen windows that nothing covers at the centre of their top edge, in Qt's logical desktop
    // coordinates.
    QList<QRectF> fullScreenWindows;

    bool operator==(const DesktopState&) const = default;
};

// Follows the desktop's window manager, its top bar and its full-screen windows.
class DesktopWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual DesktopState state() const = 0;

signals:
    // state() changed.
    void stateChanged();
};

}  // namespace kovra
