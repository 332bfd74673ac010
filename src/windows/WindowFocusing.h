#pragma once

#include "windows/AccessibilityBackend.h"
#include "windows/AccessibilityElement.h"
#include "windows/ApplicationLaunching.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace pellix {

inline constexpr char16_t kAXRaiseAction[] = u"AXRaise";

/// Changes other applications' windows through the accessibility interface.
class WindowAccessibilityControlling
{
public:
    virtual ~WindowAccessibilityControlling() = default;

    /// Values by attribute: "AXMinimized", "AXMain", "AXFocused": bool; "AXFocusedWindow" (of an
    /// application element): AccessibilityElement.
    virtual AccessibilityError setAttributeValue(const AccessibilityElement &element, const QString &attribute,
        const QVariant &value)
        = 0;
    virtual AccessibilityError performAction(const AccessibilityElement &element, const QString &action) = 0;
};

/// Whether a window is first in the window server's front-to-back list.
class WindowFrontmostChecking
{
public:
    virtual ~WindowFrontmostChecking() = default;

    virtual std::optional<qint64> windowNumber(const AccessibilityElement &window) = 0;
    virtual bool isWindowFrontmost(qint32 processIdentifier, qint64 windowNumber) = 0;
};

/// Brings one window of another application to front.
class WindowFocusing
{
public:
    /// Re-reads the window's element; absent keeps the one given.
    using RefreshWindow = std::function<std::optional<AccessibilityElement>()>;
    using ActivateApplication = std::function<bool()>;

    virtual ~WindowFocusing() = default;

    /// True when the window ended in front. May be called from any thread; the closures run on
    /// the main thread.
    virtual bool focusWindow(const AccessibilityElement &window, const AccessibilityElement &applicationElement,
        const std::optional<RunningApplication> &application, const RefreshWindow &refreshWindow,
        const ActivateApplication &activateApplication)
        = 0;
};

} // namespace pellix
