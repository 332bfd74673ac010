#pragma once

#include "config/KeyTokenCodec.h"

#include <QtGlobal>

#include <optional>

namespace pellix {

/// Translation between X keycodes and the virtual key codes of `KeyTokenCodec`. X keycodes are
/// Linux input event codes plus 8 and map by key position: X keycode 38 (the A key) is virtual 0
/// "a", 36 (Return) is 36 "return", 133 (left Super) is 55, the left cmd key.
namespace XKeycodeTable {

/// Keys without a virtual code get `kUnmappedKeyBase` + X keycode (0x108 ... 0x1FF), which is
/// printed as "keyN" and collides with no virtual code.
inline constexpr quint16 kUnmappedKeyBase = 0x100;

/// The virtual key code of an X keycode; always a value, `kUnmappedKeyBase` + keycode for keys
/// without a virtual code.
quint16 virtualKeyCode(quint8 xKeycode);

/// The X keycode of a virtual key code: the inverse of `virtualKeyCode`. Nothing for virtual codes
/// that no X key produces (Function 63, for instance) and for codes outside both ranges.
std::optional<quint8> xKeycode(quint16 virtualKeyCode);

/// X core modifier state bits as the server reports them in key events.
inline constexpr quint16 kXShiftMask = 1u << 0;
inline constexpr quint16 kXLockMask = 1u << 1;
inline constexpr quint16 kXControlMask = 1u << 2;
inline constexpr quint16 kXMod1Mask = 1u << 3; // Alt
inline constexpr quint16 kXMod2Mask = 1u << 4; // Num Lock
inline constexpr quint16 kXMod4Mask = 1u << 6; // Super

/// Token modifier flags of an X modifier state: Super (Mod4) = cmd, Control = ctrl, Mod1 = alt,
/// Shift = shift. Lock, Num Lock and the other modifiers are dropped.
ModifierFlags modifierFlags(quint16 xModifierState);

/// The X modifier state of token modifier flags (the inverse of `modifierFlags` on its four bits).
quint16 xModifierState(ModifierFlags flags);

} // namespace XKeycodeTable

} // namespace pellix
