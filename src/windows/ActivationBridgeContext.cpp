/*
 * Runs the activation bridge sequences on the main thread and logs their progress. Both public
 * methods begin the bridge, activate this application, promote the bridge and end it, in that
 * order. One then runs the caller's operation; the other yields to the target before ending the
 * bridge and afterwards polls until the target is frontmost or time runs out.
 */
#include "windows/ActivationBridgeContext.h"

#include "windows/ActivationLog.h"
#include "windows/MainThreadHop.h"

using namespace Qt::StringLiterals;

namespace pellix {

ActivationBridgeContext::ActivationBridgeContext(Environment environment)
    : m_environment(std::move(environment))
{
    // The frontmost process reader is the one member not required here, since the wait tests it
    // before calling.
    Q_ASSERT(m_environment.bridge && m_environment.selfApplication && m_environment.mainExecutor
        && m_environment.clock && m_environment.mainLoopPump);
}

bool ActivationBridgeContext::privateFocusContext(
    const QString &reason, const RunningApplication &application, const std::function<bool()> &operation) const
{
    MainExecutor &main = *m_environment.mainExecutor;
    ActivationBridgePresenting &bridge = *m_environment.bridge;
    logActivationEvent(u"privateFocusContext.start reason="_s + reason);
    runOnMainSync(main, [&] { bridge.beginActivationBridge(reason, application); });
    runOnMainSync(main, [&] { m_environment.selfApplication->activateSelf(true); });
    const bool promoted = runOnMainSync(main, [&] { return bridge.promoteActivationBridge(reason, application); });
    logActivationEvent(u"privateFocusContext.bridgePromote="_s + activationLogBool(promoted) + u" reason="_s + reason);
    runOnMainSync(main, [&] { bridge.endActivationBridge(reason, application); });
    logActivationEvent(u"privateFocusContext.bridgeHiddenBeforeOperation reason="_s + reason);

    // Runs only after the bridge has ended, whether or not promotion succeeded. An empty operation
    // gives false.
    const bool result = operation && operation();
    logActivationEvent(u"privateFocusContext.operationResult="_s + activationLogBool(result) + u" reason="_s + reason);
    return result;
}

bool ActivationBridgeContext::activationHandoff(const QString &reason, const RunningApplication &application) const
{
    MainExecutor &main = *m_environment.mainExecutor;
    ActivationBridgePresenting &bridge = *m_environment.bridge;
    logActivationEvent(u"activationHandoff.start reason="_s + reason);
    runOnMainSync(main, [&] { bridge.beginActivationBridge(reason, application); });
    runOnMainSync(main, [&] { m_environment.selfApplication->activateSelf(false); });
    const bool promoted = runOnMainSync(main, [&] { return bridge.promoteActivationBridge(reason, application); });
    logActivationEvent(u"activationHandoff.bridgePromote="_s + activationLogBool(promoted) + u" reason="_s + reason);
    // The yield comes while the bridge is still up; ending the bridge first would change which
    // window this application holds when it gives way.
    runOnMainSync(main, [&] { m_environment.selfApplication->yieldActivation(application); });
    logActivationEvent(u"activationHandoff.yield reason="_s + reason);
    runOnMainSync(main, [&] { bridge.endActivationBridge(reason, application); });

    // The promotion result does not affect the answer; only the frontmost process seen during this
    // wait does.
    const bool targetActive = waitUntilProcessActive(application.processIdentifier);
    logActivationEvent(u"activationHandoff.targetActive="_s + activationLogBool(targetActive) + u" reason="_s + reason);
    return targetActive;
}

bool ActivationBridgeContext::waitUntilProcessActive(qint32 processIdentifier) const
{
    const auto isActive = [&] {
        // Without a reader or with a process identifier of 0 or less, no check can succeed, so the
        // wait runs its full time and gives false.
        if (!m_environment.frontmostProcessIdentifier || processIdentifier <= 0)
            return false;
        return m_environment.frontmostProcessIdentifier() == processIdentifier;
    };
    const Clock &clock = *m_environment.clock;
    const double deadline = clock.now() + kHandoffConfirmationTimeout;
    while (!isActive()) {
        // The target may have become active between the loop's check and this clock reading, so it
        // is asked once more before giving up.
        if (clock.now() >= deadline)
            return isActive();
        // Pumping lets pending events run between checks. With a step of 0.01 and a limit of 0.25,
        // that is roughly 25 rounds.
        m_environment.mainLoopPump->pump(kHandoffConfirmationStep);
    }
    return true;
}

} // namespace pellix
