#pragma once

#include <QStringList>

namespace pellix {

/// The outcome of looking for a running instance of an application and activating it.
struct DesktopApplicationActivation
{
    enum class Outcome {
        /// No window of the application is open.
        NotRunning,
        /// A window of the application is now the active window.
        Activated,
        /// A window was found and asked to activate, but the window manager did not confirm it in time.
        NotConfirmed,
    };

    Outcome outcome = Outcome::NotRunning;
    /// The process that owns the window, when found (0 when unknown).
    qint32 processIdentifier = 0;
};

/// Finds a running application by the class of its windows or by the program its windows' process
/// runs, and brings one of them to the front.
/// The live implementation is `X11WindowActivator` (platform/x11).
class DesktopApplicationActivating
{
public:
    virtual ~DesktopApplicationActivating() = default;

    /// Looks for a top-level window whose class or instance name equals one of `windowClasses`
    /// (case-insensitively), or whose process runs `program` (an executable's path, symbolic links
    /// resolved; empty: none), and activates the topmost such window.
    virtual DesktopApplicationActivation activateRunningApplication(
        const QStringList &windowClasses, const QString &program) = 0;
};

} // namespace pellix
