#pragma once

#include "core/Executor.h"
#include "windows/RunningApplicationActivating.h"

#include <QList>

#include <functional>
#include <memory>

namespace pellix {

class ActivationBridgeContext;

/// The second stage of an application-only activation: hands the activation to the controller's
/// application and answers whether that worked.
using ActivationHandoffRunner = std::function<bool(const SingleWindowRunningApplicationActivating &)>;

/// The attempts of an application-only activation, in order: the application's own activation,
/// then the activation on this application's behalf, both with no options.
QList<RunningApplicationActivationAttempt> singleWindowActivationAttempts();

/// Brings an application to front as a whole: the activation attempts first, then, only when none
/// was accepted, the hand-off. It never opens the application through the workspace: when both
/// stages fail it logs that and answers false. Runs on the main thread.
bool runningAppActivateSingleWindow(
    const SingleWindowRunningApplicationActivating &controller, const ActivationHandoffRunner &handoffRunner);

/// `runningAppActivateSingleWindow` on the main thread: in place when the caller is there,
/// otherwise through a synchronous hop that the caller waits for.
bool activateSingleWindowOnMain(MainExecutor &mainExecutor, const SingleWindowRunningApplicationActivating &controller,
    const ActivationHandoffRunner &handoffRunner);

/// The live hand-off: looks the controller's application up by its process (false when it is
/// gone), then the context's hand-off with the reason "runningAppActivateSingleWindow".
ActivationHandoffRunner makeDefaultActivationHandoffRunner(std::shared_ptr<const ActivationBridgeContext> context);

} // namespace pellix
