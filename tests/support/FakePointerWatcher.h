#pragma once

#include "system/PointerWatcher.h"

namespace kovra::test {

// Stands in for the X11 watcher in unit tests of the pointer rules, which run offscreen with no X server
// to move a pointer on. Set the pointer and drag state, then send() events as the desktop would.
class FakePointerWatcher final : public PointerWatcher {
public:
    using PointerWatcher::PointerWatcher;

    QPointF position() override { return m_position; }
    bool isAnyButtonHeld() override { return m_isAnyButtonHeld; }
    qint64 dragChangeCount() const override { return m_dragChangeCount; }
    bool dragHasFileURLs() const override { return m_dragHasFileURLs; }

    void setPosition(QPointF position) { m_position = position; }
    void setAnyButtonHeld(bool held) { m_isAnyButtonHeld = held; }
    // A new drag anywhere on the desktop, with or without files.
    void startDrag(bool hasFileURLs)
    {
        ++m_dragChangeCount;
        m_dragHasFileURLs = hasFileURLs;
    }

    // Emits one event at the current position and button state.
    void send(PointerEvent::Kind kind) { emit pointerEvent({kind, m_position, m_isAnyButtonHeld}); }
    // Moves the pointer there and emits the event: a move, or a left drag while the left button is held.
    void moveTo(QPointF position)
    {
        m_position = position;
        send(m_isLeftHeld ? PointerEvent::Kind::leftDragged : PointerEvent::Kind::moved);
    }
    void pressLeft()
    {
        m_isLeftHeld = m_isAnyButtonHeld = true;
        send(PointerEvent::Kind::leftDown);
    }
    void releaseLeft()
    {
        m_isLeftHeld = m_isAnyButtonHeld = false;
        send(PointerEvent::Kind::leftUp);
    }

private:
    QPointF m_position;
    bool m_isAnyButtonHeld = false;
    bool m_isLeftHeld = false;
    qint64 m_dragChangeCount = 0;
    bool m_dragHasFileURLs = false;
};

}  // namespace kovra::test
