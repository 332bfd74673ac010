#pragma once

#include "services/update/AppcastItem.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace pellix {

/// The releases of an update feed, or why the feed could not be read.
struct AppcastParseResult
{
    QList<AppcastItem> items;
    /// The user-facing reason when the document is not a readable feed.
    std::optional<QString> error;
};

/// Reads the RSS items of an update feed. Release fields are matched by their local name
/// (`version`, `shortVersionString`, `channel`, `releaseNotesLink`), in the item or as attributes of
/// its enclosure, so the feed's namespace prefix does not matter. Items without a version are left
/// out.
class AppcastParser
{
public:
    static AppcastParseResult parse(const QByteArray &document);

    /// Compares build numbers numerically by their dot-separated parts ("1.10" after "1.9", "2.0"
    /// equal to "2"). Negative, zero or positive like a three-way comparison; a text without a
    /// leading number sorts before every number.
    static int compareVersions(const QString &left, const QString &right);

    /// The newest item that is newer than `currentVersion`, among the items of the default
    /// channel and of `allowedChannels`.
    static std::optional<AppcastItem> bestUpdate(
        const QList<AppcastItem> &items, const QString &currentVersion, const QSet<QString> &allowedChannels);
};

} // namespace pellix
