#pragma once

#include <chrono>
#include <optional>

namespace pellix {

/// Whether the keyboard grabber process still answers. A stopped or hung grabber keeps every key
/// its grabs froze, and its own watchdog cannot run then: only the application can end that, by
/// ending the grabber (the server then drops its grabs and hands the frozen keys on).
///
/// The tap pings the grabber every `pingInterval` while nothing is outstanding; a ping or request
/// with no reply after `answerBound` means the grabber is stuck. The grabber answers a ping at
/// once whatever it holds (held keys only delay its answer to a frozen key), so the bound only has
/// to cover a slow turn of its loop.
class GrabberLiveness
{
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    enum class Step {
        Wait,
        Ping,
        /// No answer within the bound: end the grabber.
        End,
    };

    GrabberLiveness(Duration pingInterval, Duration answerBound)
        : m_pingInterval(pingInterval)
        , m_answerBound(answerBound)
    { }

    /// What to do now. Replies already received must be counted first (`answered`): a main thread
    /// that was busy itself must not blame the grabber for replies it did not read.
    Step step(TimePoint now) const
    {
        if (m_pingSentAt)
            return now - *m_pingSentAt >= m_answerBound ? Step::End : Step::Wait;
        if (m_lastAnswerAt && now - *m_lastAnswerAt < m_pingInterval)
            return Step::Wait;
        return Step::Ping;
    }

    void pinged(TimePoint now) { m_pingSentAt = now; }
    bool isPingOutstanding() const { return m_pingSentAt.has_value(); }
    /// The latest moment the reply to a message sent at `sentAt` may arrive.
    TimePoint deadline(TimePoint sentAt) const { return sentAt + m_answerBound; }
    /// The reply to the outstanding ping must arrive by then.
    std::optional<TimePoint> pingDeadline() const
    {
        return m_pingSentAt ? std::optional(deadline(*m_pingSentAt)) : std::nullopt;
    }

    /// Any reply: the grabber runs.
    void answered(TimePoint now, bool wasPing)
    {
        if (wasPing)
            m_pingSentAt.reset();
        m_lastAnswerAt = now;
    }

    Duration answerBound() const { return m_answerBound; }

private:
    Duration m_pingInterval;
    Duration m_answerBound;
    std::optional<TimePoint> m_pingSentAt;
    std::optional<TimePoint> m_lastAnswerAt;
};

} // namespace pellix
