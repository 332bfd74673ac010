// Renders the main window (content with the debug strip, and the onboarding) and the tray menu into
// PNG files for a visual check. Runs only when PELLIX_SCREENSHOT_DIR names a folder.

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/PellixApplication.h"
#include "app/TrayMenu.h"
#include "config/SettingsUserDefaults.h"
#include "engine/HotkeyManager.h"
#include "fakes/ManualExecutor.h"
#include "navigation/AppActionRegistry.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

TEST(ShellScreenshotsTest, MainWindowOnboardingAndTrayMenu)
{
    const QString folder = qEnvironmentVariable("PELLIX_SCREENSHOT_DIR");
    // An empty value counts as unset, so an ordinary test run leaves no files behind.
    if (folder.isEmpty())
        GTEST_SKIP() << "PELLIX_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);
    qunsetenv("DISPLAY");
    // The stored flag would outlive an earlier run; without it start() shows the window, which the
    // first picture needs.
    SettingsUserDefaults::shared().remove(u"hasShownInitialWindow"_s);
    test::ManualExecutor executor;
    bool trusted = false;
    // The probe captures the flag by reference, so setting it further down changes the answer of
    // an application that is already running.
    PellixApplication app([&trusted] { return trusted; }, executor);
    app.start();
    executor.drain();
    MainWindow *window = app.mainWindow();
    ASSERT_TRUE(window && window->isVisible());
    EXPECT_TRUE(window->grab().save(folder + u"/main-onboarding.png"_s));

    trusted = true;
    // Time moves only by hand here: one second lets the shell ask for access again and leave the
    // onboarding before the second picture.
    executor.advance(1.0);
    AppActionRegistry::shared().setDebugUIVisible(true);
    app.hotkeyManager().handleKeyToken(u"ctrl+j"_s);
    executor.drain();
    window->contentView()->debugStrip()->setMessage(u"Failed to launch: /nowhere/missing.desktop"_s);
    EXPECT_TRUE(window->grab().save(folder + u"/main-content.png"_s));
    // The registry is shared by the whole process, so the debug strip is switched off again for
    // whatever runs next.
    AppActionRegistry::shared().setDebugUIVisible(false);

    TrayMenu *menu = app.trayMenu();
    menu->popup(QPoint(0, 0));
    // The popup is shown asynchronously; it is grabbed only once it is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_TRUE(menu->grab().save(folder + u"/tray-menu.png"_s));
    menu->close();
}

} // namespace
