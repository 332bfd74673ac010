#pragma once

#include "config/KeyboardTokenStream.h"
#include "core/Clock.h"
#include "core/Executor.h"
#include "engine/KeyboardEventTapSessionCreating.h"
#include "engine/KeyboardMonitorCreating.h"

#include <functional>
#include <memory>

namespace pellix {

/// Makes `KeyboardMonitor`s over one tap-session factory.
class KeyboardMonitorFactory final : public KeyboardMonitorCreating
{
public:
    /// The live factory: the tap factory registered with `setLiveTapSessionFactory` (none
    /// registered: taps can never be made and every start fails), the Qt main executor and the
    /// steady clock.
    KeyboardMonitorFactory();

    /// An empty `tapThreshold` reads the user's tap threshold.
    KeyboardMonitorFactory(std::shared_ptr<KeyboardEventTapSessionCreating> tapSessionFactory, MainExecutor &executor,
        const Clock &clock, KeyboardTokenStream::TapThresholdReader tapThreshold = {});

    std::unique_ptr<KeyboardMonitoring> makeMonitor(KeyTokenHandler handler) override;

    /// Set once by the composition root (X11: `X11KeyboardTapSessionFactory`).
    static void setLiveTapSessionFactory(std::shared_ptr<KeyboardEventTapSessionCreating> factory);
    static std::shared_ptr<KeyboardEventTapSessionCreating> liveTapSessionFactory();

private:
    std::shared_ptr<KeyboardEventTapSessionCreating> m_tapSessionFactory;
    MainExecutor &m_executor;
    const Clock &m_clock;
    KeyboardTokenStream::TapThresholdReader m_tapThreshold;
};

} // namespace pellix
