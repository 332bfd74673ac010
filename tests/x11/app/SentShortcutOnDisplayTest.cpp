// Shortcuts pellix sends while the user still holds keys, on a real display: a recording client (xev)
// gets exactly the configured shortcut with exactly its modifiers, then every key the user typed,
// once and in order, and afterwards the server has no key and no modifier down.

#include "x11/app/PellixOnDisplay.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace pellix;
using namespace pellix::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// X keycodes under the evdev rules, beyond those of XKey.
constexpr quint8 kH = 43;
constexpr quint8 kL = 46;
constexpr quint8 kO = 32;
constexpr quint8 kM = 58;
constexpr quint8 kQ = 24;
constexpr quint8 kF5 = 71;
constexpr quint8 kF9 = 75;
constexpr quint8 kP = XKey::P;

const std::map<int, std::string> kNames { { XKey::A, "a" }, { XKey::B, "b" }, { XKey::C, "c" }, { XKey::D, "d" },
    { XKey::E, "e" }, { XKey::F, "f" }, { XKey::G, "g" }, { XKey::J, "j" }, { XKey::K, "k" }, { XKey::S, "s" },
    { XKey::T, "t" }, { XKey::X, "x" }, { XKey::Z, "z" }, { kH, "h" }, { kL, "l" }, { kO, "o" }, { kM, "m" },
    { kQ, "q" }, { kP, "p" }, { kF5, "f5" }, { kF9, "f9" } };

// Under the evdev rules: Control, Shift, Alt, Super and AltGr on either hand.
bool isModifierKey(int keycode)
{
    return keycode == 37 || keycode == 105 || keycode == 50 || keycode == 62 || keycode == 64 || keycode == 108
        || keycode == 133 || keycode == 134;
}

/// The client's presses of ordinary keys from event `from` on, each with the modifiers it carried:
/// "ctrl+shift+t f5 h".
std::string typedSince(const RecordingClient &client, std::size_t from)
{
    const std::vector<ClientKeyEvent> events = client.events();
    std::string result;
    for (std::size_t i = from; i < events.size(); ++i) {
        const ClientKeyEvent &e = events[i];
        if (!e.isPress || isModifierKey(e.keycode))
            continue;
        std::string name;
        if (e.state & XCB_MOD_MASK_4)
            name += "super+";
        if (e.state & XCB_MOD_MASK_CONTROL)
            name += "ctrl+";
        if (e.state & XCB_MOD_MASK_1)
            name += "alt+";
        if (e.state & XCB_MOD_MASK_SHIFT)
            name += "shift+";
        if (e.state & XCB_MOD_MASK_5)
            name += "altgr+";
        const auto known = kNames.find(e.keycode);
        name += known != kNames.end() ? known->second : std::to_string(e.keycode);
        result += (result.empty() ? "" : " ") + name;
    }
    return result;
}

/// The server's modifier state (Caps Lock and Num Lock aside), read on a connection of its own.
quint16 serverModifiers()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    const quint16 mask = reply ? reply->mask : 0;
    std::free(reply);
    xcb_disconnect(connection);
    return mask & 0xff & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
}

/// One event of a run: a key pressed or released, or a wait (a key held) until the client got
/// `count` presses of ordinary keys in the run.
struct Step
{
    quint8 keycode = 0;
    bool isPress = true;
    int waitForTyped = 0;
};

Step down(quint8 keycode)
{
    return { keycode, true, 0 };
}
Step up(quint8 keycode)
{
    return { keycode, false, 0 };
}
Step untilTyped(int count)
{
    return { 0, true, count };
}

