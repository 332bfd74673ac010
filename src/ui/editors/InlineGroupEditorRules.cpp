/*
 * Derives the group card's hint prefix, header title and trigger messages from the draft, keeping
 * no state between calls. The three messages look at the trigger from different sides: whether it
 * is there, whether its keys are allowed, and whether it clashes with a configured item.
 */
#include "ui/editors/InlineGroupEditorRules.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace pellix::InlineGroupEditorRules {

QString hintPrefix(const InlineGroupEditorState &draft)
{
    return u"main.groupEditor."_s + draft.id.toString(QUuid::WithoutBraces).toUpper();
}

QString headerTitle(const InlineGroupEditorState &draft)
{
    const QString name = draft.name.trimmed();
    if (!name.isEmpty())
        return name;
    // These two titles are the product's own and stay as they are.
    return draft.isNew() ? u"Nowa grupa"_s : u"Edycja grupy"_s;
}

std::optional<QString> triggerRequiredMessage(const InlineGroupEditorState &draft)
{
    if (!draft.keys.isEmpty())
        return std::nullopt;
    return QCoreApplication::translate("InlineGroupEditorRow", "Trigger is required.");
}

std::optional<QString> modifierKeyMessage(const InlineGroupEditorState &draft)
{
    // Empty keys are left to triggerRequiredMessage, so these two messages never show together.
    if (draft.keys.isEmpty() || isValidGroupTrigger(draft.keys))
        return std::nullopt;
    return nonModifierTriggerMessage();
}

std::optional<QString> conflictMessage(const InlineGroupEditorState &draft, const QList<ConfigItem> &items)
{
    const std::optional<TriggerConflict> conflict = groupTriggerConflict(draft, items);
    if (!conflict)
        return std::nullopt;
    return conflict->message();
}

} // namespace pellix::InlineGroupEditorRules
