#include "platform/x11/X11AccessibilityProbe.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace pellix {

using namespace Qt::StringLiterals;

X11AccessibilityProbeResult probeX11Accessibility()
{
    if (!std::getenv("DISPLAY"))
        return {false, u"DISPLAY is not set"_s};
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection.get()))
        return {false, u"the X display cannot be reached"_s};

    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection.get(), &xcb_test_id);
    if (!xtest || !xtest->present)
        return {false, u"the XTEST extension is missing"_s};

    const xcb_query_extension_reply_t *xinput = xcb_get_extension_data(connection.get(), &xcb_input_id);
    if (!xinput || !xinput->present)
        return {false, u"the XInputExtension is missing"_s};
    auto cookie = xcb_input_xi_query_version(connection.get(), 2, 2);
    std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&std::free)> version(
        xcb_input_xi_query_version_reply(connection.get(), cookie, nullptr), &std::free);
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1))
        return {false, u"XInput 2.1 or later is required"_s};
    return {true, {}};
}

} // namespace pellix
