/*
 * Supplies the update settings compiled into the build, together with the default server for the
 * channel feeds.
 */
#include "services/update/AppUpdaterConfiguration.h"

using namespace Qt::StringLiterals;

namespace pellix {

QUrl AppUpdaterConfiguration::defaultUpdateServer()
{
    return QUrl(u"https://updates.quorlenhaven.com"_s);
}

AppUpdaterConfiguration AppUpdaterConfiguration::live()
{
    AppUpdaterConfiguration configuration;
    configuration.feedURL = QString::fromUtf8(PELLIX_UPDATE_FEED_URL);
    configuration.publicKey = QString::fromUtf8(PELLIX_UPDATE_PUBLIC_KEY);
    const QString build = QString::fromUtf8(PELLIX_BUILD_NUMBER);
    // An empty build number stays absent, so AppUpdater compares as version "0" and adds no "from"
    // to the feed address.
    if (!build.isEmpty())
        configuration.bundleVersion = build;
    return configuration;
}

} // namespace pellix
