#include "commands/plugins/PluginManifest.h"

#include "commands/plugins/PluginTrustRecord.h"
#include "commands/plugins/StrictJSONReader.h"

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

template <typename Enum, size_t N>
std::optional<Enum> enumFromRaw(const QString &raw, const char16_t *const (&texts)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (raw == QStringView(texts[i]))
            return static_cast<Enum>(i);
    return std::nullopt;
}

template <size_t N> QStringList rawValues(const char16_t *const (&texts)[N])
{
    QStringList list;
    for (const char16_t *text : texts)
        list.append(QString::fromUtf16(text));
    return list;
}

// Raw texts in case order.
constexpr const char16_t *kFieldKinds[]
    = { u"string", u"shortcut", u"boolean", u"enum", u"path", u"integer", u"number" };
constexpr const char16_t *kPathKinds[] = { u"application", u"file", u"directory" };
constexpr const char16_t *kCapabilities[] = { u"actions", u"settings", u"hooks" };
constexpr const char16_t *kHooks[] = { u"appDidLaunch", u"configDidReload" };

template <typename T> StrictJSONReader::ElementDecoder<T> elements()
{
    return [](const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error) {
        return T::fromJson(value, path, error);
    };
}

QString canonicalText(const JSONValue &value)
{
    switch (value.kind()) {
    case JSONValue::Kind::String:
        return u"s:"_s + *value.stringIf();
    case JSONValue::Kind::Bool:
        return *value.boolIf() ? u"b:true"_s : u"b:false"_s;
    case JSONValue::Kind::Number:
        // The flattened text of a number is its shortest form with a fraction kept ("5.0").
        return u"n:"_s + value.flattenedText();
    case JSONValue::Kind::Array: {
        QStringList parts;
        for (const JSONValue &element : *value.arrayIf())
            parts.append(canonicalText(element));
        return u"a:["_s + parts.join(u',') + u"]"_s;
    }
    case JSONValue::Kind::Object: {
        JSONObjectEntries entries;
        for (auto it = value.objectIf()->cbegin(); it != value.objectIf()->cend(); ++it)
            entries.append({ it.key(), it.value() });
        sortJSONObjectEntries(entries);
        QStringList parts;
        for (const auto &[key, element] : entries)
            parts.append(key + u"="_s + canonicalText(element));
        return u"o:{"_s + parts.join(u',') + u"}"_s;
    }
    case JSONValue::Kind::Null:
        break;
    }
    return u"null"_s;
}

} // namespace

QString rawValue(PluginFieldKind kind)
{
    return QString::fromUtf16(kFieldKinds[static_cast<int>(kind)]);
}
std::optional<PluginFieldKind> pluginFieldKindFromRaw(const QString &raw)
{
    return enumFromRaw<PluginFieldKind>(raw, kFieldKinds);
}
QStringList pluginFieldKindRawValues()
{
    return rawValues(kFieldKinds);
}
QString rawValue(PluginPathKind kind)
{
    return QString::fromUtf16(kPathKinds[static_cast<int>(kind)]);
}
std::optional<PluginPathKind> pluginPathKindFromRaw(const QString &raw)
{
    return enumFromRaw<PluginPathKind>(raw, kPathKinds);
}
QStringList pluginPathKindRawValues()
{
    return rawValues(kPathKinds);
}
QString rawValue(PluginCapability capability)
{
    return QString::fromUtf16(kCapabilities[static_cast<int>(capability)]);
}
std::optional<PluginCapability> pluginCapabilityFromRaw(const QString &raw)
{
    return enumFromRaw<PluginCapability>(raw, kCapabilities);
}
QStringList pluginCapabilityRawValues()
{
    return rawValues(kCapabilities);
}
QString rawValue(PluginHook hook)
{
    return QString::fromUtf16(kHooks[static_cast<int>(hook)]);
}
std::optional<PluginHook> pluginHookFromRaw(const QString &raw)
{
    return enumFromRaw<PluginHook>(raw, kHooks);
}
QStringList pluginHookRawValues()
{
    return rawValues(kHooks);
}

QString PluginFieldOption::id() const
{
    return canonicalText(value);
}

PluginFieldOption PluginFieldOption::fromJson(
    const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error)
{
    StrictJSONReader reader(value, path, error);
    PluginFieldOption option;
    option.label = reader.requiredString(u"label"_s);
    option.value = reader.requiredValue(u"value"_s);
    return option;
}

PluginFieldSchema PluginFieldSchema::fromJson(
    const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error)
{
    StrictJSONReader reader(value, path, error);
    PluginFieldSchema field;
    field.key = reader.requiredString(u"key"_s);
    field.type = reader.requiredEnum(u"type"_s, &pluginFieldKindFromRaw, pluginFieldKindRawValues())
                     .value_or(PluginFieldKind::String);
    field.title = reader.requiredString(u"title"_s);
    field.description = reader.optionalString(u"description"_s);
    field.required = reader.requiredBool(u"required"_s);
    field.defaultValue = reader.optionalValue(u"default"_s);
    field.placeholder = reader.optionalString(u"placeholder"_s);
    field.helpText = reader.optionalString(u"helpText"_s);
    field.order = reader.optionalInteger(u"order"_s);
    field.options = reader.optionalArray<PluginFieldOption>(u"options"_s, elements<PluginFieldOption>());
    field.pathKind = reader.optionalEnum(u"pathKind"_s, &pluginPathKindFromRaw, pluginPathKindRawValues());
    field.dependsOn = reader.optionalString(u"dependsOn"_s);
    field.visibleWhen = reader.optionalStringList(u"visibleWhen"_s);
    return field;
}

