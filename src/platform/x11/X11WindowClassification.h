#pragma once

#include "platform/x11/X11Session.h"

#include <QString>

namespace pellix {

/// What the window manager's hints make of a client window: its accessibility subrole, whether
/// it is minimized, and its layer in the window list.
class X11WindowClassification
{
public:
    X11WindowClassification(X11Session &session, const X11ClientWindowState &state);

    /// "AXStandardWindow" for normal clients and untyped ones that are not transient, "AXDialog"
    /// for dialogs and untyped transients, floating and system-floating subroles for utilities,
    /// docks, desktops, splash screens and notifications, "AXUnknown" for menus and tooltips.
    QString subrole() const;
    /// _NET_WM_STATE_HIDDEN, or an iconic WM_STATE on the desktop shown (or on every desktop).
    bool isMinimized() const;
    /// 0 only for normal, dialog or untyped clients that are neither above nor below the others
    /// and, when `ownProcess` is true (pellix's own windows), not sticky: an overlay of ours never
    /// counts as an ordinary window.
    int layer(bool ownProcess) const;
    bool isDesktop() const;

    /// Whether _NET_WM_WINDOW_TYPE `types` make a normal window: normal, dialog or untyped, not a
    /// dock, panel, desktop, notification, menu or utility.
    static bool isNormalWindowType(const xcb_ewmh_connection_t &ewmh, const QList<xcb_atom_t> &types);

private:
    enum class Kind { Untyped, Normal, Dialog, Utility, Dock, Desktop, Splash, Notification, Menu };

    static Kind kindOf(const xcb_ewmh_connection_t &ewmh, const QList<xcb_atom_t> &types);

    Kind m_kind = Kind::Untyped;
    bool m_transient = false;
    bool m_above = false;
    bool m_below = false;
    bool m_hidden = false;
    bool m_iconic = false;
    bool m_sticky = false;
};

} // namespace pellix
