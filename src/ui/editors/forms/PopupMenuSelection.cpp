/*
 * Decides which menu entry a picker shows and whether the selection must be corrected to the first
 * entry, in two steps: `plan` proposes the write, and `needsWriteBack` checks it against the
 * selection of that later moment.
 */
#include "ui/editors/forms/PopupMenuSelection.h"

#include <cmath>

namespace pellix::PopupMenuSelection {

namespace {

bool isNaN(const JSONValue &value)
{
    const double *number = value.numberIf();
    return number && std::isnan(*number);
}

} // namespace

bool isSameValue(const std::optional<JSONValue> &lhs, const std::optional<JSONValue> &rhs)
{
    if (!lhs || !rhs)
        return !lhs && !rhs;
    return *lhs == *rhs || (isNaN(*lhs) && isNaN(*rhs));
}

PopupMenuSelectionPlan plan(const QList<PopupMenuItem> &items, const std::optional<JSONValue> &selection)
{
    if (items.isEmpty())
        return {};
    for (int index = 0; index < items.size(); ++index) {
        const std::optional<JSONValue> &value = items.at(index).value;
        const bool matches = selection ? value && *value == *selection : !value;
        if (matches)
            return { index, std::nullopt };
    }
    // The outer optional of `deferredWrite` is set even if the first item has no value. With items
    // [none, "a"] and selection "b", entry 0 shows and the pending write clears the selection.
    return { 0, items.first().value };
}

bool needsWriteBack(const std::optional<JSONValue> &current, const std::optional<JSONValue> &firstValue)
{
    return !isSameValue(current, firstValue);
}

} // namespace pellix::PopupMenuSelection
