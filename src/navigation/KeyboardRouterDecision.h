#pragma once

#include <QString>

namespace pellix {

class AppActionRegistry;

/// What the keyboard router knows about one key-down event of the application's own windows.
struct KeyRouteFacts
{
    /// Events reach no window of ours while the application is inactive; such an event passes
    /// unexamined.
    bool isApplicationActive = true;
    /// The lowercase key token ("f", "shift+slash", "key10").
    QString token;
    bool isTextInputFocused = false;
    /// An auto-repeated key-down of a held key.
    bool isRepeat = false;
    /// A shortcut recorder holds the keyboard: no token reaches the registry.
    bool isRecording = false;
};

/// Routes one key-down event through the registry and answers whether it is swallowed (true) or
/// delivered to the focused widget (false). The swallow decision reads the registry after the
/// registry has handled the token, so a key that opens or ends a mode is judged by the state it
/// left behind: while a confirmation, hint mode or row-hint mode is up, every key is swallowed.
///
/// A bare "f" outside text fields toggles hint mode one turn later, except while a confirmation is
/// pending (the confirmation keeps every key) and for auto-repeats. Auto-repeats never reach the
/// registry while hint or row-hint mode is open, so a held key cannot type labels.
bool routeKeyEvent(AppActionRegistry &registry, const KeyRouteFacts &facts);

} // namespace pellix
