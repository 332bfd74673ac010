#pragma once

#include "windows/AccessibilityBackend.h"
#include "windows/WindowIdentity.h"

#include <QList>

#include <optional>

namespace pellix {

inline constexpr char16_t kAXRoleAttribute[] = u"AXRole";
inline constexpr char16_t kAXSubroleAttribute[] = u"AXSubrole";
inline constexpr char16_t kAXMinimizedAttribute[] = u"AXMinimized";
inline constexpr char16_t kAXTitleAttribute[] = u"AXTitle";
inline constexpr char16_t kAXWindowsAttribute[] = u"AXWindows";
inline constexpr char16_t kAXWindowNumberAttribute[] = u"AXWindowNumber";
inline constexpr char16_t kAXPositionAttribute[] = u"AXPosition";
inline constexpr char16_t kAXSizeAttribute[] = u"AXSize";
inline constexpr char16_t kAXFocusedWindowAttribute[] = u"AXFocusedWindow";
inline constexpr char16_t kAXMainWindowAttribute[] = u"AXMainWindow";
inline constexpr char16_t kAXMainAttribute[] = u"AXMain";
inline constexpr char16_t kAXFocusedAttribute[] = u"AXFocused";

inline constexpr char16_t kAXApplicationRole[] = u"AXApplication";
inline constexpr char16_t kAXWindowRole[] = u"AXWindow";
inline constexpr char16_t kAXStandardWindowSubrole[] = u"AXStandardWindow";
inline constexpr char16_t kAXDialogSubrole[] = u"AXDialog";
inline constexpr char16_t kAXFloatingWindowSubrole[] = u"AXFloatingWindow";
inline constexpr char16_t kAXSystemFloatingWindowSubrole[] = u"AXSystemFloatingWindow";
inline constexpr char16_t kAXUnknownSubrole[] = u"AXUnknown";

/// An ordinary application window that is not minimized: role "AXWindow", subrole
/// "AXStandardWindow", and minimized false or unreadable. A failed role or subrole read, or one
/// that is not text, is not eligible.
bool isEligibleStandardWindow(AccessibilityBackend &backend, const AccessibilityElement &element);

/// The "AXWindowNumber" attribute as a number.
std::optional<qint64> axWindowNumberAttribute(AccessibilityBackend &backend, const AccessibilityElement &element);

/// Whether the window named by the identity still exists and belongs to its process: its element
/// is invalid once the window is gone or has changed hands.
bool windowStillExists(AccessibilityBackend &backend, const WindowIdentity &identity);

/// The application's "AXWindows" in the order given; empty without the permission or on a
/// failed read.
QList<AccessibilityElement> accessibilityWindows(AccessibilityBackend &backend, qint32 processIdentifier);

} // namespace pellix
