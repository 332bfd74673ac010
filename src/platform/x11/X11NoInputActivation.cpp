/*
 * Decides whether a window that refuses keyboard focus counts as activated, and reads from the X
 * server what such a decision needs. The decisions are plain functions over values already read,
 * while the two readers block on server replies. The list that readStackedClients() returns is in
 * the order isFirstShownInStacking() expects, and readInputFacts() fills just the two fields that
 * takesNoInput() tests.
 */
#include "platform/x11/X11NoInputActivation.h"

#include "platform/x11/X11WindowClassification.h"

#include <xcb/xcb_icccm.h>

#include <cstdlib>

namespace pellix {

namespace {

constexpr quint32 kAllDesktops = 0xFFFFFFFF;

} // namespace

bool takesNoInput(const X11NoInputActivationFacts &facts)
{
    // An absent hint does not equal false, so a window that sets none is taken to accept input.
    return facts.inputHint == false && !facts.offersTakeFocus;
}

bool isActivatedWithoutFocus(const X11NoInputActivationFacts &facts)
{
    if (!takesNoInput(facts) || !facts.firstInStacking)
        return false;
    // An unknown desktop on either side counts as shown; only two known, different desktops rule
    // the window out.
    return !facts.windowDesktop || *facts.windowDesktop == kAllDesktops || !facts.currentDesktop
        || *facts.windowDesktop == *facts.currentDesktop;
}

bool isFirstShownInStacking(
    xcb_window_t window, const QList<X11StackedClient> &frontToBack, std::optional<quint32> desktop)
{
    for (const X11StackedClient &client : frontToBack) {
        // Tested before desktop and kind, so neither of the window's own can make it fail here.
        if (client.window == window)
            return true;
        const bool shown = !desktop || !client.desktop || *client.desktop == kAllDesktops || *client.desktop == *desktop;
        // With desktop 0 wanted, a dock and then a normal window of desktop 1 are both passed
        // over; a normal window of desktop 0 ends the search.
        if (shown && client.normal)
            return false;
    }
    return false;
}

QList<X11StackedClient> readStackedClients(xcb_ewmh_connection_t *ewmh, int screen)
{
    QList<X11StackedClient> clients;
    xcb_ewmh_get_windows_reply_t stacking;
    if (!xcb_ewmh_get_client_list_stacking_reply(ewmh, xcb_ewmh_get_client_list_stacking(ewmh, screen), &stacking, nullptr))
        return clients;
    // The property lists windows bottom to top, so it is read from its end.
    for (uint32_t i = stacking.windows_len; i-- > 0;)
        clients.append({ stacking.windows[i], std::nullopt, true });
    xcb_ewmh_get_windows_reply_wipe(&stacking);
    QList<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    cookies.reserve(clients.size());
    // Every request goes out before the first reply is read, so the wait does not grow by a round
    // trip per client.
    for (const X11StackedClient &client : std::as_const(clients))
        cookies.append({ xcb_ewmh_get_wm_desktop(ewmh, client.window), xcb_ewmh_get_wm_window_type(ewmh, client.window) });
    for (qsizetype i = 0; i < clients.size(); ++i) {
        uint32_t desktop = 0;
        xcb_generic_error_t *error = nullptr;
        if (xcb_ewmh_get_wm_desktop_reply(ewmh, cookies[i].first, &desktop, &error))
            clients[i].desktop = desktop;
        std::free(error);
        error = nullptr;
        xcb_ewmh_get_atoms_reply_t types;
        // Without a reply the client stays normal and can still hide those behind it.
        if (xcb_ewmh_get_wm_window_type_reply(ewmh, cookies[i].second, &types, &error)) {
            clients[i].normal = X11WindowClassification::isNormalWindowType(
                *ewmh, QList<xcb_atom_t>(types.atoms, types.atoms + types.atoms_len));
            xcb_ewmh_get_atoms_reply_wipe(&types);
        }
        std::free(error);
    }
    return clients;
}

void readInputFacts(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t protocolsAtom,
    xcb_atom_t takeFocusAtom, X11NoInputActivationFacts &facts)
{
    const auto hintsCookie = xcb_icccm_get_wm_hints(connection, window);
    const auto protocolsCookie = xcb_icccm_get_wm_protocols(connection, window, protocolsAtom);
    xcb_icccm_wm_hints_t hints {};
    // Cleared first, so a failed read leaves no answer from an earlier window.
    facts.inputHint.reset();
    if (xcb_icccm_get_wm_hints_reply(connection, hintsCookie, &hints, nullptr)
        && (hints.flags & XCB_ICCCM_WM_HINT_INPUT))
        facts.inputHint = hints.input != 0;
    xcb_icccm_get_wm_protocols_reply_t protocols {};
    facts.offersTakeFocus = false;
    if (xcb_icccm_get_wm_protocols_reply(connection, protocolsCookie, &protocols, nullptr)) {
        for (uint32_t i = 0; i < protocols.atoms_len; ++i)
            facts.offersTakeFocus = facts.offersTakeFocus || protocols.atoms[i] == takeFocusAtom;
        xcb_icccm_get_wm_protocols_reply_wipe(&protocols);
    }
}

} // namespace pellix
