#include "platform/x11/TypedKeyPlan.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

using namespace pellix;

namespace {

// X keycodes of a standard PC keyboard under the evdev rules.
const std::map<std::string, std::uint8_t> kKeys { { "ctrl", 37 }, { "shift", 50 }, { "alt", 64 }, { "super", 133 },
    { "altgr", 108 }, { "h", 43 }, { "e", 26 }, { "l", 46 }, { "o", 32 }, { "t", 28 }, { "z", 52 }, { "k", 45 },
    { "a", 38 }, { "b", 56 }, { "q", 24 }, { "p", 33 }, { "f5", 71 }, { "f9", 75 } };

std::string nameOf(std::uint8_t keycode)
{
    for (const auto &[name, code] : kKeys)
        if (code == keycode)
            return name;
    return std::to_string(keycode);
}

/// "+ctrl +t -t -ctrl" → strokes.
std::vector<KeyStroke> strokes(const std::string &script)
{
    std::vector<KeyStroke> result;
    std::istringstream words(script);
    for (std::string word; words >> word;)
        result.push_back({ kKeys.at(word.substr(1)), word[0] == '+' });
    return result;
}

/// "ctrl t" → a key set.
KeySet keys(const std::string &names)
{
    KeySet result;
    std::istringstream words(names);
    for (std::string word; words >> word;)
        result.set(kKeys.at(word));
    return result;
}

std::string script(const std::vector<KeyStroke> &events)
{
    std::string result;
    for (const KeyStroke &e : events)
        result += (result.empty() ? "" : " ") + std::string(e.isPress ? "+" : "-") + nameOf(e.keycode);
    return result;
}

TEST(TypedKeyPlan, ShortcutArrivesAloneThenTheKeptKeysOnceInOrder)
{
    struct Row
    {
        const char *name;
        const char *serverDown;
        const char *userHolds;
        const char *shortcut;
        const char *kept;
        const char *expected;
    };
    const std::string ctrlShiftT = "+ctrl +shift +t -t -shift -ctrl";
    const Row rows[] = {
        { "nothing held", "", "", "+ctrl +t -t -ctrl", "", "+ctrl +t -t -ctrl" },
        // The last step's key is still held and the shortcut presses it: released first, and left up.
        { "step key held is the shortcut's key", "z", "z", "+z -z", "", "-z +z -z" },
        { "step key held is the chord's key", "t", "t", ctrlShiftT.c_str(), "",
            "+ctrl +shift -t +t -t -shift -ctrl" },
        // A modifier pressed right after the last step never joins the shortcut.
        { "modifier held after the step", "alt", "alt", ctrlShiftT.c_str(), "",
            "-alt +ctrl +shift +t -t -shift -ctrl +alt" },
        { "kept modifier press keeps its place", "alt", "alt", ctrlShiftT.c_str(), "+alt",
            "-alt +ctrl +shift +t -t -shift -ctrl +alt" },
        { "shift of Hello typed after the step", "", "", "+f5 -f5", "+shift +h -h -shift +e -e",
            "+f5 -f5 +shift +h -h -shift +e -e" },
        { "shift of Hello still held", "shift h", "shift h", "+f5 -f5", "+shift +h",
            "-shift +f5 -f5 +shift -h +h" },
        // A one-chord trigger's modifiers, still down, do not apply to the shortcut; pressed again
        // only while the user holds them.
        { "chord modifiers held", "ctrl shift a", "ctrl shift a", "+f9 -f9", "", "-ctrl -shift +f9 -f9 +ctrl +shift" },
        { "chord modifiers released meanwhile", "ctrl shift", "", "+f9 -f9", "", "-ctrl -shift +f9 -f9" },
        { "chord and shortcut on one key", "ctrl alt k", "ctrl alt k", "+ctrl +shift +k -k -shift -ctrl", "",
            "-alt -ctrl +ctrl +shift -k +k -k -shift -ctrl +ctrl +alt" },
        // The server ignores a press of a key it has down: the kept key typed twice gets both.
        { "key typed twice, the second still held", "l", "l", "+f5 -f5", "+l -l +l", "+f5 -f5 -l +l -l +l" },
        { "Hello with its second l held", "l", "l", "+f5 -f5", "+shift +h -h -shift +e -e +l -l +l",
            "+f5 -f5 +shift +h -h -shift +e -e -l +l -l +l" },
        // Held while the kept keys were typed, so they get it too.
        { "modifier held throughout", "shift", "shift", "+f5 -f5", "+h -h", "-shift +f5 -f5 +shift +h -h" },
        { "shortcut's own modifier held", "ctrl", "ctrl", "+ctrl +t -t -ctrl", "+a -a",
            "-ctrl +ctrl +t -t -ctrl +ctrl +a -a" },
        // A kept release of a key pressed before keeping began, the server has up already.
        { "release of a key that is up", "", "", "+f5 -f5", "-q +a -a", "+f5 -f5 +a -a" },
        // Ctrl of the next sequence typed into the kept keys: its place is kept, and the server
        // ends with it up once the user let go.
        { "next sequence's ctrl among the kept keys", "", "", "+f5 -f5", "+a -a +ctrl +k -k -ctrl +o -o",
            "+f5 -f5 +a -a +ctrl +k -k -ctrl +o -o" },
        { "kept press the user let go unseen", "a", "", "+f5 -f5", "+a", "+f5 -f5 -a +a -a" },
        // An ordinary key held, neither in the shortcut nor kept, is left alone.
        { "other ordinary key held", "q", "q", "+ctrl +t -t -ctrl", "", "+ctrl +t -t -ctrl" },
        // Keeping ended without a shortcut (it failed, or the command typed nothing).
        { "no shortcut, modifier held", "ctrl", "ctrl", "", "+a -a", "+a -a" },
        { "no shortcut, kept key still held", "a", "a", "", "+b -b +a", "+b -b -a +a" },
        { "AltGr and Super held", "altgr super", "altgr super", "+f5 -f5", "",
            "-altgr -super +f5 -f5 +altgr +super" },
        // The shift of a "shift+p" step, held for the letters typed next and let go before the
        // shortcut ctrl+p goes out: the shortcut has no shift, the letters typed with it do.
        { "step's shift let go after a capital", "", "", "+ctrl +p -p -ctrl", "-p +q -q -shift",
            "+ctrl +p -p -ctrl +shift +q -q -shift" },
        { "step's shift let go after two capitals and before a small letter", "", "", "+ctrl +p -p -ctrl",
            "+q -p -q +h -h -shift +o -o", "+ctrl +p -p -ctrl +shift +q -q +h -h -shift +o -o" },
        { "step's shift still held", "shift", "shift", "+ctrl +p -p -ctrl", "-p +q -q",
            "-shift +ctrl +p -p -ctrl +shift +q -q" },
        { "step's shift let go before the next letter", "", "", "+ctrl +p -p -ctrl", "-p -shift +q -q",
            "+ctrl +p -p -ctrl +q -q" },
        { "step's shift let go and pressed again", "shift", "shift", "+ctrl +p -p -ctrl", "-shift +h -h +shift +q -q",
            "-shift +ctrl +p -p -ctrl +h -h +shift +q -q" },
        { "held modifier let go with no key typed under it", "", "", "+f5 -f5", "-alt", "+f5 -f5" },
        // Without a shortcut the server has the modifier down, unless it was let go meanwhile.
        { "no shortcut, shift let go among the kept keys", "", "", "", "+q -q -shift", "+shift +q -q -shift" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TypingSituation situation;
        situation.serverDown = keys(row.serverDown);
        situation.userHolds = keys(row.userHolds);
        situation.modifierKeys = keys("ctrl shift alt super altgr");
        situation.shortcut = strokes(row.shortcut);
        situation.kept = strokes(row.kept);
        EXPECT_EQ(script(planTypedKeys(situation)), row.expected);
    }
}

} // namespace
