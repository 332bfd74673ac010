#include "app/PellixApplication.h"

#include "app/AppNotificationCenter.h"
#include "app/DebugOverlay.h"
#include "services/login/LaunchAtLoginManager.h"
#include "app/DynamicChoiceWiring.h"
#include "app/MainWindow.h"
#include "app/MainWindowPresentation.h"
#include "app/TrayMenu.h"
#include "app/MainAppLaunchAtLoginService.h"
#include "app/MainWindowPresentationCoordinator.h"
#include "app/TrayIconImage.h"
#include "app/UpdateAlertUserDriver.h"
#include "services/update/AppUpdater.h"
#include "commands/CommandExecutor.h"
#include "commands/CommandFactory.h"
#include "commands/plugins/ConfigActionTitles.h"
#include "commands/plugins/PluginManager.h"
#include "config/ConfigManager.h"
#include "config/LocalConfigStorageProvider.h"
#include "config/SettingsUserDefaults.h"
#include "config/TimingSettings.h"
#include "core/Clock.h"
#include "core/HeapMemory.h"
#include "core/Log.h"
#include "core/QtMainExecutor.h"
#include "core/ThreadSerialExecutor.h"
#include "engine/EngineSuspending.h"
#include "engine/HotkeyManager.h"
#include "engine/KeyRecordingHandler.h"
#include "engine/KeyboardMonitorFactory.h"
#include "engine/overlay/CurrentSuggestionOverlayPresenter.h"
#include "engine/overlay/SuggestionOverlay.h"
#include "engine/overlay/SuggestionOverlayEnvironment.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/KeyHolds.h"
#include "navigation/widgets/KeyboardRouter.h"
#include "navigation/widgets/WidgetKeyboardFocusResigner.h"
#include "navigation/widgets/WindowPlacement.h"
#include "platform/linux/ExecutableCodeRelease.h"
#include "platform/linux/InotifyConfigFileMonitor.h"
#include "platform/qt/LocalKeyMonitorHub.h"
#include "platform/qt/QtConfigClipboard.h"
#include "platform/x11/X11AccessibilityBackend.h"
#include "platform/x11/X11AccessibilityProbe.h"
#include "platform/x11/X11BlockedKeyRelay.h"
#include "platform/x11/X11FrameExtents.h"
#include "platform/x11/X11KeyEventPoster.h"
#include "platform/x11/X11KeyboardTapSessionFactory.h"
#include "platform/x11/X11OverlayWindowHints.h"
#include "platform/x11/X11RunningApplicationService.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowActivator.h"
#include "platform/x11/X11WindowObservation.h"
#include "platform/x11/X11WindowServerSymbolResolver.h"
#include "platform/x11/X11WindowSummoner.h"
#include "platform/x11/XKeycodeTable.h"
#include "platform/xdg/DesktopEntry.h"
#include "platform/xdg/XdgApplicationNames.h"
#include "platform/xdg/XdgDefaultApplications.h"
#include "platform/xdg/XdgOpen.h"
#include "platform/xdg/XdgWorkspace.h"
#include "windows/AccessibilityWindowNumberProvider.h"
#include "ui/list/widgets/ConfigListView.h"
#include "ui/settings/SettingsWindowManager.h"
#include "windows/ActivationLog.h"
#include "windows/ApplicationActivationCoordinator.h"
#include "windows/ObservedWindowStore.h"
#include "ui/settings/demo/widgets/DemoPreparationSection.h"
#include "windows/PluginDynamicChoiceRegistry.h"
#include "windows/WorkspaceApplicationLauncher.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFontMetrics>
#include <QCursor>
#include <QSystemTrayIcon>
#include <QTimer>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {

constexpr double kAccessibilityPollSeconds = 1.0;
/// How long the event loop stays idle before the start counts as over: longer than the second a
/// loaded configuration waits before its freed memory is given back, so that runs before the
/// start code is released and does not map it back.
constexpr int kStartSettledMilliseconds = 1500;

