// The shell's side of the settings window: the services and the keyboard-access probe it hands over.

#include "app/PellixApplication.h"
#include "services/login/LaunchAtLoginManager.h"
#include "services/update/AppUpdater.h"
#include "commands/plugins/PluginManager.h"
#include "config/SettingsUserDefaults.h"
#include "engine/HotkeyManager.h"
#include "navigation/AppActionRegistry.h"
#include "ui/settings/PermissionsSettingsSection.h"
#include "ui/settings/SettingsWindowManager.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

TEST(SettingsWiringTest, CheckAgainTurnsTheRowGreenAndTheEngineRestartKeepsIt)
{
    qunsetenv("DISPLAY");
    SettingsUserDefaults::shared().remove(u"hasShownInitialWindow"_s);
    test::ManualExecutor executor;
    test::RecordingLogSink log;
    bool trusted = false;
    PellixApplication app([&trusted] { return trusted; }, executor);
    app.start();
    executor.drain();

    const SettingsEnvironment &environment = app.settingsWindow().environment();
    ASSERT_TRUE(environment.keyboardAccessProbe);
    EXPECT_TRUE(environment.launchAtLoginManager);
    EXPECT_TRUE(environment.pluginManager);
    EXPECT_TRUE(environment.appUpdater);
    EXPECT_FALSE(app.hotkeyManager().axTrusted());

    // The capability arrives; "Check Again" asks before the shell's own poll does. The engine's
    // monitor restart reads access again and must not fall back to the shell's older answer.
    trusted = true;
    PermissionsSettingsSection section(app.hotkeyManager(), environment.keyboardAccessProbe, nullptr);
    section.refreshPermissions();
    EXPECT_TRUE(app.hotkeyManager().axTrusted());
    EXPECT_EQ(section.stateLabel()->text(), u"Granted"_s);
}

} // namespace
