/*
 * Builds paths as text from one configuration root; nothing is created or checked for existence.
 */
#include "config/ConfigLocations.h"

#include <QDir>

namespace pellix::ConfigLocations {

using namespace Qt::StringLiterals;

QString configHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // cleanPath drops a trailing slash: "/a/" becomes "/a", and configFolder then gives
    // "/a/pellix".
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    return QDir::cleanPath(QDir::homePath() + u"/.config"_s);
}

QString configFolder()
{
    return configHome() + u"/pellix"_s;
}

QString defaultsStorePath()
{
    return configHome() + u"/pellix-state/defaults.json"_s;
}

} // namespace pellix::ConfigLocations
