#include "platform/x11/X11NoInputActivation.h"

#include <xcb/xcb_icccm.h>

namespace pellix {

namespace {

constexpr quint32 kAllDesktops = 0xFFFFFFFF;

} // namespace

bool takesNoInput(const X11NoInputActivationFacts &facts)
{
    return facts.inputHint == false && !facts.offersTakeFocus;
}

bool isActivatedWithoutFocus(const X11NoInputActivationFacts &facts)
{
    if (!takesNoInput(facts) || !facts.firstInStacking)
        return false;
    return !facts.windowDesktop || *facts.windowDesktop == kAllDesktops || !facts.currentDesktop
        || *facts.windowDesktop == *facts.currentDesktop;
}

void readInputFacts(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t protocolsAtom,
    xcb_atom_t takeFocusAtom, X11NoInputActivationFacts &facts)
{
    const auto hintsCookie = xcb_icccm_get_wm_hints(connection, window);
    const auto protocolsCookie = xcb_icccm_get_wm_protocols(connection, window, protocolsAtom);
    xcb_icccm_wm_hints_t hints {};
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