bool liveAccessibilityProbe()
{
    static X11AccessibilityMonitor monitor;
    return monitor.isTrusted();
}

QString liveMissingCapabilityReason()
{
    return probeX11Accessibility().reason;
}

QString liveSessionRefusal()
{
    return waylandSessionReason(processEnvironment).value_or(QString());
}

/// The engine's suspension as the list screen holds it, through a weak reference.
class HotkeyManagerEngineSuspension final : public EngineSuspending
{
public:
    explicit HotkeyManagerEngineSuspension(HotkeyManager &engine)
        : m_engine(&engine)
    { }
    void addSuspensionReason(const QString &reason) override
    {
        if (m_engine)
            m_engine->addSuspensionReason(reason);
    }
    void removeSuspensionReason(const QString &reason) override
    {
        if (m_engine)
            m_engine->removeSuspensionReason(reason);
    }

private:
    QPointer<HotkeyManager> m_engine;
};

QString desktopEntryIconName(const QString &applicationPath)
{
    // Only a desktop entry names an icon. An application without one is known by its executable,
    // which must never be read as an entry: each overlay paint read whole binaries on the main
    // thread, holding it for seconds.
    if (!applicationPath.endsWith(u".desktop"_s))
        return {};
    const auto entry = DesktopEntry::load(applicationPath);
    return entry ? entry->icon : QString();
}

} // namespace

PellixApplication::PellixApplication(QObject *parent)
    : PellixApplication(&liveAccessibilityProbe, QtMainExecutor::shared(), nullptr, parent)
{ }

