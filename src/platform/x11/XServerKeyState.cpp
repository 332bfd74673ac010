/*
 * Asks the X server for the keys down, the modifier map and the keysyms, and reduces them to the
 * keys down and the keys that hold a modifier without being locks. The reader only copies replies
 * into plain answers; the decision works on those answers alone and needs no connection. A reply
 * that fails leaves its part of the answers untouched, and the rest is still used.
 */
#include "platform/x11/XServerKeyState.h"

#include <cstdlib>
#include <memory>

namespace pellix {

namespace {

struct Free
{
    void operator()(void *p) const { std::free(p); }
};
// xcb allocates replies with malloc and leaves them to the caller, so they must go to free, not
// delete.
template <typename T> using Reply = std::unique_ptr<T, Free>;

constexpr std::uint32_t kLockKeysyms[] = { 0xff7f /* Num_Lock */, 0xffe5 /* Caps_Lock */, 0xffe6 /* Shift_Lock */,
    0xff14 /* Scroll_Lock */ };
constexpr int kLockRow = 1;

} // namespace

TypingSituation typingSituationFrom(const ServerKeyAnswers &answers)
{
    TypingSituation situation;
    if (answers.keysDown) {
        // X has no keycodes below 8, so those bits are not taken over.
        for (std::size_t keycode = 8; keycode < situation.serverDown.size(); ++keycode)
            situation.serverDown.set(keycode, answers.keysDown->test(keycode));
    }
    const auto isLockKey = [&](std::uint8_t keycode) {
        const int perKeycode = answers.keysymsPerKeycode;
        if (keycode < answers.minKeycode || perKeycode <= 0)
            return false;
        for (int level = 0; level < perKeycode; ++level) {
            // Keysyms lie in one row per keycode, starting at the lowest: with minimum 8 and 7 per
            // keycode, keycode 38 at level 1 is entry (38 - 8) * 7 + 1 = 211.
            const std::size_t at = std::size_t(keycode - answers.minKeycode) * std::size_t(perKeycode) + std::size_t(level);
            if (at >= answers.keysyms.size())
                break;
            for (const std::uint32_t lock : kLockKeysyms)
                if (answers.keysyms[at] == lock)
                    return true;
        }
        return false;
    };
    const int perRow = answers.keycodesPerModifier;
    for (int row = 0; row < 8 && perRow > 0; ++row) {
        // The Lock row is left out whole, whatever its keys type; a lock key on another row, such
        // as Num Lock on Mod2, is recognised by its keysym.
        if (row == kLockRow)
            continue;
        for (int i = 0; i < perRow; ++i) {
            const std::size_t at = std::size_t(row * perRow + i);
            if (at >= answers.modifierMap.size())
                break;
            const std::uint8_t keycode = answers.modifierMap[at];
            // Keycode 0 fills the unused places of a row.
            if (keycode != 0 && !isLockKey(keycode))
                situation.modifierKeys.set(keycode);
        }
    }
    situation.userHolds = situation.serverDown;
    return situation;
}

TypingSituation readTypingSituation(xcb_connection_t *connection)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // All three requests go out before the first wait for a reply, so they share one round trip.
    const xcb_query_keymap_cookie_t keymapCookie = xcb_query_keymap(connection);
    const xcb_get_modifier_mapping_cookie_t modifiersCookie = xcb_get_modifier_mapping(connection);
    const xcb_get_keyboard_mapping_cookie_t keysymsCookie = xcb_get_keyboard_mapping(
        connection, setup->min_keycode, static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1));
    ServerKeyAnswers answers;
    if (Reply<xcb_query_keymap_reply_t> keymap { xcb_query_keymap_reply(connection, keymapCookie, nullptr) }) {
        KeySet keys;
        // One bit per keycode, lowest bit first: keycode 38 is bit 6 of byte 4.
        for (std::size_t keycode = 0; keycode < keys.size(); ++keycode)
            keys.set(keycode, (keymap->keys[keycode / 8] & (1u << (keycode % 8))) != 0);
        answers.keysDown = keys;
    }
    if (Reply<xcb_get_modifier_mapping_reply_t> modifiers {
            xcb_get_modifier_mapping_reply(connection, modifiersCookie, nullptr) }) {
        const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        answers.keycodesPerModifier = modifiers->keycodes_per_modifier;
        answers.modifierMap.assign(keycodes, keycodes + xcb_get_modifier_mapping_keycodes_length(modifiers.get()));
    }
    if (Reply<xcb_get_keyboard_mapping_reply_t> keysyms {
            xcb_get_keyboard_mapping_reply(connection, keysymsCookie, nullptr) }) {
        const xcb_keysym_t *all = xcb_get_keyboard_mapping_keysyms(keysyms.get());
        answers.minKeycode = setup->min_keycode;
        answers.keysymsPerKeycode = keysyms->keysyms_per_keycode;
        answers.keysyms.assign(all, all + xcb_get_keyboard_mapping_keysyms_length(keysyms.get()));
    }
    return typingSituationFrom(answers);
}

} // namespace pellix
