#pragma once

#include "windows/AccessibilityBackend.h"

#include <memory>

namespace pellix {

class X11Session;

/// Accessibility reads of other applications' windows over EWMH and ICCCM on one X session.
///
/// An application element answers "AXRole" ("AXApplication"), "AXWindows" (its client windows,
/// front to back) and "AXFocusedWindow"/"AXMainWindow" (its active window, else its frontmost
/// window that is not minimized). A window element, valid while the window is a client of the
/// window manager owned by the element's process, answers "AXRole" ("AXWindow"), "AXSubrole"
/// (from the window type and transient hint), "AXTitle", "AXMinimized", "AXPosition" and
/// "AXSize" (the frame), "AXWindowNumber" (the client window id), "AXFocused" and "AXMain".
class X11AccessibilityBackend final : public AccessibilityBackend
{
public:
    explicit X11AccessibilityBackend(std::shared_ptr<X11Session> session);

    /// The keyboard capability probe, asked once.
    bool isProcessTrusted() override;
    AccessibilityValue copyAttributeValue(const AccessibilityElement &element, const QString &attribute) override;
    std::optional<qint32> processIdentifier(const AccessibilityElement &element) override;

private:
    AccessibilityValue applicationAttribute(qint32 processIdentifier, const QString &attribute);
    AccessibilityValue windowAttribute(const AccessibilityElement &element, const QString &attribute);
    QList<AccessibilityElement> windowsOf(qint32 processIdentifier);
    std::optional<AccessibilityElement> focusedWindowOf(qint32 processIdentifier);

    std::shared_ptr<X11Session> m_session;
};

} // namespace pellix
