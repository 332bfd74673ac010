#pragma once

// The server's key state as TypedKeyPlan needs it, read on any connection (the keyboard grabber's
// too).

#include "platform/x11/TypedKeyPlan.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace pellix {

/// What the server answers about its keys, as plain values.
struct ServerKeyAnswers
{
    /// QueryKeymap: a bit per keycode. None when the server did not answer.
    std::optional<KeySet> keysDown;
    /// GetModifierMapping: `keycodesPerModifier` keycodes (0 for an empty place) for each of the
    /// eight modifiers, Shift, Lock, Control, Mod1 ... Mod5. Empty when the server did not answer.
    int keycodesPerModifier = 0;
    std::vector<std::uint8_t> modifierMap;
    /// GetKeyboardMapping from `minKeycode` on: `keysymsPerKeycode` keysyms per keycode. Empty when
    /// the server did not answer.
    std::uint8_t minKeycode = 8;
    int keysymsPerKeycode = 0;
    std::vector<std::uint32_t> keysyms;
};

/// A situation without keys to type yet: the keys the server has down, which are the keys the user
/// holds (the server's key state follows every key event, also those a grab takes), and the
/// modifier keys: those on the modifier map but Lock's row, without the keys of a lock (Num Lock
/// sits on a row of its own choosing).
TypingSituation typingSituationFrom(const ServerKeyAnswers &answers);

/// typingSituationFrom the server's answers. Three requests, one round trip; nothing down when the
/// server does not answer.
TypingSituation readTypingSituation(xcb_connection_t *connection);

} // namespace pellix
