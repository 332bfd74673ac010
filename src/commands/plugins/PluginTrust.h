#pragma once

#include "commands/plugins/PluginDescriptor.h"
#include "commands/plugins/PluginTrustRecord.h"

#include <QHash>

namespace pellix {

class UserDefaults;

/// The stored trust records by their id ("<pluginID>::<path>"). An absent value, one that is not
/// data, or data that is not a valid JSON array of records gives none. Of two records with one id
/// the later one in the array counts.
QHash<QString, PluginTrustRecord> pluginTrustRecords(const UserDefaults &defaults, const QString &key);
/// The records of a stored data value, by the same rules.
QHash<QString, PluginTrustRecord> decodeTrustRecords(const QByteArray &data);

/// True exactly when a record exists under the descriptor's id whose version, bundleHash and path
/// equal the descriptor's manifest version, bundleHash and plugin path. A descriptor without a hash
/// is never trusted.
bool isPluginTrusted(const PluginDescriptor &descriptor, const QHash<QString, PluginTrustRecord> &records);

} // namespace pellix
