/*
 * Guards one keeping state with a mutex, so that a state set on one thread wakes a thread blocked
 * in waitUntilBegun; the number that thread gets back is what it must later pass to end.
 */
#include "platform/x11/TapKeepingState.h"

namespace pellix {

TapKeepingState::Keeping TapKeepingState::currentLocked()
{
    // No timer runs: the limit applies when the state is read. With a limit of 5000 ms, a Yes set
    // 5001 ms ago becomes WentAhead here.
    if (m_keeping == Keeping::Yes && std::chrono::steady_clock::now() - m_since > m_maxKeep)
        m_keeping = Keeping::WentAhead;
    return m_keeping;
}

TapKeepingState::Keeping TapKeepingState::current()
{
    std::lock_guard lock(m_mutex);
    return currentLocked();
}

void TapKeepingState::set(Keeping value)
{
    {
        std::lock_guard lock(m_mutex);
        if (value == Keeping::Asked)
            ++m_number;
        m_keeping = value;
        m_since = std::chrono::steady_clock::now();
    }
    m_changed.notify_all();
}

TapKeepingState::Seen TapKeepingState::waitUntilBegun(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [this] { return m_keeping != Keeping::Asked; });
    return { currentLocked(), m_number };
}

void TapKeepingState::end(std::uint64_t number)
{
    {
        std::lock_guard lock(m_mutex);
        // A typist done with keeping 3 after 4 was asked for must leave 4 alone.
        if (number != m_number)
            return;
        m_keeping = Keeping::No;
        m_since = std::chrono::steady_clock::now();
    }
    m_changed.notify_all();
}

void TapKeepingState::endedByGrabber(bool lapsed)
{
    {
        std::lock_guard lock(m_mutex);
        // Keeping asked for since is the next sequence's.
        if (m_keeping != Keeping::Yes)
            return;
        m_keeping = lapsed ? Keeping::WentAhead : Keeping::No;
    }
    m_changed.notify_all();
}

} // namespace pellix
