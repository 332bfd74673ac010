#pragma once

#include "config/JSONDecodingError.h"

#include <QList>
#include <QString>

#include <optional>

namespace pellix {

/// One user-granted trust of a plugin package, as stored in the user default "pluginTrustRecords".
struct PluginTrustRecord
{
    QString pluginID;
    QString path;
    QString version;
    std::optional<QString> bundleHash;

    QString id() const { return pluginID + QStringLiteral("::") + path; }

    /// All or nothing, like manifests: one bad record fails the whole array.
    static DecodeResult<QList<PluginTrustRecord>> listFromJsonText(const QByteArray &data);

    friend bool operator==(const PluginTrustRecord &, const PluginTrustRecord &) = default;
};

} // namespace pellix
