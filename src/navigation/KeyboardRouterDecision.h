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
    /// An open pop-up menu or pop-up list (a menu, a picker's list) holds the keyboard. It is no
    /// text field: it keeps its own keys (arrows, Return, Space, Escape, letters that jump).
    bool isMenuOpen = false;
    /// The open menu shows hint targets, so a bare "f" labels them.
    bool menuHasHintTargets = false;
};

/// Routes one key-down event through the registry and answers whether it is swallowed (true) or
/// delivered to the focused widget (false). The swallow decision reads the registry after the
/// registry has handled the token, so a key that opens or ends a mode is judged by the state it
/// left behind: while a confirmation, hint mode or row-hint mode is up, every key is swallowed.
///
/// A bare "f" outside text fields toggles hint mode one turn later, except while a confirmation is
/// pending (the confirmation keeps every key) and for auto-repeats. Auto-repeats never reach the
/// registry while hint or row-hint mode is open, so a held key cannot type labels. A toggle still
/// queued runs before the next key is judged, so "f" and a label typed at once arrive in order.
///
/// While a menu is open (and no confirmation, hint or row-hint mode holds the keys), every key is
/// the menu's, except a bare "f" over a menu with hint targets, which labels them.
bool routeKeyEvent(AppActionRegistry &registry, const KeyRouteFacts &facts);

} // namespace pellix
