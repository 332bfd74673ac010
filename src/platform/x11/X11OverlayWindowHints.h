#pragma once

#include "engine/overlay/OverlayWindowHints.h"

#include <memory>

namespace pellix {

/// The overlay window's hints on X11, over a connection of its own: the window is put on every
/// desktop (_NET_WM_DESKTOP 0xFFFFFFFF, as a property before it maps and as a request to the window
/// manager after), and focus is read from the server's input focus, since Qt learns of focus
/// changes only later through its event queue. Main thread only.
class X11OverlayWindowHints final : public OverlayWindowHints
{
public:
    X11OverlayWindowHints();
    ~X11OverlayWindowHints() override;

    X11OverlayWindowHints(const X11OverlayWindowHints &) = delete;
    X11OverlayWindowHints &operator=(const X11OverlayWindowHints &) = delete;

    /// False when no X display could be reached; every operation then does nothing and answers false.
    bool isValid() const;

    void apply(WId window, SuggestionOverlayMode mode) override;
    bool hasFocus(WId window) override;
    /// A compositing manager owns the selection _NET_WM_CM_S<screen>.
    bool isCompositing() override;
    bool waitForFocus(WId window, int timeoutMilliseconds) override;

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace pellix
