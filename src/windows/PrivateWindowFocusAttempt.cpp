/*
 * Brings one window to front in a fixed sequence: unminimize, the window-server focus request, a
 * raise through accessibility, then the repair of the Space the user left. The accessibility steps
 * come in as functions and may be empty. The origin values returned by the focus request decide
 * whether the repair acts or is only logged as skipped. The answer depends on the number check and
 * the focus request alone.
 */
#include "windows/PrivateWindowFocusAttempt.h"

#include "windows/AccessibilityWindows.h"
#include "windows/ActivationBridgeContext.h"
#include "windows/ActivationLog.h"

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

QString optionalNumber(const auto &value)
{
    return value ? QString::number(*value) : u"nil"_s;
}

} // namespace

bool attemptPrivateWindowFocus(const RunningApplicationWindowActivation &activation,
    const PrivateFocusAXStep &unminimize, PrivateWindowServerControlling &privateWindowServer,
    qint32 processIdentifier, qint64 windowNumber, const PrivateFocusAXStep &raise,
    RunningApplicationWindowResolving &windowLookup)
{
    // The step's answer is ignored, so a window that stays minimized still gets its focus request.
    // It runs ahead of the range check and so takes effect even when the number is then refused.
    if (activation.window && unminimize)
        unminimize(*activation.window, activation.application);

    // The window server names windows by unsigned 32-bit numbers and never hands out others.
    if (windowNumber < 0 || windowNumber > qint64(0xFFFFFFFFu)) {
        logActivationEvent(u"runningAppWindow.privateFocus attempted=false succeeded=false detail=window number "_s
            + QString::number(windowNumber) + u" out of range"_s);
        return false;
    }
    // The range check above makes this narrowing lossless; without it 4294967297 would turn into
    // window 1.
    const PrivateWindowFocusResult result = privateWindowServer.focusWindow(processIdentifier, quint32(windowNumber));
    logActivationEvent(u"runningAppWindow.privateFocus attempted="_s + activationLogBool(result.attempted)
        + u" succeeded="_s + activationLogBool(result.succeeded) + u" detail="_s + result.detail);
    if (!result.succeeded)
        return false;

    bool raised = false;
    if (activation.window && raise)
        raised = raise(*activation.window, activation.application);
    // Second try, when there was no window element, no raise step or the first raise failed: the
    // element is looked up again by number. Testing `raise` matters because calling an empty
    // std::function throws.
    if (!raised) {
        const std::optional<AccessibilityElement> found
            = windowLookup.windowElement(processIdentifier, windowNumber, activation.application.processIdentifier);
        raised = found && raise && raise(*found, activation.application);
    }

    // Runs whether or not the raise worked, because the front process has already been changed by
    // now.
    restorePrivateFocusOrigin(
        result.originSpaceID, result.originFrontProcessIdentifier, processIdentifier, privateWindowServer);
    // An origin process is recorded only when the window lies on other Spaces than the current
    // one, so its absence marks the path without a Space change.
    const bool fastPath = !result.originFrontProcessIdentifier.has_value();
    logActivationEvent(u"runningAppWindow.privateFocus.finish fastPath="_s + activationLogBool(fastPath)
        + u" crossSpaceFinalize="_s + activationLogBool(!fastPath) + u" axRaise="_s + activationLogBool(raised)
        + u" manualSpaceSwitch=false"_s);
    return true;
}

bool privateFocusAXUnminimize(WindowAccessibilityControlling &controller, const AccessibilityElement &window)
{
    const AccessibilityError error
        = controller.setAttributeValue(window, QString::fromUtf16(kAXMinimizedAttribute), false);
    logActivationEvent(u"runningAppWindow.privateFocus.axUnminimize="_s + axErrorName(qint32(error)));
    return error == AccessibilityError::Success;
}

bool privateFocusAXRaise(WindowAccessibilityControlling &controller, const AccessibilityElement &window)
{
    const AccessibilityError error = controller.performAction(window, QString::fromUtf16(kAXRaiseAction));
    logActivationEvent(u"runningAppWindow.privateFocus.axRaise="_s + axErrorName(qint32(error)));
    return error == AccessibilityError::Success;
}

void restorePrivateFocusOrigin(std::optional<quint64> originSpaceID, std::optional<qint32> originFrontProcessIdentifier,
    qint32 targetProcessIdentifier, PrivateWindowServerControlling &privateWindowServer)
{
    // With equal processes the target already is the origin's front process, so there is nothing
    // to put back.
    if (originSpaceID && originFrontProcessIdentifier && *originFrontProcessIdentifier != targetProcessIdentifier) {
        privateWindowServer.restoreOrigin(originSpaceID, originFrontProcessIdentifier, targetProcessIdentifier);
        return;
    }
    logActivationEvent(u"runningAppWindow.privateFocus.repairSkipped originSpace="_s + optionalNumber(originSpaceID)
        + u" originFrontPID="_s + optionalNumber(originFrontProcessIdentifier));
}

PrivateFocusContextRunner makeDefaultPrivateFocusContextRunner(std::shared_ptr<const ActivationBridgeContext> context)
{
    // The captured shared pointer keeps the context alive for as long as any copy of the runner
    // exists.
    return [context = std::move(context)](
               const RunningApplication &application, const std::function<bool()> &operation) {
        return context->privateFocusContext(u"runningAppWindow.privateFocus"_s, application, operation);
    };
}

} // namespace pellix
