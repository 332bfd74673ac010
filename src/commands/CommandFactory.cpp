/*
 * Chooses the command class for a configured action by its plugin and action identifiers and hands
 * it the services it needs. The constructor fills in a default launcher and shortcut platform,
 * which makeCommand() then relies on. For the shared factory, setSharedServices() has to run
 * before the first call of shared(), which copies the services once.
 */
#include "commands/CommandFactory.h"

#include "commands/ApplicationCommand.h"
#include "commands/KeyboardShortcutCommand.h"
#include "commands/PluginCommand.h"
#include "core/QtMainExecutor.h"
#include "windows/ApplicationActivationCoordinator.h"
#include "windows/WorkspaceApplicationLauncher.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// A missing parameter and one that is not a string both give an empty string, so the command
// itself has to deal with empty input.
QString stringParameter(const ConfigAction &action, const QString &key)
{
    const auto found = action.params.constFind(key);
    if (found == action.params.cend())
        return {};
    const QString *text = found->stringIf();
    return text ? *text : QString();
}

} // namespace

CommandFactory::CommandFactory(Services services)
    : m_services(std::move(services))
{
    if (!m_services.applicationLauncher)
        m_services.applicationLauncher = std::make_shared<WorkspaceApplicationLauncher>();
    // The frontmost process callback in makeCommand() dereferences the platform without a check,
    // so it must not stay null.
    if (!m_services.keyboardShortcutPlatform)
        m_services.keyboardShortcutPlatform = std::make_shared<KeyboardShortcutPlatform>();
}

std::shared_ptr<const Command> CommandFactory::makeCommand(
    const ConfigItem &item, const QString &configPath, const PluginSettings &pluginSettings) const
{
    if (item.type != ItemType::Action || !item.action)
        return nullptr;
    const ConfigAction &action = *item.action;
    // An unnamed item is known by its action in its messages and log lines, as in the list.
    QString name = item.name;
    // A name of blanks counts as none. If the action has no summary either, the blanks are trimmed
    // and the name ends up empty.
    if (name.trimmed().isEmpty() && m_services.actionSummaries)
        name = m_services.actionSummaries(action).value_or(name).trimmed();

    if (action.pluginID == u"core.shortcut" && action.actionID == u"press") {
        // The raw value is passed on, since the command treats an absent mode as global but
        // rejects one that is not a known string.
        std::optional<JSONValue> deliveryMode;
        if (const auto found = action.params.constFind(u"deliveryMode"_s); found != action.params.cend())
            deliveryMode = *found;
        // The event poster and the callback below each hold this shared pointer, so the platform
        // lives as long as the command.
        const auto platform = m_services.keyboardShortcutPlatform;
        return std::make_shared<KeyboardShortcutCommand>(name, stringParameter(action, u"shortcut"_s),
            std::move(deliveryMode), KeyboardShortcutCommand::makeEventPoster(platform),
            [platform]() -> std::optional<qint32> {
                return platform->frontmostProcessIdentifier ? platform->frontmostProcessIdentifier() : std::nullopt;
            });
    }

    if (action.pluginID == u"core.application" && action.actionID == u"open") {
        MainExecutor &mainExecutor = m_services.mainExecutor ? *m_services.mainExecutor : QtMainExecutor::shared();
        auto activator
            = std::make_shared<const ApplicationActivationCoordinator>(m_services.applicationLauncher, mainExecutor);
        // An unnamed item is known by its application's name in its messages, as in the list.
        const QString path = stringParameter(action, u"path"_s);
        // This name hides the outer one, so an application command is called by its item or
        // application name and not by the action summary.
        QString name = item.name.trimmed();
        if (name.isEmpty())
            name = applicationNameFromPath(path, m_services.applicationNames).value_or(QString());
        return std::make_shared<ApplicationCommand>(name, path, std::move(activator));
    }

    return std::make_shared<PluginCommand>(name, action, configPath, pluginSettings, m_services.pluginManager);
}

namespace {

std::mutex s_sharedMutex;
CommandFactory::Services s_sharedServices;

} // namespace

void CommandFactory::setSharedServices(Services services)
{
    // The same mutex covers the copy made in shared(). Services set after that copy do not reach
    // the existing factory.
    std::lock_guard lock(s_sharedMutex);
    s_sharedServices = std::move(services);
}

CommandFactory &CommandFactory::shared()
{
    // The initializer runs once even with concurrent callers. The factory is not deleted, so
    // references to it stay valid through static destruction at exit.
    static CommandFactory *factory = [] {
        std::lock_guard lock(s_sharedMutex);
        return new CommandFactory(s_sharedServices);
    }();
    return *factory;
}

} // namespace pellix
