#include "platform/x11/TypedKeyPlan.h"

namespace pellix {

namespace {

class Typing
{
public:
    explicit Typing(const KeySet &down)
        : m_down(down)
    { }

    void press(std::uint8_t keycode)
    {
        if (m_down.test(keycode))
            m_events.push_back({ keycode, false });
        m_events.push_back({ keycode, true });
        m_down.set(keycode);
    }

    void release(std::uint8_t keycode)
    {
        if (!m_down.test(keycode))
            return;
        m_events.push_back({ keycode, false });
        m_down.reset(keycode);
    }

    void type(const KeyStroke &stroke)
    {
        if (stroke.isPress)
            press(stroke.keycode);
        else
            release(stroke.keycode);
    }

    bool isDown(int keycode) const { return m_down.test(static_cast<std::size_t>(keycode)); }
    std::vector<KeyStroke> events() && { return std::move(m_events); }

private:
    KeySet m_down;
    std::vector<KeyStroke> m_events;
};

KeySet keysOf(const std::vector<KeyStroke> &strokes, bool pressesOnly)
{
    KeySet keys;
    for (const KeyStroke &stroke : strokes)
        if (stroke.isPress || !pressesOnly)
            keys.set(stroke.keycode);
    return keys;
}

/// The modifiers the kept keys began under: those released among them before any press of theirs
/// (held since before keeping), and those the user holds throughout (no kept event of theirs).
KeySet modifiersHeldBeforeKept(const TypingSituation &situation)
{
    KeySet held;
    KeySet seen;
    for (const KeyStroke &stroke : situation.kept) {
        if (!seen.test(stroke.keycode) && !stroke.isPress)
            held.set(stroke.keycode);
        seen.set(stroke.keycode);
    }
    held |= situation.userHolds & ~seen;
    return held & situation.modifierKeys;
}

} // namespace

std::vector<KeyStroke> planTypedKeys(const TypingSituation &situation)
{
    Typing typing(situation.serverDown);
    const KeySet shortcutKeys = keysOf(situation.shortcut, false);
    const auto eachKeycode = [](auto &&action) {
        for (int keycode = 0; keycode < 256; ++keycode)
            action(static_cast<std::uint8_t>(keycode));
    };

    // Without a shortcut the modifiers the user holds stay down for the kept keys.
    if (!situation.shortcut.empty()) {
        eachKeycode([&](std::uint8_t keycode) {
            if (situation.modifierKeys.test(keycode) && !shortcutKeys.test(keycode))
                typing.release(keycode);
        });
        for (const KeyStroke &stroke : situation.shortcut)
            typing.type(stroke);
    }
    // A modifier the kept keys began under is down again before the first of them the user pressed
    // with it, and up from its kept release on.
    KeySet heldForNextPress = modifiersHeldBeforeKept(situation);
    for (const KeyStroke &stroke : situation.kept) {
        if (stroke.isPress) {
            eachKeycode([&](std::uint8_t keycode) {
                if (heldForNextPress.test(keycode) && !typing.isDown(keycode))
                    typing.press(keycode);
            });
            heldForNextPress.reset();
        } else {
            heldForNextPress.reset(stroke.keycode);
        }
        typing.type(stroke);
    }
    eachKeycode([&](std::uint8_t keycode) {
        if (!situation.userHolds.test(keycode))
            typing.release(keycode);
        else if (situation.modifierKeys.test(keycode) && !typing.isDown(keycode))
            typing.press(keycode);
    });
    return std::move(typing).events();
}

} // namespace pellix
