#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pellix {

/// Whether the keyboard tap's grabber keeps the keys typed after a sequence's last step, until the
/// keys typed for the sequence's action went ahead of them. Shared by the main thread, which asks
/// for keeping, begins it and hears when the grabber ended it, and the thread that types a
/// command's keys ahead of the kept ones. The two run at once: a command's typing may finish after
/// the next sequence began keeping anew, so each keeping has a number, and a thread that is done
/// with one ends that one only.
class TapKeepingState
{
public:
    /// Asked: the key being decided begins it. WentAhead: keeping ended by itself (the application
    /// was stopped too long), so the keys we were to type would come after keys typed after them,
    /// and are not typed.
    enum class Keeping { No, Asked, Yes, WentAhead };

    struct Seen
    {
        Keeping state = Keeping::No;
        /// Which keeping `state` is of.
        std::uint64_t number = 0;
    };

    /// `maxKeep`: the grabber ends keeping by itself after this long; keys typed from then on are
    /// decided.
    explicit TapKeepingState(std::chrono::milliseconds maxKeep)
        : m_maxKeep(maxKeep)
    { }

    Keeping current();
    /// Asked begins a new keeping; the other states are the current keeping's.
    void set(Keeping value);
    /// Waits up to `timeout` while keeping is asked for and has not begun.
    Seen waitUntilBegun(std::chrono::milliseconds timeout);
    /// Keeping `number` is over for its typist (its keys went ahead, or could not): ends it, unless
    /// a later one began meanwhile.
    void end(std::uint64_t number);
    /// The grabber ended the keeping on its own (`lapsed`) or after typing ahead.
    void endedByGrabber(bool lapsed);

private:
    Keeping currentLocked();

    const std::chrono::milliseconds m_maxKeep;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Keeping m_keeping = Keeping::No;
    std::uint64_t m_number = 0;
    std::chrono::steady_clock::time_point m_since;
};

} // namespace pellix
