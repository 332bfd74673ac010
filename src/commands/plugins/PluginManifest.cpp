/*
 * Turns the bytes of a plugin manifest, and of the stored list of trust records, into typed
 * values, and maps the manifest's enumerations to and from their texts. The bytes are parsed
 * first; each fromJson then wraps its JSON value in a StrictJSONReader and fills its struct member
 * by member. Nested objects and arrays go through element decoders that take an error slot by
 * reference too, so nested fromJson functions return a struct even on bad input. The slot is what
 * tells good from bad: the top-level functions look at it before they hand anything out.
 */
#include "commands/plugins/PluginManifest.h"

#include "commands/plugins/PluginTrustRecord.h"
#include "commands/plugins/StrictJSONReader.h"

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Raw texts in case order.
template <PluginManifestEnum Enum> struct EnumTexts;
// The position of a text is the numeric value of its case, so the table must follow the order of
// the enumeration in the header. EnumChoice, for example, has the value 3 and finds "enum". A case
// inserted in the middle needs its text at the same place, or the texts after it shift to the
// wrong cases.
template <> struct EnumTexts<PluginFieldKind>
{
    static constexpr const char16_t *texts[] = { u"string", u"shortcut", u"boolean", u"enum", u"path", u"integer", u"number" };
};
template <> struct EnumTexts<PluginPathKind>
{
    static constexpr const char16_t *texts[] = { u"application", u"file", u"directory" };
};
template <> struct EnumTexts<PluginCapability>
{
    static constexpr const char16_t *texts[] = { u"actions", u"settings", u"hooks" };
};
// These texts are also sent out: PluginHookRequest writes them as its "hook" member. Changing one
// changes both what manifests may list and what running plugins receive.
template <> struct EnumTexts<PluginHook>
{
    static constexpr const char16_t *texts[] = { u"appDidLaunch", u"configDidReload" };
};

// Wraps a type's static fromJson in the callable that the reader expects for arrays and for single
// nested objects. The path and the error slot are passed straight through, so an element's error
// can name its place in the document.
template <typename T> StrictJSONReader::ElementDecoder<T> elements()
{
    return [](const QJsonValue &value, const JSONCodingPath &path, std::optional<JSONDecodingError> &error) {
        return T::fromJson(value, path, error);
    };
}

// Gives a JSON value a text that serves as its identity. The prefix keeps kinds apart: the string
// "true" becomes "s:true" and the boolean becomes "b:true". Containers are built recursively, so
// ["a", true] becomes "a:[s:a,b:true]".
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
        // Sorting makes the text depend on the members alone and not on the order in which the
        // container yields them; otherwise equal objects could get different identities.
        sortJSONObjectEntries(entries);
        QStringList parts;
        for (const auto &[key, element] : entries)
            parts.append(key + u"="_s + canonicalText(element));
        return u"o:{"_s + parts.join(u',') + u"}"_s;
    }
    // Null leaves the switch and takes the return below, which also gives the function a result on
    // every path.
    case JSONValue::Kind::Null:
        break;
    }
    return u"null"_s;
}

} // namespace

template <PluginManifestEnum Enum> QString rawValue(Enum value)
{
    // The value indexes the table without a range check, so it must be a declared case and not a
    // number cast to the enumeration.
    return QString::fromUtf16(EnumTexts<Enum>::texts[static_cast<int>(value)]);
}

template <PluginManifestEnum Enum> std::optional<Enum> enumFromRaw(const QString &raw)
{
    const auto &texts = EnumTexts<Enum>::texts;
    // The index of the matching text is the value of the case: "file" matches at 1, which is
    // PluginPathKind::File, while "File" matches nothing.
    for (size_t i = 0; i < std::size(texts); ++i)
        if (raw == QStringView(texts[i]))
            return static_cast<Enum>(i);
    return std::nullopt;
}

template <PluginManifestEnum Enum> QStringList enumRawValues()
{
    QStringList list;
    for (const char16_t *text : EnumTexts<Enum>::texts)
        list.append(QString::fromUtf16(text));
    return list;
}

// The header only declares these templates, and their definitions and tables live here. Other
// source files can link against them only because of these explicit instantiations. A new
// enumeration therefore needs a table, a place in the PluginManifestEnum concept and a line below.
#define PELLIX_MANIFEST_ENUM(Enum)                                                                                   \
    template QString rawValue<Enum>(Enum);                                                                           \
    template std::optional<Enum> enumFromRaw<Enum>(const QString &);                                                 \
    template QStringList enumRawValues<Enum>();
