/*
 * Brings one window to front through a fixed run of accessibility steps and reports whether it got
 * there. focusWindow moves the work to the main thread, where runFocusSequence raises the window,
 * activates its application if needed, re-reads the element and repeats the steps on it. When both
 * the process and the window number are known, the verdict comes from the window order; otherwise
 * the steps' return codes and the front process have to do. State read at the start steers the
 * later branches, so the order of steps matters.
 */
#include "windows/WindowFocusCoordinator.h"

#include "windows/AccessibilityWindows.h"
#include "windows/ActivationLog.h"

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

void logWindowOrder(const QString &event, bool value, qint64 windowNumber)
{
    logActivationEvent(event + activationLogBool(value) + u" windowNumber="_s + QString::number(windowNumber));
}

} // namespace

LiveWindowFrontmostChecker::LiveWindowFrontmostChecker(std::shared_ptr<WindowOrderingProviding> windowOrderingProvider,
    std::shared_ptr<WindowNumberProviding> windowNumberProvider)
    : m_windowOrderingProvider(std::move(windowOrderingProvider))
    , m_windowNumberProvider(std::move(windowNumberProvider))
{ }

std::optional<qint64> LiveWindowFrontmostChecker::windowNumber(const AccessibilityElement &window)
{
    return m_windowNumberProvider->windowNumber(window);
}

bool LiveWindowFrontmostChecker::isWindowFrontmost(qint32 processIdentifier, qint64 windowNumber)
{
    const QList<WindowOrderKey> keys = m_windowOrderingProvider->orderedWindowKeys();
    // The emptiness test has to come first, because first() must not be called on an empty list.
    return !keys.isEmpty() && keys.first() == WindowOrderKey { processIdentifier, windowNumber };
}

bool waitUntilWindowFrontmost(qint32 processIdentifier, qint64 windowNumber, WindowFrontmostChecking &checker,
    double timeout, double step, const Clock &clock, MainLoopPumping &pump)
{
    // With a timeout of 0.2 and a step of 0.01 this allows about 20 checks if each pump takes its
    // full step. A timeout of zero skips the loop and leaves the single check at the end.
    const double deadline = clock.now() + timeout;
    while (clock.now() < deadline) {
        if (checker.isWindowFrontmost(processIdentifier, windowNumber))
            return true;
        // Serving the event loop instead of sleeping means other main-thread work can run in here.
        pump.pump(step);
    }
    return checker.isWindowFrontmost(processIdentifier, windowNumber);
}

WindowFocusCoordinator::WindowFocusCoordinator(std::shared_ptr<WindowAccessibilityControlling> accessibilityController,
    std::shared_ptr<WindowFrontmostChecking> frontmostChecker, Environment environment)
    : m_accessibilityController(std::move(accessibilityController))
    , m_frontmostChecker(std::move(frontmostChecker))
    , m_environment(std::move(environment))
{ }

bool WindowFocusCoordinator::focusWindow(const AccessibilityElement &window,
    const AccessibilityElement &applicationElement, const std::optional<RunningApplication> &application,
    const RefreshWindow &refreshWindow, const ActivateApplication &activateApplication)
{
    // The task captures this variable and the arguments by reference, which holds only because the
    // call does not return before the task has run.
    bool result = false;
    // runOnMain runs the task in place on the main thread and otherwise blocks until it ran there.
    m_environment.mainExecutor->runOnMain([&] {
        result = runFocusSequence(window, applicationElement, application, refreshWindow, activateApplication);
    });
    return result;
}

AccessibilityError WindowFocusCoordinator::setAndLog(const AccessibilityElement &element, const char16_t *attribute,
    const QVariant &value, const char16_t *event)
{
    const AccessibilityError error
        = m_accessibilityController->setAttributeValue(element, QString::fromUtf16(attribute), value);
    logActivationEvent(QString::fromUtf16(event) + u'=' + axErrorName(qint32(error)));
    return error;
}

AccessibilityError WindowFocusCoordinator::raiseAndLog(const AccessibilityElement &element, const char16_t *event)
{
    const AccessibilityError error
        = m_accessibilityController->performAction(element, QString::fromUtf16(kAXRaiseAction));
    logActivationEvent(QString::fromUtf16(event) + u'=' + axErrorName(qint32(error)));
    return error;
}

