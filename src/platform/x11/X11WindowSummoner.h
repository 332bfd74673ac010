#pragma once

#include "navigation/WindowSummoning.h"

#include <memory>

namespace pellix {

class X11Session;

/// Brings an own window to the current desktop through the window manager, as a pager would:
/// a _NET_WM_DESKTOP request when the window lies on another desktop (a window on every desktop
/// stays so), then a _NET_ACTIVE_WINDOW request (source 2) at the server's latest time, which the
/// manager honours even when the application saw no recent input (a second launch). Nothing waits
/// for the manager: the main thread must stay free to paint and take the focus. Main thread only.
class X11WindowSummoner final : public WindowSummoning
{
public:
    explicit X11WindowSummoner(std::shared_ptr<X11Session> session);

    bool bringToCurrentDesktop(quintptr window) override;

private:
    std::shared_ptr<X11Session> m_session;
};

} // namespace pellix
