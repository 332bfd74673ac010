/*
 * Computes what the editor cards draw for keys: the cap and tooltip of a button, and how a row's
 * hint badge reacts to typed input.
 */
#include "ui/editors/EditorKeyLabels.h"

#include "navigation/KeyLabels.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellix {

EditorButtonKeyLabel editorButtonKeyLabel(
    const std::optional<AppActionDescriptor> &descriptor, const QString &fallbackKey, const QString &title)
{
    if (!descriptor || descriptor->bindings.isEmpty())
        return { fallbackKey, title };
    const AppActionBinding &binding = descriptor->bindings.first();
    const std::optional<QString> token
        = binding.tokens().isEmpty() ? std::nullopt : std::optional(binding.tokens().first());
    return { displayKeyLabel(token, binding.title()), title + u" ("_s + normalizeKeyLabel(binding.title()) + u")"_s };
}

RowHintBadgeAppearance rowHintBadgeAppearance(const QString &sequence, const QString &input, bool isActive)
{
    if (!isActive)
        return {};
    if (!sequence.startsWith(input))
        return { 0, 0.35 };
    // For the sequence "as", input "a" highlights 1 character, input "s" gives 0 at 0.35 above,
    // and empty input gives 0 at full opacity.
    return { std::min(input.size(), sequence.size()), 1.0 };
}

} // namespace pellix
