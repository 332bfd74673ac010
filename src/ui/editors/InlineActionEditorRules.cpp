/*
 * Answers what the action card asks about a draft: header, help text, error messages and whether
 * it can be saved. Most answers start by resolving the draft's selected key among the active
 * plugins, and fall back to the stored action when there is no key or it does not resolve. The
 * checks in canSave are largely the ones behind the messages. Nothing here changes the draft, so
 * the methods can be called in any order.
 */
#include "ui/editors/InlineActionEditorRules.h"

#include "commands/plugins/ConfigActionTitles.h"
#include "commands/plugins/PluginManager.h"
#include "commands/plugins/PluginSchemaFormRules.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("InlineActionEditorRow", text);
}

} // namespace

std::optional<PluginActionDescriptor> InlineActionEditorRules::actionDescriptor(const QString &key) const
{
    // Split here rather than through parseActionKey, whose two empty texts for a malformed key
    // would still be looked up.
    const QStringList pieces = key.split(u"::"_s, Qt::KeepEmptyParts);
    // "a" gives one piece and "a::b::c" gives three, so both end here without a lookup.
    if (pieces.size() != 2)
        return std::nullopt;
    return PluginManager::actionDescriptor(pieces.at(0), pieces.at(1), m_plugins.activePluginsByID);
}

std::optional<PluginActionDescriptor> InlineActionEditorRules::selectedDescriptor() const
{
    if (!m_draft.selectedActionKey)
        return std::nullopt;
    return actionDescriptor(*m_draft.selectedActionKey);
}

std::optional<PluginActionReference> InlineActionEditorRules::selectedActionReference() const
{
    if (!m_draft.selectedActionKey)
        return std::nullopt;
    // Compares whole ids instead of splitting the key, and yields the reference because it carries
    // the plugin's name, which the descriptor from selectedDescriptor does not supply to
    // headerSubtitle.
    for (const PluginActionReference &reference : PluginManager::actionReferences(m_plugins.activePluginsByID)) {
        if (reference.id() == *m_draft.selectedActionKey)
            return reference;
    }
    return std::nullopt;
}

QString InlineActionEditorRules::headerTitle() const
{
    // A name of only spaces trims to nothing and counts as no name, here as in nameError and
    // canSave.
    const QString name = m_draft.name.trimmed();
    if (!name.isEmpty())
        return name;
    if (const auto descriptor = selectedDescriptor())
        return descriptor->name;
    if (!m_draft.existingAction)
        return m_draft.isNew() ? tr("New action") : tr("Edit action");
    // Reached also when a key is selected but does not resolve, so the descriptor passed below may
    // be absent.
    const ConfigAction &action = *m_draft.existingAction;
    return displayTitle(action,
        PluginManager::actionDescriptor(action.pluginID, action.actionID, m_plugins.activePluginsByID),
        m_applicationNames);
}

std::optional<QString> InlineActionEditorRules::headerSubtitle() const
{
    if (const auto reference = selectedActionReference())
        return reference->pluginName + u" / "_s + reference->action.name;
    if (const auto descriptor = selectedDescriptor())
        return descriptor->name;
    return existingActionSubtitle();
}

std::optional<QString> InlineActionEditorRules::existingActionSubtitle() const
{
    if (!m_draft.existingAction)
        return std::nullopt;
    const ConfigAction &action = *m_draft.existingAction;
    // The plugin is searched in all descriptors but the action only among active plugins. A plugin
    // named "Tools" that is listed but not active therefore gives "Tools / run" for the action id
    // "run": the plugin's name beside the raw id.
    const std::optional<PluginDescriptor> plugin = findPluginDescriptor(m_plugins.descriptors, action.pluginID);
    const QString pluginLabel = plugin ? plugin->manifest.name : action.pluginID;
    const auto descriptor = PluginManager::actionDescriptor(action.pluginID, action.actionID, m_plugins.activePluginsByID);
    const QString actionLabel = descriptor ? descriptor->name : action.actionID;
    return pluginLabel + u" / "_s + actionLabel;
}

