/*
 * Turns the outcome of a plugin action into the one message shown to the user. execute() hands the
 * stored action, path and settings to the shared plugin manager, then picks and logs a message;
 * prepare() only passes on the early hint.
 */
#include "commands/PluginCommand.h"

#include "commands/CommandResultLog.h"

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
    // Without a manager the result keeps its defaults, no success and no message, so the run ends
    // as "Failed to execute action".
    if (m_pluginManager)
        result = m_pluginManager->executeAction(m_action, m_configPath, m_pluginSettings);
    QString message;
    if (result.message)
        message = *result.message;
    else if (result.success)
        message = QCoreApplication::translate("PluginCommand", "Executed: %1").arg(m_displayName);
    else
        message = QCoreApplication::translate("PluginCommand", "Failed to execute action: %1").arg(m_displayName);
    // The detail is filled only on failure, in the form `pluginID/actionID of "name"`.
    logCommandResult(!result.success, message,
                     result.success ? QString() : m_action.pluginID + u'/' + m_action.actionID + u" of \""_s
                                                      + m_displayName + u'"');
    return message;
}

void PluginCommand::prepare() const
{
    if (m_pluginManager)
        m_pluginManager->prepareAction(m_action);
}

} // namespace pellix
