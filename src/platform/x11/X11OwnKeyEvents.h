#pragma once

#include <QtGlobal>

#include <vector>

namespace pellix {

/// The key events this process is about to type itself (a shortcut it sends through XTest). The
/// keyboard tap passes them on undecided: its own grabs would otherwise catch a sent chord that is
/// also a configured step, so the application would never get it. Thread-safe.
namespace X11OwnKeyEvents {

/// Called before the event is posted.
void announce(quint8 keycode, bool isPress);

/// Called when the post failed, so the event is not waited for.
void withdraw(quint8 keycode, bool isPress);

/// True (once) when the tap's event is one announced within the last second. A user's key that
/// matches first is passed instead of the sent one, and the sent one is decided in its place: a key
/// is neither lost nor doubled.
bool claim(quint8 keycode, bool isPress);

struct TypedKey
{
    quint8 keycode = 0;
    bool isPress = false;
};

/// What keeps the keys typed right after a sequence's last step from the applications (the
/// keyboard tap), so that the keys this process types for the sequence's action go first.
class KeyKeeper
{
public:
    virtual ~KeyKeeper() = default;
    /// True while keys are kept; keeping that was asked for and has not begun yet is waited for
    /// a moment.
    virtual bool isKeeping() = 0;
    /// Types `keys`, then the kept keys, and ends keeping. False when nothing was typed.
    virtual bool typeAhead(const std::vector<TypedKey> &keys) = 0;
    /// True while keys wait in the server for the tap's decision (it holds the keyboard frozen):
    /// the server's key state does not show them yet.
    virtual bool holdsKeys() = 0;
};

/// The newest keyboard tap's.
void setKeyKeeper(KeyKeeper *keeper);
/// Unless another replaced it. Returns once no call of it is in progress.
void removeKeyKeeper(KeyKeeper *keeper);

/// Whether the keys this process types now must go ahead of kept keys.
bool keepsKeys();

/// Whether the keyboard tap holds keys the server's key state does not show yet.
bool tapHoldsKeys();

/// Types `keys` ahead of the kept keys (announce them first). False when nothing keeps keys or
/// they could not be typed: the caller types them itself.
bool typeAheadOfKeptKeys(const std::vector<TypedKey> &keys);

} // namespace X11OwnKeyEvents

} // namespace pellix
