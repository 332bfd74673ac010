#pragma once

#include "core/Executor.h"
#include "windows/ApplicationOnlyActivation.h"
#include "windows/PrivateWindowFocusAttempt.h"
#include "windows/RunningApplicationActivating.h"
#include "windows/RunningApplicationWindowActivation.h"
#include "windows/RunningApplicationWindowSnapshotting.h"
#include "windows/WindowFocusing.h"

#include <memory>

namespace pellix {

/// Brings a chosen window to front, also on another desktop, and answers whether it did. Three
/// means in a fixed order: the window server's focus inside the activation bridge (needs the
/// window's identity), the accessibility focus sequence (needs an element), and the application
/// alone. Both dynamic-choice resolvers use one of these. Holds no state between calls; runs on
/// the command queue, with every main-thread step hopping there.
///
/// | identity | element  | window-server focus | then                                   |
/// | present  | any      | succeeds            | nothing: true                          |
/// | present  | present  | fails               | identity lookup, accessibility focus   |
/// | present  | absent   | fails               | application-only activation            |
/// | absent   | present  | not tried           | accessibility focus with the element   |
/// | absent   | absent   | not tried           | application-only activation            |
///
/// A window named by its identity that no longer exists (its owner closed it, or its process is
/// gone) fails at once: its process or another window is never brought forward in its place.
class RunningApplicationWindowActivator
{
public:
    struct Dependencies
    {
        std::shared_ptr<WindowFocusing> windowFocusCoordinator;
        std::shared_ptr<RunningApplicationWindowResolving> windowSnapshotter;
        std::shared_ptr<PrivateWindowServerControlling> privateWindowServer;
        /// Performs the unminimize and raise steps of the window-server focus.
        std::shared_ptr<WindowAccessibilityControlling> accessibilityController;
        PrivateFocusContextRunner privateFocusContextRunner;
        /// Activates processes for the application-only controller.
        std::shared_ptr<ProcessWindowActivating> desktop;
        ActivationHandoffRunner activationHandoffRunner;
        /// Must outlive the activator.
        MainExecutor *mainExecutor = nullptr;
        /// Whether the window still exists and belongs to its process. Without it every identity
        /// counts as existing.
        std::function<bool(const WindowIdentity &)> windowExists;
        /// Opens what the reads before the activation's first request share, so they ask the
        /// window server once each; the handle lives as long as the activation. Optional.
        std::function<std::shared_ptr<void>(const WindowIdentity &)> beginActivationReads;
    };

    explicit RunningApplicationWindowActivator(Dependencies dependencies);

    bool activateRunningApplicationWindow(const RunningApplicationWindowActivation &activation) const;

    /// The window's live element by identity, for the focus sequence's refresh; absent without an
    /// identity or when the window is gone.
    std::optional<AccessibilityElement> refreshRunningApplicationWindow(
        const RunningApplicationWindowActivation &activation, RunningApplicationWindowResolving &windowLookup) const;

    /// The application-only activation, as the focus sequence's application step.
    bool activateApplicationForWindowFocus(const RunningApplicationWindowActivation &activation) const;

private:
    bool activateApplicationOnly(const RunningApplicationWindowActivation &activation) const;

    Dependencies m_dependencies;
};

} // namespace pellix
