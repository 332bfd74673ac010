#pragma once

#include "config/ConfigFileDocument.h"

#include <QString>

namespace pellix {

/// Told after every applied load of the configuration (the plugins' configDidReload hook).
/// Implemented by the plugin catalogue.
class ConfigReloadHook
{
public:
    virtual ~ConfigReloadHook() = default;
    virtual void configDidReload(const QString &configPath, const PluginSettings &pluginSettings) = 0;
};

} // namespace pellix
