#pragma once

#include "system/DesktopWatcher.h"

#include <utility>

namespace kovra::test {

// Stands in for the X11 watcher in unit tests, which run offscreen with no window manager to follow: the
// test sets the desktop as a window manager would change it.
class FakeDesktopWatcher final : public DesktopWatcher {
public:
    using DesktopWatcher::DesktopWatcher;

    DesktopState state() const override { return m_state; }
    void set(DesktopState state)
    {
        m_state = std::move(state);
        emit stateChanged();
    }

private:
    DesktopState m_state;
};

}  // namespace kovra::test