bool WindowFocusCoordinator::runFocusSequence(const AccessibilityElement &window,
    const AccessibilityElement &applicationElement, const std::optional<RunningApplication> &application,
    const RefreshWindow &refreshWindow, const ActivateApplication &activateApplication)
{
    const auto frontProcess = [this] {
        return m_environment.frontmostProcessIdentifier ? m_environment.frontmostProcessIdentifier()
                                                        : std::optional<qint32>();
    };
    // Read before any step, since raising or activating can change the front process and
    // wasFrontmost must describe the state at the start.
    const std::optional<qint32> initialFrontProcess = frontProcess();
    std::optional<qint64> windowNumber = m_frontmostChecker->windowNumber(window);
    const bool hasApplication = application.has_value();
    const qint32 targetProcess = hasApplication ? application->processIdentifier : 0;
    const bool wasFrontmost = hasApplication && initialFrontProcess && *initialFrontProcess == targetProcess;

    logActivationEvent(u"windowFocus.start"_s);
    setAndLog(window, kAXMinimizedAttribute, false, u"windowFocus.unminimize");
    const QVariant windowValue = QVariant::fromValue(window);
    const AccessibilityError focusedWindowError
        = setAndLog(applicationElement, kAXFocusedWindowAttribute, windowValue, u"windowFocus.focusedWindow");
    const AccessibilityError initialRaiseError = raiseAndLog(window, u"windowFocus.initialRaise");

    bool activated = false;
    // Activation is requested only if neither the process nor this exact window is in front
    // already. The raise above may have been enough: then preFront is true although wasFrontmost
    // is false, and activated stays false.
    if (hasApplication && windowNumber) {
        const bool preFront = m_frontmostChecker->isWindowFrontmost(targetProcess, *windowNumber);
        logWindowOrder(u"windowFocus.targetWindowFrontmost.preActivation="_s, preFront, *windowNumber);
        if (wasFrontmost)
            logActivationEvent(u"windowFocus.activateApplication.skippedAlreadyFrontmost=true"_s);
        else if (preFront)
            logActivationEvent(u"windowFocus.activateApplication.skipped=true"_s);
        else
            activated = activateApplication && activateApplication();
    } else if (wasFrontmost) {
        logActivationEvent(u"windowFocus.activateApplication.skippedAlreadyFrontmost=true"_s);
    } else {
        // Reached without a window number or without an application, when the process was not seen
        // in front. An empty activateApplication counts as not activated.
        activated = activateApplication && activateApplication();
    }
    logActivationEvent(u"windowFocus.activateApplication="_s + activationLogBool(activated));

    // The second pass works on the re-read element, as the old one may no longer be current after
    // activation. An empty callback or an absent answer keeps the original.
    AccessibilityElement current = window;
    if (refreshWindow)
        if (const std::optional<AccessibilityElement> refreshed = refreshWindow())
            current = *refreshed;
    const bool changed = current != window;
    // A new element without a number leaves the old number in use, so the order checks below can
    // still run.
    if (changed)
        if (const std::optional<qint64> number = m_frontmostChecker->windowNumber(current))
            windowNumber = number;
    logActivationEvent(u"windowFocus.refreshWindow="_s + activationLogBool(changed));

    const QVariant currentValue = QVariant::fromValue(current);
    const AccessibilityError postFocusedWindowError = setAndLog(applicationElement, kAXFocusedWindowAttribute,
        currentValue, u"windowFocus.postActivationFocusedWindow");
    const AccessibilityError mainError = setAndLog(current, kAXMainAttribute, true, u"windowFocus.main");
    const AccessibilityError focusedError = setAndLog(current, kAXFocusedAttribute, true, u"windowFocus.focused");
    const AccessibilityError raiseError = raiseAndLog(current, u"windowFocus.raise");

    // The unminimize step does not count: it succeeds for every window that is not minimized.
    bool anyStepSucceeded = false;
    // One success among these six is enough, so a step the application rejects does not spoil the
    // outcome.
    for (const AccessibilityError error :
        { focusedWindowError, initialRaiseError, postFocusedWindowError, mainError, focusedError, raiseError })
        anyStepSucceeded = anyStepSucceeded || error == AccessibilityError::Success;

    const std::optional<qint32> finalFrontProcess = hasApplication ? frontProcess() : std::nullopt;
    const bool targetFrontmost = hasApplication && finalFrontProcess && *finalFrontProcess == targetProcess;

    bool result = false;
    bool requiresSwitch = false;
    bool targetWindowFrontmost = false;
    if (!hasApplication) {
        result = activated || anyStepSucceeded;
    } else if (!windowNumber) {
        // Without a number the window order cannot confirm anything. If the process was in front
        // at the start, one good step suffices; otherwise it must also have come to front. If
        // process 42 was behind and process 7 is still in front, the result is false even when all
        // six steps succeeded.
        requiresSwitch = !wasFrontmost;
        result = wasFrontmost ? (activated || anyStepSucceeded) : (targetFrontmost && anyStepSucceeded);
    } else {
        requiresSwitch = !wasFrontmost;
        // If the process was in front neither at the start nor now, there is no retry and the
        // result stays false, whatever the steps returned.
        if (wasFrontmost || targetFrontmost) {
            const bool front = m_frontmostChecker->isWindowFrontmost(targetProcess, *windowNumber);
            logWindowOrder(u"windowFocus.targetWindowFrontmost.initial="_s, front, *windowNumber);
            if (front) {
                result = true;
                targetWindowFrontmost = true;
            } else {
                // The retry's return codes are logged but not counted; only the wait below
                // decides, since the window order may change some time after the steps return.
                setAndLog(applicationElement, kAXFocusedWindowAttribute, currentValue,
                    u"windowFocus.retry.focusedWindow");
                setAndLog(current, kAXMainAttribute, true, u"windowFocus.retry.main");
                setAndLog(current, kAXFocusedAttribute, true, u"windowFocus.retry.focused");
                raiseAndLog(current, u"windowFocus.retry.raise");
                const bool waited = waitUntilWindowFrontmost(targetProcess, *windowNumber, *m_frontmostChecker,
                    kFrontmostWaitTimeout, kFrontmostWaitStep, *m_environment.clock, *m_environment.mainLoopPump);
                logWindowOrder(u"windowFocus.targetWindowFrontmost.retry="_s, waited, *windowNumber);
                result = waited;
                targetWindowFrontmost = waited;
            }
        }
    }

    // The application switch value is only reported here and has no effect on the result.
    logActivationEvent(u"windowFocus.finish="_s + activationLogBool(result) + u" requiresApplicationSwitch="_s
        + activationLogBool(requiresSwitch) + u" targetFrontmost="_s + activationLogBool(targetFrontmost)
        + u" targetWindowFrontmost="_s + activationLogBool(targetWindowFrontmost));
    return result;
}

} // namespace pellix
