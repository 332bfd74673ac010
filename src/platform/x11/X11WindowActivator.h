#pragma once

#include "windows/DesktopApplicationActivating.h"
#include "windows/RunningApplicationActivating.h"

#include <optional>

namespace pellix {

/// Activates running applications' windows through the window manager: switches to the window's
/// desktop when it is elsewhere, sends _NET_ACTIVE_WINDOW as a pager would (source 2), then
/// waits, bounded, for the root's _NET_ACTIVE_WINDOW to name the window, because X activation is
/// asynchronous and a window manager may refuse it. Thread-safe: every call uses its own X
/// connection, so it may run on a worker thread.
class X11WindowActivator final : public DesktopApplicationActivating, public ProcessWindowActivating
{
public:
    /// How long activation waits for the window manager's confirmation.
    explicit X11WindowActivator(double confirmationTimeoutSeconds = 0.25);

    /// Activates the topmost client window whose WM_CLASS instance or class equals one of the
    /// names, case-insensitively.
    DesktopApplicationActivation activateRunningApplication(const QStringList &windowClasses) override;

    /// Activates the topmost client window owned by the process (_NET_WM_PID). True when the
    /// window manager confirmed it.
    bool activateProcess(qint32 processIdentifier);

    /// A process counts as a running application while it owns a client window.
    std::optional<RunningApplication> runningApplication(qint32 processIdentifier) override;

    /// `activateProcess`; the options change nothing on X, where one window is activated.
    bool activateProcessWindow(qint32 processIdentifier, ApplicationActivationOptions options) override;

    /// The process that owns the active window, absent when there is none or it is unknown.
    static std::optional<qint32> activeProcessIdentifier();

private:
    double m_confirmationTimeoutSeconds;
};

} // namespace pellix
