#pragma once

#include "config/ConfigItem.h"
#include "config/TriggerRules.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>

namespace pellix {

/// A one-shot request, from the list's keyboard actions, that the open editor card focus one of
/// its controls. Each request has a fresh id, so a repeated request of the same kind still changes.
struct InlineEditorActivationRequest
{
    enum class Kind { name, actionTypePicker, actionTypeSearch, triggerRecorder, mainActionElement };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::name;

    static InlineEditorActivationRequest make(Kind kind) { return { QUuid::createUuid(), kind }; }

    friend bool operator==(const InlineEditorActivationRequest &, const InlineEditorActivationRequest &) = default;
};

/// The unsaved edit of a group while its editor card is open. Fields up to `originalKeys` are
/// fixed when the editor opens.
struct InlineGroupEditorState
{
    QUuid id = QUuid::createUuid();
    std::optional<QUuid> existingItemID;
    std::optional<QString> targetNodeID;
    /// The trigger at opening time; empty for a new group.
    QStringList originalKeys;
    QStringList keys;
    QString name;
    bool isEnabled = true;
    bool allowsPassthroughPrefix = false;
    std::optional<InlineEditorActivationRequest> activationRequest;

    bool isNew() const { return !existingItemID.has_value(); }

    friend bool operator==(const InlineGroupEditorState &, const InlineGroupEditorState &) = default;
};

/// The unsaved edit of an action while its editor card is open. Fields up to `existingActionKey`
/// are fixed when the editor opens.
struct InlineActionEditorState
{
    QUuid id = QUuid::createUuid();
    std::optional<QUuid> existingItemID;
    std::optional<QString> targetNodeID;
    /// The tokens a trigger recording starts from: the keys of the group a new action is made in.
    QStringList initialRecordingKeys;
    std::optional<ConfigAction> existingAction;
    std::optional<QString> existingActionKey;
    QString name;
    QStringList keys;
    /// The action key of the chosen action type; none while none is chosen.
    std::optional<QString> selectedActionKey;
    JSONObject actionParams;
    bool isEnabled = true;
    std::optional<InlineEditorActivationRequest> activationRequest;

    bool isNew() const { return !existingItemID.has_value(); }

    friend bool operator==(const InlineActionEditorState &, const InlineActionEditorState &) = default;
};

/// The one text naming a plugin action: the plugin and action identifiers joined with "::", as
/// they are (no escaping, trimming or case change).
QString actionKey(const QString &pluginID, const QString &actionID);
QString actionKey(const ConfigAction &action);

/// Splits an action key at every "::". Exactly two pieces give (plugin, action), either maybe
/// empty; any other count gives two empty texts, so an identifier holding "::" does not survive.
std::pair<QString, QString> parseActionKey(const QString &key);

/// Whether the key rules of an item allow this trigger: not empty, no blank step, and not one lone
/// modifier tap ("cmd", " CMD "); "cmd+shift" or a tap followed by a key is fine.
bool isValidTrigger(const QStringList &keys);
/// The same rule for a group's trigger (the check a group item with a name would pass).
bool isValidGroupTrigger(const QStringList &keys);

/// The item that already holds the draft's trigger. An invalid trigger is never a conflict. An
/// existing group whose trigger is unchanged (after normalising) is checked without itself; a
/// moved one is checked with everything below it, as the move would leave the items.
std::optional<TriggerConflict> groupTriggerConflict(
    const InlineGroupEditorState &draft, const QList<ConfigItem> &items);

/// Whether a group draft may be saved: a valid trigger, a non-blank name, no conflict.
bool canSaveGroupDraft(const InlineGroupEditorState &draft, const QList<ConfigItem> &items);

/// The card text for a trigger that is not empty but breaks the key rules.
QString nonModifierTriggerMessage();

} // namespace pellix
