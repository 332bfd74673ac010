/*
 * Reduces one client's hints to a few flags and answers from them which subrole it has, whether it
 * is minimized and which layer it belongs to. The constructor does all the reading, asking the
 * session for the current desktop only when an iconic state is in doubt, so an instance describes
 * the moment its state was read and does not follow later changes. The kind picked by `kindOf`
 * decides first; the above, below and sticky flags choose a layer only for untyped, normal and
 * dialog windows.
 */
#include "platform/x11/X11WindowClassification.h"

#include "windows/AccessibilityWindows.h"
#include "windows/CGWindowInfoProviding.h"

namespace pellix {

X11WindowClassification::X11WindowClassification(X11Session &session, const X11ClientWindowState &state)
{
    const xcb_ewmh_connection_t &ewmh = *session.ewmh();
    m_kind = kindOf(ewmh, state.types);
    m_transient = state.transientFor.has_value();
    m_above = state.states.contains(ewmh._NET_WM_STATE_ABOVE);
    m_below = state.states.contains(ewmh._NET_WM_STATE_BELOW);
    m_hidden = state.states.contains(ewmh._NET_WM_STATE_HIDDEN);
    // Window managers give IconicState also to the windows of desktops not shown; such a window
    // is not minimized (its minimized twin carries _NET_WM_STATE_HIDDEN as well).
    m_iconic = state.iconic;
    // A window with desktop 2 while desktop 0 is shown loses its iconic flag here; with desktop 0
    // it keeps it. Hidden windows are minimized either way, and a window without a desktop or on
    // every desktop (0xFFFFFFFF) has no other desktop to wait on, so these skip the query. If the
    // current desktop is unknown, the iconic state stands.
    if (m_iconic && !m_hidden && state.desktop && *state.desktop != 0xFFFFFFFFu) {
        const std::optional<quint32> current = session.currentDesktop();
        m_iconic = !current || *current == *state.desktop;
    }
    m_sticky = state.desktop == 0xFFFFFFFFu || state.states.contains(ewmh._NET_WM_STATE_STICKY);
}

X11WindowClassification::Kind X11WindowClassification::kindOf(
    const xcb_ewmh_connection_t &ewmh, const QList<xcb_atom_t> &types)
{
    // The first type the window manager knows wins, as the hint's order of preference says.
    for (const xcb_atom_t type : types) {
        if (type == ewmh._NET_WM_WINDOW_TYPE_NORMAL)
            return Kind::Normal;
        if (type == ewmh._NET_WM_WINDOW_TYPE_DIALOG)
            return Kind::Dialog;
        if (type == ewmh._NET_WM_WINDOW_TYPE_UTILITY || type == ewmh._NET_WM_WINDOW_TYPE_TOOLBAR
            || type == ewmh._NET_WM_WINDOW_TYPE_MENU)
            return Kind::Utility;
        if (type == ewmh._NET_WM_WINDOW_TYPE_DOCK)
            return Kind::Dock;
        if (type == ewmh._NET_WM_WINDOW_TYPE_DESKTOP)
            return Kind::Desktop;
        if (type == ewmh._NET_WM_WINDOW_TYPE_SPLASH)
            return Kind::Splash;
        if (type == ewmh._NET_WM_WINDOW_TYPE_NOTIFICATION)
            return Kind::Notification;
        if (type == ewmh._NET_WM_WINDOW_TYPE_DROPDOWN_MENU || type == ewmh._NET_WM_WINDOW_TYPE_POPUP_MENU
            || type == ewmh._NET_WM_WINDOW_TYPE_TOOLTIP || type == ewmh._NET_WM_WINDOW_TYPE_COMBO
            || type == ewmh._NET_WM_WINDOW_TYPE_DND)
            return Kind::Menu;
    }
    // Reached for an empty list and for one that holds only atoms not tested above. It stays apart
    // from Normal because `subrole` then lets the transient hint decide.
    return Kind::Untyped;
}

bool X11WindowClassification::isNormalWindowType(const xcb_ewmh_connection_t &ewmh, const QList<xcb_atom_t> &types)
{
    const Kind kind = kindOf(ewmh, types);
    return kind == Kind::Untyped || kind == Kind::Normal || kind == Kind::Dialog;
}

QString X11WindowClassification::subrole() const
{
    switch (m_kind) {
    case Kind::Untyped:
        // Only an untyped window is judged by its transient hint; one that declares itself normal
        // stays a standard window even when it is transient.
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
    // The order settles windows with several states: one of our own that is sticky and below still
    // gets the overlay layer, and above wins over below when both are set.
    if (ownProcess && (m_sticky || m_above))
        return kCGOverlayWindowLayer;
    if (m_above)
        return kCGFloatingWindowLayer;
    if (m_below)
        return kCGBelowWindowLayer;
    return kCGNormalWindowLayer;
}

} // namespace pellix
