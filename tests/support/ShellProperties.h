#pragma once

#include "X11Probe.h"

namespace kovra::test {

// What GNOME Shell writes on the root window for other clients to read: its check window named "GNOME
// Shell" and a work area whose top its own top bar reserves, which no X client's strut accounts for.
// gnome-shell itself does not run on this test's X server (the desktop suites run it), so the test writes
// those properties as it would.
class ShellProperties {
public:
    explicit ShellProperties(X11Probe& probe, int barHeight) : m_probe(probe)
    {
        xcb_connection_t* c = probe.connection();
        m_check = xcb_generate_id(c);
        xcb_create_window(c, 0, m_check, probe.root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        probe.setValues(m_check, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {m_check});
        probe.setText(m_check, "_NET_WM_NAME", "GNOME Shell");
        probe.setValues(probe.root(), "_NET_WORKAREA", XCB_ATOM_CARDINAL, {0, quint32(barHeight), 1920, 1080 - quint32(barHeight)});
        probe.setValues(probe.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {m_check});
    }
    ShellProperties(const ShellProperties&) = delete;
    ShellProperties& operator=(const ShellProperties&) = delete;
    ~ShellProperties()
    {
        m_probe.deleteProperty(m_probe.root(), "_NET_SUPPORTING_WM_CHECK");
        m_probe.deleteProperty(m_probe.root(), "_NET_WORKAREA");
        m_probe.destroyWindow(m_check);
    }

private:
    X11Probe& m_probe;
    xcb_window_t m_check = XCB_WINDOW_NONE;
};

}  // namespace kovra::test