PellixApplication::PellixApplication(
    AccessibilityProbe probe, MainExecutor &mainExecutor, WindowObservationCaching *windowStore, QObject *parent)
    : QObject(parent)
    , m_accessibilityProbe(std::move(probe))
    , m_mainExecutor(mainExecutor)
    , m_windowStore(windowStore)
    , m_userDefaults(SettingsUserDefaults::shared())
    , m_commandQueue(std::make_unique<ThreadSerialExecutor>(
          QString::fromUtf16(kBundleIdentifier) + u".hotkeys.command-execution"_s))
{
    m_isAXTrusted = m_accessibilityProbe();

    // The plugin catalogue comes first: applying the loaded configuration tells it.
    PluginManager::Dependencies pluginDependencies;
    pluginDependencies.userDefaults = &m_userDefaults;
    pluginDependencies.frontmostApplicationID = makeFrontmostApplicationID(X11RunningApplicationService::shared());
    m_pluginManager = std::make_shared<PluginManager>(std::move(pluginDependencies));

    ConfigManagerDependencies configDependencies;
    configDependencies.storageProvider = std::make_unique<LocalConfigStorageProvider>(m_userDefaults);
    configDependencies.mainExecutor = &m_mainExecutor;
    configDependencies.reloadHook = m_pluginManager.get();
    configDependencies.fileMonitor = std::make_unique<InotifyConfigFileMonitor>();
    configDependencies.editorOpener = std::make_unique<XdgConfigEditorOpener>();
    configDependencies.defaultApplicationResolver = XdgDefaultApplications::makeResolver();
    configDependencies.loadQueue
        = std::make_shared<ThreadSerialExecutor>(QString::fromUtf16(kBundleIdentifier) + u".config-reload"_s);
    ConfigManager::installShared(std::make_unique<ConfigManager>(std::move(configDependencies)));

    // Commands: applications open through desktop entries, shortcuts are posted through XTest.
    auto activator = std::make_shared<X11WindowActivator>();
    auto workspace = std::make_shared<XdgWorkspace>(activator);
    CommandFactory::Services commandServices;
    commandServices.pluginManager = m_pluginManager;
    const auto applicationLauncher
        = std::make_shared<WorkspaceApplicationLauncher>(makeXdgWorkspaceApplicationLauncher(workspace));
    commandServices.applicationLauncher = applicationLauncher;
    commandServices.mainExecutor = &m_mainExecutor;
    commandServices.keyboardShortcutPlatform
        = std::make_shared<KeyboardShortcutPlatform>(makeX11KeyboardShortcutPlatform());
    commandServices.applicationNames = &XdgApplicationNames::read;
    commandServices.actionSummaries = makeActionSummaryProvider(m_pluginManager, &XdgApplicationNames::read);
    CommandFactory::setSharedServices(std::move(commandServices));

    // Windows: the window server's functions over EWMH on pellix's one shared X session for
    // queries and actions; the server itself is built on first use.
    PrivateWindowServer::setSharedEnvironment(makeX11PrivateWindowServerEnvironment(X11Session::shared()));
    configureWindowObservation();

    // The overlay window.
    SuggestionOverlayEnvironment overlayEnvironment;
    overlayEnvironment.iconNameForPath = &desktopEntryIconName;
    overlayEnvironment.applicationNameForPath = &XdgApplicationNames::read;
    overlayEnvironment.runningApplications = makeLiveRunningApplicationResolver(X11RunningApplicationService::shared());
    overlayEnvironment.runningApplicationMayChangeIcon = &runningApplicationMayChangeIcon;
    overlayEnvironment.userDefaults = &m_userDefaults;
    overlayEnvironment.windowHints = std::make_shared<X11OverlayWindowHints>();
    SuggestionOverlay::setSharedEnvironment(overlayEnvironment);
    m_overlayPresenter = std::make_unique<CurrentSuggestionOverlayPresenter>();

    // Dynamic choices: running applications and an application's windows, activated through the
    // overlay's bridge. Set before the engine first reaches the process-wide registry.
    PluginDynamicChoiceRegistry::setSharedResolvers(makeDefaultDynamicChoiceResolvers({ X11Session::shared(),
        X11RunningApplicationService::shared(),
        std::shared_ptr<WindowObservationCaching>(&ObservedWindowStore::shared(), [](WindowObservationCaching *) { }),
        std::make_shared<ApplicationActivationCoordinator>(applicationLauncher, QtMainExecutor::shared()),
        m_windowObservation }));

    // Keyboard: the global tap on its own X connection, local monitors for our own windows.
    KeyboardMonitorFactory::setLiveTapSessionFactory(std::make_shared<X11KeyboardTapSessionFactory>());
    m_keyboardMonitorFactory = std::make_unique<KeyboardMonitorFactory>();
    m_localKeyMonitors = std::make_unique<LocalKeyMonitorHub>([](quint32 scanCode) -> std::optional<quint16> {
        if (scanCode > 0xFF)
            return std::nullopt;
        return XKeycodeTable::virtualKeyCode(static_cast<quint8>(scanCode));
    });
    LocalKeyMonitoring::setShared(m_localKeyMonitors.get());
    // Qt drops keys addressed to a window that a modal window blocks; typed at full speed right
    // after the key that opens a sheet, they are the sheet's.
    m_blockedKeyRelay = std::make_unique<X11BlockedKeyRelay>();
    // Windows open at their final size the first time too: the window manager says which frame
    // it would give a window before the window is shown.
    setFrameEstimate([](QWidget &window) -> QMargins {
        if (!window.isWindow())
            return {};
        return estimateFrame(window.winId(), window.devicePixelRatioF());
    });

    ConfigManager &config = ConfigManager::shared();
    m_hotkeyManager.reset(new HotkeyManager({
        m_mainExecutor,
        SteadyClock::shared(),
        *m_commandQueue,
        *m_keyboardMonitorFactory,
        *m_overlayPresenter,
        PluginDynamicChoiceRegistry::shared(),
        AppActionRegistry::shared(),
        m_userDefaults,
        makeCommandMaker(CommandExecutor::shared()),
        makeLiveRunningApplicationResolver(X11RunningApplicationService::shared()),
        makeActionSummaryProvider(m_pluginManager, &XdgApplicationNames::read),
        [&config] { return config.currentConfigPath(); },
        [&config] { return config.pluginSettings(); },
        [this] { return m_isAXTrusted; },
    }));
    m_hotkeyManager->setAxTrusted(m_isAXTrusted);
    m_hotkeyManager->subscribeToConfiguration(config);

    m_launchAtLoginService = std::make_unique<MainAppLaunchAtLoginService>();
    m_launchAtLoginManager = std::make_unique<LaunchAtLoginManager>(
        m_userDefaults, *m_launchAtLoginService, [] { return QCoreApplication::applicationFilePath(); });

    // Fetches nothing unless this build was given a feed address and a key.
    m_updateAlerts = std::make_unique<UpdateAlertUserDriver>();
    m_appUpdater = std::make_unique<AppUpdater>(
        AppUpdater::Dependencies { m_userDefaults, AppUpdaterConfiguration::live(), *m_updateAlerts });

    m_debugOverlay = std::make_unique<DebugOverlay>(
        m_mainExecutor, [] { return std::make_shared<X11OverlayWindowHints>(); });
    connect(m_hotkeyManager.get(), &HotkeyManager::debugTokensChanged, this, &PellixApplication::updateDebugOverlay);
    // Open choices of running applications and windows follow the windows that come and go.
    if (m_windowObservation)
        connect(m_windowObservation.get(), &X11WindowObservation::windowsChanged, m_hotkeyManager.get(),
            &HotkeyManager::refreshShownDynamicChoices);
    connect(&AppActionRegistry::shared(), &AppActionRegistry::isDebugUIVisibleChanged, this,
        &PellixApplication::updateDebugOverlay);

    // Every request to show a window of ours brings it to the desktop the user is on.
    m_windowSummoner = std::make_unique<X11WindowSummoner>(X11Session::shared());
    m_settingsWindow = std::make_unique<SettingsWindowManager>();
    m_settingsWindow->setWindowSummoner(m_windowSummoner.get());
    AppActionRegistry::shared().setSettingsWindowPresenter(m_settingsWindow.get());
    m_keyboardFocusResigner = std::make_unique<WidgetKeyboardFocusResigner>();
    AppActionRegistry::shared().setKeyboardFocusResigner(m_keyboardFocusResigner.get());

    m_presentation = std::make_unique<MainWindowPresentation>(
        m_userDefaults, m_mainExecutor, [this]() -> QWidget * { return buildMainWindow(); });
    m_presentation->setWindowSummoner(m_windowSummoner.get());
}

