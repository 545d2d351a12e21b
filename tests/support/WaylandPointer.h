#pragma once

#include <QDBusObjectPath>
#include <QPoint>

namespace kovra::test {

// The real pointer of a GNOME Wayland session, moved through mutter's remote desktop interface on the
// session bus, as a remote desktop client would: the compositor routes it to whatever surface is under it,
// and XWayland hears of it only over an X11 surface. (XTest cannot stand in: it moves only XWayland's own
// idea of the pointer.) The session lasts as long as this object.
class WaylandPointer {
public:
    WaylandPointer();
    ~WaylandPointer();
    WaylandPointer(const WaylandPointer&) = delete;
    WaylandPointer& operator=(const WaylandPointer&) = delete;

    // Empty when the remote desktop session runs, else why not.
    QString problem() const { return m_problem; }

    // To `point` on the screen: into the top left corner first, where the pointer stops, then from there in
    // steps of at most 20 pixels, as a hand moves.
    void moveTo(const QPoint& point);

private:
    bool call(const QString& method, const QList<QVariant>& arguments);

    QDBusObjectPath m_session;
    QPoint m_position;
    QString m_problem;
};

}  // namespace kovra::test
