/*
 * Activates a running application by trying progressively less direct routes: a direct request, a
 * request made on behalf of this process, then a handoff runner. Each route is tried only when the
 * ones before it were refused, and the steps are logged under one shared prefix.
 * activateSingleWindowOnMain() runs the sequence on the main thread, and the default runner passes
 * the application to the bridge context.
 */
#include "windows/ApplicationOnlyActivation.h"

#include "windows/ActivationBridgeContext.h"
#include "windows/ActivationLog.h"
#include "windows/ApplicationActivationCoordinator.h"
#include "windows/MainThreadHop.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace pellix {

QList<RunningApplicationActivationAttempt> singleWindowActivationAttempts()
{
    // Options of 0 leave out the all-windows bit, so neither attempt asks for the application's
    // other windows to come forward.
    return {
        { RunningApplicationActivationSource::Direct, 0 },
        { RunningApplicationActivationSource::Current, 0 },
    };
}

bool runningAppActivateSingleWindow(
    const SingleWindowRunningApplicationActivating &controller, const ActivationHandoffRunner &handoffRunner)
{
    const QString reason = u"runningAppActivateSingleWindow"_s;
    logActivationEvent(reason + u".start"_s);
    const bool activated = ApplicationActivationCoordinator::runActivationAttempts(reason,
        singleWindowActivationAttempts(),
        [&controller](RunningApplicationActivationSource source, ApplicationActivationOptions options) {
            if (source == RunningApplicationActivationSource::Direct)
                return controller.activate(options);
            const RunningApplication self { .processIdentifier = qint32(QCoreApplication::applicationPid()),
                .bundleURL = std::nullopt };
            return controller.activateFromApplication(self, options);
        });
    if (activated)
        return true;

    // The runner may be empty, which counts as a refusal and is logged as such.
    const bool handedOff = handoffRunner && handoffRunner(controller);
    logActivationEvent(reason + u".handoff accepted="_s + activationLogBool(handedOff));
    if (handedOff)
        return true;
    // The sequence ends here without opening the application through the workspace; the caller
    // learns of it from the false result.
    logActivationEvent(reason + u".fallback.skippedWorkspaceOpen"_s);
    return false;
}

bool activateSingleWindowOnMain(MainExecutor &mainExecutor, const SingleWindowRunningApplicationActivating &controller,
    const ActivationHandoffRunner &handoffRunner)
{
    return runOnMainSync(mainExecutor, [&] { return runningAppActivateSingleWindow(controller, handoffRunner); });
}

ActivationHandoffRunner makeDefaultActivationHandoffRunner(std::shared_ptr<const ActivationBridgeContext> context)
{
    // The closure shares ownership of the context, so the runner may outlive the code that made
    // it. The context must not be null, as it is used unchecked.
    return [context = std::move(context)](const SingleWindowRunningApplicationActivating &controller) {
        const std::optional<RunningApplication> application = controller.runningApplication();
        if (!application)
            return false;
        return context->activationHandoff(u"runningAppActivateSingleWindow"_s, *application);
    };
}

} // namespace pellix
