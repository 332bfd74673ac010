#pragma once

#include "commands/ApplicationNames.h"
#include "commands/plugins/PluginActionReference.h"
#include "config/TriggerRules.h"
#include "ui/editors/EditorDrafts.h"

#include <QSet>

namespace pellix {

/// What the action editor card shows and whether its submit button is enabled, derived from the
/// draft, the plugin catalogue and the configured items as they are at the moment of the call.
/// Nothing is cached, so a plugin switched off while the card is open changes the next answer.
/// The list checks the draft again before it commits it.
class InlineActionEditorRules
{
public:
    /// `applicationNames` names a stored application in the header as the list names it.
    InlineActionEditorRules(const InlineActionEditorState &draft, const PluginRegistry &plugins,
        const QList<ConfigItem> &items, ApplicationNameReading applicationNames = {})
        : m_draft(draft)
        , m_plugins(plugins)
        , m_items(items)
        , m_applicationNames(std::move(applicationNames))
    { }

    /// The action of an active plugin named by an action key; nothing for a key that does not
    /// split into exactly two pieces.
    std::optional<PluginActionDescriptor> actionDescriptor(const QString &key) const;
    /// The descriptor of the draft's selected key.
    std::optional<PluginActionDescriptor> selectedDescriptor() const;
    std::optional<PluginActionReference> selectedActionReference() const;

    /// The trimmed name, else the selected action's name, else a title of the stored action.
    QString headerTitle() const;
    std::optional<QString> headerSubtitle() const;
    /// "<plugin name> / <action name>" of the stored action, with its identifiers where the
    /// plugin is not discovered or the action not offered.
    std::optional<QString> existingActionSubtitle() const;
    QString actionTypeHelpText() const;
    /// Shown while a stored action is kept and no chosen type resolves (none chosen, or its plugin
    /// is gone).
    std::optional<QString> unavailableActionMessage() const;
    std::optional<QString> actionError() const;
    std::optional<QString> nameError() const;
    QSet<QString> missingRequiredFieldKeys() const;
    /// Why the trigger cannot be saved as it is: one lone modifier (or a blank step).
    std::optional<QString> triggerKeysMessage() const;
    std::optional<TriggerConflict> triggerConflict() const;
    bool canSave() const;

private:
    bool selectedRequiresName(const std::optional<PluginActionDescriptor> &descriptor) const;

    const InlineActionEditorState &m_draft;
    const PluginRegistry &m_plugins;
    const QList<ConfigItem> &m_items;
    ApplicationNameReading m_applicationNames;
};

} // namespace pellix
