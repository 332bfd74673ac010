#pragma once

#include "config/KeyTokenCodec.h"

#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>

namespace pellix {

class Clock;
class UserDefaults;

/// Turns the key events of one consumer into key tokens: a key pressed with modifiers held gives a
/// chord ("ctrl+j"); a modifier pressed and released within the tap threshold with no other key in
/// between gives its bare name ("cmd"); everything else gives nothing. Every consumer (engine,
/// global monitor, each recorder) owns its own stream so press states never mix.
///
/// Main thread only. The left and right keys of one modifier share one press state; every
/// flags-changed event of a modifier whose bit is still set restarts that state, so a tap is timed
/// from the last change and reported at the release of the last of its keys.
class KeyboardTokenStream final
{
public:
    struct ModifierPressState
    {
        /// The clock's time at the press, in seconds.
        double pressedAt = 0.0;
        /// A non-modifier key went down while this modifier was held.
        bool wasUsedInChord = false;

        friend bool operator==(const ModifierPressState &, const ModifierPressState &) = default;
    };

    /// Returns the longest hold, in seconds, that still counts as a tap. Read at every release of
    /// a modifier that was not used in a chord, so a changed setting applies at once.
    using TapThresholdReader = std::function<double()>;

    /// Reads the user's "modifierTapThresholdMilliseconds" setting in `defaults` anew at every call,
    /// clamped like every reader of that setting. `defaults` must outlive the reader.
    static TapThresholdReader userTapThreshold(const UserDefaults &defaults);

    /// `clock` must outlive the stream. An empty `tapThreshold` reads the user's setting in the
    /// shared store.
    explicit KeyboardTokenStream(const Clock &clock, TapThresholdReader tapThreshold = {});

    /// Feeds one key-down or flags-changed event, in arrival order; returns the token it completes,
    /// if any. Copying the returned token allocates nothing for the keys of the codec's table.
    std::optional<QString> process(const KeyEventInfo &event);

    /// The press state of a held modifier ("cmd", "ctrl", "alt", "shift"), or nothing.
    std::optional<ModifierPressState> activeModifierState(QStringView modifierName) const;
    bool hasActiveModifiers() const;

    /// A key-down that makes no token (the applications had it) still ends the taps of the held
    /// modifiers: they were used in a chord.
    void noteKeyWithoutToken();

    /// Forgets every recorded press; owners call it whenever they start over, so a later release of
    /// a modifier held across the reset gives nothing.
    void clearActiveModifierStates();

private:
    const Clock *m_clock;
    TapThresholdReader m_tapThreshold;
    /// Indexed like `KeyTokenCodec::kModifiers`.
    std::array<std::optional<ModifierPressState>, KeyTokenCodec::kModifiers.size()> m_activeModifierStates;
};

} // namespace pellix
