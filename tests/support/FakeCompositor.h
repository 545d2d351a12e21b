#pragma once

#include <xcb/xcb.h>

namespace kovra::test {

// Another X client that claims to be the compositing manager of screen 0: it owns _NET_WM_CM_S0 from
// construction until release() (its window destroyed, as a compositor that quits), disconnect() (as one
// that dies) or destruction. It composites nothing.
class FakeCompositor {
public:
    FakeCompositor();
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    bool owns() const;
    void release();
    void disconnect();

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
};

}  // namespace kovra::test
