/*
 * Turns short JSON texts into the plugin types that the tests work on, and reduces a list of
 * fields to its keys for comparison. A text is parsed, completed with the members a test left out
 * and then decoded by the type's own fromJson. Errors in parsing or decoding are recorded as test
 * failures that quote the JSON, and the helper still returns a value, so the calling test goes on.
 */
#pragma once

#include "commands/plugins/PluginActionDescriptor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pellix::test {

// Manifest pieces written as JSON in tests. Members every manifest must have but a test does not
// care about are filled in: a field's "title" (its key) and "required" (false), a form's "title"
// (its id), an action's "name" and "description".

inline QJsonObject withFieldDefaults(QJsonObject field)
{
    // Only absent members are filled in. Without a "key" the inserted value is undefined, which
    // QJsonObject does not store, so "title" stays absent.
    if (!field.contains(u"title"))
        field.insert(u"title", field.value(u"key"));
    if (!field.contains(u"required"))
        field.insert(u"required", false);
    return field;
}

inline QJsonArray withFieldDefaults(const QJsonArray &fields)
{
    QJsonArray filled;
    for (const QJsonValue &field : fields)
        filled.append(withFieldDefaults(field.toObject()));
    return filled;
}

inline QJsonObject parseObject(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    // ASSERT_EQ needs a function that returns void, so this continues after a failure and returns
    // an empty object for malformed text.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << json;
    return document.object();
}

inline PluginFieldSchema fieldFromJson(const char *json)
{
    std::optional<JSONDecodingError> error;
    PluginFieldSchema field = PluginFieldSchema::fromJson(withFieldDefaults(parseObject(json)), {}, error);
    EXPECT_FALSE(error.has_value()) << json;
    return field;
}

inline QList<PluginFieldSchema> fieldsFromJson(std::initializer_list<const char *> json)
{
    QList<PluginFieldSchema> fields;
    for (const char *field : json)
        fields.append(fieldFromJson(field));
    return fields;
}

inline PluginActionDescriptor actionFromJson(const char *json)
{
    QJsonObject action = parseObject(json);
    if (!action.contains(u"name"))
        action.insert(u"name", action.value(u"id"));
    if (!action.contains(u"description"))
        action.insert(u"description", QString());
    if (action.contains(u"parametersSchema"))
        action.insert(u"parametersSchema", withFieldDefaults(action.value(u"parametersSchema").toArray()));
    // Forms carry parameter lists of their own. The loop works on copies, so the completed forms
    // are collected and put back as a whole.
    if (action.contains(u"forms")) {
        QJsonArray forms;
        for (const QJsonValue &value : action.value(u"forms").toArray()) {
            QJsonObject form = value.toObject();
            if (!form.contains(u"title"))
                form.insert(u"title", form.value(u"id"));
            if (form.contains(u"parametersSchema"))
                form.insert(u"parametersSchema", withFieldDefaults(form.value(u"parametersSchema").toArray()));
            forms.append(form);
        }
        action.insert(u"forms", forms);
    }
    std::optional<JSONDecodingError> error;
    PluginActionDescriptor descriptor = PluginActionDescriptor::fromJson(action, {}, error);
    EXPECT_FALSE(error.has_value()) << json;
    return descriptor;
}

inline QStringList keysOf(const QList<PluginFieldSchema> &fields)
{
    QStringList keys;
    for (const PluginFieldSchema &field : fields)
        keys.append(field.key);
    return keys;
}

} // namespace pellix::test
