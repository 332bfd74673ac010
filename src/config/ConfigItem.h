#pragma once

#include "config/JSONValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace pellix {

/// What an item is: a group only opens a level of the trigger tree; an action runs something.
/// JSON and hashing use the raw texts "group" and "action".
enum class ItemType { Group, Action };

QString itemTypeRawValue(ItemType type);
/// nullopt for a text that is no raw value.
std::optional<ItemType> itemTypeFromRawValue(const QString &raw);

/// The action kinds of the legacy action form; only read, never written.
/// Raw texts: "application", "shellCommand", "windowArrangement", "keyboardShortcut".
enum class ActionType { Application, ShellCommand, WindowArrangement, KeyboardShortcut };

QString actionTypeRawValue(ActionType type);
std::optional<ActionType> actionTypeFromRawValue(const QString &raw);

/// What an action item runs: a plugin's action with its parameters.
struct ConfigAction
{
    QString pluginID;
    QString actionID;
    JSONObject params;

    bool operator==(const ConfigAction &other) const
    {
        return pluginID == other.pluginID && actionID == other.actionID && params == other.params;
    }

    /// Reads the current form ("pluginID", "actionID", "params") or, when either identifier is
    /// absent or null, the legacy form ("type", "path", "command", ...) converted to a plugin action.
    static DecodeResult<ConfigAction> fromJson(const QJsonValue &value, const JSONCodingPath &path = {});
    /// Always the current form; "params" also when empty.
    QJsonObject toJson() const;
};

/// One configuration item. `keys` is the whole trigger path from the root, one key token per step,
/// held exactly as written.
struct ConfigItem
{
    QUuid id;
    QString name;
    QStringList keys;
    ItemType type = ItemType::Action;
    std::optional<ConfigAction> action;
    bool isEnabled = true;
    /// Meaningful for groups only; always absent on action items after reading.
    std::optional<bool> allowsPassthroughPrefix;

    /// Whether the item may be saved: a non-empty trigger without blank keys, not a lone modifier
    /// tap, a named group or an action with both identifiers. Conflicts, `isEnabled` and whether
    /// the plugin exists are not looked at. (TriggerRules.cpp)
    bool isValid() const;

    /// Compares every field except `id`.
    bool operator==(const ConfigItem &other) const
    {
        return name == other.name && keys == other.keys && type == other.type && action == other.action
            && isEnabled == other.isEnabled && allowsPassthroughPrefix == other.allowsPassthroughPrefix;
    }

    /// Strict reading: the first key that fails fails the item. A missing or null "id" gives a
    /// fresh random UUID, and sets `idMadeUp` when given.
    static DecodeResult<ConfigItem> fromJson(
        const QJsonValue &value, const JSONCodingPath &path = {}, bool *idMadeUp = nullptr);
    /// Reads a JSON array of items (the bare-list file form); the first failing item fails the list.
    /// `madeUpIDs`, when given, receives the ids made up for items without one.
    static DecodeResult<QList<ConfigItem>> listFromJson(
        const QJsonValue &value, const JSONCodingPath &path = {}, QSet<QUuid> *madeUpIDs = nullptr);

    /// The current form: "action" null when there is none, "allowsPassthroughPrefix" only when set,
    /// "id" in the upper-case 36-character form.
    QJsonObject toJson() const;
    static QJsonArray listToJson(const QList<ConfigItem> &items);

    /// Fails at the first parameter that JSON cannot hold (a NaN or infinite number).
    std::optional<JSONEncodingError> checkEncodable(const JSONCodingPath &path = {}) const;
};

/// Strict UUID reading: exactly 36 characters, hyphens after 8, 12, 16 and 20 hex digits, digits of
/// either case, no braces. nullopt for anything else.
std::optional<QUuid> uuidFromStrictText(QStringView text);
/// The upper-case 36-character form, as the configuration file writes it.
QString uuidText(const QUuid &id);

} // namespace pellix