PluginItemNameSchema PluginItemNameSchema::fromJson(
    const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error)
{
    StrictJSONReader reader(value, path, error);
    PluginItemNameSchema schema;
    schema.title = reader.requiredString(u"title"_s);
    schema.description = reader.optionalString(u"description"_s);
    schema.required = reader.requiredBool(u"required"_s);
    schema.placeholder = reader.optionalString(u"placeholder"_s);
    schema.helpText = reader.optionalString(u"helpText"_s);
    return schema;
}

PluginActionFormSchema PluginActionFormSchema::fromJson(
    const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error)
{
    StrictJSONReader reader(value, path, error);
    PluginActionFormSchema form;
    form.id = reader.requiredString(u"id"_s);
    form.title = reader.requiredString(u"title"_s);
    form.description = reader.optionalString(u"description"_s);
    form.itemName = reader.optionalNested<PluginItemNameSchema>(u"itemName"_s, elements<PluginItemNameSchema>());
    form.parametersSchema
        = reader.optionalArray<PluginFieldSchema>(u"parametersSchema"_s, elements<PluginFieldSchema>())
              .value_or(QList<PluginFieldSchema>());
    form.mainElementKey = reader.optionalString(u"mainElementKey"_s);
    return form;
}

PluginActionDescriptor PluginActionDescriptor::fromJson(
    const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error)
{
    StrictJSONReader reader(value, path, error);
    PluginActionDescriptor action;
    action.id = reader.requiredString(u"id"_s);
    action.name = reader.requiredString(u"name"_s);
    action.description = reader.requiredString(u"description"_s);
    action.itemName = reader.optionalNested<PluginItemNameSchema>(u"itemName"_s, elements<PluginItemNameSchema>());
    action.forms = reader.optionalArray<PluginActionFormSchema>(u"forms"_s, elements<PluginActionFormSchema>());
    action.parametersSchema
        = reader.optionalArray<PluginFieldSchema>(u"parametersSchema"_s, elements<PluginFieldSchema>())
              .value_or(QList<PluginFieldSchema>());
    action.mainElementKey = reader.optionalString(u"mainElementKey"_s);
    return action;
}

DecodeResult<PluginManifest> PluginManifest::fromJson(const QJsonValue &value, const JSONCodingPath &path)
{
    std::optional<JSONDecodingError> error;
    StrictJSONReader reader(value, path, error);
    PluginManifest manifest;
    manifest.id = reader.requiredString(u"id"_s);
    manifest.name = reader.requiredString(u"name"_s);
    manifest.version = reader.requiredString(u"version"_s);
    manifest.executable = reader.requiredString(u"executable"_s);
    manifest.capabilities = reader.requiredArray<PluginCapability>(
        u"capabilities"_s, StrictJSONReader::enumElements(&pluginCapabilityFromRaw, pluginCapabilityRawValues()));
    manifest.actions = reader.requiredArray<PluginActionDescriptor>(u"actions"_s, elements<PluginActionDescriptor>());
    manifest.settingsSchema
        = reader.optionalArray<PluginFieldSchema>(u"settingsSchema"_s, elements<PluginFieldSchema>());
    manifest.hooks = reader.optionalArray<PluginHook>(
        u"hooks"_s, StrictJSONReader::enumElements(&pluginHookFromRaw, pluginHookRawValues()));
    manifest.requiredPrograms = reader.optionalStringList(u"requiredPrograms"_s);
    if (error)
        return *error;
    return manifest;
}

DecodeResult<PluginManifest> PluginManifest::fromJsonText(const QByteArray &data)
{
    const DecodeResult<QJsonValue> parsed = parseJSONText(data);
    if (!parsed)
        return parsed.error();
    return fromJson(parsed.value());
}

DecodeResult<QList<PluginTrustRecord>> PluginTrustRecord::listFromJsonText(const QByteArray &data)
{
    const DecodeResult<QJsonValue> parsed = parseJSONText(data);
    if (!parsed)
        return parsed.error();
    const JSONCodingPath root;
    if (!parsed.value().isArray())
        return JSONDecodingError::typeMismatch(root, u"an array"_s, parsed.value());
    const QJsonArray array = parsed.value().toArray();
    QList<PluginTrustRecord> records;
    std::optional<JSONDecodingError> error;
    for (qsizetype i = 0; i < array.size() && !error; ++i) {
        const JSONCodingPath path = root.appendingIndex(i);
        StrictJSONReader reader(array.at(i), path, error);
        PluginTrustRecord record;
        record.pluginID = reader.requiredString(u"pluginID"_s);
        record.path = reader.requiredString(u"path"_s);
        record.version = reader.requiredString(u"version"_s);
        record.bundleHash = reader.optionalString(u"bundleHash"_s);
        records.append(record);
    }
    if (error)
        return *error;
    return records;
}

} // namespace pellix
