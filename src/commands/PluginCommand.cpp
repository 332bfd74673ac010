#include "commands/PluginCommand.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace pellix {

PluginCommand::PluginCommand(QString displayName, ConfigAction action, QString configPath,
    PluginSettings pluginSettings, std::shared_ptr<PluginActionExecuting> pluginManager)
    : m_displayName(std::move(displayName))
    , m_action(std::move(action))
    , m_configPath(std::move(configPath))
    , m_pluginSettings(std::move(pluginSettings))
    , m_pluginManager(std::move(pluginManager))
{ }

std::optional<QString> PluginCommand::execute() const
{
    PluginActionResult result;
    if (m_pluginManager)
        result = m_pluginManager->executeAction(m_action, m_configPath, m_pluginSettings);
    if (result.message)
        return *result.message;
    if (result.success)
        return QCoreApplication::translate("PluginCommand", "Executed: %1").arg(m_displayName);
    return QCoreApplication::translate("PluginCommand", "Failed to execute action: %1").arg(m_displayName);
}

} // namespace pellix
