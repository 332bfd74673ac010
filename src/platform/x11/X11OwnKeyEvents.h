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

enum class Keeping {
    No,
    Yes,
    /// Keeping ended before the keys this process types went ahead (the application was stopped
    /// past its bound): the keys typed after the sequence reached the applications first, so
    /// typing now would put these after them.
    WentAhead,
};

enum class TypedAhead { Typed, NotTyped, WentAhead };

/// What keeps the keys typed right after a sequence's last step from the applications (the
/// keyboard tap), so that the keys this process types for the sequence's action go first.
class KeyKeeper
{
public:
    virtual ~KeyKeeper() = default;
    /// Whether keys are kept; keeping that was asked for and has not begun yet is waited for a
    /// moment. WentAhead is answered once.
    virtual Keeping keeping() = 0;
    /// Types `keys`, then the kept keys, and ends keeping.
    virtual TypedAhead typeAhead(const std::vector<TypedKey> &keys) = 0;
    /// True while keys wait in the server for the tap's decision (it holds the keyboard frozen):
    /// the server's key state does not show them yet.
    virtual bool holdsKeys() = 0;
};

/// The newest keyboard tap's.
void setKeyKeeper(KeyKeeper *keeper);
/// Unless another replaced it. Returns once no call of it is in progress.
void removeKeyKeeper(KeyKeeper *keeper);

/// Whether the keys this process types now must go ahead of kept keys, or may not be typed at all.
Keeping keepsKeys();

/// Whether the keyboard tap holds keys the server's key state does not show yet.
bool tapHoldsKeys();

/// Types `keys` ahead of the kept keys (announce them first). NotTyped when nothing keeps keys or
/// they could not be typed: the caller types them itself; WentAhead: nobody types them.
TypedAhead typeAheadOfKeptKeys(const std::vector<TypedKey> &keys);

} // namespace X11OwnKeyEvents

} // namespace pellix