PellixApplication::~PellixApplication()
{
    m_accessCheckTimer.cancel();
    MainWindowPresentationCoordinator::shared().reset();
    // The windows read the services: they go first.
    delete m_mainWindow;
    m_presentation.reset();
    m_trayMenu.reset();
    m_debugOverlay.reset();
    m_appUpdater.reset();
    AppActionRegistry::shared().setSettingsWindowPresenter(nullptr);
    AppActionRegistry::shared().setKeyboardFocusResigner(nullptr);
    m_settingsWindow.reset();
    // The engine goes first: it holds the monitor factory, the presenter and the command queue.
    m_hotkeyManager.reset();
    LocalKeyMonitoring::setShared(nullptr);
    // The store outlives the shell, but the main executor its watcher hops to may not.
    ConfigManager::shared().cancelPendingReload();
    ConfigManager::shared().stopMonitoring();
}

ConfigManager &PellixApplication::configManager() const
{
    return ConfigManager::shared();
}

void PellixApplication::start()
{
    logActivationEvent(u"appDelegate.didFinishLaunching"_s);
    // The first text set in a process reads the font configuration and opens the font, 20 to 60 ms
    // on a busy machine: done here, at start, it stays off the first trigger's way to its overlay.
    // Nothing idle in the tray shows text, so the code behind it is given back once the start is
    // over (releaseStartCodeWhenIdle).
    QFontMetrics(QApplication::font()).horizontalAdvance(u"pellix"_s);
    buildTrayItem();
    handleMainContentAppear();
}

