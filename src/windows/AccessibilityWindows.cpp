/*
 * Answers questions about windows through attribute reads on an accessibility backend: which
 * windows an application has, whether one is an ordinary window, what its number is and whether it
 * still exists. The functions keep no state, and each checks the error and type of a reply before
 * using its value.
 */
#include "windows/AccessibilityWindows.h"

namespace pellix {

namespace {

QString text(const char16_t *literal)
{
    return QString::fromUtf16(literal);
}

} // namespace

bool isEligibleStandardWindow(AccessibilityBackend &backend, const AccessibilityElement &element)
{
    const AccessibilityValue role = backend.copyAttributeValue(element, text(kAXRoleAttribute));
    if (!role.isSuccess())
        return false;
    const AccessibilityValue subrole = backend.copyAttributeValue(element, text(kAXSubroleAttribute));
    if (!subrole.isSuccess())
        return false;
    // An unreadable state leaves this optional empty, which differs from true, so the window still
    // passes below.
    const std::optional<bool> minimized = accessibilityBool(backend, element, text(kAXMinimizedAttribute));
    return role.value.typeId() == QMetaType::QString && role.value.toString() == text(kAXWindowRole)
        && subrole.value.typeId() == QMetaType::QString && subrole.value.toString() == text(kAXStandardWindowSubrole)
        && minimized != true;
}

std::optional<qint64> axWindowNumberAttribute(AccessibilityBackend &backend, const AccessibilityElement &element)
{
    const AccessibilityValue value = backend.copyAttributeValue(element, text(kAXWindowNumberAttribute));
    if (!value.isSuccess())
        return std::nullopt;
    // The type is checked because QVariant would also convert text or a Boolean; those give no
    // number here.
    switch (value.value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.value.toLongLong();
    default:
        return std::nullopt;
    }
}

QList<AccessibilityElement> accessibilityWindows(AccessibilityBackend &backend, qint32 processIdentifier)
{
    if (!backend.isProcessTrusted())
        return {};
    const AccessibilityValue windows
        = backend.copyAttributeValue(AccessibilityElement::application(processIdentifier), text(kAXWindowsAttribute));
    // The exact type is required on top of convertibility, so a value that merely converts to a
    // list is refused.
    if (!windows.isSuccess() || !windows.value.canConvert<QList<AccessibilityElement>>()
        || windows.value.metaType() != QMetaType::fromType<QList<AccessibilityElement>>())
        return {};
    return windows.value.value<QList<AccessibilityElement>>();
}

bool windowStillExists(AccessibilityBackend &backend, const WindowIdentity &identity)
{
    // Checked before the narrowing cast below: 4294967297 would otherwise wrap to 1 and ask about
    // a different window.
    if (identity.windowNumber <= 0 || identity.windowNumber > qint64(0xFFFFFFFFu))
        return false;
    const AccessibilityElement element
        = AccessibilityElement::windowOf(identity.processIdentifier, quint32(identity.windowNumber));
    // Only this error means the window is gone. Any other failed read counts as still existing, so
    // a passing failure does not declare a window dead.
    return backend.copyAttributeValue(element, QString::fromUtf16(kAXRoleAttribute)).error
        != AccessibilityError::InvalidUIElement;
}

} // namespace pellix
