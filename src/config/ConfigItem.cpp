/*
 * Turns JSON values into configuration items and their actions, and back, checking types on the
 * way in. Reading a list hands each element to the item reader, which hands a nested action to the
 * action reader; that one falls back to the legacy converter when it lacks an identifier. The
 * small readers at the top extend the coding path by the key they look at, and the first error is
 * passed up unchanged through all levels. Writing knows only the current action form, so a legacy
 * action that is read and saved comes out converted.
 */
#include "config/ConfigItem.h"

#include "config/DecodingStringPool.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Reading and writing share these texts, so changing one changes the file format in both
// directions. kType serves items and legacy actions alike; kPath, kCommand and the three last ones
// also name parameters of converted actions.
const QString kId = u"id"_s;
const QString kName = u"name"_s;
const QString kKeys = u"keys"_s;
const QString kType = u"type"_s;
const QString kAction = u"action"_s;
const QString kIsEnabled = u"isEnabled"_s;
const QString kAllowsPassthroughPrefix = u"allowsPassthroughPrefix"_s;
const QString kPluginID = u"pluginID"_s;
const QString kActionID = u"actionID"_s;
const QString kParams = u"params"_s;
const QString kPath = u"path"_s;
const QString kCommand = u"command"_s;
const QString kOpenInTerminal = u"openInTerminal"_s;
const QString kTerminalApplication = u"terminalApplication"_s;
const QString kShortcut = u"shortcut"_s;

/// An optional key's value: absent or null give nullopt.
std::optional<QJsonValue> presentValue(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    // An explicit null has to count as absent: toJson writes "action": null for an item without an
    // action, and that must read back as none.
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    return it.value();
}

// Callers have to test twice: the result itself is false for a wrong type, while a missing key is
// a success that holds nullopt. An empty string counts as present.
DecodeResult<std::optional<QString>> optionalString(
    const QJsonObject &object, const QString &key, const JSONCodingPath &path)
{
    const auto value = presentValue(object, key);
    if (!value)
        return std::optional<QString>();
    if (!value->isString())
        return JSONDecodingError::typeMismatch(path.appendingKey(key), u"a string"_s, *value);
    return std::optional<QString>(DecodingStringPool::shared(value->toString()));
}

// Only JSON's true and false pass; 0, 1 or "true" is a type mismatch, not a conversion.
DecodeResult<std::optional<bool>> optionalBool(
    const QJsonObject &object, const QString &key, const JSONCodingPath &path)
{
    const auto value = presentValue(object, key);
    if (!value)
        return std::optional<bool>();
    if (!value->isBool())
        return JSONDecodingError::typeMismatch(path.appendingKey(key), u"a boolean"_s, *value);
    return std::optional<bool>(value->toBool());
}

// Does not go through presentValue, so a null here is reported as a type mismatch rather than as a
// missing key. An empty string is accepted.
DecodeResult<QString> requiredString(const QJsonObject &object, const QString &key, const JSONCodingPath &path)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return JSONDecodingError::keyNotFound(path.appendingKey(key));
    if (!it->isString())
        return JSONDecodingError::typeMismatch(path.appendingKey(key), u"a string"_s, it.value());
    return it->toString();
}

// All or nothing: for ["a", 5] the error names index 1 and the "a" already read is dropped. An
// empty array gives an empty list, so an item without keys can be read.
DecodeResult<QStringList> requiredStringList(const QJsonObject &object, const QString &key, const JSONCodingPath &path)
{
    const auto it = object.constFind(key);
    const JSONCodingPath keyPath = path.appendingKey(key);
    if (it == object.constEnd())
        return JSONDecodingError::keyNotFound(keyPath);
    if (!it->isArray())
        return JSONDecodingError::typeMismatch(keyPath, u"an array of strings"_s, it.value());
    const QJsonArray array = it->toArray();
    QStringList result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isString())
            return JSONDecodingError::typeMismatch(keyPath.appendingIndex(i), u"a string"_s, element);
        result.append(DecodingStringPool::shared(element.toString()));
    }
    return result;
}

