#pragma once

#include "windows/PrivateWindowServerControlling.h"
#include "windows/RunningApplicationWindowActivation.h"
#include "windows/RunningApplicationWindowSnapshotting.h"
#include "windows/WindowFocusing.h"

#include <functional>
#include <memory>

namespace pellix {

class ActivationBridgeContext;

/// One accessibility step on a window of an application; answers whether it succeeded.
using PrivateFocusAXStep = std::function<bool(const AccessibilityElement &, const RunningApplication &)>;

/// Runs an operation inside the activation bridge for an application and answers its answer.
using PrivateFocusContextRunner
    = std::function<bool(const RunningApplication &, const std::function<bool()> &operation)>;

/// The fastest way to bring a chosen window to front: the window server makes its process
/// frontmost with the window key, also on another desktop; then the window is raised within its
/// application and the application that was in front where the user came from is put back in
/// front there. Answers whether the window server accepted the request; a failed raise is only
/// logged. A window number outside 0...2^32-1 is never asked for and answers false.
bool attemptPrivateWindowFocus(const RunningApplicationWindowActivation &activation,
    const PrivateFocusAXStep &unminimize, PrivateWindowServerControlling &privateWindowServer,
    qint32 processIdentifier, qint64 windowNumber, const PrivateFocusAXStep &raise,
    RunningApplicationWindowResolving &windowLookup);

/// Sets "AXMinimized" to false and logs the accessibility answer.
bool privateFocusAXUnminimize(WindowAccessibilityControlling &controller, const AccessibilityElement &window);

/// Performs "AXRaise" and logs the accessibility answer.
bool privateFocusAXRaise(WindowAccessibilityControlling &controller, const AccessibilityElement &window);

/// Puts the origin's front process back in front of the origin desktop when the focus came from
/// another process there; otherwise logs why it was skipped.
void restorePrivateFocusOrigin(std::optional<quint64> originSpaceID, std::optional<qint32> originFrontProcessIdentifier,
    qint32 targetProcessIdentifier, PrivateWindowServerControlling &privateWindowServer);

/// The live runner: the context's private focus with the reason "runningAppWindow.privateFocus".
PrivateFocusContextRunner makeDefaultPrivateFocusContextRunner(std::shared_ptr<const ActivationBridgeContext> context);

} // namespace pellix
