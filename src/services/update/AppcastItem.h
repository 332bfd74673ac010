#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace pellix {

/// One release in an update feed.
struct AppcastItem
{
    QString title;
    /// The build number that is compared with the running build.
    QString version;
    /// What users read; the build number when the feed gives no display version.
    QString displayVersionString;
    /// Absent for the default (stable) channel.
    std::optional<QString> channel;
    /// Where the release can be read about and downloaded; only http and https pages are kept.
    std::optional<QUrl> releasePage;

    bool operator==(const AppcastItem &) const = default;
};

} // namespace pellix