MainWindow *PellixApplication::mainWindow()
{
    return m_mainWindow ? m_mainWindow.data() : buildMainWindow();
}

void PellixApplication::handleMainContentAppear()
{
    if (isRunningUnderTestRunner())
        return;

    ConfigManager &config = ConfigManager::shared();
    SettingsEnvironment settingsEnvironment;
    settingsEnvironment.hotkeyManager = m_hotkeyManager.get();
    settingsEnvironment.configManager = &config;
    settingsEnvironment.appActionRegistry = &AppActionRegistry::shared();
    settingsEnvironment.userDefaults = &m_userDefaults;
    settingsEnvironment.makeDemoSection = [&config](QWidget *parent) -> QWidget * {
        return new DemoPreparationSection(DemoPreparationJobs::shared(), config,
            [] { return DemoPreparationService::forCurrentUser(); }, &AppActionRegistry::shared(), parent);
    };
    settingsEnvironment.launchAtLoginManager = m_launchAtLoginManager.get();
    settingsEnvironment.pluginManager = m_pluginManager.get();
    settingsEnvironment.appUpdater = m_appUpdater.get();
    settingsEnvironment.keyboardAccessProbe = [this] {
        // "Check Again" restarts the engine's monitor next, which reads this answer. A running poll
        // still ends the onboarding and starts the services on its next tick.
        m_isAXTrusted = m_accessibilityProbe();
        return KeyboardAccessStatus { m_isAXTrusted, m_isAXTrusted ? QString() : liveMissingCapabilityReason() };
    };
    settingsEnvironment.quitAfterReset = [this] { quitApplication(); };
    settingsEnvironment.openURL = [this](const QUrl &url, std::function<void(const std::optional<QString> &)> done) {
        openWithXdgOpen(url.toString(), this, std::move(done));
    };
    settingsEnvironment.keyboardAccessSessionRefusal = &liveSessionRefusal;
    settingsEnvironment.versionInfo.shortVersion = QString::fromUtf8(PELLIX_VERSION);
    if (const auto build = AppUpdaterConfiguration::live().bundleVersion)
        settingsEnvironment.versionInfo.buildVersion = *build;
    m_settingsWindow->setEnvironment(std::move(settingsEnvironment));

    updateDebugOverlay();
    QPointer<PellixApplication> self(this);
    m_mainExecutor.post([self] {
        if (self)
            self->startServices();
    });
    m_presentation->evaluateInitialWindowPresentation();

    if (!m_listensToNotifications) {
        m_listensToNotifications = true;
        AppNotificationCenter &notifications = AppNotificationCenter::shared();
        connect(&notifications, &AppNotificationCenter::openMainWindow, this,
            [this] { requestMainWindowPresentation(u"notification"_s); });
        connect(&notifications, &AppNotificationCenter::openSettingsWindow, this, &PellixApplication::openSettings);
    }
    MainWindowPresentationCoordinator::shared().installPresenter([self] {
        if (self)
            self->requestMainWindowPresentation(u"appBridge"_s);
    });
}

