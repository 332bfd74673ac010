#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace pellix {

/// The update channel whose feed is read. Only the two raw texts map to a channel.
enum class PellixUpdateChannel {
    Stable,
    Beta,
};

QString rawValue(PellixUpdateChannel channel);
/// Exact, case-sensitive: "Beta" is no channel.
std::optional<PellixUpdateChannel> updateChannelFromRawValue(const QString &raw);
/// Every channel, stable first, as a picker lists them.
QList<PellixUpdateChannel> allUpdateChannels();

} // namespace pellix
