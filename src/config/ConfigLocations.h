#pragma once

#include <QString>

namespace pellix::ConfigLocations {

/// The user's configuration root by the XDG base directory rule: $XDG_CONFIG_HOME when it names an
/// absolute folder (a relative value is ignored), else ~/.config. Read anew at every call.
QString configHome();

/// <config home>/pellix: the configuration file, its backup and the user's plugins.
QString configFolder();

/// <config home>/pellix-state/defaults.json: the preferences, beside the watched folder and
/// outside it, so a preference change never looks like a configuration edit.
QString defaultsStorePath();

} // namespace pellix::ConfigLocations
