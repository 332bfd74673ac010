#pragma once

#include <QString>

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

X11AccessibilityProbeResult probeX11Accessibility();

} // namespace pellix
