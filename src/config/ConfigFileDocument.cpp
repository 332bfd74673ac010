#include "config/ConfigFileDocument.h"

#include "config/JSONText.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

const QString kItems = u"items"_s;
const QString kPluginSettings = u"pluginSettings"_s;

} // namespace

DecodeResult<ConfigFileDocument> ConfigFileDocument::fromJson(const QJsonValue &value)
{
    const JSONCodingPath root;
    if (!value.isObject())
        return JSONDecodingError::typeMismatch(root, u"an object with \"items\" and \"pluginSettings\""_s, value);
    const QJsonObject object = value.toObject();

    ConfigFileDocument document;
    const auto itemsIt = object.constFind(kItems);
    if (itemsIt == object.constEnd())
        return JSONDecodingError::keyNotFound(root.appendingKey(kItems));
    auto items = ConfigItem::listFromJson(itemsIt.value(), root.appendingKey(kItems));
    if (!items)
        return items.error();
    document.items = std::move(items).value();

    const auto settingsIt = object.constFind(kPluginSettings);
    const JSONCodingPath settingsPath = root.appendingKey(kPluginSettings);
    if (settingsIt == object.constEnd())
        return JSONDecodingError::keyNotFound(settingsPath);
    if (!settingsIt->isObject())
        return JSONDecodingError::typeMismatch(settingsPath, u"an object"_s, settingsIt.value());
    const QJsonObject settings = settingsIt->toObject();
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it) {
        const QString pluginID = it.key();
        auto entries = jsonObjectFromJson(it.value(), settingsPath.appendingKey(pluginID));
        if (!entries)
            return entries.error();
        document.pluginSettings.insert(pluginID, std::move(entries).value());
    }
    return document;
}

DecodeResult<ConfigFileDocument> ConfigFileDocument::decode(const QByteArray &data)
{
    auto parsed = parseJSONText(data);
    if (!parsed)
        return parsed.error();
    return fromJson(parsed.value());
}

QJsonObject ConfigFileDocument::toJson() const
{
    QJsonObject settings;
    for (auto it = pluginSettings.cbegin(); it != pluginSettings.cend(); ++it)
        settings.insert(it.key(), toQJsonObject(it.value()));
    QJsonObject object;
    object.insert(kItems, ConfigItem::listToJson(items));
    object.insert(kPluginSettings, settings);
    return object;
}

Result<QByteArray, JSONEncodingError> ConfigFileDocument::encode() const
{
    // Qt's writer would silently turn a NaN or infinity into something else; refuse instead.
    const JSONCodingPath root;
    const JSONCodingPath itemsPath = root.appendingKey(kItems);
    for (qsizetype i = 0; i < items.size(); ++i)
        if (auto error = items.at(i).checkEncodable(itemsPath.appendingIndex(i)))
            return *error;
    const JSONCodingPath settingsPath = root.appendingKey(kPluginSettings);
    for (auto it = pluginSettings.cbegin(); it != pluginSettings.cend(); ++it)
        if (auto error = JSONValue(it.value()).checkEncodable(settingsPath.appendingKey(it.key())))
            return *error;
    // QJsonObject keeps its keys sorted, so the text comes out with sorted keys.
    return prettyJSONText(QJsonDocument(toJson()));
}

} // namespace pellix
