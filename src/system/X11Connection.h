#pragma once

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <array>

namespace kovra {

// A private connection to the X server and its default screen, for watchers that read events of their own.
struct X11Connection {
    xcb_connection_t* connection = nullptr;  // set even on failure, so the caller disconnects it
    int screenNumber = 0;
    xcb_screen_t* screen = nullptr;
    QString failure;  // empty on success
};

// Qt's own connection to the X server; null off Qt's xcb platform (others, offscreen, may answer the X11
// interface with no connection or one of their own) and once the connection has failed.
xcb_connection_t* qtX11Connection();

// Sends the window manager a request about `window`, to the root as EWMH asks (`data`: the five 32-bit
// values of the message). Not flushed.
void sendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                         std::array<uint32_t, 5> data);

// Connects to `displayName` (the environment's display when empty) and finds its default screen.
X11Connection connectToX11Screen(const QByteArray& displayName);

// The X server's time now, read from a property change on a window of a connection of its own; 0 (the
// server's "current time") when the server does not answer within a fraction of a second.
uint32_t x11ServerTime(const QByteArray& displayName = {});

}  // namespace kovra
