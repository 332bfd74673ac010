/*
 * Finds out whether an X server can serve for keyboard access: no Wayland session, a DISPLAY that
 * can be connected to, XTEST, and XInput 2.1 or later. The checks stop at the first failure, whose
 * reason is returned as readable text. The one-off probe opens and closes its own connection,
 * while the monitor keeps one between refusals and logs when the outcome changes. Both take the
 * environment through a reader function; x11DisplayUnavailableReason reads the process's own.
 */
#include "platform/x11/X11AccessibilityProbe.h"

#include "core/Log.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {

using ConnectionPointer = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// The display the probe's environment names, not whichever one the process's DISPLAY names.
ConnectionPointer connectToDisplay(const QByteArray &display)
{
    return ConnectionPointer(xcb_connect(display.constData(), nullptr), &xcb_disconnect);
}

X11AccessibilityProbeResult probeConnection(xcb_connection_t *connection)
{
    // xcb_connect reports failure through an error state on the object it returns, so a non-null
    // pointer alone does not mean a connection.
    if (!connection || xcb_connection_has_error(connection))
        return {false, u"the X display cannot be reached"_s};

    // This data belongs to the connection's cache and must not be freed, unlike the version reply
    // below, which the caller has to free.
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (!xtest || !xtest->present)
        return {false, u"the XTEST extension is missing"_s};

    const xcb_query_extension_reply_t *xinput = xcb_get_extension_data(connection, &xcb_input_id);
    if (!xinput || !xinput->present)
        return {false, u"the XInputExtension is missing"_s};
    auto cookie = xcb_input_xi_query_version(connection, 2, 2);
    std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&std::free)> version(
        xcb_input_xi_query_version_reply(connection, cookie, nullptr), &std::free);
    // 2.2 is asked for but 2.1 is enough: a reply of 2.0 is refused, 2.1 and 3.0 pass.
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1))
        return {false, u"XInput 2.1 or later is required"_s};
    return {true, {}};
}

} // namespace

QByteArray processEnvironment(const char *name)
{
    return qgetenv(name);
}

std::optional<QString> waylandSessionReason(const EnvironmentReader &environment)
{
    QString why;
    // The type is compared trimmed and in lower case, and it names the reason when both variables
    // are set. Both probes check this before connecting, since Xwayland can make DISPLAY work in a
    // Wayland session.
    if (environment("XDG_SESSION_TYPE").trimmed().toLower() == "wayland")
        why = u"XDG_SESSION_TYPE=wayland"_s;
    else if (!environment("WAYLAND_DISPLAY").isEmpty())
        why = u"WAYLAND_DISPLAY is set"_s;
    else
        return std::nullopt;
    return u"this session is Wayland ("_s + why + u"), and pellix needs an X11 session"_s;
}

X11AccessibilityProbeResult probeX11Accessibility(const EnvironmentReader &environment)
{
    if (const auto wayland = waylandSessionReason(environment))
        return {false, *wayland};
    if (environment("DISPLAY").isEmpty())
        return {false, u"DISPLAY is not set"_s};
    const ConnectionPointer connection = connectToDisplay(environment("DISPLAY"));
    return probeConnection(connection.get());
}

struct X11AccessibilityMonitor::Connection
{
    ConnectionPointer pointer;
};

X11AccessibilityMonitor::X11AccessibilityMonitor(EnvironmentReader environment)
    : m_environment(std::move(environment))
{ }

X11AccessibilityMonitor::~X11AccessibilityMonitor() = default;

X11AccessibilityProbeResult X11AccessibilityMonitor::probe()
{
    if (const auto wayland = waylandSessionReason(m_environment))
        return {false, *wayland};
    if (m_environment("DISPLAY").isEmpty())
        return {false, u"DISPLAY is not set"_s};
    // A broken connection (the server went away) is replaced once per probe.
    if (!m_connection || xcb_connection_has_error(m_connection->pointer.get()))
        m_connection = std::make_unique<Connection>(Connection { connectToDisplay(m_environment("DISPLAY")) });
    const X11AccessibilityProbeResult result = probeConnection(m_connection->pointer.get());
    // Only a refusal is polled again; once access is there, the connection would only sit idle.
    if (result.trusted)
        m_connection.reset();
    return result;
}

bool X11AccessibilityMonitor::isTrusted()
{
    const X11AccessibilityProbeResult result = probe();
    // A new reason counts as a change too, so a refusal that moves from a missing DISPLAY to a
    // missing XTEST warns twice, while repeats stay silent. Access present on the very first call
    // logs nothing.
    const bool changed = !m_lastResult || m_lastResult->trusted != result.trusted
                         || m_lastResult->reason != result.reason;
    if (changed && !result.trusted)
        logMessage(LogLevel::Warning, u"Permissions"_s, u"Keyboard access is not available: "_s + result.reason);
    else if (changed && m_lastResult)
        logMessage(LogLevel::Info, u"Permissions"_s, u"Keyboard access is available"_s);
    m_lastResult = result;
    return result.trusted;
}

std::optional<QString> x11DisplayUnavailableReason()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return u"DISPLAY is not set"_s;
    // A null name makes xcb read DISPLAY itself, the same variable checked above. Only opening the
    // display is tested here, not its extensions.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection.get()))
        return u"cannot open display \""_s + QString::fromLocal8Bit(display) + u'"';
    return std::nullopt;
}

} // namespace pellix
