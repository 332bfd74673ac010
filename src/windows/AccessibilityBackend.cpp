/*
 * Reads one attribute and returns it only if the call succeeded and the value has exactly the
 * expected type; an empty string or false still counts as a value.
 */
#include "windows/AccessibilityBackend.h"

namespace pellix {

std::optional<QString> accessibilityText(AccessibilityBackend &backend, const AccessibilityElement &element,
    const QString &attribute)
{
    const AccessibilityValue read = backend.copyAttributeValue(element, attribute);
    if (!read.isSuccess() || read.value.typeId() != QMetaType::QString)
        return std::nullopt;
    return read.value.toString();
}

std::optional<bool> accessibilityBool(AccessibilityBackend &backend, const AccessibilityElement &element,
    const QString &attribute)
{
    const AccessibilityValue read = backend.copyAttributeValue(element, attribute);
    // QVariant's toBool would also convert other types, such as a non-zero number to true.
    if (!read.isSuccess() || read.value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return read.value.toBool();
}

} // namespace pellix
