#include "platform/x11/XServerKeyState.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

using namespace pellix;

namespace {

// X keycodes of a standard PC keyboard under the evdev rules, and what they type.
struct ServerKey
{
    std::uint8_t keycode;
    std::uint32_t keysym;
};
const std::map<std::string, ServerKey> kServerKeys { { "shift", { 50, 0xffe1 } }, { "rshift", { 62, 0xffe2 } },
    { "capslock", { 66, 0xffe5 } }, { "ctrl", { 37, 0xffe3 } }, { "alt", { 64, 0xffe9 } },
    { "numlock", { 77, 0xff7f } }, { "super", { 133, 0xffeb } }, { "altgr", { 108, 0xfe03 } },
    { "scrolllock", { 78, 0xff14 } }, { "a", { 38, 0x61 } }, { "q", { 24, 0x71 } } };

std::string serverKeyName(std::size_t keycode)
{
    for (const auto &[name, key] : kServerKeys)
        if (key.keycode == keycode)
            return name;
    return std::to_string(keycode);
}

std::string namesOf(const KeySet &keys)
{
    std::string result;
    for (std::size_t keycode = 0; keycode < keys.size(); ++keycode)
        if (keys.test(keycode))
            result += (result.empty() ? "" : " ") + serverKeyName(keycode);
    return result;
}

/// "shift rshift | capslock | ctrl | alt | numlock | | super | altgr": the modifier map's rows,
/// two places each (a missing one is 0).
std::vector<std::uint8_t> modifierMap(const std::string &rows)
{
    std::vector<std::uint8_t> map(16, 0);
    std::istringstream in(rows);
    int row = 0;
    int place = 0;
    for (std::string word; in >> word;) {
        if (word == "|") {
            ++row;
            place = 0;
            continue;
        }
        map[std::size_t(row * 2 + place++)] = kServerKeys.at(word).keycode;
    }
    return map;
}

/// Every key of kServerKeys types its keysym on the first of two levels.
std::vector<std::uint32_t> keyboardMapping()
{
    std::vector<std::uint32_t> keysyms(std::size_t(256 - 8) * 2, 0);
    for (const auto &[name, key] : kServerKeys)
        keysyms[std::size_t(key.keycode - 8) * 2] = key.keysym;
    return keysyms;
}

KeySet keySet(const std::string &names)
{
    KeySet keys;
    std::istringstream in(names);
    for (std::string name; in >> name;)
        keys.set(kServerKeys.at(name).keycode);
    return keys;
}

TEST(XServerKeyState, TheServerKeysDownAndTheModifierKeysButLocks)
{
    const std::string common = "shift rshift | capslock | ctrl | alt | numlock | | super | altgr";
    struct Row
    {
        const char *name;
        std::optional<std::string> down;
        std::string modifierRows;
        bool hasMapping;
        std::string expectedDown;
        std::string expectedModifiers;
    };
    const std::string all = "ctrl shift rshift alt altgr super";
    const Row rows[] = {
        { "nothing down", "", common, true, "", all },
        { "keys held", "shift a", common, true, "a shift", all },
        // Pressing one of these again would toggle its lock.
        { "Caps Lock held", "capslock", common, true, "capslock", all },
        { "Num Lock moved to Mod3", "", "shift | capslock | ctrl | alt | | numlock | super | altgr", true, "",
            "ctrl shift alt altgr super" },
        { "Scroll Lock on Mod5", "", "shift | capslock | ctrl | alt | numlock | | super | scrolllock", true, "",
            "ctrl shift alt super" },
        // Without the keyboard mapping no key can be told for a lock's.
        { "no keyboard mapping", "", common, false, "", "ctrl shift rshift alt numlock altgr super" },
        { "no modifier map", "q", "", true, "q", "" },
        { "no key state", std::nullopt, common, true, "", all },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ServerKeyAnswers answers;
        if (row.down)
            answers.keysDown = keySet(*row.down);
        if (!row.modifierRows.empty()) {
            answers.keycodesPerModifier = 2;
            answers.modifierMap = modifierMap(row.modifierRows);
        }
        if (row.hasMapping) {
            answers.keysymsPerKeycode = 2;
            answers.keysyms = keyboardMapping();
        }
        const TypingSituation situation = typingSituationFrom(answers);
        EXPECT_EQ(namesOf(situation.serverDown), row.expectedDown);
        EXPECT_EQ(namesOf(situation.userHolds), row.expectedDown);
        EXPECT_EQ(namesOf(situation.modifierKeys), row.expectedModifiers);
        EXPECT_TRUE(situation.shortcut.empty() && situation.kept.empty());
    }
}

TEST(XServerKeyState, KeycodesOutsideTheServersRangeAreNoLocks)
{
    // A server whose keycodes start at 40: the mapping begins there, and a modifier below it has
    // no keysym to be a lock by.
    ServerKeyAnswers answers;
    answers.keysDown = keySet("shift");
    answers.keycodesPerModifier = 1;
    answers.modifierMap = { 37, 0, 0, 0, 77, 0, 0, 0 };
    answers.minKeycode = 40;
    answers.keysymsPerKeycode = 1;
    answers.keysyms.assign(77 - 40 + 1, 0);
    answers.keysyms.back() = 0xff7f; // Num_Lock on 77
    const TypingSituation situation = typingSituationFrom(answers);
    EXPECT_EQ(namesOf(situation.modifierKeys), "ctrl");
    EXPECT_EQ(namesOf(situation.serverDown), "shift");
}

} // namespace