QString InlineActionEditorRules::actionTypeHelpText() const
{
    const QString help = tr("Choose what runs after the trigger. Use Edit action to open the Action type picker.");
    const auto descriptor = selectedDescriptor();
    if (!descriptor || descriptor->description.isEmpty())
        return help;
    return help + u"\n\n"_s + tr("Selected action: ") + descriptor->description;
}

std::optional<QString> InlineActionEditorRules::unavailableActionMessage() const
{
    // The list fills the selected key from the stored action, so a key that no longer resolves
    // counts as no type chosen.
    if (!m_draft.existingAction || selectedDescriptor())
        return std::nullopt;
    QString message = tr("Current action is unavailable: ") + m_draft.existingAction->pluginID + u" / "_s
        + m_draft.existingAction->actionID;
    // Why, when its plugin says (a program it needs is not installed, say): known before it is saved.
    const auto plugin = findPluginDescriptor(m_plugins.descriptors, m_draft.existingAction->pluginID);
    // An absent status text and an empty one both leave the message without a reason.
    if (plugin && plugin->status.text() && !plugin->status.text()->isEmpty())
        message += u". "_s + *plugin->status.text();
    return message;
}

std::optional<QString> InlineActionEditorRules::actionError() const
{
    // Tests presence only. A stored action is enough without a selected key, and a key that does
    // not resolve passes here and is dealt with at the end of canSave.
    if (!m_draft.selectedActionKey && !m_draft.existingAction)
        return tr("Action is required.");
    return std::nullopt;
}

bool InlineActionEditorRules::selectedRequiresName(const std::optional<PluginActionDescriptor> &descriptor) const
{
    return descriptor && descriptor->itemName && descriptor->itemName->required;
}

std::optional<QString> InlineActionEditorRules::nameError() const
{
    if (!selectedRequiresName(selectedDescriptor()) || !m_draft.name.trimmed().isEmpty())
        return std::nullopt;
    return tr("Name is required.");
}

QSet<QString> InlineActionEditorRules::missingRequiredFieldKeys() const
{
    const auto descriptor = selectedDescriptor();
    if (!descriptor)
        return {};
    // The key can be dereferenced because selectedDescriptor gives nothing when it is unset, and
    // it has exactly two pieces for the same reason.
    const QString pluginID = parseActionKey(*m_draft.selectedActionKey).first;
    // Visibility depends on the current parameters, so a required field that they hide is not
    // reported and does not block saving.
    const QList<PluginFieldSchema> fields = descriptor->visibleFields(pluginID, m_draft.actionParams);
    QSet<QString> keys;
    for (const PluginFieldSchema &field : PluginSchemaFormRules::missingRequiredFields(m_draft.actionParams, fields))
        keys.insert(field.key);
    return keys;
}

std::optional<TriggerConflict> InlineActionEditorRules::triggerConflict() const
{
    // An empty trigger is no conflict; canSave rejects it separately.
    if (m_draft.keys.isEmpty())
        return std::nullopt;
    return findTriggerConflict(m_draft.keys, m_draft.existingItemID, m_items);
}

std::optional<QString> InlineActionEditorRules::triggerKeysMessage() const
{
    // The store refuses such a trigger, so Save stays off; the card says why.
    if (m_draft.keys.isEmpty() || isValidTrigger(m_draft.keys))
        return std::nullopt;
    return nonModifierTriggerMessage();
}

bool InlineActionEditorRules::canSave() const
{
    if (m_draft.keys.isEmpty())
        return false;
    if (triggerKeysMessage())
        return false;
    if (triggerConflict())
        return false;
    if (actionError())
        return false;
    const auto descriptor = selectedDescriptor();
    // The same test as nameError, made on the descriptor already at hand, which the next step
    // needs too.
    if (selectedRequiresName(descriptor) && m_draft.name.trimmed().isEmpty())
        return false;
    if (descriptor)
        return missingRequiredFieldKeys().isEmpty();
    // No type resolves here. A stored action whose plugin was switched off can still be saved, say
    // with a new trigger, while a draft with no stored action and an unresolvable key cannot.
    return m_draft.existingAction.has_value();
}

} // namespace pellix
