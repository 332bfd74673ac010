#pragma once

#include "windows/AccessibilityElement.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace pellix {

/// Result codes of accessibility calls, with the platform's numbering (0 and -25200 down to
/// -25214), so logs and the error-name table read the same on every platform.
enum class AccessibilityError : qint32 {
    Success = 0,
    Failure = -25200,
    IllegalArgument = -25201,
    InvalidUIElement = -25202,
    InvalidUIElementObserver = -25203,
    CannotComplete = -25204,
    AttributeUnsupported = -25205,
    ActionUnsupported = -25206,
    NotificationUnsupported = -25207,
    NotImplemented = -25208,
    NotificationAlreadyRegistered = -25209,
    NotificationNotRegistered = -25210,
    APIDisabled = -25211,
    NoValue = -25212,
};

/// One attribute read: the code and, on success, the value. Values by attribute:
/// "AXRole", "AXSubrole", "AXTitle": QString; "AXMinimized", "AXMain", "AXFocused": bool;
/// "AXPosition": QPointF; "AXSize": QSizeF; "AXWindowNumber": qint64;
/// "AXWindows": QList<AccessibilityElement>; "AXFocusedWindow", "AXMainWindow": AccessibilityElement.
struct AccessibilityValue
{
    AccessibilityError error = AccessibilityError::NoValue;
    QVariant value;

    bool isSuccess() const { return error == AccessibilityError::Success; }
};

/// The accessibility interface to other applications' windows, as subsystem 4 reads it. Every
/// call may be made from any thread; implementations serialise their own connection use.
class AccessibilityBackend
{
public:
    virtual ~AccessibilityBackend() = default;

    /// Whether this process may use the interface at all.
    virtual bool isProcessTrusted() = 0;

    /// The value of an attribute of an element.
    virtual AccessibilityValue copyAttributeValue(const AccessibilityElement &element, const QString &attribute) = 0;

    /// The process that owns the element; absent for an element whose window no longer exists.
    virtual std::optional<qint32> processIdentifier(const AccessibilityElement &element) = 0;
};

/// Convenience reads that treat a value of another type as missing.
std::optional<QString> accessibilityText(AccessibilityBackend &backend, const AccessibilityElement &element,
    const QString &attribute);
std::optional<bool> accessibilityBool(AccessibilityBackend &backend, const AccessibilityElement &element,
    const QString &attribute);

} // namespace pellix

Q_DECLARE_METATYPE(QList<pellix::AccessibilityElement>)
