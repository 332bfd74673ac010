#pragma once

#include "windows/ApplicationLaunching.h"
#include "windows/RunningApplicationActivationAttempt.h"

namespace pellix {

/// The desktop's view of running processes and their windows, as the activation controllers use
/// it. The live implementation is `X11WindowActivator` (platform/x11).
class ProcessWindowActivating
{
public:
    virtual ~ProcessWindowActivating() = default;

    /// The running application of the process, absent when the process has exited.
    virtual std::optional<RunningApplication> runningApplication(qint32 processIdentifier) = 0;

    /// Brings the process's topmost window to the front. True only when the window manager
    /// confirmed it.
    virtual bool activateProcessWindow(qint32 processIdentifier, ApplicationActivationOptions options) = 0;
};

/// A running application that can be activated.
class RunningApplicationActivating
{
public:
    virtual ~RunningApplicationActivating() = default;

    virtual qint32 processIdentifier() const = 0;
    virtual bool activate(ApplicationActivationOptions options) const = 0;
};

/// A running application activated as one window, also on behalf of another application.
class SingleWindowRunningApplicationActivating : public RunningApplicationActivating
{
public:
    virtual std::optional<QUrl> bundleURL() const = 0;
    virtual std::optional<RunningApplication> runningApplication() const = 0;
    virtual bool activateFromApplication(
        const RunningApplication &source, ApplicationActivationOptions options) const = 0;
};

/// The system's own activation.
class SelfApplicationActivating
{
public:
    virtual ~SelfApplicationActivating() = default;

    virtual void activateSelf(bool ignoringOtherApplications) const = 0;
    virtual void yieldActivation(const RunningApplication &application) const = 0;
};

} // namespace pellix
