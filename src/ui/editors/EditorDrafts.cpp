/*
 * Holds the rules behind the editor drafts: joining and splitting action keys, checking triggers
 * and deciding whether a group can be saved. canSaveGroupDraft builds on groupTriggerConflict,
 * which returns no conflict for an invalid trigger, so validity has to be tested separately.
 */
#include "ui/editors/EditorDrafts.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace pellix {

QString actionKey(const QString &pluginID, const QString &actionID)
{
    return pluginID + u"::"_s + actionID;
}

QString actionKey(const ConfigAction &action)
{
    return actionKey(action.pluginID, action.actionID);
}

std::pair<QString, QString> parseActionKey(const QString &key)
{
    // Empty parts are kept so that "::open" still counts as two pieces and gives an empty plugin
    // with "open".
    const QStringList pieces = key.split(u"::"_s, Qt::KeepEmptyParts);
    if (pieces.size() != 2)
        return {};
    return { pieces.at(0), pieces.at(1) };
}

bool isValidTrigger(const QStringList &keys)
{
    // A named group carries no other rule, so its validity is the key rules alone.
    ConfigItem probe;
    probe.name = u"Group"_s;
    probe.keys = keys;
    probe.type = ItemType::Group;
    return probe.isValid();
}

bool isValidGroupTrigger(const QStringList &keys)
{
    return isValidTrigger(keys);
}

std::optional<TriggerConflict> groupTriggerConflict(const InlineGroupEditorState &draft, const QList<ConfigItem> &items)
{
    if (!isValidGroupTrigger(draft.keys))
        return std::nullopt;
    if (draft.isNew())
        return findTriggerConflict(draft.keys, std::nullopt, items);
    // Both sides are normalised, so a mere difference in spelling is not treated as a move.
    if (normalizedKeys(draft.originalKeys) == normalizedKeys(draft.keys))
        return findTriggerConflict(draft.keys, draft.existingItemID, items);
    // A trial move on the items: its result is dropped and only its error matters. The id is set
    // here, since new drafts returned above.
    auto rewritten = rewriteGroupTrigger(items, *draft.existingItemID, draft.originalKeys, draft.keys);
    if (!rewritten)
        return rewritten.error();
    return std::nullopt;
}

bool canSaveGroupDraft(const InlineGroupEditorState &draft, const QList<ConfigItem> &items)
{
    return isValidGroupTrigger(draft.keys) && !draft.name.trimmed().isEmpty()
        && !groupTriggerConflict(draft, items).has_value();
}

QString nonModifierTriggerMessage()
{
    return QCoreApplication::translate("InlineEditor", "Trigger must include a non-modifier key.");
}

} // namespace pellix
