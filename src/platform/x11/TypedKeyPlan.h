#pragma once

// What this process types when it sends a shortcut, given what the server and the user have down.
// Plain values only (no X connection), so the keyboard grabber uses it too.

#include <bitset>
#include <cstdint>
#include <vector>

namespace pellix {

/// An X keycode pressed or released.
struct KeyStroke
{
    std::uint8_t keycode = 0;
    bool isPress = false;

    bool operator==(const KeyStroke &) const = default;
};

using KeySet = std::bitset<256>;

struct TypingSituation
{
    /// The keys the server has down now. It ignores a press of one of them, and applies its
    /// modifiers to whatever is typed next.
    KeySet serverDown;
    /// The keys the user holds down now.
    KeySet userHolds;
    /// The keycodes of the modifiers that change what a key means (Shift, Control, Alt, Super,
    /// AltGr); lock keys are not among them, since pressing one again would toggle its lock.
    KeySet modifierKeys;
    /// The shortcut as configured: its modifiers pressed, its key pressed and released, its
    /// modifiers released.
    std::vector<KeyStroke> shortcut;
    /// The keys the user typed after the sequence's last step, kept from the applications until
    /// the shortcut went ahead of them, in order; releases of keys pressed before it included.
    std::vector<KeyStroke> kept;
};

/// The events to type so that the focused client receives exactly the shortcut with exactly its
/// modifiers, then every kept key once and in order, and the server ends with the keys the user
/// holds:
/// - a held modifier the shortcut does not use is released before it, and pressed again after it
///   while the user still holds it, unless a kept press of it does that in its place;
/// - every kept key goes under the modifiers it was typed with: a modifier held when the kept keys
///   began (the user still holds it, or it is released among them) is down before the first kept
///   press after the shortcut, and up again at its kept release;
/// - a key that is down is released before it is pressed, and a release of a key that is up is
///   left out;
/// - kept modifier changes keep their place among the kept keys;
/// - at the end every key the user no longer holds is up, and every modifier the user holds is
///   down. An ordinary key the user holds that had to be released stays up: pressing it again
///   would type it once more (the server then ignores its release).
std::vector<KeyStroke> planTypedKeys(const TypingSituation &situation);

} // namespace pellix