std::vector<Step> chord(std::initializer_list<quint8> modifiers, quint8 key)
{
    std::vector<Step> steps;
    for (const quint8 m : modifiers)
        steps.push_back(down(m));
    steps.insert(steps.end(), { down(key), up(key) });
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
        steps.push_back(up(*it));
    return steps;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// "Hello", its shift held until the shortcut arrived.
std::vector<Step> hello()
{
    return { down(XKey::ShiftL), untilTyped(1), down(kH), up(kH), up(XKey::ShiftL), down(XKey::E), up(XKey::E),
        down(kL), up(kL), down(kL), up(kL), down(kO), up(kO) };
}

/// A one-chord trigger whose keys are held until the shortcut arrived.
std::vector<Step> heldChord(std::initializer_list<quint8> modifiers, quint8 key)
{
    std::vector<Step> steps;
    for (const quint8 m : modifiers)
        steps.push_back(down(m));
    steps.insert(steps.end(), { down(key), untilTyped(1), up(key) });
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
        steps.push_back(up(*it));
    return steps;
}

class PellixSentShortcut : public PellixOnDisplay
{
protected:
    void SetUp() override
    {
        const auto send = [](const char *name, QStringList keys, const char *shortcut) {
            return actionItem(QString::fromUtf8(name), std::move(keys), u"core.shortcut"_s, u"press"_s,
                { { u"shortcut"_s, JSONValue(QString::fromUtf8(shortcut)) } });
        };
        start({ groupItem(u"Root"_s, { u"ctrl+j"_s }), groupItem(u"Sub"_s, { u"ctrl+j"_s, u"s"_s }),
            send("Same key", { u"ctrl+j"_s, u"z"_s }, "z"), send("Mnemonic", { u"ctrl+j"_s, u"s"_s, u"t"_s }, "ctrl+shift+t"),
            send("Tab", { u"ctrl+j"_s, u"m"_s }, "ctrl+shift+t"), send("Reload", { u"ctrl+j"_s, u"k"_s }, "f5"),
            send("Remap", { u"ctrl+shift+a"_s }, "f9"), send("Quit", { u"ctrl+alt+m"_s }, "q"),
            send("Same chord key", { u"ctrl+alt+k"_s }, "ctrl+shift+k"),
            send("Print", { u"ctrl+j"_s, u"shift+p"_s }, "ctrl+p") });
    }

    /// Types the steps at once (no pause between them), holding keys where a step waits.
    void typeSteps(const std::vector<Step> &steps, std::size_t from)
    {
        std::set<quint8> down;
        m_heldWhileWaiting.clear();
        for (const Step &step : steps) {
            if (step.waitForTyped > 0) {
                m_keyboard.sync();
                m_client.waitFor([&] { return typedCount(from) >= step.waitForTyped; }, 3s);
                for (const quint8 keycode : down)
                    if (!isModifierKey(keycode))
                        m_heldWhileWaiting.insert(kNames.at(keycode));
                continue;
            }
            if (step.isPress) {
                m_keyboard.press(step.keycode);
                down.insert(step.keycode);
            } else {
                m_keyboard.release(step.keycode);
                down.erase(step.keycode);
            }
        }
        m_keyboard.sync();
    }

    /// What the client typed, less the server's repeats of a key held while the test waited at the
    /// end (auto-repeat is on, and a loaded machine may wait past its delay).
    std::string typedWithoutTrailingRepeats(std::size_t from, const std::string &expected) const
    {
        std::string typed = typedSince(m_client, from);
        if (typed.rfind(expected, 0) != 0)
            return typed;
        std::istringstream rest(typed.substr(expected.size()));
        for (std::string word; rest >> word;)
            if (!m_heldWhileWaiting.contains(word))
                return typed;
        return expected;
    }

    /// Every key event the client got from `from` on: "+37/0" is a press of keycode 37 in state 0.
    std::string allEventsSince(std::size_t from) const
    {
        std::string result;
        const std::vector<ClientKeyEvent> events = m_client.events();
        for (std::size_t i = from; i < events.size(); ++i)
            result += (events[i].isPress ? "+" : "-") + std::to_string(events[i].keycode) + "/" + std::to_string(events[i].state) + " ";
        return result + "\n";
    }

    std::set<std::string> m_heldWhileWaiting;

    int typedCount(std::size_t from) const
    {
        const std::vector<ClientKeyEvent> events = m_client.events();
        return static_cast<int>(std::count_if(events.begin() + static_cast<std::ptrdiff_t>(std::min(from, events.size())),
            events.end(), [](const ClientKeyEvent &e) { return e.isPress && !isModifierKey(e.keycode); }));
    }

    /// Once the keyboard is free again and the client has `expected`'s number of keys: nothing
    /// may be down any more.
    void expectRun(std::size_t from, const std::string &expected)
    {
        const int count = static_cast<int>(std::count(expected.begin(), expected.end(), ' ')) + 1;
        EXPECT_TRUE(m_client.waitFor([&] { return typedCount(from) >= count; }, 5s))
            << allEventsSince(from) << m_pellix.standardError().toStdString();
        EXPECT_TRUE(m_keyboard.waitUntilKeyboardIsFree(5s));
        EXPECT_EQ(typedWithoutTrailingRepeats(from, expected), expected) << allEventsSince(from) << m_pellix.standardError().toStdString();
        m_keyboard.sync();
        EXPECT_TRUE(waitUntil([&] { return m_keyboard.keysDown().empty(); }, 2s)) << "a key was left down";
        EXPECT_EQ(serverModifiers(), 0) << "a modifier was left down";
    }
};

TEST_P(PellixSentShortcut, ArrivesAloneWhateverTheUserStillHolds)
{
    constexpr int kRuns = 5;
    const struct
    {
        const char *name;
        std::vector<Step> steps;
        const char *expected;
    } cases[] = {
        { "last step key held, sent as the shortcut", chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::Z), untilTyped(1), up(XKey::Z) },
            "z" },
        { "last step key held, the shortcut's key", chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::S), up(XKey::S), down(XKey::T), untilTyped(1), up(XKey::T) },
            "ctrl+shift+t" },
        { "modifier pressed right after the last step", chord({ XKey::ControlL }, XKey::J) + std::vector { down(kM), up(kM), down(XKey::AltL), untilTyped(1), up(XKey::AltL) },
            "ctrl+shift+t" },
        { "Hello typed right after the last step", chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::K), up(XKey::K) } + hello(),
            "f5 shift+h e l l o" },
        { "one chord, released at once", chord({ XKey::ControlL, XKey::ShiftL }, XKey::A), "f9" },
        { "one chord, held while it is sent", heldChord({ XKey::ControlL, XKey::ShiftL }, XKey::A), "f9" },
        { "one chord with alt", heldChord({ XKey::ControlL, XKey::AltL }, kM), "q" },
        { "one chord, shortcut on its own key", heldChord({ XKey::ControlL, XKey::AltL }, XKey::K), "ctrl+shift+k" },
        { "key typed twice, the second still held", chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::K), up(XKey::K), down(kL), up(kL), down(kL), untilTyped(3), up(kL) },
            "f5 l l" },
    };
    for (const auto &c : cases) {
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(testing::Message() << c.name << ", run " << run);
            ASSERT_TRUE(m_keyboard.waitUntilKeyboardIsFree(5s));
            const std::size_t from = m_client.events().size();
            typeSteps(c.steps, from);
            expectRun(from, c.expected);
        }
    }
}

