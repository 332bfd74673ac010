#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace pellix {

/// The Linux stand-in for the accessibility permission: pellix can watch and post keys when the
/// X display is reachable, XInput2 is at least 2.1 and XTEST is present. Nothing is granted by
/// the user on X11, so the answer only changes when the display or its extensions change.
struct X11AccessibilityProbeResult
{
    bool trusted = false;
    /// Why the probe failed, for the log; empty when trusted.
    QString reason;
};

/// One probe on a fresh connection.
X11AccessibilityProbeResult probeX11Accessibility();

/// The probe as the permission poll runs it once a second: one X connection kept open and
/// opened again only after it broke, and a log line only when the answer changes.
class X11AccessibilityMonitor final
{
public:
    X11AccessibilityMonitor();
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
    std::unique_ptr<Connection> m_connection;
    std::optional<X11AccessibilityProbeResult> m_lastResult;
};

/// Why no X11 display can be used ("DISPLAY is not set", "cannot open display \":7\""), or
/// absent when one answers. Checked before any Qt platform plugin loads: Qt aborts without one.
std::optional<QString> x11DisplayUnavailableReason();

} // namespace pellix
