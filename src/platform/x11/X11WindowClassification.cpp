#include "platform/x11/X11WindowClassification.h"

#include "windows/AccessibilityWindows.h"
#include "windows/CGWindowInfoProviding.h"

namespace pellix {

X11WindowClassification::X11WindowClassification(X11Session &session, const X11ClientWindowState &state)
{
    const xcb_ewmh_connection_t &ewmh = *session.ewmh();
    // The first type the window manager knows wins, as the hint's order of preference says.
    for (const xcb_atom_t type : state.types) {
        if (type == ewmh._NET_WM_WINDOW_TYPE_NORMAL)
            m_kind = Kind::Normal;
        else if (type == ewmh._NET_WM_WINDOW_TYPE_DIALOG)
            m_kind = Kind::Dialog;
        else if (type == ewmh._NET_WM_WINDOW_TYPE_UTILITY || type == ewmh._NET_WM_WINDOW_TYPE_TOOLBAR
            || type == ewmh._NET_WM_WINDOW_TYPE_MENU)
            m_kind = Kind::Utility;
        else if (type == ewmh._NET_WM_WINDOW_TYPE_DOCK)
            m_kind = Kind::Dock;
        else if (type == ewmh._NET_WM_WINDOW_TYPE_DESKTOP)
            m_kind = Kind::Desktop;
        else if (type == ewmh._NET_WM_WINDOW_TYPE_SPLASH)
            m_kind = Kind::Splash;
        else if (type == ewmh._NET_WM_WINDOW_TYPE_NOTIFICATION)
            m_kind = Kind::Notification;
        else if (type == ewmh._NET_WM_WINDOW_TYPE_DROPDOWN_MENU || type == ewmh._NET_WM_WINDOW_TYPE_POPUP_MENU
            || type == ewmh._NET_WM_WINDOW_TYPE_TOOLTIP || type == ewmh._NET_WM_WINDOW_TYPE_COMBO
            || type == ewmh._NET_WM_WINDOW_TYPE_DND)
            m_kind = Kind::Menu;
        else
            continue;
        break;
    }
    m_transient = state.transientFor.has_value();
    m_above = state.states.contains(ewmh._NET_WM_STATE_ABOVE);
    m_below = state.states.contains(ewmh._NET_WM_STATE_BELOW);
    m_hidden = state.states.contains(ewmh._NET_WM_STATE_HIDDEN);
    // Window managers give IconicState also to the windows of desktops not shown; such a window
    // is not minimized (its minimized twin carries _NET_WM_STATE_HIDDEN as well).
    m_iconic = state.iconic;
    if (m_iconic && !m_hidden && state.desktop && *state.desktop != 0xFFFFFFFFu) {
        const std::optional<quint32> current = session.currentDesktop();
        m_iconic = !current || *current == *state.desktop;
    }
    m_sticky = state.desktop == 0xFFFFFFFFu || state.states.contains(ewmh._NET_WM_STATE_STICKY);
}

QString X11WindowClassification::subrole() const
{
    switch (m_kind) {
    case Kind::Untyped:
        return QString::fromUtf16(m_transient ? kAXDialogSubrole : kAXStandardWindowSubrole);
    case Kind::Normal:
        return QString::fromUtf16(kAXStandardWindowSubrole);
    case Kind::Dialog:
        return QString::fromUtf16(kAXDialogSubrole);
    case Kind::Utility:
    case Kind::Splash:
        return QString::fromUtf16(kAXFloatingWindowSubrole);
    case Kind::Dock:
    case Kind::Desktop:
    case Kind::Notification:
        return QString::fromUtf16(kAXSystemFloatingWindowSubrole);
    case Kind::Menu:
        break;
    }
    return QString::fromUtf16(kAXUnknownSubrole);
}

bool X11WindowClassification::isMinimized() const
{
    return m_hidden || m_iconic;
}

bool X11WindowClassification::isDesktop() const
{
    return m_kind == Kind::Desktop;
}

int X11WindowClassification::layer(bool ownProcess) const
{
    switch (m_kind) {
    case Kind::Desktop:
        return kCGDesktopWindowLayer;
    case Kind::Dock:
        return kCGDockWindowLayer;
    case Kind::Splash:
        return kCGModalPanelWindowLayer;
    case Kind::Notification:
        return kCGStatusWindowLayer;
    case Kind::Menu:
        return kCGPopUpMenuWindowLayer;
    case Kind::Utility:
        return ownProcess ? kCGOverlayWindowLayer : kCGFloatingWindowLayer;
    case Kind::Untyped:
    case Kind::Normal:
    case Kind::Dialog:
        break;
    }
    if (ownProcess && (m_sticky || m_above))
        return kCGOverlayWindowLayer;
    if (m_above)
        return kCGFloatingWindowLayer;
    if (m_below)
        return kCGBelowWindowLayer;
    return kCGNormalWindowLayer;
}

} // namespace pellix