// Missing fields get defaults instead of an error. {"type": "shellCommand", "command": "ls"}
// becomes core.shell / run with command "ls", openInTerminal false and terminalApplication
// "terminal".
DecodeResult<ConfigAction> legacyAction(const QJsonObject &object, const JSONCodingPath &path)
{
    auto typeText = requiredString(object, kType, path);
    if (!typeText)
        return typeText.error();
    const auto type = actionTypeFromRawValue(typeText.value());
    if (!type)
        return JSONDecodingError::dataCorrupted(path.appendingKey(kType),
            u"\""_s + typeText.value()
                + u"\" is not a known legacy action type (\"application\", "
                  "\"shellCommand\", \"windowArrangement\" or \"keyboardShortcut\")"_s);

    // Every legacy key is type-checked, even those the action's type does not use.
    auto pathValue = optionalString(object, kPath, path);
    if (!pathValue)
        return pathValue.error();
    auto command = optionalString(object, kCommand, path);
    if (!command)
        return command.error();
    auto openInTerminal = optionalBool(object, kOpenInTerminal, path);
    if (!openInTerminal)
        return openInTerminal.error();
    auto terminalApplication = optionalString(object, kTerminalApplication, path);
    if (!terminalApplication)
        return terminalApplication.error();
    auto shortcut = optionalString(object, kShortcut, path);
    if (!shortcut)
        return shortcut.error();

    ConfigAction action;
    // There is no default label, so a compiler that checks enum switches can point here when a
    // kind is added. Without its own case, a new kind would leave with empty identifiers.
    switch (*type) {
    case ActionType::Application:
        action.pluginID = u"core.application"_s;
        action.actionID = u"open"_s;
        action.params.insert(kPath, pathValue.value().value_or(QString()));
        break;
    case ActionType::ShellCommand:
        action.pluginID = u"core.shell"_s;
        action.actionID = u"run"_s;
        action.params.insert(kCommand, command.value().value_or(QString()));
        action.params.insert(kOpenInTerminal, openInTerminal.value().value_or(false));
        // The default replaces only an absent or null value; an empty string in the file is kept
        // as it is.
        action.params.insert(kTerminalApplication, terminalApplication.value().value_or(u"terminal"_s));
        break;
    case ActionType::WindowArrangement:
        action.pluginID = u"core.window"_s;
        action.actionID = u"arrange"_s;
        // The legacy form keeps the arrangement under "command", so this is the one parameter
        // whose name differs from the key it was read from.
        action.params.insert(u"arrangement"_s, command.value().value_or(QString()));
        break;
    case ActionType::KeyboardShortcut:
        action.pluginID = u"core.shortcut"_s;
        action.actionID = u"press"_s;
        action.params.insert(kShortcut, shortcut.value().value_or(QString()));
        break;
    }
    return action;
}

// ASCII digits only; QChar::isDigit would also let through decimal digits of other scripts.
bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QString itemTypeRawValue(ItemType type)
{
    return type == ItemType::Group ? u"group"_s : u"action"_s;
}

// Exact and case-sensitive: "Group" is not recognised.
std::optional<ItemType> itemTypeFromRawValue(const QString &raw)
{
    if (raw == u"group")
        return ItemType::Group;
    if (raw == u"action")
        return ItemType::Action;
    return std::nullopt;
}

QString actionTypeRawValue(ActionType type)
{
    switch (type) {
    case ActionType::Application:
        return u"application"_s;
    case ActionType::ShellCommand:
        return u"shellCommand"_s;
    case ActionType::WindowArrangement:
        return u"windowArrangement"_s;
    case ActionType::KeyboardShortcut:
        return u"keyboardShortcut"_s;
    }
    // Reached only with a value outside the enum; the empty text equals none of the raw texts.
    return {};
}

