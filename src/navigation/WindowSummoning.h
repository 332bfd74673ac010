#pragma once

#include <QtGlobal>

namespace pellix {

/// Brings one of the application's own shown top-level windows to the user: onto the desktop the
/// user is on, raised and active. Asked after the toolkit's own show, raise and activation, which
/// know nothing of desktops: a window left open on another desktop would otherwise stay there,
/// unseen. `window` is the native window id. Answers false (and logs why) when the window system
/// could not be asked.
class WindowSummoning
{
public:
    virtual ~WindowSummoning() = default;
    virtual bool bringToCurrentDesktop(quintptr window) = 0;
};

} // namespace pellix
