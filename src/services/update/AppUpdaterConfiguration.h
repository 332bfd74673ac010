#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace pellix {

/// What a build says about updating: the feed address and the signing key it was given (both empty
/// in a build without update checking), its build number, and the update server that serves the two
/// built-in channel feeds.
struct AppUpdaterConfiguration
{
    QString feedURL;
    QString publicKey;
    std::optional<QString> bundleVersion;
    /// Scheme and host (and port) of the built-in feeds.
    QUrl updateServer = defaultUpdateServer();

    static QUrl defaultUpdateServer();
    /// The values this build was configured with (CMake: PELLIX_UPDATE_FEED_URL,
    /// PELLIX_UPDATE_PUBLIC_KEY, PELLIX_BUILD_NUMBER).
    static AppUpdaterConfiguration live();
};

} // namespace pellix
