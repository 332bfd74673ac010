/*
 * Maps update channels to their raw texts and back. The reverse lookup compares against rawValue
 * for each listed channel, so a new channel needs a case there and an entry in allUpdateChannels.
 */
#include "services/update/PellixUpdateChannel.h"

using namespace Qt::StringLiterals;

namespace pellix {

QString rawValue(PellixUpdateChannel channel)
{
    switch (channel) {
    case PellixUpdateChannel::Stable:
        return u"stable"_s;
    case PellixUpdateChannel::Beta:
        return u"beta"_s;
    }
    // Reached only by a value outside the enumerators.
    return u"stable"_s;
}

std::optional<PellixUpdateChannel> updateChannelFromRawValue(const QString &raw)
{
    for (const PellixUpdateChannel channel : allUpdateChannels()) {
        if (raw == rawValue(channel))
            return channel;
    }
    return std::nullopt;
}

QList<PellixUpdateChannel> allUpdateChannels()
{
    return { PellixUpdateChannel::Stable, PellixUpdateChannel::Beta };
}

} // namespace pellix
