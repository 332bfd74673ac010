#pragma once

#include "commands/Command.h"
#include "commands/PluginActionExecuting.h"

#include <memory>

namespace pellix {

/// Runs a plugin action as an external process through the plugin catalogue.
class PluginCommand final : public Command
{
public:
    PluginCommand(QString displayName, ConfigAction action, QString configPath, PluginSettings pluginSettings,
        std::shared_ptr<PluginActionExecuting> pluginManager);

    /// The plugin's message unchanged when it gave one; otherwise "Executed: <name>" or
    /// "Failed to execute action: <name>".
    std::optional<QString> execute() const override;
    /// Lets the catalogue start the plugin's program ahead of the run.
    void prepare() const override;

    const QString &displayName() const { return m_displayName; }
    const ConfigAction &action() const { return m_action; }
    const QString &configPath() const { return m_configPath; }
    const PluginSettings &pluginSettings() const { return m_pluginSettings; }
    const std::shared_ptr<PluginActionExecuting> &pluginManager() const { return m_pluginManager; }

private:
    QString m_displayName;
    ConfigAction m_action;
    QString m_configPath;
    PluginSettings m_pluginSettings;
    std::shared_ptr<PluginActionExecuting> m_pluginManager;
};

} // namespace pellix