TEST_P(PellixSentShortcut, ModifierPressedWhileTheLastStepKeyIsDownLeavesTheTriggersWorking)
{
    // A capital letter typed right after the last step, its shift pressed while the step key is
    // still down: the run is right, and so is every trigger after it, plain, with shift or with alt.
    const struct
    {
        const char *name;
        std::vector<Step> steps;
        const char *expected;
    } cases[] = {
        { "shift, then a capital", chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::Z), down(XKey::ShiftL), up(XKey::Z), down(kH), up(kH), up(XKey::ShiftL) },
            "z shift+h" },
        { "alt", chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::Z), down(XKey::AltL), up(XKey::Z), up(XKey::AltL) },
            "z" },
        { "shift released before the step key", chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::Z), down(XKey::ShiftL), up(XKey::ShiftL), up(XKey::Z) },
            "z" },
        { "shift held past a shortcut with modifiers", chord({ XKey::ControlL }, XKey::J) + std::vector { down(kM), down(XKey::ShiftL), up(kM), down(kH), up(kH), up(XKey::ShiftL) },
            "ctrl+shift+t shift+h" },
    };
    const struct
    {
        const char *name;
        std::vector<Step> steps;
        const char *expected;
    } triggers[] = {
        { "sequence", chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::K), up(XKey::K) }, "f5" },
        { "chord with shift", chord({ XKey::ControlL, XKey::ShiftL }, XKey::A), "f9" },
        { "chord with alt", chord({ XKey::ControlL, XKey::AltL }, kM), "q" },
    };
    for (const auto &c : cases) {
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(testing::Message() << c.name << ", run " << run);
            ASSERT_TRUE(m_keyboard.waitUntilKeyboardIsFree(5s));
            std::size_t from = m_client.events().size();
            typeSteps(c.steps, from);
            expectRun(from, c.expected);
            for (const auto &t : triggers) {
                SCOPED_TRACE(t.name);
                ASSERT_TRUE(m_keyboard.waitUntilKeyboardIsFree(5s));
                from = m_client.events().size();
                typeSteps(t.steps, from);
                expectRun(from, t.expected);
            }
        }
    }
}

