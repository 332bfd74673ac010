#pragma once

#include "windows/DesktopApplicationActivating.h"
#include "windows/RunningApplicationActivating.h"

#include <memory>
#include <mutex>
#include <optional>

namespace pellix {

class X11CommandsEwmh;

/// Activates running applications' windows through the window manager: switches to the window's
/// desktop when it is elsewhere, sends _NET_ACTIVE_WINDOW as a pager would (source 2), then
/// waits, bounded, for the root's _NET_ACTIVE_WINDOW to name the window, because X activation is
/// asynchronous and a window manager may refuse it. Thread-safe: the calls share one X connection
/// of their own under a lock, made at the first call and made again after the server dropped it,
/// so a launch pays no connection set-up before it looks for a running window.
class X11WindowActivator final : public DesktopApplicationActivating, public ProcessWindowActivating
{
public:
    /// How long activation waits for the window manager's confirmation.
    explicit X11WindowActivator(double confirmationTimeoutSeconds = 0.25);
    ~X11WindowActivator() override;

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
    /// The kept connection, valid, with no stale errors queued; null when the display cannot be
    /// reached. Called with `m_mutex` held.
    X11CommandsEwmh *connection();

    double m_confirmationTimeoutSeconds;
    std::mutex m_mutex;
    std::unique_ptr<X11CommandsEwmh> m_connection;
};

} // namespace pellix
