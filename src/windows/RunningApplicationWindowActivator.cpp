/*
 * Works down a chain of ways to bring one window forward. With an identity, it checks that the
 * window exists, then runs the window-server focus inside the context runner; if that fails, the
 * window's element goes to the focus coordinator. The coordinator receives two callbacks into this
 * class, one to look the element up again and one to activate the application. Without an element,
 * that same application step is all that is left.
 */
#include "windows/RunningApplicationWindowActivator.h"

#include "windows/ActivationLog.h"
#include "windows/MainThreadHop.h"
#include "windows/SystemSingleWindowRunningApplicationController.h"

using namespace Qt::StringLiterals;

namespace pellix {

RunningApplicationWindowActivator::RunningApplicationWindowActivator(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    // Of the fields left out, the context runner, the existence check and the read handle are
    // tested before use, and the controller answers false on a null desktop.
    Q_ASSERT(m_dependencies.windowFocusCoordinator && m_dependencies.windowSnapshotter
        && m_dependencies.privateWindowServer && m_dependencies.accessibilityController && m_dependencies.mainExecutor);
}

bool RunningApplicationWindowActivator::activateRunningApplicationWindow(
    const RunningApplicationWindowActivation &activation) const
{
    std::optional<AccessibilityElement> window;
    if (activation.identity) {
        // The handle opened next belongs to this branch: it covers the window-server focus and the
        // lookup by identity, and is released before the coordinator starts.
        const WindowIdentity identity = *activation.identity;
        // Up to its first request the activation only reads, and reads the same things several
        // times (the window's owner, its desktop, the client list): the server answers once.
        const std::shared_ptr<void> reads
            = m_dependencies.beginActivationReads ? m_dependencies.beginActivationReads(identity) : nullptr;
        if (m_dependencies.windowExists && !m_dependencies.windowExists(identity)) {
            logActivationEvent(u"runningAppWindow.gone identity="_s + identity.text() + u" activated=false"_s);
            return false;
        }
        WindowAccessibilityControlling &accessibility = *m_dependencies.accessibilityController;
        const PrivateFocusAXStep unminimize = [&accessibility](const AccessibilityElement &element,
                                                  const RunningApplication &) {
            return privateFocusAXUnminimize(accessibility, element);
        };
        const PrivateFocusAXStep raise = [&accessibility](const AccessibilityElement &element,
                                             const RunningApplication &) {
            return privateFocusAXRaise(accessibility, element);
        };
        // Captures locals by reference, the two steps included, so it may only run while this call
        // is still on the stack.
        const auto operation = [&] {
            return attemptPrivateWindowFocus(activation, unminimize, *m_dependencies.privateWindowServer,
                identity.processIdentifier, identity.windowNumber, raise, *m_dependencies.windowSnapshotter);
        };
        // Without a runner the window-server focus is not attempted at all, and control moves on
        // just as it does when the runner answers false.
        if (m_dependencies.privateFocusContextRunner
            && m_dependencies.privateFocusContextRunner(activation.application, operation))
            return true;
        if (!activation.window)
            return activateApplicationOnly(activation);
        const std::optional<AccessibilityElement> found = m_dependencies.windowSnapshotter->windowElement(
            identity.processIdentifier, identity.windowNumber, activation.application.processIdentifier);
        logActivationEvent(u"runningAppWindow.resolve identity="_s + identity.text() + u" resolvedByIdentity="_s
            + activationLogBool(found.has_value()));
        // The element found now wins over the one stored when the choice was offered, which serves
        // only when the lookup finds nothing.
        window = found ? found : activation.window;
    } else {
        if (!activation.window)
            return activateApplicationOnly(activation);
        logActivationEvent(u"runningAppWindow.resolve identity=nil resolvedByIdentity=false"_s);
        window = activation.window;
    }

    const AccessibilityElement applicationElement
        = AccessibilityElement::application(activation.application.processIdentifier);
    std::shared_ptr<RunningApplicationWindowResolving> lookup = m_dependencies.windowSnapshotter;
    // Both callbacks hold their own copy of the activation, and the first shares ownership of the
    // lookup, but `this` is a plain pointer: the activator has to outlive every call the
    // coordinator makes to them.
    return m_dependencies.windowFocusCoordinator->focusWindow(*window, applicationElement, activation.application,
        [this, activation, lookup] { return refreshRunningApplicationWindow(activation, *lookup); },
        [this, activation] { return activateApplicationForWindowFocus(activation); });
}

std::optional<AccessibilityElement> RunningApplicationWindowActivator::refreshRunningApplicationWindow(
    const RunningApplicationWindowActivation &activation, RunningApplicationWindowResolving &windowLookup) const
{
    if (!activation.identity)
        return std::nullopt;
    const WindowIdentity identity = *activation.identity;
    const std::optional<AccessibilityElement> found = windowLookup.windowElement(
        identity.processIdentifier, identity.windowNumber, activation.application.processIdentifier);
    logActivationEvent(u"runningAppWindow.refresh identity="_s + identity.text() + u" refreshed="_s
        + activationLogBool(found.has_value()));
    return found;
}

// Targets the process in `activation.application` and ignores the window's identity and element,
// so the result speaks for the application and not for the chosen window.
bool RunningApplicationWindowActivator::activateApplicationForWindowFocus(
    const RunningApplicationWindowActivation &activation) const
{
    MainExecutor &main = *m_dependencies.mainExecutor;
    // The controller is built on the main thread and made anew for each call, so nothing about the
    // process is kept from an earlier activation.
    const auto controller = runOnMainSync(main, [&] {
        return SystemSingleWindowRunningApplicationController::make(activation.application, m_dependencies.desktop, main);
    });
    return activateSingleWindowOnMain(main, controller, m_dependencies.activationHandoffRunner);
}

// Differs from the focus sequence's application step only by its log line, which shows that no
// element was there to focus.
bool RunningApplicationWindowActivator::activateApplicationOnly(const RunningApplicationWindowActivation &activation) const
{
    logActivationEvent(u"runningAppWindow.fallback window=nil activatingApplicationOnly=true"_s);
    return activateApplicationForWindowFocus(activation);
}

} // namespace pellix
