#pragma once

#include "windows/PrivateWindowServer.h"
#include "windows/WindowIdentity.h"
#include "windows/WindowServerSymbols.h"

#include <functional>
#include <memory>

namespace pellix {

class X11Session;

/// Serves the window-server functions over EWMH and ICCCM on one X session, so the window
/// server's loading and degrading stay as they are on every platform.
///
/// The window-server library opens when the session is connected and an EWMH window manager
/// runs; a function is present only when _NET_SUPPORTED lists every atom it needs. A Space is a
/// desktop index + 1 on the one display "Main" (named by the session's display identifier); a
/// window number is a client window id; a process serial number carries the process identifier.
/// The display-animating, menu-bar-display, best-display and Space front-process functions have
/// no X11 counterpart and are never present. The accessibility-service library opens whenever
/// the session is connected.
class X11WindowServerSymbolResolver final : public WindowServerSymbolResolving
{
public:
    /// How long activation waits for the window manager to confirm.
    explicit X11WindowServerSymbolResolver(std::shared_ptr<X11Session> session, double confirmationTimeoutSeconds = 0.25);

    std::shared_ptr<WindowServerLibrary> open(const QString &path, int mode) override;

    /// Error codes the functions answer with, in the window server's numbering.
    enum Error : qint32 {
        Success = 0,
        Failure = 1000,
        IllegalArgument = 1001,
        CannotComplete = 1004,
        ProcessNotFound = -600,
        ParameterError = -50,
    };

private:
    std::shared_ptr<X11Session> m_session;
    double m_confirmationTimeoutSeconds;
};

/// The window server's environment on an X session: this resolver, the session's display
/// identifier as the main display, and the frontmost process read on the calling thread.
PrivateWindowServer::Environment makeX11PrivateWindowServerEnvironment(std::shared_ptr<X11Session> session);

/// The reads an activation of the window makes before its first request, on the calling
/// thread: one snapshot of the session that ends at the first change, with what the window's
/// reads need asked for at once.
std::function<std::shared_ptr<void>(const WindowIdentity &)> makeX11ActivationReads(std::shared_ptr<X11Session> session);

} // namespace pellix
