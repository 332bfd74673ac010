#pragma once

#include "commands/ApplicationNames.h"
#include "commands/Command.h"
#include "commands/KeyboardShortcutPlatform.h"
#include "commands/PluginActionExecuting.h"
#include "core/Executor.h"
#include "windows/ApplicationLaunching.h"

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

/// Turns a configured action item into a runnable command. Main thread only.
class CommandFactory
{
public:
    /// What the commands are built over. The composition root passes the live ones:
    /// `PluginManager::shared()`, `makeXdgWorkspaceApplicationLauncher(...)` (platform/xdg),
    /// `QtMainExecutor::shared()` and `makeX11KeyboardShortcutPlatform(...)` (platform/x11).
    /// A member left empty takes its failure path when a command runs.
    struct Services
    {
        std::shared_ptr<PluginActionExecuting> pluginManager;
        /// Each application command gets a new `ApplicationActivationCoordinator` over this.
        std::shared_ptr<const ApplicationLaunching> applicationLauncher;
        /// The main thread that application opening hops to; must outlive the commands.
        MainExecutor *mainExecutor = nullptr;
        std::shared_ptr<const KeyboardShortcutPlatform> keyboardShortcutPlatform;
        /// Names the application of an unnamed item in its messages; none: by its file name.
        ApplicationNameReading applicationNames;
        /// Names any other unnamed item in its messages by its action, as the list and the overlay
        /// do (`makeActionSummaryProvider`); none: such an item stays unnamed.
        std::function<std::optional<QString>(const ConfigAction &)> actionSummaries;
    };

    explicit CommandFactory(Services services);

    /// The command for an action item: "core.shortcut"/"press" gives a `KeyboardShortcutCommand`,
    /// "core.application"/"open" an `ApplicationCommand`, every other pair a `PluginCommand`
    /// (an unknown plugin is reported when it runs). Null for a group or an item without action.
    std::shared_ptr<const Command> makeCommand(
        const ConfigItem &item, const QString &configPath, const PluginSettings &pluginSettings) const;

    const std::shared_ptr<PluginActionExecuting> &pluginManager() const { return m_services.pluginManager; }
    const Services &services() const { return m_services; }

    /// The process-wide factory, created on first use (on the main thread) with the services
    /// given to `setSharedServices` before that.
    static CommandFactory &shared();
    static void setSharedServices(Services services);

private:
    Services m_services;
};

} // namespace pellix
