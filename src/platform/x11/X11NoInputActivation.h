#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QList>
#include <QtGlobal>

#include <optional>

namespace pellix {

/// What decides whether a window that never takes keyboard focus counts as activated.
struct X11NoInputActivationFacts
{
    /// WM_HINTS input field; absent when the window sets no input hint (it takes input then).
    std::optional<bool> inputHint;
    /// WM_PROTOCOLS lists WM_TAKE_FOCUS.
    bool offersTakeFocus = false;
    /// _NET_WM_DESKTOP (0xFFFFFFFF: every desktop), absent when unset.
    std::optional<quint32> windowDesktop;
    std::optional<quint32> currentDesktop;
    /// First in _NET_CLIENT_LIST_STACKING read front to back.
    bool firstInStacking = false;
};

/// A window whose WM_HINTS say it takes no input and that offers no WM_TAKE_FOCUS (a clock, a
/// pair of eyes): window managers never make it the active window, so asking for that would
/// always fail.
bool takesNoInput(const X11NoInputActivationFacts &facts);

/// Such a window counts as activated once it is shown where the user looks: on the current
/// desktop (or on every desktop, or with no desktop named) and first in stacking order.
bool isActivatedWithoutFocus(const X11NoInputActivationFacts &facts);

/// A client of the stacking list as the check for the window in front sees it.
struct X11StackedClient
{
    xcb_window_t window = XCB_NONE;
    /// _NET_WM_DESKTOP (0xFFFFFFFF: every desktop), absent when unset.
    std::optional<quint32> desktop;
    /// A normal, dialog or untyped window: docks, panels, desktops, menus, notifications and
    /// utilities stay in front by their kind and never hide the window the user chose.
    bool normal = true;
};

/// Whether `window` comes first among the normal windows of `frontToBack` shown on `desktop` (those
/// of the desktop, of every desktop, or with no desktop named; every one when `desktop` is absent).
/// Windows of other desktops keep their place in the stacking list, so they are passed over.
bool isFirstShownInStacking(
    xcb_window_t window, const QList<X11StackedClient> &frontToBack, std::optional<quint32> desktop);

/// _NET_CLIENT_LIST_STACKING front to back with each client's desktop and kind, in two round trips.
QList<X11StackedClient> readStackedClients(xcb_ewmh_connection_t *ewmh, int screen);

/// Reads the two input facts of a window in one round trip: the WM_HINTS input field and whether
/// WM_PROTOCOLS lists `takeFocusAtom`.
void readInputFacts(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t protocolsAtom,
    xcb_atom_t takeFocusAtom, X11NoInputActivationFacts &facts);

} // namespace pellix
