#pragma once

#include "windows/DesktopApplicationActivating.h"
#include "windows/RunningApplicationActivating.h"

#include <memory>
#include <mutex>
#include <optional>

namespace pellix {

class Clock;
class MainLoopPumping;
class X11CommandsEwmh;
struct X11PendingActivation;

/// Activates running applications' windows through the window manager: switches to the window's
/// desktop when it is elsewhere, sends _NET_ACTIVE_WINDOW as a pager would (source 2), then
/// waits, bounded, for the root's _NET_ACTIVE_WINDOW to name the window, because X activation is
/// asynchronous and a window manager may refuse it. The wait serves the calling thread's event
/// loop (the main thread keeps answering the keyboard grab) and holds no lock. Thread-safe: the
/// calls share one X connection of their own under a lock, taken for each request and each look
/// at the outcome, made at the first call and made again after the server dropped it, so a launch
/// pays no connection set-up before it looks for a running window.
class X11WindowActivator final : public DesktopApplicationActivating, public ProcessWindowActivating
{
public:
    /// How long activation waits for the window manager's confirmation, and how it waits.
    explicit X11WindowActivator(double confirmationTimeoutSeconds = 0.25);
    X11WindowActivator(double confirmationTimeoutSeconds, const Clock &clock, MainLoopPumping &pump);
    ~X11WindowActivator() override;

    /// Activates the topmost client window whose WM_CLASS instance or class equals one of the
    /// names, case-insensitively, or whose process (`readWindowProcesses`) runs the program.
    DesktopApplicationActivation activateRunningApplication(
        const QStringList &windowClasses, const QString &program) override;

    /// Activates the topmost client window owned by the process. True when the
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

    /// Waits until the window manager made the requested window active (or showed a window that
    /// takes no input in front); the lock is taken only for each look.
    bool confirm(X11PendingActivation &pending);

    double m_confirmationTimeoutSeconds;
    const Clock &m_clock;
    MainLoopPumping &m_pump;
    std::mutex m_mutex;
    std::unique_ptr<X11CommandsEwmh> m_connection;
};

} // namespace pellix
