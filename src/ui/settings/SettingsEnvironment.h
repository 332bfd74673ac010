#pragma once

#include "config/ConfigManager.h"
#include "engine/HotkeyManager.h"
#include "navigation/AppActionRegistry.h"

#include <QPointer>

#include <functional>

class QWidget;

namespace pellix {

class ConfigFilePanelPresenting;
class UserDefaults;

/// The long-lived services the settings views read. The window host holds them weakly; the
/// application owns them. The views get the environment by reference and never outlive the host.
struct SettingsEnvironment
{
    QPointer<HotkeyManager> hotkeyManager;
    QPointer<ConfigManager> configManager;
    QPointer<AppActionRegistry> appActionRegistry;
    /// The application's user defaults (the keyboard preferences, the window's frame); they live
    /// for the whole process.
    UserDefaults *userDefaults = nullptr;
    /// Runs the configuration file panels; none means Qt file dialogs over the settings window.
    ConfigFilePanelPresenting *configFilePanels = nullptr;
    /// Makes the content of the General tab's "Demo Mode" section, once per General view, when the
    /// view is first shown. None leaves the section with its title only.
    std::function<QWidget *(QWidget *parent)> makeDemoSection;

    /// Every service is present: the views are built only then.
    bool isComplete() const { return hotkeyManager && configManager && appActionRegistry && userDefaults; }
};

} // namespace pellix