TEST_P(PellixSentShortcut, KeysTypedWithTheShiftOfTheLastStepStillHeldKeepIt)
{
    // "ctrl+j shift+p" sends ctrl+p; the user keeps shift down for the next letters.
    const struct
    {
        const char *name;
        std::vector<Step> steps;
        const char *expected;
    } cases[] = {
        { "a capital right after", chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::ShiftL), down(kP), up(kP), down(kQ), up(kQ), up(XKey::ShiftL) },
            "ctrl+p shift+q" },
        { "two capitals, the step key still down", chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::ShiftL), down(kP), down(kQ), up(kP), up(kQ), down(kH), up(kH), up(XKey::ShiftL) },
            "ctrl+p shift+q shift+h" },
        { "a capital, then a small letter", chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::ShiftL), down(kP), up(kP), down(kQ), up(kQ), up(XKey::ShiftL), down(kH), up(kH) },
            "ctrl+p shift+q h" },
        { "shift let go first", chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::ShiftL), down(kP), up(kP), up(XKey::ShiftL), down(kQ), up(kQ) },
            "ctrl+p q" },
    };
    for (const auto &c : cases) {
        for (int run = 0; run < 5; ++run) {
            SCOPED_TRACE(testing::Message() << c.name << ", run " << run);
            ASSERT_TRUE(m_keyboard.waitUntilKeyboardIsFree(5s));
            std::size_t from = m_client.events().size();
            typeSteps(c.steps, from);
            expectRun(from, c.expected);
            // The next trigger still fires.
            ASSERT_TRUE(m_keyboard.waitUntilKeyboardIsFree(5s));
            from = m_client.events().size();
            typeSteps(chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::K), up(XKey::K) }, from);
            expectRun(from, "f5");
        }
    }
}

TEST_P(PellixSentShortcut, LongTypingWithSequencesInsideLosesNothing)
{
    // Three runs of 1,500 letters at once, with ten sequences inside: every letter arrives once, in
    // order, without a modifier, and so does every shortcut.
    constexpr int kLetters = 1500;
    constexpr int kSequences = 10;
    const std::vector<quint8> letters { XKey::A, XKey::B, XKey::C, XKey::D, XKey::E, XKey::F, XKey::G, kH, kL, kO,
        kQ, XKey::T, XKey::X, XKey::Z };
    std::mt19937 random(59);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(m_keyboard.waitUntilKeyboardIsFree(5s));
        const std::size_t from = m_client.events().size();
        std::vector<Step> steps;
        std::string expected;
        for (int i = 0; i < kLetters; ++i) {
            if (i % (kLetters / kSequences) == kLetters / kSequences / 2) {
                steps = steps + chord({ XKey::ControlL }, XKey::J) + std::vector { down(XKey::K), up(XKey::K) };
                expected += " f5";
            }
            const quint8 letter = letters[random() % letters.size()];
            steps = steps + std::vector { down(letter), up(letter) };
            expected += " " + kNames.at(letter);
        }
        typeSteps(steps, from);
        expectRun(from, expected.substr(1));
    }
}

INSTANTIATE_TEST_SUITE_P(Typist, PellixSentShortcut, testing::Values(0),
    [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "ms"; });

} // namespace
