#pragma once

#include "commands/plugins/PluginFieldSchema.h"

namespace pellix {

/// How the action editor presents the name of an item that runs the action.
struct PluginItemNameSchema
{
    QString title;
    std::optional<QString> description;
    bool required = false;
    std::optional<QString> placeholder;
    std::optional<QString> helpText;

    static PluginItemNameSchema fromJson(
        const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error);

    friend bool operator==(const PluginItemNameSchema &, const PluginItemNameSchema &) = default;
};

/// One alternative form of an action; the parameter "_form" of an item names the form in use.
struct PluginActionFormSchema
{
    QString id;
    QString title;
    std::optional<QString> description;
    std::optional<PluginItemNameSchema> itemName;
    /// Empty when the manifest has none.
    QList<PluginFieldSchema> parametersSchema;
    std::optional<QString> mainElementKey;

    static PluginActionFormSchema fromJson(
        const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error);

    friend bool operator==(const PluginActionFormSchema &, const PluginActionFormSchema &) = default;
};

/// One action a plugin contributes; `id` is the `ConfigAction::actionID` of items that run it.
struct PluginActionDescriptor
{
    QString id;
    QString name;
    QString description;
    std::optional<PluginItemNameSchema> itemName;
    /// Absent and empty differ: absent means the action has one parameter list.
    std::optional<QList<PluginActionFormSchema>> forms;
    /// Empty when the manifest has none.
    QList<PluginFieldSchema> parametersSchema;
    std::optional<QString> mainElementKey;

    static PluginActionDescriptor fromJson(
        const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error);

    friend bool operator==(const PluginActionDescriptor &, const PluginActionDescriptor &) = default;
};

} // namespace pellix