void PellixApplication::startServices()
{
    // Only the first call starts anything. A later one must leave a running capability poll alone:
    // stopping it while the capability is missing would keep the tap off until a restart.
    if (m_servicesStarted || isRunningUnderTestRunner())
        return;
    m_servicesStarted = true;

    ConfigManager &config = ConfigManager::shared();
    m_pluginManager->reload();
    m_pluginManager->runHook(PluginHook::AppDidLaunch, config.currentConfigPath(), config.pluginSettings());
    updateDebugOverlay();
    m_hotkeyManager->installLocalMonitor(*m_localKeyMonitors);
    // Keys typed into our own windows reach the registry of UI actions (hints, command menu, tabs)
    // after the engine's fallback monitor, which owns the keys of a running sequence.
    m_keyboardRouter = std::make_unique<KeyboardRouter>(AppActionRegistry::shared(), *m_localKeyMonitors);
    m_keyboardRouter->startMonitoring();
    connect(&KeyHolds::of(AppActionRegistry::shared()), &KeyHolds::isHoldingChanged, m_localKeyMonitors.get(),
        &LocalKeyMonitorHub::setKeysHeld);
    m_launchAtLoginManager->applyDesiredState();
    if (const auto error = m_launchAtLoginManager->lastErrorMessage())
        logMessage(LogLevel::Warning, u"App"_s, u"Launch at login: "_s + *error);
    startAccessibilityMonitoring();
    releaseStartCodeWhenIdle();
}

void PellixApplication::releaseStartCodeWhenIdle()
{
    // Most of pellix's own code runs only while it starts; idle in the tray it would still count
    // as resident. Once the event loop has had nothing to do for a moment, the start is over and
    // that code is given back; what runs later maps its pages again from the page cache. So are
    // the stack pages its deepest calls left behind and, where the allocator keeps them until
    // asked, the heap pages its temporary objects freed after the configuration's own release.
    // Every turn of the loop until then restarts the wait, so this happens once, before pellix
    // idles.
    auto *quiet = new QTimer(this);
    quiet->setSingleShot(true);
    quiet->setInterval(kStartSettledMilliseconds);
    const QMetaObject::Connection turns = connect(QAbstractEventDispatcher::instance(),
        &QAbstractEventDispatcher::aboutToBlock, quiet, qOverload<>(&QTimer::start));
    connect(quiet, &QTimer::timeout, this, [turns] {
        // The timer stays: deleting it would post an event that runs released code again.
        disconnect(turns);
        releaseUnusedMainStack();
        releaseFreedHeapPages();
        // X extensions only pellix uses, away from the keys' way to the overlay: raw key events
        // are set up at start, process identities are read as windows come and go, and fake keys
        // are typed by commands. The font libraries serve text only: a pellix waiting in the tray
        // shows none, and an overlay maps their code again from the page cache.
        releaseLibraryCode({ "libxcb-xinput.so", "libxcb-res.so", "libxcb-xtest.so", "libharfbuzz.so",
            "libfreetype.so", "libfontconfig.so" });
        const ExecutableCodeRelease release = releaseExecutableCode();
        if (!release.error.isEmpty())
            logMessage(LogLevel::Info, u"App"_s, u"Start code kept resident: "_s + release.error);
    });
    quiet->start();
}

void PellixApplication::startAccessibilityMonitoring()
{
    m_isAXTrusted = m_accessibilityProbe();
    m_hotkeyManager->setAxTrusted(m_isAXTrusted);
    if (m_isAXTrusted) {
        startPermissionBoundServices();
        return;
    }
    setShowOnboarding(true);
    m_accessCheckTimer.cancel();
    scheduleAccessibilityTick();
}

void PellixApplication::scheduleAccessibilityTick()
{
    QPointer<PellixApplication> self(this);
    m_accessCheckTimer = m_mainExecutor.postAfter(kAccessibilityPollSeconds, [self] {
        if (self)
            self->accessibilityTimerTick();
    });
}

void PellixApplication::accessibilityTimerTick()
{
    if (!m_accessibilityProbe()) {
        scheduleAccessibilityTick();
        return;
    }
    m_accessCheckTimer.cancel();
    m_isAXTrusted = true;
    setShowOnboarding(false);
    m_hotkeyManager->setAxTrusted(true);
    startPermissionBoundServices();
}

void PellixApplication::setShowOnboarding(bool show)
{
    m_showOnboarding = show;
    if (m_mainWindow)
        m_mainWindow->setShowsOnboarding(show);
}

