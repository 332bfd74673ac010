#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

/// The Linux stand-in for the accessibility permission: pellix can watch and post keys when the
/// session is not Wayland, the X display is reachable, XInput2 is at least 2.1 and XTEST is
/// present. Nothing is granted by the user on X11, so the answer only changes when the display or
/// its extensions change.
struct X11AccessibilityProbeResult
{
    bool trusted = false;
    /// Why the probe failed, for the log; empty when trusted.
    QString reason;
};

/// Reads one environment variable; a null array when it is not set.
using EnvironmentReader = std::function<QByteArray(const char *name)>;

/// The process environment.
QByteArray processEnvironment(const char *name);

/// Why the session is Wayland ("this session is Wayland (WAYLAND_DISPLAY is set), and pellix
/// needs an X11 session"), or absent. Under Wayland pellix talks to Xwayland, where an X client
/// sees and grabs only other X clients' keys: the keyboard of native windows stays out of reach.
std::optional<QString> waylandSessionReason(const EnvironmentReader &environment);

/// One probe on a fresh connection.
X11AccessibilityProbeResult probeX11Accessibility(const EnvironmentReader &environment = processEnvironment);

/// The probe as the permission poll runs it once a second while access is missing: one X
/// connection kept open while the answers are refusals (opened again only after it broke) and
/// closed once access is there, and a log line only when the answer changes.
class X11AccessibilityMonitor final
{
public:
    explicit X11AccessibilityMonitor(EnvironmentReader environment = processEnvironment);
    ~X11AccessibilityMonitor();
    X11AccessibilityMonitor(const X11AccessibilityMonitor &) = delete;
    X11AccessibilityMonitor &operator=(const X11AccessibilityMonitor &) = delete;

    /// Probes, logging "Keyboard access is not available: <reason>" or "Keyboard access is
    /// available" when the answer differs from the previous one (the first answer is logged only
    /// when it is a refusal).
    bool isTrusted();

private:
    X11AccessibilityProbeResult probe();

    struct Connection;
    EnvironmentReader m_environment;
    std::unique_ptr<Connection> m_connection;
    std::optional<X11AccessibilityProbeResult> m_lastResult;
};

/// Why no X11 display can be used ("DISPLAY is not set", "cannot open display \":7\""), or
/// absent when one answers. Checked before any Qt platform plugin loads: Qt aborts without one.
std::optional<QString> x11DisplayUnavailableReason();

} // namespace pellix
