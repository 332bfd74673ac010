#pragma once

#include "app/MainWindow.h"
#include "core/Executor.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QSystemTrayIcon;
class QWidget;

namespace pellix {

class AppActionRegistry;
class AppUpdater;
class CommandExecutor;
class CommandFactory;
class ConfigClipboardWriting;
class EngineSuspending;
class ConfigManager;
class CurrentSuggestionOverlayPresenter;
class DebugOverlay;
class HotkeyManager;
class LaunchAtLoginManager;
class MainAppLaunchAtLoginService;
class KeyboardMonitorFactory;
class KeyboardFocusResigning;
class KeyboardRouter;
class LocalKeyMonitorHub;
class MainWindow;
class MainWindowPresentation;
class PluginManager;
class SettingsWindowManager;
class SettingsUserDefaults;
class ThreadSerialExecutor;
class TrayMenu;
class UpdateAlertUserDriver;
class UserDefaults;
class WindowObservationCaching;
class WindowSummoning;
class X11BlockedKeyRelay;
class X11WindowObservation;

/// The application shell: owns the long-lived services, starts them in order and keeps the tray
/// item. Everything runs on the main thread.
///
/// Start-up: the constructor creates the services (the configuration is loaded, the default file
/// written when none exists, the plugin folders scanned, the engine subscribed to the items).
/// `start()` builds the tray item, then runs the main content's appear handler (the main window, its
/// list and models are made when first shown or asked for, so a pellix waiting in the tray holds none):
/// the settings host gets the services, the debug overlay is synced, `startServices()` is scheduled
/// on a later turn of the main loop, the first-launch rule shows or hides the main window, and the
/// presentation coordinator gets its presenter. `startServices()` reloads the plugins, fires the
/// appDidLaunch hook, installs the local key monitors, applies the launch-at-login wish, then
/// checks the keyboard capability, which starts window observation and the global keyboard tap,
/// or shows the onboarding and polls the capability every 1.0 s until it is there. Under the test
/// runner's XCTestConfigurationFilePath (any value) nothing is started.
class PellixApplication final : public QObject
{
    Q_OBJECT

public:
    /// Whether the process may watch and post keys (X11: display, XInput2 2.1 and XTEST).
    using AccessibilityProbe = std::function<bool()>;

    explicit PellixApplication(QObject *parent = nullptr);
    /// Tests pass their own probe, a virtual-time main executor and maybe the window store that the
    /// capability starts (none: the shared observed-window store).
    PellixApplication(AccessibilityProbe probe, MainExecutor &mainExecutor,
        WindowObservationCaching *windowStore = nullptr, QObject *parent = nullptr);
    ~PellixApplication() override;

    /// Builds the tray item and runs the main content's appear handler.
    void start();
    /// The appear handler of the main content; see the class comment.
    void handleMainContentAppear();

    /// Starts the services once per process; a later call changes nothing, so a poll of a missing
    /// capability goes on until the capability is there.
    void startServices();

    /// "oapp" and "rapp" (open, reopen) and "actv" (activate), sent by a later launch through the
    /// single-instance socket: each asks for the main window.
    void handleAppleEvent(const QString &eventID);

    /// The onboarding's completion: back to the main content, shown. The capability poll goes on.
    void finishOnboarding();
    bool showsOnboarding() const { return m_showOnboarding; }

    void requestMainWindowPresentation(const QString &source);
    void hideMainWindow();
    void quitApplication();
    MainWindowPresentation &presentation() const { return *m_presentation; }
    /// The main window, made (hidden) on the first call when no showing has made it yet.
    MainWindow *mainWindow();
    /// Whether the main window was made: it is not until first shown or asked for.
    bool hasMainWindow() const { return !m_mainWindow.isNull(); }
    TrayMenu *trayMenu() const { return m_trayMenu.get(); }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }

    /// Shows the settings window (the tray's "Settings..." and the registry's "app.openSettings").
    void openSettings();
    SettingsWindowManager &settingsWindow() const { return *m_settingsWindow; }

    HotkeyManager &hotkeyManager() const { return *m_hotkeyManager; }
    ConfigManager &configManager() const;
    PluginManager &pluginManager() const { return *m_pluginManager; }
    LaunchAtLoginManager &launchAtLoginManager() const { return *m_launchAtLoginManager; }
    AppUpdater &appUpdater() const { return *m_appUpdater; }
    DebugOverlay &debugOverlay() const { return *m_debugOverlay; }
    bool isAccessibilityTrusted() const { return m_isAXTrusted; }
    bool isPollingAccessibility() const { return m_accessCheckTimer.isActive(); }

private:
    void releaseStartCodeWhenIdle();
    void startAccessibilityMonitoring();
    void accessibilityTimerTick();
    void scheduleAccessibilityTick();
    void startPermissionBoundServices();
    void configureWindowObservation();
    void buildTrayItem();
    MainWindow *buildMainWindow();
    void setShowOnboarding(bool show);
    /// Shows the debug strip with the engine's tokens while the debug UI is on, else hides it.
    void updateDebugOverlay();

    AccessibilityProbe m_accessibilityProbe;
    MainExecutor &m_mainExecutor;
    WindowObservationCaching *m_windowStore = nullptr;
    /// The process-wide store: the overlay window, which outlives this object, reads it too.
    SettingsUserDefaults &m_userDefaults;
    std::unique_ptr<ThreadSerialExecutor> m_commandQueue;
    std::shared_ptr<PluginManager> m_pluginManager;
    std::unique_ptr<KeyboardMonitorFactory> m_keyboardMonitorFactory;
    std::unique_ptr<CurrentSuggestionOverlayPresenter> m_overlayPresenter;
    std::unique_ptr<LocalKeyMonitorHub> m_localKeyMonitors;
    std::unique_ptr<X11BlockedKeyRelay> m_blockedKeyRelay;
    std::unique_ptr<KeyboardRouter> m_keyboardRouter;
    std::unique_ptr<HotkeyManager> m_hotkeyManager;
    std::unique_ptr<MainAppLaunchAtLoginService> m_launchAtLoginService;
    std::unique_ptr<LaunchAtLoginManager> m_launchAtLoginManager;
    std::unique_ptr<UpdateAlertUserDriver> m_updateAlerts;
    std::unique_ptr<AppUpdater> m_appUpdater;
    std::unique_ptr<DebugOverlay> m_debugOverlay;
    /// The observed-window store's notifications; the shared store keeps its own reference.
    std::shared_ptr<X11WindowObservation> m_windowObservation;
    /// Brings our shown windows to the desktop the user is on; outlives both windows' owners.
    std::unique_ptr<WindowSummoning> m_windowSummoner;
    std::unique_ptr<SettingsWindowManager> m_settingsWindow;
    std::unique_ptr<KeyboardFocusResigning> m_keyboardFocusResigner;
    /// What the list screen holds: the engine's suspension and the clipboard of items.
    std::unique_ptr<EngineSuspending> m_listEngineSuspension;
    std::unique_ptr<ConfigClipboardWriting> m_configClipboard;
    std::unique_ptr<MainWindowPresentation> m_presentation;
    QPointer<MainWindow> m_mainWindow;
    QSystemTrayIcon *m_trayIcon = nullptr;
    std::unique_ptr<TrayMenu> m_trayMenu;
    TimerHandle m_accessCheckTimer;
    bool m_isAXTrusted = false;
    bool m_servicesStarted = false;
    bool m_showOnboarding = false;
    bool m_listensToNotifications = false;
};

} // namespace pellix
