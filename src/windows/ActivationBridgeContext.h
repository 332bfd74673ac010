#pragma once

#include "core/Clock.h"
#include "core/Executor.h"
#include "windows/ActivationBridgePresenting.h"
#include "windows/MainLoopPumping.h"
#include "windows/RunningApplicationActivating.h"

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

/// The two ways this application takes the foreground for a moment through the overlay's
/// activation bridge before another application gets it: around a window-server focus request,
/// and as a hand-off of the activation to a target application. Every bridge and self-activation
/// step runs on the main thread, in place when the caller is there, otherwise through a
/// synchronous hop; each step has finished before the next starts. Holds no state between calls.
class ActivationBridgeContext
{
public:
    struct Environment
    {
        std::shared_ptr<ActivationBridgePresenting> bridge;
        std::shared_ptr<SelfApplicationActivating> selfApplication;
        /// The process that owns the active window, read on the calling thread.
        std::function<std::optional<qint32>()> frontmostProcessIdentifier;
        /// Must outlive the context.
        MainExecutor *mainExecutor = nullptr;
        const Clock *clock = nullptr;
        MainLoopPumping *mainLoopPump = nullptr;
    };

    /// How long a hand-off waits for the target to own the active window, and the pump step.
    static constexpr double kHandoffConfirmationTimeout = 0.25;
    static constexpr double kHandoffConfirmationStep = 0.01;

    explicit ActivationBridgeContext(Environment environment);

    /// Begins the bridge, activates this application, promotes and ends the bridge (four main
    /// thread steps), then runs the operation on the calling thread and answers its answer. A
    /// failed promotion is only logged.
    bool privateFocusContext(const QString &reason, const RunningApplication &application,
        const std::function<bool()> &operation) const;

    /// Makes this application active through the bridge and yields the activation to the target.
    /// Answers whether a window of the target's process became the active window within
    /// `kHandoffConfirmationTimeout`: the bridge's own promotion says nothing about the target.
    bool activationHandoff(const QString &reason, const RunningApplication &application) const;

private:
    bool waitUntilProcessActive(qint32 processIdentifier) const;

    Environment m_environment;
};

} // namespace pellix