void PellixApplication::finishOnboarding()
{
    setShowOnboarding(false);
    if (!m_presentation->showMainWindow())
        m_presentation->setShowMainWindow(true);
    else
        m_presentation->applyMainWindowVisibility(true);
}

void PellixApplication::configureWindowObservation()
{
    // Other applications' windows: accessibility reads on the shared session, notifications
    // from an observation connection read on the main thread. The store starts with the
    // permission-bound services.
    auto session = X11Session::shared();
    auto applications = X11RunningApplicationService::shared();
    auto backend = std::make_shared<X11AccessibilityBackend>(session);
    m_windowObservation = X11WindowObservation::create(session, applications, applications->ownProcessIdentifier());
    ObservedWindowStore::Dependencies dependencies;
    dependencies.backend = backend;
    if (m_windowObservation->isValid()) {
        dependencies.observerFactory = m_windowObservation;
        dependencies.workspace = m_windowObservation;
    }
    // The window server's number comes first; it outlives every caller.
    dependencies.windowNumberProvider = std::make_shared<AccessibilityWindowNumberProvider>(
        std::shared_ptr<AXWindowIDProviding>(&PrivateWindowServer::shared(), [](AXWindowIDProviding *) {}), backend);
    dependencies.runningApplications = applications;
    dependencies.mainExecutor = &m_mainExecutor;
    dependencies.clock = &SteadyClock::shared();
    ObservedWindowStore::setSharedDependencies(std::move(dependencies));
}

void PellixApplication::startPermissionBoundServices()
{
    (m_windowStore ? *m_windowStore : static_cast<WindowObservationCaching &>(ObservedWindowStore::shared())).start();
    m_hotkeyManager->startMonitoring();
}

void PellixApplication::handleAppleEvent(const QString &eventID)
{
    QString source;
    if (eventID == u"oapp"_s || eventID == u"rapp"_s) {
        logActivationEvent(u"appDelegate.appleEvent.open"_s);
        source = u"appleEventOpen"_s;
    } else if (eventID == u"actv"_s) {
        logActivationEvent(u"appDelegate.appleEvent.activate"_s);
        source = u"appleEventActivate"_s;
    } else {
        logMessage(LogLevel::Warning, u"App"_s, u"Ignoring an unknown request from a later launch: "_s + eventID);
        return;
    }
    m_mainExecutor.post([source] { MainWindowPresentationCoordinator::shared().requestPresentation(source); });
}

void PellixApplication::requestMainWindowPresentation(const QString &source)
{
    m_presentation->requestMainWindowPresentation(source);
}

void PellixApplication::hideMainWindow()
{
    m_presentation->hideMainWindow();
}

void PellixApplication::quitApplication()
{
    // quit() first asks every window to close, and the main window refuses (its close button only
    // hides it), which cancels the quit. exit() leaves the event loop without asking.
    QCoreApplication::exit(0);
}

