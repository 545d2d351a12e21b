#pragma once

#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QRectF>

namespace kovra {

// One pointer event of the desktop, as the notch's pointer rules take it.
struct PointerEvent {
    enum class Kind { leftDown, leftUp, moved, leftDragged };

    Kind kind = Kind::moved;
    // The pointer's global position (Qt's logical desktop coordinates) when the event was read, not where
    // the event happened: the rules want where the pointer is now.
    QPointF position;
    // Whether any mouse button is held at that moment.
    bool isAnyButtonHeld = false;
};

// Watches the pointer over the whole desktop, every window included, without taking any event from the
// application it is meant for. Also tracks the drag-and-drop pasteboard: a count that moves on each new
// drag and whether the dragged data offers files.
class PointerWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The pointer's global position now, and whether any button is held now.
    virtual QPointF position() = 0;
    virtual bool isAnyButtonHeld() = 0;

    // Moves whenever a drag starts anywhere on the desktop.
    virtual qint64 dragChangeCount() const = 0;
    // Whether the latest drag's types include a file URL list.
    virtual bool dragHasFileURLs() const = 0;
    // Where it matters most to know a drag's types (global logical coordinates; empty: nowhere in
    // particular). Where sources tell their types only to a drop target, a watcher may briefly stand in
    // this area as one, while a drag whose types are unknown is under way.
    virtual void setDragProbeArea(const QRectF& area) { Q_UNUSED(area); }

signals:
    // Every left down, left up, move and left drag anywhere, on the main thread, in the order they happened.
    void pointerEvent(const kovra::PointerEvent& event);
};

}  // namespace kovra

Q_DECLARE_METATYPE(kovra::PointerEvent)
