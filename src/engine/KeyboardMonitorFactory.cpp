/*
 * Builds monitors that share one tap-session factory, executor, clock and threshold reader. The
 * process-wide registration is read when a default-constructed factory is made, so it must be set
 * before then.
 */
#include "engine/KeyboardMonitorFactory.h"

#include "core/QtMainExecutor.h"
#include "engine/KeyboardMonitor.h"

namespace pellix {

namespace {

// Returns a reference so the setter can assign through it; the static is created empty on first
// use.
std::shared_ptr<KeyboardEventTapSessionCreating> &registeredTapSessionFactory()
{
    static std::shared_ptr<KeyboardEventTapSessionCreating> factory;
    return factory;
}

} // namespace

KeyboardMonitorFactory::KeyboardMonitorFactory()
    : KeyboardMonitorFactory(liveTapSessionFactory(), QtMainExecutor::shared(), SteadyClock::shared())
{ }

KeyboardMonitorFactory::KeyboardMonitorFactory(std::shared_ptr<KeyboardEventTapSessionCreating> tapSessionFactory,
    MainExecutor &executor, const Clock &clock, KeyboardTokenStream::TapThresholdReader tapThreshold)
    : m_tapSessionFactory(std::move(tapSessionFactory))
    , m_executor(executor)
    , m_clock(clock)
    , m_tapThreshold(std::move(tapThreshold))
{ }

std::unique_ptr<KeyboardMonitoring> KeyboardMonitorFactory::makeMonitor(KeyTokenHandler handler)
{
    // The shared members are copied rather than moved, so makeMonitor can be called again.
    return std::make_unique<KeyboardMonitor>(
        std::move(handler), m_tapSessionFactory, m_executor, m_clock, m_tapThreshold);
}

void KeyboardMonitorFactory::setLiveTapSessionFactory(std::shared_ptr<KeyboardEventTapSessionCreating> factory)
{
    registeredTapSessionFactory() = std::move(factory);
}

std::shared_ptr<KeyboardEventTapSessionCreating> KeyboardMonitorFactory::liveTapSessionFactory()
{
    // The substitute spares callers a null check.
    if (!registeredTapSessionFactory())
        return std::make_shared<UnavailableKeyboardEventTapSessionFactory>();
    return registeredTapSessionFactory();
}

} // namespace pellix
