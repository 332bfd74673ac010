/*
 * Turns tap events into key tokens, puts each token to the handler and answers the tap with Drop
 * or Pass. Control enters at handleTapEvent, the callback given to the session that start creates.
 * The suppression deadline kept here drives that answer, while the session is told of the same
 * window so it can withhold the keys. Outside start, calls reach the session only when it exists
 * and has not been invalidated.
 */
#include "engine/KeyboardMonitor.h"

#include "engine/KeyboardTapThreshold.h"

#include <limits>

namespace pellix {

KeyboardMonitor::KeyboardMonitor(KeyTokenHandler handler,
    std::shared_ptr<KeyboardEventTapSessionCreating> eventTapFactory, MainExecutor &executor, const Clock &clock,
    KeyboardTokenStream::TapThresholdReader tapThreshold)
    : m_eventTapFactory(
        eventTapFactory ? std::move(eventTapFactory) : std::make_shared<UnavailableKeyboardEventTapSessionFactory>())
    , m_handler(std::move(handler))
    , m_tokenStream(clock, tapThreshold ? std::move(tapThreshold) : defaultKeyboardTapThresholdReader())
    , m_executor(executor)
    , m_clock(clock)
    , m_self(std::make_shared<KeyboardMonitor *>(this))
{ }

// Nulling the shared slot tells a handleTapEvent still on the stack that the monitor is gone; the
// copy it holds also keeps the slot lockable for a timer.
KeyboardMonitor::~KeyboardMonitor()
{
    // The tap does not own the monitor, so it must be gone before the monitor is.
    stop();
    *m_self = nullptr;
}

bool KeyboardMonitor::start()
{
    // This also closes a suppression window, so one opened before start is lost.
    stop();
    auto session = m_eventTapFactory->createSession([this](const KeyTapEvent &event) { return handleTapEvent(event); });
    if (!session)
        return false;
    m_eventTapSession = std::move(session);
    // Comes before enable, so the first delivered event already meets the current list.
    m_eventTapSession->setInterceptedTokens(m_interceptedTokens);
    if (!m_eventTapSession->isInvalidated())
        m_eventTapSession->enable();
    return true;
}

void KeyboardMonitor::stop()
{
    if (m_eventTapSession && !m_eventTapSession->isInvalidated())
        m_eventTapSession->invalidate();
    m_eventTapSession.reset();
    m_tokenStream.clearActiveModifierStates();
    // The session is already gone here, so only the timer and the deadline are cleared.
    clearSuppression();
}

void KeyboardMonitor::suppress(std::optional<double> seconds)
{
    // A timer left from an earlier window would close this one early: after suppress(2) and, 1 s
    // later, suppress(5), it would fire at 2 s instead of 6 s.
    m_suppressTimer.cancel();
    m_suppressTimer = {};
    if (seconds) {
        // With the clock at 10.0 and 0.5 s the window ends at 10.5; handleTapEvent compares
        // against this itself, so a late timer does not lengthen the dropping.
        m_suppressUntil = m_clock.now() + *seconds;
        std::weak_ptr<KeyboardMonitor *> weak = m_self;
        m_suppressTimer = m_executor.postAfter(*seconds, [weak] {
            if (auto self = weak.lock(); self && *self)
                (*self)->clearSuppression();
        });
    } else {
        m_suppressUntil = std::numeric_limits<double>::infinity();
    }
    if (m_eventTapSession && !m_eventTapSession->isInvalidated())
        m_eventTapSession->setSuppressing(true);
}

void KeyboardMonitor::clearSuppression()
{
    m_suppressTimer.cancel();
    m_suppressTimer = {};
    // Read before the reset, so the session is told to stop suppressing only if a window was open.
    const bool wasSuppressing = m_suppressUntil.has_value();
    m_suppressUntil.reset();
    if (wasSuppressing && m_eventTapSession && !m_eventTapSession->isInvalidated())
        m_eventTapSession->setSuppressing(false);
}

void KeyboardMonitor::setInterceptedTokens(const QStringList &tokens)
{
    if (tokens == m_interceptedTokens)
        return;
    m_interceptedTokens = tokens;
    if (m_eventTapSession && !m_eventTapSession->isInvalidated())
        m_eventTapSession->setInterceptedTokens(m_interceptedTokens);
}

bool KeyboardMonitor::holdKeys()
{
    return m_eventTapSession && !m_eventTapSession->isInvalidated() && m_eventTapSession->setHoldingEvents(true);
}

void KeyboardMonitor::resumeKeys()
{
    if (m_eventTapSession && !m_eventTapSession->isInvalidated())
        m_eventTapSession->setHoldingEvents(false);
}

bool KeyboardMonitor::keepKeys()
{
    return m_eventTapSession && !m_eventTapSession->isInvalidated() && m_eventTapSession->setKeepingKeys(true);
}

void KeyboardMonitor::releaseKeptKeys()
{
    if (m_eventTapSession && !m_eventTapSession->isInvalidated())
        m_eventTapSession->setKeepingKeys(false);
}

void KeyboardMonitor::setKeysLetGoHandler(std::function<void()> handler)
{
    m_keysLetGoHandler = std::move(handler);
}

KeyEventDecision KeyboardMonitor::handleTapEvent(const KeyTapEvent &event)
{
    switch (event.type) {
    case KeyTapEvent::Type::KeysLetGo: {
        // Modifier presses and releases went by unseen: no tap may be completed from before.
        m_tokenStream.clearActiveModifierStates();
        // A copy, so the handler may replace itself through setKeysLetGoHandler while it runs.
        if (const std::function<void()> handler = m_keysLetGoHandler)
            handler();
        return KeyEventDecision::Pass;
    }
    case KeyTapEvent::Type::TapDisabled:
        if (m_eventTapSession && !m_eventTapSession->isInvalidated())
            m_eventTapSession->enable();
        return KeyEventDecision::Pass;
    case KeyTapEvent::Type::Other:
        return KeyEventDecision::Pass;
    case KeyTapEvent::Type::DeliveredKeyDown:
        if (event.info && !event.info->isRepeat) {
            m_tokenStream.noteKeyWithoutToken();
            // The application has this key: a sequence open before it cannot take the keys after
            // it without putting them out of order.
            if (const std::function<void()> handler = m_keysLetGoHandler)
                handler();
        }
        return KeyEventDecision::Pass;
    case KeyTapEvent::Type::KeyDown:
    case KeyTapEvent::Type::FlagsChanged:
        break;
    }
    // An event without key info passes even inside a suppression window.
    if (!event.info)
        return KeyEventDecision::Pass;

    bool consumed = false;
    if (const auto token = m_tokenStream.process(*event.info)) {
        // The handler may stop or even destroy this monitor (a recorder that finishes).
        const std::shared_ptr<KeyboardMonitor *> self = m_self;
        // Destroying the monitor destroys m_handler, so the call runs on a copy.
        const KeyTokenHandler handler = m_handler;
        consumed = handler(*token);
        // After destruction no member may be read; the local result alone decides.
        if (!*self)
            return consumed ? KeyEventDecision::Drop : KeyEventDecision::Pass;
    }

    // Read after the handler, so a handler that closes the window lets this very event through
    // and one that opens it affects only later events.
    if (m_suppressUntil)
        return (m_clock.now() < *m_suppressUntil || consumed) ? KeyEventDecision::Drop : KeyEventDecision::Pass;
    return consumed ? KeyEventDecision::Drop : KeyEventDecision::Pass;
}

} // namespace pellix