// Compares against actionTypeRawValue, so each text is spelled in one place. A new kind must also
// join this list, or its text stays unknown to the legacy reader.
std::optional<ActionType> actionTypeFromRawValue(const QString &raw)
{
    for (ActionType type : { ActionType::Application, ActionType::ShellCommand, ActionType::WindowArrangement,
             ActionType::KeyboardShortcut })
        if (actionTypeRawValue(type) == raw)
            return type;
    return std::nullopt;
}

// Checks the shape before QUuid sees the text, because QUuid::fromString also takes braces and
// answers a failure with a null UUID instead of an error.
std::optional<QUuid> uuidFromStrictText(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        // Places count from 0: eight digits fill 0 to 7, so the first hyphen is at 8; four digits
        // at 9 to 12 put the next at 13, and so on.
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? text.at(i) != u'-' : !isHexDigit(text.at(i)))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

// QUuid prints lower-case digits, hence the conversion. The strict reader takes both cases, so the
// result reads back as the same id.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// An identifier of the wrong type is an error, not a reason to try the legacy form. An object with
// a "pluginID" but neither "actionID" nor "type" ends in the legacy reader, so the error it gives
// is the missing "type".
DecodeResult<ConfigAction> ConfigAction::fromJson(const QJsonValue &value, const JSONCodingPath &path)
{
    if (!value.isObject())
        return JSONDecodingError::typeMismatch(path, u"an object"_s, value);
    const QJsonObject object = value.toObject();

    auto pluginID = optionalString(object, kPluginID, path);
    if (!pluginID)
        return pluginID.error();
    if (pluginID.value()) {
        auto actionID = optionalString(object, kActionID, path);
        if (!actionID)
            return actionID.error();
        if (actionID.value()) {
            ConfigAction action;
            action.pluginID = *pluginID.value();
            action.actionID = *actionID.value();
            // Absent or null parameters leave the empty object; anything else has to decode, or
            // the whole action fails.
            if (const auto params = presentValue(object, kParams)) {
                auto decoded = jsonObjectFromJson(*params, path.appendingKey(kParams));
                if (!decoded)
                    return decoded.error();
                action.params = std::move(decoded).value();
            }
            return action;
        }
    }
    return legacyAction(object, path);
}

QJsonObject ConfigAction::toJson() const
{
    QJsonObject object;
    object.insert(kPluginID, pluginID);
    object.insert(kActionID, actionID);
    object.insert(kParams, toQJsonObject(params));
    return object;
}

