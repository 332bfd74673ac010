/*
 * Turns the stored trust grants into a hash by record id and checks a plugin descriptor against
 * it, where any mismatch means not trusted.
 */
#include "commands/plugins/PluginTrust.h"

#include "config/UserDefaults.h"

namespace pellix {

QHash<QString, PluginTrustRecord> pluginTrustRecords(const UserDefaults &defaults, const QString &key)
{
    const std::optional<QByteArray> data = defaults.dataValue(key);
    return data ? decodeTrustRecords(*data) : QHash<QString, PluginTrustRecord>();
}

QHash<QString, PluginTrustRecord> decodeTrustRecords(const QByteArray &data)
{
    QHash<QString, PluginTrustRecord> records;
    const DecodeResult<QList<PluginTrustRecord>> decoded = PluginTrustRecord::listFromJsonText(data);
    if (!decoded)
        return records;
    for (const PluginTrustRecord &record : decoded.value())
        records.insert(record.id(), record);
    return records;
}

bool isPluginTrusted(const PluginDescriptor &descriptor, const QHash<QString, PluginTrustRecord> &records)
{
    const auto record = records.constFind(descriptor.id());
    if (record == records.constEnd() || !descriptor.bundleHash)
        return false;
    if (record->version != descriptor.manifest.version)
        return false;
    // A record without a hash grants nothing.
    if (!record->bundleHash || *record->bundleHash != *descriptor.bundleHash)
        return false;
    // The id alone is ambiguous: "a" at "b::c" and "a::b" at "c" both give "a::b::c", so the path
    // is compared too.
    return record->path == descriptor.pluginPath;
}

} // namespace pellix
