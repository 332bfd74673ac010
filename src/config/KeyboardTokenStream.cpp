#include "config/KeyboardTokenStream.h"

#include "config/SettingsUserDefaults.h"
#include "config/TimingSettings.h"
#include "core/Clock.h"

#include <algorithm>
#include <utility>

namespace pellix {

namespace {

constexpr int kCachedKeyCodes = 128;
constexpr int kModifierCombinations = 1 << KeyTokenCodec::kModifiers.size();

// One bit per modifier, in the order of the codec's modifier table.
int modifierCombination(ModifierFlags flags)
{
    int combination = 0;
    for (std::size_t i = 0; i < KeyTokenCodec::kModifiers.size(); ++i) {
        if (flags & KeyTokenCodec::kModifiers[i].mask)
            combination |= 1 << i;
    }
    return combination;
}

// Every token of a key-down below code 128, printed once. The stream sits in front of every key
// press of the session, so a chord costs an array read and a reference-count increment instead
// of a string build.
const QString &cachedChordToken(int keyCode, ModifierFlags flags)
{
    static const std::array<QString, std::size_t(kCachedKeyCodes) *kModifierCombinations> s_tokens = [] {
        std::array<QString, std::size_t(kCachedKeyCodes) * kModifierCombinations> tokens;
        for (int code = 0; code < kCachedKeyCodes; ++code) {
            const QString name = KeyTokenCodec::keyNameOrCode(code);
            for (int combination = 0; combination < kModifierCombinations; ++combination) {
                ModifierFlags comboFlags = 0;
                for (std::size_t i = 0; i < KeyTokenCodec::kModifiers.size(); ++i) {
                    if (combination & (1 << i))
                        comboFlags |= KeyTokenCodec::kModifiers[i].mask;
                }
                tokens[std::size_t(code * kModifierCombinations + combination)]
                    = KeyTokenCodec::formatToken(name, comboFlags);
            }
        }
        return tokens;
    }();
    return s_tokens[std::size_t(keyCode * kModifierCombinations + modifierCombination(flags))];
}

std::optional<std::size_t> modifierIndexForKeyCode(int keyCode)
{
    for (std::size_t i = 0; i < KeyTokenCodec::kModifiers.size(); ++i) {
        const KeyTokenCodec::ModifierKey &modifier = KeyTokenCodec::kModifiers[i];
        if (keyCode == modifier.leftKeyCode || keyCode == modifier.rightKeyCode)
            return i;
    }
    return std::nullopt;
}

// The shared store is looked up at each release, not at creation.
KeyboardTokenStream::TapThresholdReader sharedUserTapThreshold()
{
    return KeyboardTokenStream::userTapThreshold(SettingsUserDefaults::shared());
}

} // namespace

KeyboardTokenStream::TapThresholdReader KeyboardTokenStream::userTapThreshold(const UserDefaults &defaults)
{
    return [&defaults] { return modifierTapThreshold(defaults); };
}

KeyboardTokenStream::KeyboardTokenStream(const Clock &clock, TapThresholdReader tapThreshold)
    : m_clock(&clock)
    // An empty reader would throw at the first release, inside the key path.
    , m_tapThreshold(tapThreshold ? std::move(tapThreshold) : sharedUserTapThreshold())
{ }

std::optional<QString> KeyboardTokenStream::process(const KeyEventInfo &event)
{
    const int keyCode = event.keyCode;
    const std::optional<std::size_t> modifierIndex = modifierIndexForKeyCode(keyCode);

    if (event.kind == KeyEventKind::KeyDown) {
        if (event.isRepeat || modifierIndex)
            return std::nullopt;
        for (std::optional<ModifierPressState> &state : m_activeModifierStates) {
            if (state)
                state->wasUsedInChord = true;
        }
        // The token's modifiers come from the event's flags alone, not from the press states.
        if (keyCode < kCachedKeyCodes)
            return cachedChordToken(keyCode, event.modifierFlags);
        return KeyTokenCodec::formatToken(KeyTokenCodec::keyNameOrCode(keyCode), event.modifierFlags);
    }

    // Caps Lock, Function and every other non-modifier key change nothing.
    if (!modifierIndex)
        return std::nullopt;
    const KeyTokenCodec::ModifierKey &modifier = KeyTokenCodec::kModifiers[*modifierIndex];
    std::optional<ModifierPressState> &entry = m_activeModifierStates[*modifierIndex];

    if (event.modifierFlags & modifier.mask) {
        entry = ModifierPressState { m_clock->now(), false };
        return std::nullopt;
    }

    if (!entry)
        return std::nullopt;
    const ModifierPressState released = *entry;
    entry.reset();
    if (released.wasUsedInChord)
        return std::nullopt;
    // A clock that went backwards counts as no time held.
    const double heldFor = std::max(0.0, m_clock->now() - released.pressedAt);
    if (heldFor <= m_tapThreshold())
        return KeyTokenCodec::modifierNames().at(qsizetype(*modifierIndex));
    return std::nullopt;
}

void KeyboardTokenStream::noteKeyWithoutToken()
{
    for (std::optional<ModifierPressState> &state : m_activeModifierStates) {
        if (state)
            state->wasUsedInChord = true;
    }
}

std::optional<KeyboardTokenStream::ModifierPressState> KeyboardTokenStream::activeModifierState(
    QStringView modifierName) const
{
    for (std::size_t i = 0; i < KeyTokenCodec::kModifiers.size(); ++i) {
        if (modifierName == KeyTokenCodec::kModifiers[i].name)
            return m_activeModifierStates[i];
    }
    return std::nullopt;
}

bool KeyboardTokenStream::hasActiveModifiers() const
{
    for (const std::optional<ModifierPressState> &state : m_activeModifierStates) {
        if (state)
            return true;
    }
    return false;
}

void KeyboardTokenStream::clearActiveModifierStates()
{
    m_activeModifierStates.fill(std::nullopt);
}

} // namespace pellix
