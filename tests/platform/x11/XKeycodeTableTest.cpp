/*
 * Checks the table that translates between X keycodes and the virtual key codes that KeyTokenCodec
 * names, and between X modifier state and token modifier flags. Keys with a virtual code of their
 * own use codes below 0x80; the other X keycodes are carried as 0x100 plus the keycode, so none is
 * lost. The tests go through both directions, because a key read from X must lead back to the same
 * X key when it is sent. They also cover codes that have no X key, for which the reverse lookup
 * gives no value.
 */
#include "platform/x11/XKeycodeTable.h"

#include "config/KeyTokenCodec.h"

#include <gtest/gtest.h>

#include <QString>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

TEST(XKeycodeTable, KeysMapByPosition)
{
    // The key text only labels a failure. Virtual code 0 is the real key "a", so zero cannot be
    // used to mean that there is no key.
    struct Row
    {
        int xKeycode;
        const char *key;
        quint16 virtualCode;
    };
    // X keycodes of a standard PC keyboard under the evdev rules.
    const Row rows[] = {
        { 38, "a", 0 },
        { 36, "return", 36 },
        { 104, "keypad Enter", 76 },
        { 9, "escape", 53 },
        { 65, "space", 49 },
        { 22, "delete", 51 },
        { 119, "forwarddelete", 117 },
        { 118, "Insert = help", 114 },
        { 10, "1", 18 },
        { 19, "0", 29 },
        { 49, "grave", 50 },
        { 94, "ISO section", 10 },
        { 67, "f1", 122 },
        { 96, "f12", 111 },
        { 198, "f20", 90 },
        { 77, "Num Lock = keypadclear", 71 },
        { 133, "Super L", 55 },
        { 134, "Super R", 54 },
        { 37, "Control L", 59 },
        { 105, "Control R", 62 },
        { 64, "Alt L", 58 },
        { 108, "Alt R", 61 },
        { 50, "Shift L", 56 },
        { 62, "Shift R", 60 },
        { 66, "Caps Lock", 57 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(XKeycodeTable::virtualKeyCode(quint8(row.xKeycode)), row.virtualCode);
        // An empty optional equals no keycode, so a missing reverse entry fails here as well as a
        // wrong one.
        EXPECT_EQ(XKeycodeTable::xKeycode(row.virtualCode), quint8(row.xKeycode));
    }
}

TEST(XKeycodeTable, EveryNamedKeyRoundTrips)
{
    for (int code = 0; code < 128; ++code) {
        const std::optional<QString> name = KeyTokenCodec::keyName(code);
        const bool isModifierKey = KeyTokenCodec::modifierForKeyCode(code).has_value();
        // Modifier keys are kept even when the codec has no name for them, since they need an X
        // key too.
        if (!name && !isModifierKey)
            continue;
        SCOPED_TRACE(name.value_or(u"modifier"_s).toStdString() + " " + std::to_string(code));
        const std::optional<quint8> x = XKeycodeTable::xKeycode(quint16(code));
        // ASSERT leaves the test here, before the empty optional would be dereferenced below.
        ASSERT_TRUE(x.has_value());
        EXPECT_EQ(XKeycodeTable::virtualKeyCode(*x), code);
    }
}

TEST(XKeycodeTable, KeysWithoutVirtualCodePrintAsKeyAboveTheTable)
{
    int unmapped = 0;
    for (int x = 8; x < 256; ++x) {
        SCOPED_TRACE(x);
        const quint16 code = XKeycodeTable::virtualKeyCode(quint8(x));
        // Every X keycode comes back from its virtual code, so the two directions never disagree.
        EXPECT_EQ(XKeycodeTable::xKeycode(code), quint8(x));
        if (code < 0x80)
            continue;
        ++unmapped;
        // For X keycode 107 this is 256 + 107 = 363, which prints as "key363".
        EXPECT_EQ(code, 0x100 + x);
        EXPECT_EQ(KeyTokenCodec::keyName(code), std::nullopt);
        EXPECT_EQ(KeyTokenCodec::keyNameOrCode(code), u"key"_s + QString::number(0x100 + x));
    }
    // Keeps the test from passing emptily if the loop skipped nearly every keycode.
    EXPECT_GT(unmapped, 100);

    // Print Screen (X keycode 107) has no virtual code of its own.
    EXPECT_EQ(KeyTokenCodec::keyNameOrCode(XKeycodeTable::virtualKeyCode(107)), u"key363"_s);
}

TEST(XKeycodeTable, VirtualCodesWithoutXKey)
{
    // The "a" key has virtual code 0, so 0x100 + 38 must be refused or two codes would stand for
    // one key. 0x200 is 0x100 + 256, which would wrap to keycode 0 if it were narrowed to eight
    // bits unchecked.
    const std::pair<quint16, const char *> rows[] = {
        { 63, "Function has no X key" },
        { 127, "unused code" },
        { 0x100 + 38, "the A key is only reached by its own code" },
        { 0x100 + 3, "X keycodes start at 8" },
        { 0x200, "past the X keycode range" },
        { 200, "between the two ranges" },
    };
    for (const auto &[code, why] : rows) {
        SCOPED_TRACE(why);
        EXPECT_EQ(XKeycodeTable::xKeycode(code), std::nullopt);
    }
}

TEST(XKeycodeTable, ModifierStateAndFlags)
{
    using namespace XKeycodeTable;
    EXPECT_EQ(modifierFlags(kXMod4Mask | kXShiftMask), KeyTokenCodec::kCmdMask | KeyTokenCodec::kShiftMask);
    EXPECT_EQ(modifierFlags(kXControlMask | kXMod1Mask), KeyTokenCodec::kCtrlMask | KeyTokenCodec::kAltMask);
    // Lock, Num Lock and the unused modifiers never reach a token.
    EXPECT_EQ(modifierFlags(kXLockMask | kXMod2Mask | (1u << 5) | (1u << 7)), 0u);

    // Each of the four low bits picks one entry of kModifiers: combination 5 joins the masks of
    // entries 0 and 2. Going to X state and back must neither lose a flag nor add one.
    for (ModifierFlags combination = 0; combination < 16; ++combination) {
        ModifierFlags flags = 0;
        for (std::size_t i = 0; i < KeyTokenCodec::kModifiers.size(); ++i) {
            if (combination & (1u << i))
                flags |= KeyTokenCodec::kModifiers[i].mask;
        }
        SCOPED_TRACE(KeyTokenCodec::formatToken(u"", flags).toStdString());
        EXPECT_EQ(modifierFlags(xModifierState(flags)), flags);
    }
    // The extra bit 0x10000 is no modifier mask and must be dropped instead of leaking into the X
    // state.
    EXPECT_EQ(
        xModifierState(KeyTokenCodec::kModifierMasks | 0x10000), kXMod4Mask | kXControlMask | kXMod1Mask | kXShiftMask);
}

} // namespace
