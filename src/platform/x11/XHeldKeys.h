#pragma once

#include "platform/x11/TypedKeyPlan.h"

#include <QtGlobal>

#include <array>
#include <vector>

namespace pellix {

/// The keys the server has down, as the keyboard tap learns them from the key events it sees, and
/// the core modifiers those keys hold, which an event without a state of its own (a raw event) is
/// matched with. A set, not a count of presses: the tap sees some presses twice (the grab's event
/// of a key the grabber keeps, then the grabber's own press when it types the kept keys again), and
/// a modifier counted twice would stay in effect after its one release. Locks the server keeps
/// (Caps Lock, Num Lock) are no part of it; they change no chord.
class XHeldKeys
{
public:
    /// `modifierMap` holds the keycodes of each of the eight core modifiers (Shift, Lock, Control,
    /// Mod1 ... Mod5), as the server's modifier map lists them.
    void setModifierMap(const std::vector<std::vector<quint8>> &modifierMap);

    /// Returns whether the key was down already (a repeat, or a press seen before).
    bool apply(quint8 keycode, bool isPress);

    bool isDown(quint8 keycode) const { return m_down.test(keycode); }
    const KeySet &keys() const { return m_down; }

    /// The core modifier bits of the keys down.
    quint16 modifiers() const;

    /// Takes the server's keys down in place of what the events said; returns the keys on which
    /// they differed.
    KeySet correct(const KeySet &serverDown);

private:
    void recount();

    KeySet m_down;
    /// The core modifier bits each keycode holds.
    std::array<quint8, 256> m_modifierOf {};
    /// Keys down per modifier bit.
    std::array<int, 8> m_keysPerModifier {};
};

} // namespace pellix
