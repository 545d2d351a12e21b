#pragma once

#include "system/PointerWatcher.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QRect>
#include <QString>
#include <QTimer>

#include <xcb/xcb.h>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace kovra {

class X11DragTracker;

// The pointer watcher of an X11 desktop. It opens a second connection to the X server of its own, so that
// what it selects there never changes how Qt's windows receive input, and asks for XInput2 raw motion and
// button events of every master pointer on the root window. Raw events come whatever window is under the
// pointer and whichever client has a grab, and nothing is taken from anyone. The connection is read when
// its socket has data, so the watcher does no work while the pointer is still. Moves are reported at most
// once per kMotionIntervalMs (events wait in the socket meanwhile, so button events may wait as long); a
// button event first reports the move before it. Whether a move is a left drag follows the raw button
// events in their order.
class X11PointerWatcher final : public PointerWatcher {
    Q_OBJECT
public:
    static constexpr int kMotionIntervalMs = 8;

    // Connects to `displayName`, or to $DISPLAY when empty. Check isConnected() / failure().
    explicit X11PointerWatcher(const QByteArray& displayName = {}, QObject* parent = nullptr);
    ~X11PointerWatcher() override;

    bool isConnected() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

    QPointF position() override;
    bool isAnyButtonHeld() override;
    qint64 dragChangeCount() const override;
    bool dragHasFileURLs() const override;
    void setDragProbeArea(const QRectF& area) override;
    // Whether the drop probe is out now (a drag of unknown types under way with a button held).
    bool isDragProbeShown() const;

    // How Qt places a screen: its logical geometry keeps the native top-left corner and divides the size by
    // the screen's device pixel ratio.
    struct ScreenScale {
        QRect logicalGeometry;
        qreal devicePixelRatio = 1;
    };
    // A root-window pixel in Qt's logical desktop coordinates; and the other way, an area in logical
    // coordinates as root-window pixels of the screen that holds its centre.
    static QPointF nativeToLogical(const QPoint& native, const QList<ScreenScale>& screens);
    static QRect logicalToNative(const QRectF& area, const QList<ScreenScale>& screens);

private:
    struct PointerState {
        QPointF position;
        uint16_t buttonMask = 0;
        bool isValid = false;
    };

    bool connectToServer(const QByteArray& displayName);
    void fail(const QString& why);
    void readEvents();
    void drainLater();
    void handleEvent(const xcb_generic_event_t* event);
    void handleRawButton(uint32_t detail, bool isPress);
    void noteMotion();
    void reportMotion();
    void loadButtonMap();
    PointerState queryPointer();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    uint8_t m_xinputOpcode = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<X11DragTracker> m_drag;
    QString m_failure;

    std::vector<uint8_t> m_buttonMap;
    // Held buttons (bit n = logical button n) as the raw events tell in their order; the pointer query
    // comes later and may already include a press still waiting in the queue.
    uint32_t m_heldButtons = 0;
    bool m_isReading = false;
    bool m_isDrainQueued = false;
    bool m_isMotionPending = false;
    QElapsedTimer m_sinceMotionReport;
    QTimer m_motionTimer;
};

}  // namespace kovra
