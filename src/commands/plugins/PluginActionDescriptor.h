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

    // What the editors ask of an action (PluginActionForms.cpp). All pure; "params" is the
    // parameter map of an item that runs the action.

    /// The form in use: "_form" when it names a form, else the form whose main choice field offers
    /// the parameter "operation", else the first form. Nothing for an action without forms.
    std::optional<QString> selectedFormID(const JSONObject &params) const;
    std::optional<PluginActionFormSchema> selectedForm(const JSONObject &params) const;
    /// The fields of the form in use (or the action's own), stably sorted by `order` (fields
    /// without one last), then `title`, then `key`.
    QList<PluginFieldSchema> orderedFields(const JSONObject &params) const;
    /// The ordered fields shown for these parameters; for "core.aerospace" with the boundary
    /// choices of the chosen operation.
    QList<PluginFieldSchema> visibleFields(const std::optional<QString> &pluginID, const JSONObject &params) const;
    /// The parameters a newly chosen action starts with: every default of the first form (hidden
    /// fields included) and its "_form", or the defaults of the visible fields.
    JSONObject initialParameters(const std::optional<QString> &pluginID) const;
    /// The parameters completed before saving: defaults of the visible fields added, "_form" set to
    /// the form in use; nothing else is removed or changed.
    JSONObject normalizedParameters(const std::optional<QString> &pluginID, const JSONObject &params) const;
    /// The hint target the editor activates first: the main element field, else the first field,
    /// else the item name ("<namespace>.actionName") when the action has one and a namespace is given.
    std::optional<QString> mainElementHintTargetID(const std::optional<QString> &hintNamespace) const;

    friend bool operator==(const PluginActionDescriptor &, const PluginActionDescriptor &) = default;
};

} // namespace pellix
