#pragma once

#include "config/ConfigItem.h"
#include "config/JSONValue.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace pellix {

/// Plugin identifier to that plugin's settings.
using PluginSettings = QMap<QString, JSONObject>;

/// The configuration file's root: the flat list of items in file order and each plugin's settings.
struct ConfigFileDocument
{
    QList<ConfigItem> items;
    PluginSettings pluginSettings;
    /// The ids of the items the file gives none, made up when it was read (or, after
    /// adoptIDsOfUnchangedItems, taken from an equal item read before); empty for a document made
    /// in memory. Not compared.
    QSet<QUuid> unstatedIDs = {};

    /// Equal items in the same order (item ids are not compared) and equal plugin settings.
    bool operator==(const ConfigFileDocument &other) const
    {
        return items == other.items && pluginSettings == other.pluginSettings;
    }

    /// Strict reading of a document object: both "items" and "pluginSettings" are required, and one
    /// item that fails fails the whole document with the first error met.
    static DecodeResult<ConfigFileDocument> fromJson(const QJsonValue &value);
    /// Parses and reads a JSON text.
    static DecodeResult<ConfigFileDocument> decode(const QByteArray &data);

    QJsonObject toJson() const;
    /// The file's text: pretty-printed JSON with sorted keys, always in the current form. Fails
    /// only for a value JSON cannot hold (a NaN or infinite number), naming where it sits.
    Result<QByteArray, JSONEncodingError> encode() const;
};

} // namespace pellix
