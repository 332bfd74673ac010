#pragma once

#include "config/KeyboardTokenStream.h"
#include "core/Clock.h"
#include "core/Executor.h"
#include "engine/KeyboardEventTapSessionCreating.h"
#include "engine/KeyboardMonitoring.h"

#include <memory>
#include <optional>

namespace pellix {

/// The global keyboard monitor over a tap session. Stopped after creation; running between a
/// successful `start` and `stop` (or destruction, which stops it). At most one tap exists per
/// monitor. The suppression window is independent: closed, timed or open-ended; `stop` closes it.
class KeyboardMonitor final : public KeyboardMonitoring
{
public:
    /// The token stream runs on `clock`; an empty `tapThreshold` reads the user's tap threshold.
    KeyboardMonitor(KeyTokenHandler handler, std::shared_ptr<KeyboardEventTapSessionCreating> eventTapFactory,
        MainExecutor &executor, const Clock &clock, KeyboardTokenStream::TapThresholdReader tapThreshold = {});
    ~KeyboardMonitor() override;

    KeyboardMonitor(const KeyboardMonitor &) = delete;
    KeyboardMonitor &operator=(const KeyboardMonitor &) = delete;

    bool start() override;
    void stop() override;
    void suppress(std::optional<double> seconds) override;
    void clearSuppression() override;
    void setInterceptedTokens(const QStringList &tokens) override;
    bool holdKeys() override;
    void resumeKeys() override;
    bool keepKeys() override;
    void releaseKeptKeys() override;
    void setKeysLetGoHandler(std::function<void()> handler) override;

    bool isRunning() const { return m_eventTapSession != nullptr; }
    bool isSuppressing() const { return m_suppressUntil.has_value(); }

    /// The body of the tap callback.
    KeyEventDecision handleTapEvent(const KeyTapEvent &event);

private:
    std::unique_ptr<KeyboardEventTapSession> m_eventTapSession;
    std::shared_ptr<KeyboardEventTapSessionCreating> m_eventTapFactory;
    KeyTokenHandler m_handler;
    std::function<void()> m_keysLetGoHandler;
    KeyboardTokenStream m_tokenStream;
    /// End of the window in Clock seconds; infinity for an open-ended window.
    std::optional<double> m_suppressUntil;
    TimerHandle m_suppressTimer;

    MainExecutor &m_executor;
    const Clock &m_clock;
    QStringList m_interceptedTokens;
    /// Lets a timer that outlives the monitor do nothing.
    std::shared_ptr<KeyboardMonitor *> m_self;
};

} // namespace pellix
