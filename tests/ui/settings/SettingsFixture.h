#pragma once

#include "services/login/LaunchAtLoginManager.h"
#include "services/update/AppUpdater.h"
#include "config/ConfigManager.h"
#include "config/LocalConfigStorageProvider.h"
#include "engine/HotkeyManager.h"
#include "fakes/FakeConfigFilePanels.h"
#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/FakeLaunchAtLoginService.h"
#include "fakes/FakeSuggestionOverlayPresenter.h"
#include "fakes/InMemoryUserDefaults.h"
#include "fakes/RecordingUpdateUserDriver.h"
#include "fakes/ManualExecutor.h"
#include "navigation/AppActionRegistry.h"
#include "ui/settings/SettingsEnvironment.h"
#include "ui/settings/SettingsWindowManager.h"
#include "windows/ApplicationActivationTraceStore.h"
#include "windows/PluginDynamicChoiceRegistry.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace pellix::test {

inline QString screenshotPath(const QString &name)
{
    const QString folder = QStringLiteral(PELLIX_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

/// Runs the hint action registered under the id; false when none is registered.
inline bool performHint(AppActionRegistry &registry, const QString &id)
{
    const auto found = registry.hintActions().constFind(id);
    if (found == registry.hintActions().constEnd())
        return false;
    const std::function<void()> perform = found->perform;
    perform();
    return true;
}

/// The settings services over fakes and virtual time: a real store on the test's home folder
/// (active file "start.json", so the default file is left alone), a registry, an engine, in-memory
/// user defaults and fake file panels, a launch-at-login manager over a fake login item, a
/// keyboard-access probe that answers `access`, a trace store of its own, a quit that only counts,
/// and a window manager that has them all. `steps` records the probe, the engine's reads of access
/// and quits, in order.
class SettingsFixture : public testing::Test
{
protected:
    SettingsFixture()
        : choices(PluginDynamicChoiceRegistry::Resolvers {})
        , registry(AppActionRegistryDependencies { &executor, nullptr, nullptr })
    {
        ConfigManagerDependencies dependencies;
        dependencies.storageProvider
            = std::make_unique<LocalConfigStorageProvider>(defaults, QDir::home().filePath(QStringLiteral("start.json")));
        dependencies.mainExecutor = &executor;
        config = std::make_unique<ConfigManager>(std::move(dependencies));
        engine = std::make_unique<HotkeyManager>(HotkeyManagerDependencies {
            .mainExecutor = executor,
            .clock = executor,
            .commandQueue = executor.serial(),
            .keyboardMonitorFactory = monitors,
            .overlayPresenter = presenter,
            .dynamicChoiceRegistry = choices,
            .debugUIVisibility = registry,
            .userDefaults = defaults,
            .commandMaker = {},
            .applicationStatusResolver = RunningApplicationResolver(),
            .actionSummaryProvider = {},
            .configPathProvider = [] { return QString(); },
            .pluginSettingsProvider = [] { return PluginSettings {}; },
            // The live engine asks the same probe again when it starts monitoring.
            .accessibilityTrustedProvider =
                [this] {
                    steps.append(QStringLiteral("engine reads access"));
                    return access.granted;
                },
        });
        launchAtLogin = std::make_unique<LaunchAtLoginManager>(defaults, loginItem, [this] { return executablePath; });
        // A build without a feed: the updater never fetches.
        updater = std::make_unique<AppUpdater>(AppUpdater::Dependencies { defaults, {}, updateDriver });
        manager = std::make_unique<SettingsWindowManager>();
        manager->setEnvironment(environment());
    }

    ~SettingsFixture() override { manager.reset(); }

    SettingsEnvironment environment()
    {
        SettingsEnvironment environment;
        environment.hotkeyManager = engine.get();
        environment.configManager = config.get();
        environment.appActionRegistry = &registry;
        environment.userDefaults = &defaults;
        environment.configFilePanels = &panels;
        environment.makeDemoSection = [this](QWidget *parent) -> QWidget * {
            ++demoSectionsMade;
            return makeDemoSection ? makeDemoSection(parent) : nullptr;
        };
        environment.launchAtLoginManager = launchAtLogin.get();
        environment.activationTraceStore = &traceStore;
        environment.keyboardAccessProbe = [this] {
            steps.append(QStringLiteral("probe"));
            return access;
        };
        environment.quitAfterReset = [this] { steps.append(QStringLiteral("quit")); };
        environment.appUpdater = updater.get();
        environment.openURL = [this](const QUrl &url, std::function<void(const std::optional<QString> &)> done) {
            openedURLs.append(url);
            done(urlOpenFailure);
        };
        environment.versionInfo = versionInfo;
        return environment;
    }

    InMemoryUserDefaults defaults;
    ManualExecutor executor;
    FakeKeyboardMonitorFactory monitors;
    FakeSuggestionOverlayPresenter presenter;
    PluginDynamicChoiceRegistry choices;
    AppActionRegistry registry;
    FakeConfigFilePanels panels;
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<HotkeyManager> engine;
    FakeLaunchAtLoginService loginItem;
    QString executablePath = QStringLiteral("/usr/bin/pellix");
    std::unique_ptr<LaunchAtLoginManager> launchAtLogin;
    ApplicationActivationTraceStore traceStore;
    KeyboardAccessStatus access { true, {} };
    QStringList steps;
    RecordingUpdateUserDriver updateDriver;
    std::unique_ptr<AppUpdater> updater;
    QList<QUrl> openedURLs;
    /// What the opener answers.
    std::optional<QString> urlOpenFailure;
    AppVersionInfo versionInfo { QStringLiteral("2.1"), QStringLiteral("57") };
    std::function<QWidget *(QWidget *)> makeDemoSection;
    int demoSectionsMade = 0;
    std::unique_ptr<SettingsWindowManager> manager;
};

} // namespace pellix::test
