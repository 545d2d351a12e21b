#pragma once

#include <QList>
#include <QString>

#include <optional>

#include <xcb/xcb.h>

namespace kovra::test {

// Keys pressed as on a keyboard, through XTest: the X server sends them to whichever window has the
// keyboard, so the text only arrives if that window really took it.
class Keyboard {
public:
    explicit Keyboard(xcb_connection_t* connection);

    // Lower-case letters and spaces; false when a character has no key.
    bool type(const QString& text);
    // One key by its keysym (Escape 0xff1b, Return 0xff0d), with a modifier held when one is given
    // (Shift_L 0xffe1).
    bool press(xcb_keysym_t sym, std::optional<xcb_keysym_t> held = std::nullopt);

private:
    xcb_connection_t* m_connection;
    uint8_t m_first = 0;
    QList<xcb_keysym_t> m_unshifted;
};

}  // namespace kovra::test
