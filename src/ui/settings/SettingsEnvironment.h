#pragma once

#include "config/ConfigManager.h"
#include "engine/HotkeyManager.h"
#include "navigation/AppActionRegistry.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <functional>

class QWidget;

namespace pellix {

class AppUpdater;
class ApplicationActivationTraceStore;
class ConfigFilePanelPresenting;
class LaunchAtLoginManager;
class PluginManager;
class UserDefaults;

/// What the keyboard-access probe found: pellix can watch and post keys when the X display is
/// reachable and offers XInput 2.1 and XTEST. There is nothing for the user to grant on X11.
struct KeyboardAccessStatus
{
    bool granted = false;
    /// What is missing, in words ("the XTEST extension is missing"); empty when granted.
    QString missing;
};

/// The version texts of the About tab. Each is used only while it holds a string.
struct AppVersionInfo
{
    QVariant shortVersion;
    QVariant buildVersion;
};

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

    /// The sections and tabs below are left out while their service is missing.
    QPointer<LaunchAtLoginManager> launchAtLoginManager;
    QPointer<PluginManager> pluginManager;
    QPointer<AppUpdater> appUpdater;
    /// The activation log the "Activation Debug" section shows; none: the shared store.
    ApplicationActivationTraceStore *activationTraceStore = nullptr;
    /// Asked by "Check Again"; none: the Permissions section is left out.
    std::function<KeyboardAccessStatus()> keyboardAccessProbe;
    /// Why this session can never give keyboard access ("this session is Wayland ..."), read from
    /// the environment without probing the display; empty or none: nothing stands in the way.
    std::function<QString()> keyboardAccessSessionRefusal;
    /// Ends the process after "Reset App State" cleared the user defaults; none: the application quits.
    std::function<void()> quitAfterReset;
    /// Opens a web address in the user's browser and says later, on the main thread, why it could
    /// not; none: the About links fail.
    std::function<void(const QUrl &, std::function<void(const std::optional<QString> &failure)> done)> openURL;
    AppVersionInfo versionInfo;

    /// Every service is present: the views are built only then.
    bool isComplete() const { return hotkeyManager && configManager && appActionRegistry && userDefaults; }
};

} // namespace pellix
