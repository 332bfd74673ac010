/*
 * Checks how lock modifiers are worked out from the server's modifier map. Caps Lock and whichever
 * modifiers carry Num Lock give a set of variants, one for each combination of locks being on or
 * off. Mod3 and Mod5, where they do not carry Num Lock, are reported apart as foreign.
 */
#include "platform/x11/XLockModifiers.h"

#include <gtest/gtest.h>

using namespace pellix;

namespace {

// A modifier's bit is its row index in the map: Lock is row 1, Mod2 row 4, Mod5 row 7.
constexpr quint16 kLock = 1u << 1;
constexpr quint16 kMod2 = 1u << 4;
constexpr quint16 kMod3 = 1u << 5;
constexpr quint16 kMod5 = 1u << 7;
constexpr quint8 kNumLock = 77;

TEST(XLockModifiers, NumLockIsWhereTheModifierMapPutsIt)
{
    struct Row
    {
        const char *name;
        std::vector<std::vector<quint8>> map;
        std::vector<quint16> variants;
        quint16 foreign;
    };
    // Shift, Lock, Control, Mod1 ... Mod5, as the server reports them.
    const Row rows[] = {
        { "common map: Num Lock on Mod2",
            { { 50, 62 }, { 66 }, { 37, 105 }, { 64, 108 }, { kNumLock }, {}, { 133 }, { 92 } },
            { 0, kLock, kMod2, kLock | kMod2 }, kMod3 | kMod5 },
        { "moved to Mod3", { { 50 }, { 66 }, { 37 }, { 64 }, {}, { kNumLock }, { 133 }, { 92 } },
            { 0, kLock, kMod3, kLock | kMod3 }, kMod5 },
        { "on Mod5 beside AltGr", { { 50 }, { 66 }, { 37 }, { 64 }, {}, {}, { 133 }, { 92, kNumLock } },
            { 0, kLock, kMod5, kLock | kMod5 }, kMod3 },
        { "on two modifiers", { { 50 }, { 66 }, { 37 }, { 64 }, { kNumLock }, { kNumLock }, { 133 }, {} },
            { 0, kLock, kMod2, kLock | kMod2, kMod3, kLock | kMod3, kMod2 | kMod3, kLock | kMod2 | kMod3 }, kMod5 },
        { "no Num Lock key", { { 50 }, { 66 }, { 37 }, { 64 }, {}, {}, { 133 }, { 92 } }, { 0, kLock }, kMod3 | kMod5 },
        // A chord names alt (Mod1) and cmd (Mod4): they are never ignored.
        { "on alt", { { 50 }, { 66 }, { 37 }, { 64, kNumLock }, {}, {}, { 133 }, {} }, { 0, kLock }, kMod3 | kMod5 },
        { "a short map", { { 50 }, { 66 } }, { 0, kLock }, kMod3 | kMod5 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The predicate decides which keycodes are Num Lock, so the rows need no running X server.
        const XLockModifiers locks
            = XLockModifiers::fromModifierMap(row.map, [](quint8 keycode) { return keycode == kNumLock; });
        std::vector<quint16> variants = locks.variants();
        std::vector<quint16> expected = row.variants;
        std::sort(expected.begin(), expected.end());
        // Only the expected list is sorted, so variants() itself must answer in ascending order.
        // Num Lock on two modifiers gives 2 x 2 x 2 = 8 entries.
        EXPECT_EQ(variants, expected);
        EXPECT_EQ(locks.foreign(), row.foreign);
    }
    // Without a map, Num Lock is taken to be on Mod2.
    EXPECT_EQ(XLockModifiers().variants(), (std::vector<quint16> { 0, kLock, kMod2, kLock | kMod2 }));
}

} // namespace
