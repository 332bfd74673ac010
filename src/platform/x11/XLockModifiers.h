#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

namespace pellix {

/// The core modifiers that lock keys turn on: Caps Lock is always Lock, Num Lock is whichever
/// modifier the server's modifier map puts the Num_Lock key on (Mod2 in the common maps; xmodmap
/// may move it). A locked modifier changes no chord, so grabs are taken with each combination of
/// them and a key's state is compared without them.
class XLockModifiers
{
public:
    /// Num Lock on Mod2, as in the common maps.
    XLockModifiers();

    /// Reads the modifier map: `modifierMap` holds the keycodes of each of the eight modifiers
    /// (Shift, Lock, Control, Mod1 ... Mod5); `isNumLockKey` says whether a keycode types Num_Lock.
    static XLockModifiers fromModifierMap(
        const std::vector<std::vector<quint8>> &modifierMap, const std::function<bool(quint8)> &isNumLockKey);

    /// Lock and the Num Lock modifiers together.
    quint16 mask() const { return m_mask; }
    /// Every combination of the lock modifiers, none first: the states a grab is taken with.
    std::vector<quint16> variants() const;
    /// Modifiers no token names that change the character a key types (Mod5 is AltGr, Mod3 a
    /// layout's extra level), unless Num Lock is on them.
    quint16 foreign() const;

    bool operator==(const XLockModifiers &) const = default;

private:
    quint16 m_mask;
};

} // namespace pellix
