#pragma once

// The server's key state as TypedKeyPlan needs it, read on any connection (the keyboard grabber's
// too).

#include "platform/x11/TypedKeyPlan.h"

#include <xcb/xcb.h>

namespace pellix {

/// A situation without keys to type yet: the keys the server has down, which are the keys the user
/// holds (the server's key state follows every key event, also those a grab takes), and the
/// modifier keys: those on the modifier map but Lock's row, without the keys of a lock (Num Lock
/// sits on a row of its own choosing). Three round trips; nothing down when the server does not
/// answer.
TypingSituation readTypingSituation(xcb_connection_t *connection);

} // namespace pellix
