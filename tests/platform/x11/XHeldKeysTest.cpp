#include "platform/x11/XHeldKeys.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

using namespace pellix;

namespace {

// X keycodes of a standard PC keyboard under the evdev rules.
const std::map<std::string, quint8> kKeycodes { { "ctrl", 37 }, { "shift", 50 }, { "rshift", 62 }, { "alt", 64 },
    { "super", 133 }, { "altgr", 108 }, { "numlock", 77 }, { "a", 38 }, { "h", 43 }, { "j", 44 }, { "z", 52 },
    { "q", 24 } };

// Shift, Lock, Control, Mod1 ... Mod5, as the server reports them for that keyboard.
const std::vector<std::vector<quint8>> kEvdevModifierMap { { 50, 62 }, { 66 }, { 37, 105 }, { 64 }, { 77 }, {}, { 133 },
    { 108 } };

const std::pair<quint16, const char *> kModifierPrefixes[] { { 1u << 6, "super+" }, { 1u << 2, "ctrl+" }, { 1u << 3, "alt+" },
    { 1u << 0, "shift+" }, { 1u << 7, "altgr+" } };

bool isModifierKeycode(quint8 keycode)
{
    for (const auto &row : kEvdevModifierMap)
        for (const quint8 k : row)
            if (k == keycode)
                return true;
    return false;
}

std::string keyName(quint8 keycode)
{
    for (const auto &[name, code] : kKeycodes)
        if (code == keycode)
            return name;
    return std::to_string(keycode);
}

/// Feeds the key events of `script` as the tap sees them, copies included ("+shift" a press,
/// "-shift" a release, "server=shift,ctrl" the server's keys down read again), and answers the
/// presses of ordinary keys with the modifiers they are matched with ("ctrl+j"), and every
/// correction with the keys it changed ("corrected(alt)").
std::string heldKeysRun(const std::string &script)
{
    XHeldKeys held;
    held.setModifierMap(kEvdevModifierMap);
    std::string result;
    const auto add = [&](const std::string &word) { result += (result.empty() ? "" : " ") + word; };
    std::istringstream words(script);
    for (std::string word; words >> word;) {
        if (word.rfind("server=", 0) == 0) {
            KeySet server;
            std::istringstream names(word.substr(7));
            for (std::string name; std::getline(names, name, ',');)
                server.set(kKeycodes.at(name));
            const KeySet changed = held.correct(server);
            if (changed.none())
                continue;
            std::string keys;
            for (std::size_t keycode = 0; keycode < changed.size(); ++keycode)
                if (changed.test(keycode))
                    keys += (keys.empty() ? "" : ",") + keyName(static_cast<quint8>(keycode));
            add("corrected(" + keys + ")");
            continue;
        }
        const quint8 keycode = kKeycodes.at(word.substr(1));
        const bool isPress = word[0] == '+';
        if (isPress && !isModifierKeycode(keycode)) {
            std::string name;
            for (const auto &[bit, prefix] : kModifierPrefixes)
                if (held.modifiers() & bit)
                    name += prefix;
            add(name + keyName(keycode));
        }
        held.apply(keycode, isPress);
    }
    return result;
}

TEST(XHeldKeys, KeysAreMatchedWithTheModifiersHeldWhateverCopiesOfAnEventCame)
{
    struct Row
    {
        const char *name;
        const char *script;
        const char *expected;
    };
    const Row rows[] = {
        // Shift or alt pressed while the last step "z" is still down reaches the tap as the grab's
        // event (the grabber keeps the key) and again when the grabber types the kept keys after
        // the shortcut; its release may come once. The next trigger is ctrl+j, not ctrl+alt+j.
        { "a kept modifier seen twice, released once", "+ctrl +j -j -ctrl +z +alt -z +alt -alt +ctrl +j",
            "ctrl+j z ctrl+j" },
        // Everything the tap is told when shift and a capital follow the step key at once: the kept
        // keys as the grabber keeps them, then as it types them after the shortcut ("z").
        { "kept keys told, then typed again",
            "+ctrl +j -j -ctrl +z +shift -z +h -h -shift +z -z +shift +h -h -shift +ctrl +j",
            "ctrl+j z shift+h z shift+h ctrl+j" },
        { "a press seen twice ends with one release", "+shift +shift -shift +j", "j" },
        { "a held modifier repeats", "+ctrl +ctrl +ctrl +j -ctrl +j", "ctrl+j j" },
        { "a release of a key not down changes nothing", "-shift +ctrl -alt +j", "ctrl+j" },
        // Either key of a modifier holds it until both are up.
        { "both shift keys", "+shift +rshift +a -shift +a -rshift +a", "shift+a shift+a a" },
        { "AltGr is a modifier of its own", "+altgr +q -altgr +q", "altgr+q q" },
        { "Num Lock held names no modifier", "+numlock +a -numlock", "a" },
        // The server's keys read again win over the events, whichever way they differ.
        { "a release that never came", "+ctrl +alt server=ctrl +j", "corrected(alt) ctrl+j" },
        { "a press that never came", "server=shift +a", "corrected(shift) shift+a" },
        { "the server agrees", "+shift server=shift +a -a -shift server= +a", "shift+a a" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(heldKeysRun(row.script), row.expected);
    }
}

TEST(XHeldKeys, ANewModifierMapAppliesToTheKeysAlreadyDown)
{
    XHeldKeys held;
    held.setModifierMap(kEvdevModifierMap);
    held.apply(kKeycodes.at("altgr"), true);
    EXPECT_EQ(held.modifiers(), 1u << 7);
    // The same key moved to Mod1 (a layout without AltGr).
    held.setModifierMap({ { 50 }, { 66 }, { 37 }, { 64, 108 }, { 77 }, {}, { 133 }, {} });
    EXPECT_EQ(held.modifiers(), 1u << 3);
    held.apply(kKeycodes.at("altgr"), false);
    EXPECT_EQ(held.modifiers(), 0);
}

} // namespace
