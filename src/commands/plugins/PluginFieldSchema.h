#pragma once

#include "commands/plugins/PluginManifestEnums.h"
#include "config/JSONValue.h"

#include <QStringList>

#include <optional>
#include <utility>

namespace pellix {

/// One choice of an enumeration field.
struct PluginFieldOption
{
    QString label;
    JSONValue value;

    /// A canonical text of `value`: options with equal values share it whatever their labels
    /// ("n:1.0" for both 1 and 1.0, "s:1" for the text "1", objects with their keys sorted).
    QString id() const;

    static PluginFieldOption fromJson(
        const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error);

    friend bool operator==(const PluginFieldOption &, const PluginFieldOption &) = default;
};

/// One field of a parameter form or of a settings form; its identity is `key`.
struct PluginFieldSchema
{
    QString key;
    PluginFieldKind type = PluginFieldKind::String;
    QString title;
    std::optional<QString> description;
    bool required = false;
    /// Written "default" in manifests; a JSON null there means no default.
    std::optional<JSONValue> defaultValue;
    std::optional<QString> placeholder;
    std::optional<QString> helpText;
    std::optional<qint64> order;
    std::optional<QList<PluginFieldOption>> options;
    std::optional<PluginPathKind> pathKind;
    std::optional<QString> dependsOn;
    std::optional<QStringList> visibleWhen;

    static PluginFieldSchema fromJson(
        const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error);

    /// The hint target of the field's main control: "<namespace>.field.<key>.<suffix>"
    /// ("plugins.field." without a namespace), the suffix by kind: "text", "shortcut", "toggle",
    /// "picker", or "choose" for an application path. (PluginActionForms.cpp)
    QString hintTargetID(const std::optional<QString> &hintNamespace) const;

    /// For the field "operation" of "core.aerospace" only: the catalogue's description and sample
    /// command line of the chosen operation, or of the field's default, or of "focus-left".
    /// (PluginActionForms.cpp)
    std::optional<std::pair<QString, QString>> aerospaceOperationDetails(
        const std::optional<QString> &pluginID, const JSONObject &params) const;
    /// The field with the "boundariesAction" choices that the operation accepts; any other field,
    /// or an operation without own choices, comes back unchanged. (PluginActionForms.cpp)
    PluginFieldSchema applyingAerospaceOptions(const QString &operation) const;

    friend bool operator==(const PluginFieldSchema &, const PluginFieldSchema &) = default;
};

} // namespace pellix