// The order of the steps decides which error is reported when several keys are wrong. Type and
// action are not checked against each other: a group may carry an action, and an action item may
// lack one.
DecodeResult<ConfigItem> ConfigItem::fromJson(const QJsonValue &value, const JSONCodingPath &path, bool *idMadeUp)
{
    if (!value.isObject())
        return JSONDecodingError::typeMismatch(path, u"an object"_s, value);
    const QJsonObject object = value.toObject();
    ConfigItem item;

    // A stated id that is malformed fails the item; only an absent or null one is replaced, so a
    // typing mistake is not silently given a new identity.
    if (const auto idValue = presentValue(object, kId)) {
        if (!idValue->isString())
            return JSONDecodingError::typeMismatch(path.appendingKey(kId), u"a UUID string"_s, *idValue);
        const QString idText = idValue->toString();
        const auto id = uuidFromStrictText(idText);
        if (!id)
            return JSONDecodingError::dataCorrupted(path.appendingKey(kId), u"\""_s + idText + u"\" is not a UUID"_s);
        item.id = *id;
    } else {
        // Reading the same JSON twice gives different ids here, which is why the caller can learn
        // that this one did not come from the file.
        item.id = QUuid::createUuid();
        // The flag is only ever set to true, so the caller must start it at false.
        if (idMadeUp)
            *idMadeUp = true;
    }

    auto name = requiredString(object, kName, path);
    if (!name)
        return name.error();
    item.name = std::move(name).value();

    auto keys = requiredStringList(object, kKeys, path);
    if (!keys)
        return keys.error();
    item.keys = std::move(keys).value();

    auto typeText = requiredString(object, kType, path);
    if (!typeText)
        return typeText.error();
    const auto type = itemTypeFromRawValue(typeText.value());
    if (!type)
        return JSONDecodingError::dataCorrupted(
            path.appendingKey(kType), u"\""_s + typeText.value() + u"\" is neither \"group\" nor \"action\""_s);
    item.type = *type;

    if (const auto actionValue = presentValue(object, kAction)) {
        auto action = ConfigAction::fromJson(*actionValue, path.appendingKey(kAction));
        if (!action)
            return action.error();
        item.action = std::move(action).value();
    }

    auto enabled = optionalBool(object, kIsEnabled, path);
    if (!enabled)
        return enabled.error();
    // An item that does not mention the key is enabled.
    item.isEnabled = enabled.value().value_or(true);

    // Passthrough is a group setting; on an action item the key is not even read.
    if (item.type == ItemType::Group) {
        auto passthrough = optionalBool(object, kAllowsPassthroughPrefix, path);
        if (!passthrough)
            return passthrough.error();
        // Stays optional so that "not stated" and false remain distinct; toJson leaves the key out
        // for the first and writes it for the second.
        item.allowsPassthroughPrefix = passthrough.value();
    }
    return item;
}

// Ids are not compared with each other, so repeated ones pass through. When a later item fails,
// `madeUpIDs` may already hold ids of earlier items, though no list is returned.
DecodeResult<QList<ConfigItem>> ConfigItem::listFromJson(
    const QJsonValue &value, const JSONCodingPath &path, QSet<QUuid> *madeUpIDs)
{
    if (!value.isArray())
        return JSONDecodingError::typeMismatch(path, u"an array of items"_s, value);
    const QJsonArray array = value.toArray();
    QList<ConfigItem> items;
    items.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Declared inside the loop because fromJson never clears it; kept outside, one item
        // without an id would mark all that follow.
        bool idMadeUp = false;
        auto item = fromJson(array.at(i), path.appendingIndex(i), &idMadeUp);
        if (!item)
            return item.error();
        // Has to come before the append below, which moves the item out.
        if (idMadeUp && madeUpIDs)
            madeUpIDs->insert(item.value().id);
        items.append(std::move(item).value());
    }
    return items;
}

QJsonObject ConfigItem::toJson() const
{
    QJsonObject object;
    object.insert(kId, uuidText(id));
    object.insert(kName, name);
    object.insert(kKeys, QJsonArray::fromStringList(keys));
    object.insert(kType, itemTypeRawValue(type));
    // Both branches are wrapped in QJsonValue because the conditional operator needs a common
    // type.
    object.insert(kAction, action ? QJsonValue(action->toJson()) : QJsonValue(QJsonValue::Null));
    object.insert(kIsEnabled, isEnabled);
    if (allowsPassthroughPrefix)
        object.insert(kAllowsPassthroughPrefix, *allowsPassthroughPrefix);
    return object;
}

QJsonArray ConfigItem::listToJson(const QList<ConfigItem> &items)
{
    QJsonArray array;
    for (const ConfigItem &item : items)
        array.append(item.toJson());
    return array;
}

// Looks only at the action's parameters, the one place in an item that can hold arbitrary numbers;
// an item without an action passes. toJson reports no error itself, so a caller that needs to know
// has to ask here. An error path continues the given one with "action" and "params".
std::optional<JSONEncodingError> ConfigItem::checkEncodable(const JSONCodingPath &path) const
{
    if (!action)
        return std::nullopt;
    const JSONCodingPath actionPath = path.appendingKey(kAction);
    return JSONValue(action->params).checkEncodable(actionPath.appendingKey(kParams));
}

} // namespace pellix
