#pragma once

#include "config/KeyTokenCodec.h"
#include "engine/KeyEventDecision.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace pellix {

/// One event delivered by a tap, already translated by the platform layer into neutral values.
struct KeyTapEvent
{
    enum class Type {
        KeyDown,
        FlagsChanged,
        /// A key-down the applications had or get whatever the answer (typed with a modifier no
        /// token names, such as AltGr, or before a grab took effect): it is no step of a sequence
        /// and always passes.
        DeliveredKeyDown,
        /// The platform switched the tap off (it was too slow, or it lost its grab); the monitor
        /// enables it again.
        TapDisabled,
        /// Keys went to the applications undecided (the process that holds the grabs answered for
        /// a stalled tap, or was replaced): whatever the keys had opened is over. No key info.
        KeysLetGo,
        Other,
    };

    Type type = Type::Other;
    /// The decoded key event; none when the platform event could not be read.
    std::optional<KeyEventInfo> info;
};

/// Called on the main thread for every key-down and modifier change of the session, in arrival
/// order; the answer decides whether applications receive the event.
using KeyTapCallback = std::function<KeyEventDecision(const KeyTapEvent &event)>;

/// A live tap on the session's keyboard. Key-up events are never delivered and always pass.
class KeyboardEventTapSession
{
public:
    virtual ~KeyboardEventTapSession() = default;

    /// Starts (or restarts, after TapDisabled) the delivery of events to the callback.
    virtual void enable() = 0;

    /// Stops delivery for good and removes everything the tap installed. After it returns the
    /// callback is never called again. A session destroyed without it invalidates itself first.
    virtual void invalidate() = 0;

    virtual bool isInvalidated() const = 0;

    /// The tokens whose key-down the callback may drop while no suppression window is open (the
    /// first steps of the configured sequences, plus the awaited continuations of a passthrough
    /// group). A tap that sees every event before the applications may ignore this; the X11 tap
    /// can withhold only these keys and observes all others after the applications got them.
    virtual void setInterceptedTokens(const QStringList &tokens) = 0;

    /// Open: every key-down and modifier change goes to the callback before any application sees
    /// it (X11: an active keyboard grab). Closed: only the intercepted tokens are withheld.
    virtual void setSuppressing(bool suppressing) = 0;

    /// Holding: key events that reach the tap from now on wait, undecided and in order, and reach
    /// the callback once holding ends, on a later turn of the event loop (X11: the keyboard stays
    /// frozen behind the first of them, so no application gets a key typed meanwhile). Answers
    /// whether holding is in effect; false when this tap cannot hold events.
    virtual bool setHoldingEvents(bool holding) = 0;

    /// Keeping: the keys typed from now on (after the key being decided, if any, and including
    /// those held undecided) never reach the callback or the applications until keeping ends; then
    /// they are typed again, in order, after the keys this process typed meanwhile. Answers whether
    /// keeping is in effect; false when this tap cannot keep keys.
    virtual bool setKeepingKeys(bool keeping)
    {
        (void)keeping;
        return false;
    }
};

} // namespace pellix
