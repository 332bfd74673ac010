#include "platform/x11/XServerKeyState.h"

#include <cstdlib>
#include <memory>

namespace pellix {

namespace {

struct Free
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

constexpr xcb_keysym_t kLockKeysyms[] = { 0xff7f /* Num_Lock */, 0xffe5 /* Caps_Lock */, 0xffe6 /* Shift_Lock */,
    0xff14 /* Scroll_Lock */ };
constexpr int kLockRow = 1;

} // namespace

TypingSituation readTypingSituation(xcb_connection_t *connection)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_query_keymap_cookie_t keymapCookie = xcb_query_keymap(connection);
    const xcb_get_modifier_mapping_cookie_t modifiersCookie = xcb_get_modifier_mapping(connection);
    const xcb_get_keyboard_mapping_cookie_t keysymsCookie = xcb_get_keyboard_mapping(
        connection, setup->min_keycode, static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1));
    TypingSituation situation;
    if (Reply<xcb_query_keymap_reply_t> keymap { xcb_query_keymap_reply(connection, keymapCookie, nullptr) }) {
        for (int keycode = 8; keycode < 256; ++keycode)
            if (keymap->keys[keycode / 8] & (1u << (keycode % 8)))
                situation.serverDown.set(static_cast<std::size_t>(keycode));
    }
    Reply<xcb_get_keyboard_mapping_reply_t> keysyms { xcb_get_keyboard_mapping_reply(connection, keysymsCookie, nullptr) };
    const auto isLockKey = [&](xcb_keycode_t keycode) {
        if (!keysyms || keycode < setup->min_keycode)
            return false;
        const int perKeycode = keysyms->keysyms_per_keycode;
        const int length = xcb_get_keyboard_mapping_keysyms_length(keysyms.get());
        const xcb_keysym_t *all = xcb_get_keyboard_mapping_keysyms(keysyms.get());
        for (int i = 0; i < perKeycode; ++i) {
            const int at = (keycode - setup->min_keycode) * perKeycode + i;
            if (at >= length)
                break;
            for (const xcb_keysym_t lock : kLockKeysyms)
                if (all[at] == lock)
                    return true;
        }
        return false;
    };
    if (Reply<xcb_get_modifier_mapping_reply_t> modifiers {
            xcb_get_modifier_mapping_reply(connection, modifiersCookie, nullptr) }) {
        const int perRow = modifiers->keycodes_per_modifier;
        const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        for (int row = 0; row < 8; ++row) {
            if (row == kLockRow)
                continue;
            for (int i = 0; i < perRow; ++i) {
                const xcb_keycode_t keycode = keycodes[row * perRow + i];
                if (keycode != 0 && !isLockKey(keycode))
                    situation.modifierKeys.set(keycode);
            }
        }
    }
    situation.userHolds = situation.serverDown;
    return situation;
}

} // namespace pellix
