/*
 * Turns keysyms into keycodes and injects the matching key events through XTest. The constructor
 * reads the server's keyboard mapping once; type() sends each character through press(), which
 * looks the keycode up in that table. The connection is borrowed and must outlive this object.
 */
#include "Keyboard.h"

#include "WaitFor.h"

#include <xcb/xtest.h>

#include <cstdlib>

namespace kovra::test {

using namespace std::chrono_literals;

Keyboard::Keyboard(xcb_connection_t* connection) : m_connection(connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    m_first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, m_first, uint8_t(count)), nullptr);
    // Without a mapping the table stays empty and each press() returns false.
    if (!reply)
        return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    // Only the first keysym of each keycode is kept, the one without modifiers, so list index plus
    // m_first is the keycode: with m_first 8, index 30 is keycode 38.
    for (int code = 0; code < count; ++code)
        if (perCode > 0)
            m_unshifted.append(syms[code * perCode]);
    std::free(reply);
}

bool Keyboard::type(const QString& text)
{
    for (const QChar character : text) {
        // Latin-1 keysyms equal their character codes, so 'a' is 0x61.
        if (!press(character == ' ' ? 0x20 : character.unicode()))
            return false;
    }
    return true;
}

bool Keyboard::press(xcb_keysym_t sym, std::optional<xcb_keysym_t> held)
{
    const auto codeOf = [this](xcb_keysym_t key) -> std::optional<uint8_t> {
        const qsizetype index = m_unshifted.indexOf(key);
        return index < 0 ? std::nullopt : std::optional<uint8_t>(uint8_t(m_first + index));
    };
    const std::optional<uint8_t> code = codeOf(sym);
    const std::optional<uint8_t> modifier = held ? codeOf(*held) : std::nullopt;
    // Checked before anything is sent, so a missing key leaves no modifier held down.
    if (!code || (held && !modifier))
        return false;
    if (modifier)
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, *modifier, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_KEY_PRESS, *code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    if (modifier)
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *modifier, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_flush(m_connection);
    // As a hand types: each key is handled before the next arrives.
    waitFor([] { return false; }, 30ms);
    return true;
}

}  // namespace kovra::test