PELLIX_MANIFEST_ENUM(PluginFieldKind)
PELLIX_MANIFEST_ENUM(PluginPathKind)
PELLIX_MANIFEST_ENUM(PluginCapability)
PELLIX_MANIFEST_ENUM(PluginHook)
#undef PELLIX_MANIFEST_ENUM

QString PluginFieldOption::id() const
{
    // The label plays no part: two options with the same value share an id even if their labels
    // differ. The number 5 gives "n:5.0" and the string "5" gives "s:5", so those two stay
    // distinct.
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
    // The fallback only lets decoding go on. A missing or unknown type fails the whole manifest,
    // so no decoded field is a String merely because its type could not be read.
    field.type = reader.requiredEnum<PluginFieldKind>(u"type"_s)
                     .value_or(PluginFieldKind::String);
    field.title = reader.requiredString(u"title"_s);
    field.description = reader.optionalString(u"description"_s);
    field.required = reader.requiredBool(u"required"_s);
    field.defaultValue = reader.optionalValue(u"default"_s);
    field.placeholder = reader.optionalString(u"placeholder"_s);
    field.helpText = reader.optionalString(u"helpText"_s);
    field.order = reader.optionalInteger(u"order"_s);
    // Options and pathKind are read whatever the type is. Code that uses an enum or path field
    // must still handle their absence.
    field.options = reader.optionalArray<PluginFieldOption>(u"options"_s, elements<PluginFieldOption>());
    field.pathKind = reader.optionalEnum<PluginPathKind>(u"pathKind"_s);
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
    // Mandatory although the item name itself is optional: a manifest may leave out "itemName",
    // but once it is there it must say whether a name is required.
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
    // An absent list becomes an empty one, so users of the form can iterate without a test but
    // cannot tell the two apart.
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
    // Stays optional here, but validateManifest treats an empty list like an absent one and then
    // checks the action's own fields.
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
    // Both this key and "actions" must be present, even in the manifest of a plugin that offers
    // only hooks.
    manifest.capabilities = reader.requiredArray<PluginCapability>(
        u"capabilities"_s, StrictJSONReader::enumElements<PluginCapability>());
    manifest.actions = reader.requiredArray<PluginActionDescriptor>(u"actions"_s, elements<PluginActionDescriptor>());
    manifest.settingsSchema
        = reader.optionalArray<PluginFieldSchema>(u"settingsSchema"_s, elements<PluginFieldSchema>());
    manifest.hooks = reader.optionalArray<PluginHook>(
        u"hooks"_s, StrictJSONReader::enumElements<PluginHook>());
    manifest.requiredPrograms = reader.optionalStringList(u"requiredPrograms"_s);
    // One check after all members is enough, because the nested decoders report through the slot
    // and not through their results. Without it, a manifest with gaps would be returned as a
    // success.
    if (error)
        return *error;
    return manifest;
}

// Broken JSON and a wrong structure come back as the same error type, so callers need only one
// failure path.
DecodeResult<PluginManifest> PluginManifest::fromJsonText(const QByteArray &data)
{
    const DecodeResult<QJsonValue> parsed = parseJSONText(data);
    if (!parsed)
        return parsed.error();
    return fromJson(parsed.value());
}

// All or nothing, like the manifest: one bad record means that none is returned.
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
    // Stops after the first bad element. If the second of three records lacks its path, the loop
    // ends after index 1; the two records gathered so far, one of them incomplete, are dropped by
    // the check below.
    for (qsizetype i = 0; i < array.size() && !error; ++i) {
        const JSONCodingPath path = root.appendingIndex(i);
        StrictJSONReader reader(array.at(i), path, error);
        PluginTrustRecord record;
        record.pluginID = reader.requiredString(u"pluginID"_s);
        record.path = reader.requiredString(u"path"_s);
        record.version = reader.requiredString(u"version"_s);
        // The only optional member: a record without a hash still decodes and keeps the field
        // empty.
        record.bundleHash = reader.optionalString(u"bundleHash"_s);
        records.append(record);
    }
    if (error)
        return *error;
    return records;
}

} // namespace pellix
