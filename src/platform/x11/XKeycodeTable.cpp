#include "platform/x11/XKeycodeTable.h"

#include <linux/input-event-codes.h>

#include <array>

namespace pellix::XKeycodeTable {

namespace {

// X keycodes are the kernel's input event codes shifted by 8.
constexpr int kEvdevOffset = 8;
constexpr int kXKeycodeCount = 256;
constexpr int kVirtualCodeLimit = 128;
constexpr quint16 kNoCode = 0xFFFF;

struct KeyPosition
{
    int evdevCode;
    quint16 virtualCode;
};

// The keys by position: each kernel key code and the virtual key code of the key in the same place.
// Where two kernel codes could claim one virtual code (Insert and Help, the keypad commas), the key
// that PC keyboards carry wins, so the table stays one-to-one.
// clang-format off
constexpr KeyPosition kKeyPositions[] = {
    // Letters.
    {KEY_A, 0}, {KEY_S, 1}, {KEY_D, 2}, {KEY_F, 3}, {KEY_H, 4}, {KEY_G, 5}, {KEY_Z, 6}, {KEY_X, 7},
    {KEY_C, 8}, {KEY_V, 9}, {KEY_B, 11}, {KEY_Q, 12}, {KEY_W, 13}, {KEY_E, 14}, {KEY_R, 15}, {KEY_Y, 16},
    {KEY_T, 17}, {KEY_O, 31}, {KEY_U, 32}, {KEY_I, 34}, {KEY_P, 35}, {KEY_L, 37}, {KEY_J, 38}, {KEY_K, 40},
    {KEY_N, 45}, {KEY_M, 46},
    // Digits and punctuation.
    {KEY_1, 18}, {KEY_2, 19}, {KEY_3, 20}, {KEY_4, 21}, {KEY_5, 23}, {KEY_6, 22}, {KEY_7, 26}, {KEY_8, 28},
    {KEY_9, 25}, {KEY_0, 29}, {KEY_MINUS, 27}, {KEY_EQUAL, 24}, {KEY_LEFTBRACE, 33}, {KEY_RIGHTBRACE, 30},
    {KEY_SEMICOLON, 41}, {KEY_APOSTROPHE, 39}, {KEY_BACKSLASH, 42}, {KEY_COMMA, 43}, {KEY_SLASH, 44},
    {KEY_DOT, 47}, {KEY_GRAVE, 50},
    // The ISO key between left Shift and Z.
    {KEY_102ND, 10},
    // Editing and navigation.
    {KEY_ENTER, 36}, {KEY_TAB, 48}, {KEY_SPACE, 49}, {KEY_BACKSPACE, 51}, {KEY_DELETE, 117}, {KEY_ESC, 53},
    {KEY_HOME, 115}, {KEY_END, 119}, {KEY_PAGEUP, 116}, {KEY_PAGEDOWN, 121}, {KEY_INSERT, 114},
    {KEY_LEFT, 123}, {KEY_RIGHT, 124}, {KEY_DOWN, 125}, {KEY_UP, 126},
    // Modifiers and Caps Lock.
    {KEY_LEFTMETA, 55}, {KEY_RIGHTMETA, 54}, {KEY_LEFTSHIFT, 56}, {KEY_RIGHTSHIFT, 60}, {KEY_LEFTALT, 58},
    {KEY_RIGHTALT, 61}, {KEY_LEFTCTRL, 59}, {KEY_RIGHTCTRL, 62}, {KEY_CAPSLOCK, 57},
    // Keypad; Num Lock sits where the Clear key is.
    {KEY_KP0, 82}, {KEY_KP1, 83}, {KEY_KP2, 84}, {KEY_KP3, 85}, {KEY_KP4, 86}, {KEY_KP5, 87}, {KEY_KP6, 88},
    {KEY_KP7, 89}, {KEY_KP8, 91}, {KEY_KP9, 92}, {KEY_KPDOT, 65}, {KEY_KPASTERISK, 67}, {KEY_KPPLUS, 69},
    {KEY_NUMLOCK, 71}, {KEY_KPSLASH, 75}, {KEY_KPENTER, 76}, {KEY_KPMINUS, 78}, {KEY_KPEQUAL, 81},
    {KEY_KPCOMMA, 95},
    // Function keys.
    {KEY_F1, 122}, {KEY_F2, 120}, {KEY_F3, 99}, {KEY_F4, 118}, {KEY_F5, 96}, {KEY_F6, 97}, {KEY_F7, 98},
    {KEY_F8, 100}, {KEY_F9, 101}, {KEY_F10, 109}, {KEY_F11, 103}, {KEY_F12, 111}, {KEY_F13, 105},
    {KEY_F14, 107}, {KEY_F15, 113}, {KEY_F16, 106}, {KEY_F17, 64}, {KEY_F18, 79}, {KEY_F19, 80}, {KEY_F20, 90},
    // Volume keys.
    {KEY_VOLUMEUP, 72}, {KEY_VOLUMEDOWN, 73}, {KEY_MUTE, 74},
    // Japanese keyboard extras.
    {KEY_YEN, 93}, {KEY_RO, 94}, {KEY_HANJA, 102}, {KEY_HANGEUL, 104},
};
// clang-format on

struct Tables
{
    std::array<quint16, kXKeycodeCount> virtualByX {};
    std::array<quint16, kVirtualCodeLimit> xByVirtual {};
};

constexpr Tables buildTables()
{
    Tables tables;
    for (quint16 &code : tables.virtualByX)
        code = kNoCode;
    for (quint16 &code : tables.xByVirtual)
        code = kNoCode;
    for (const KeyPosition &position : kKeyPositions) {
        const int xKeycode = position.evdevCode + kEvdevOffset;
        // Both directions must stay one-to-one; a repeated entry stops the build here.
        if (xKeycode >= kXKeycodeCount || position.virtualCode >= kVirtualCodeLimit
            || tables.virtualByX[std::size_t(xKeycode)] != kNoCode
            || tables.xByVirtual[position.virtualCode] != kNoCode)
            throw "key position table is not one-to-one";
        tables.virtualByX[std::size_t(xKeycode)] = position.virtualCode;
        tables.xByVirtual[position.virtualCode] = quint16(xKeycode);
    }
    return tables;
}

constexpr Tables kTables = buildTables();

// Both reach the virtual codes the way the server reports them: X keycode 38 is the A key.
static_assert(kTables.virtualByX[38] == 0);
static_assert(kTables.virtualByX[36] == 36);

constexpr struct
{
    quint16 xMask;
    ModifierFlags flag;
} kModifierBits[] = {
    { kXMod4Mask, KeyTokenCodec::kCmdMask },
    { kXControlMask, KeyTokenCodec::kCtrlMask },
    { kXMod1Mask, KeyTokenCodec::kAltMask },
    { kXShiftMask, KeyTokenCodec::kShiftMask },
};

} // namespace

quint16 virtualKeyCode(quint8 xKeycode)
{
    const quint16 code = kTables.virtualByX[xKeycode];
    return code == kNoCode ? quint16(kUnmappedKeyBase + xKeycode) : code;
}

std::optional<quint8> xKeycode(quint16 virtualKeyCode)
{
    if (virtualKeyCode < kVirtualCodeLimit) {
        const quint16 x = kTables.xByVirtual[virtualKeyCode];
        if (x == kNoCode)
            return std::nullopt;
        return quint8(x);
    }
    if (virtualKeyCode < kUnmappedKeyBase || virtualKeyCode >= kUnmappedKeyBase + kXKeycodeCount)
        return std::nullopt;
    const int x = virtualKeyCode - kUnmappedKeyBase;
    // Keycodes below 8 do not exist in X, and a key with a virtual code is only reached by it.
    if (x < kEvdevOffset || kTables.virtualByX[std::size_t(x)] != kNoCode)
        return std::nullopt;
    return quint8(x);
}

ModifierFlags modifierFlags(quint16 xModifierState)
{
    ModifierFlags flags = 0;
    for (const auto &bit : kModifierBits) {
        if (xModifierState & bit.xMask)
            flags |= bit.flag;
    }
    return flags;
}

quint16 xModifierState(ModifierFlags flags)
{
    quint16 state = 0;
    for (const auto &bit : kModifierBits) {
        if (flags & bit.flag)
            state |= bit.xMask;
    }
    return state;
}

} // namespace pellix::XKeycodeTable