MainWindow *PellixApplication::buildMainWindow()
{
    MainContentEnvironment environment;
    environment.hotkeyManager = m_hotkeyManager.get();
    environment.appActionRegistry = &AppActionRegistry::shared();
    environment.appUpdater = m_appUpdater.get();
    environment.onboarding.probe = m_accessibilityProbe;
    environment.onboarding.missingReason = &liveMissingCapabilityReason;
    environment.onboarding.sessionRefusal = &liveSessionRefusal;
    environment.finishOnboarding = [this] { finishOnboarding(); };
    environment.makeListScreen = [this](QWidget *parent) -> QWidget * {
        if (!m_listEngineSuspension)
            m_listEngineSuspension = std::make_unique<HotkeyManagerEngineSuspension>(*m_hotkeyManager);
        if (!m_configClipboard)
            m_configClipboard = std::make_unique<QtConfigClipboard>();
        ConfigListViewDependencies dependencies;
        dependencies.model.configManager = &ConfigManager::shared();
        dependencies.model.registry = &AppActionRegistry::shared();
        dependencies.model.engine = m_listEngineSuspension.get();
        dependencies.model.pluginRegistry = [plugins = m_pluginManager] { return plugins->registry(); };
        dependencies.model.clipboard = m_configClipboard.get();
        dependencies.model.makeSearchRecorder = [] {
            return std::make_unique<KeyRecordingHandler>(KeyRecordingHandler::CompletionMode::Timeout);
        };
        dependencies.model.executor = &m_mainExecutor;
        dependencies.model.applicationNames = &XdgApplicationNames::read;
        dependencies.hotkeyManager = m_hotkeyManager.get();
        dependencies.userDefaults = &m_userDefaults;
        return new ConfigListView(std::move(dependencies), parent);
    };
    environment.listScreenOnScreenChanged = [](QWidget *listScreen, bool onScreen) {
        if (auto *list = qobject_cast<ConfigListView *>(listScreen))
            onScreen ? list->appear() : list->disappear();
    };
    environment.executor = &m_mainExecutor;
    m_mainWindow = new MainWindow(std::move(environment));
    m_mainWindow->setShowsOnboarding(m_showOnboarding);
    connect(m_mainWindow, &MainWindow::closeRequested, m_presentation.get(), &MainWindowPresentation::handleWindowClose);
    return m_mainWindow;
}

void PellixApplication::updateDebugOverlay()
{
    if (isRunningUnderTestRunner())
        return;
    if (AppActionRegistry::shared().isDebugUIVisible())
        m_debugOverlay->show(m_hotkeyManager->debugTokens(), *m_hotkeyManager);
    else
        m_debugOverlay->hide();
}

void PellixApplication::openSettings()
{
    m_settingsWindow->show();
}

void PellixApplication::buildTrayItem()
{
    if (m_trayMenu)
        return;
    TrayMenu::Actions actions;
    actions.requestMainWindow = [this](const QString &source) { requestMainWindowPresentation(source); };
    actions.hideMainWindow = [this] { hideMainWindow(); };
    actions.openSettings = [this] { openSettings(); };
    actions.quit = [this] { quitApplication(); };
    m_trayMenu = std::make_unique<TrayMenu>(*m_hotkeyManager, AppActionRegistry::shared(), *m_appUpdater, actions);

    m_trayIcon = new QSystemTrayIcon(trayIconImage(), this);
    // A broken edit of the configuration is told where a user started from the tray looks.
    const auto syncToolTip = [this] {
        const ConfigManager &config = ConfigManager::shared();
        const QString error = config.loadError();
        if (error.isEmpty())
            m_trayIcon->setToolTip(u"pellix"_s);
        else if (config.rootItems().isEmpty())
            m_trayIcon->setToolTip(u"pellix: no configuration is loaded, so no trigger is active.\n"_s + error);
        else
            m_trayIcon->setToolTip(
                u"pellix: the configuration file could not be loaded, so the triggers stay as they were.\n"_s + error);
    };
    connect(&ConfigManager::shared(), &ConfigManager::loadErrorChanged, m_trayIcon, syncToolTip);
    connect(&ConfigManager::shared(), &ConfigManager::rootItemsChanged, m_trayIcon, syncToolTip);
    syncToolTip();
    m_trayIcon->setContextMenu(m_trayMenu.get());
    // A click on the item shows its menu, as the right click does.
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_trayMenu && !m_trayMenu->isVisible())
            m_trayMenu->popup(QCursor::pos());
    });
    m_trayIcon->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        logMessage(LogLevel::Warning, u"App"_s,
                   u"No system tray is available, so pellix shows no icon; it keeps running. "
                   "Stop it with Ctrl+C in its terminal or with: kill "_s
                       + QString::number(QCoreApplication::applicationPid()));
    }
}

} // namespace pellix
