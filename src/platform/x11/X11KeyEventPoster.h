#pragma once

#include "commands/KeyboardShortcutPlatform.h"

#include <memory>

namespace pellix {

/// The live X11 platform of keyboard shortcut commands.
///
/// Global route: XTest fake input on an own connection, the virtual key codes mapped to X
/// keycodes through `XKeycodeTable`; a flags-changed event presses its modifier key when the
/// event's flags hold that modifier and releases it otherwise, so the server's own modifier
/// state follows the sequence. Posting is granted when the server has XTEST; X has no way to ask
/// for it, so a request is always refused.
///
/// Local route: XSendEvent of key press and release events to the focused window of the target
/// process (the input focus when it lies in one of the process's windows, else its topmost
/// client window). This is best effort: the events carry the send_event flag, and many clients
/// (xterm by default, some toolkits) ignore such events. A process without a window, or a send
/// the server refuses, fails the post. Trusted = the accessibility probe;
/// may post = XTEST present, the same check as the global route.
///
/// Frontmost process: the owner (_NET_WM_PID) of _NET_ACTIVE_WINDOW.
KeyboardShortcutPlatform makeX11KeyboardShortcutPlatform();

/// The global route's connection, exposed for tests; null (after logging why) when the display
/// cannot be reached or has no XTEST.
std::unique_ptr<KeyboardShortcutConnection> openX11KeyEventConnection();

/// The local route's event source; null when the display cannot be reached.
std::unique_ptr<KeyboardShortcutEventSource> makeX11KeyEventSource();

} // namespace pellix
