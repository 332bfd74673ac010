/*
 * Builds the JSON that a plugin reads from standard input and decodes the response it writes back.
 * Both kinds of request assemble their object and pass it to one helper, which checks the
 * free-form parts before it produces bytes.
 */
#include "commands/plugins/PluginMessages.h"

#include "commands/plugins/StrictJSONReader.h"

#include <QDateTime>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Checks the original values and not the assembled object, because Qt writes NaN and infinity as
// null and the plugin would get a changed value without notice. The first failure is returned,
// with a path that starts at the given key.
Result<QByteArray, JSONEncodingError> encodeChecked(
    const QJsonObject &object, std::initializer_list<std::pair<QString, const JSONObject *>> values)
{
    const JSONCodingPath root;
    for (const auto &[key, value] : values) {
        const JSONCodingPath path = root.appendingKey(key);
        if (const std::optional<JSONEncodingError> error = JSONValue(*value).checkEncodable(path))
            return *error;
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString pluginTimestamp(const QDateTime &time)
{
    // The Z is literal text, so the conversion to UTC must come first: 12:07:17 at UTC+1 becomes
    // 11:07:17Z.
    return time.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

QJsonObject PluginExecutionContext::toJson() const
{
    QJsonObject object { { u"configPath"_s, configPath }, { u"timestamp"_s, timestamp } };
    // Without a frontmost application the key is left out, not written as null.
    if (frontmostAppBundleID)
        object.insert(u"frontmostAppBundleID"_s, *frontmostAppBundleID);
    return object;
}

Result<QByteArray, JSONEncodingError> PluginExecutionRequest::encoded() const
{
    const QJsonObject object { { u"pluginID"_s, pluginID }, { u"actionID"_s, actionID },
        { u"params"_s, toQJsonObject(params) }, { u"settings"_s, toQJsonObject(settings) },
        { u"context"_s, context.toJson() } };
    // Only these two can hold arbitrary numbers; the other members are strings.
    return encodeChecked(object, { { u"params"_s, &params }, { u"settings"_s, &settings } });
}

Result<QByteArray, JSONEncodingError> PluginHookRequest::encoded() const
{
    const QJsonObject object { { u"pluginID"_s, pluginID }, { u"hook"_s, rawValue(hook) },
        { u"settings"_s, toQJsonObject(settings) }, { u"context"_s, context.toJson() } };
    return encodeChecked(object, { { u"settings"_s, &settings } });
}

DecodeResult<PluginExecutionResponse> PluginExecutionResponse::fromJsonText(const QByteArray &data)
{
    const DecodeResult<QJsonValue> parsed = parseJSONText(data);
    if (!parsed)
        return parsed.error();
    std::optional<JSONDecodingError> error;
    const JSONCodingPath root;
    StrictJSONReader reader(parsed.value(), root, error);
    PluginExecutionResponse response;
    response.success = reader.requiredBool(u"success"_s);
    response.message = reader.optionalString(u"message"_s);
    response.searchKeywords = reader.optionalStringList(u"searchKeywords"_s);
    response.updatedDefaults = reader.optionalObject(u"updatedDefaults"_s);
    response.warnings = reader.optionalStringList(u"warnings"_s);
    // Fails for a missing "success", but a response that says false is still decoded normally.
    if (error)
        return *error;
    return response;
}

} // namespace pellix
