// The shell's start-up order and its permission poll, in virtual time. No display: the live
// keyboard tap cannot start here, which the start-up must survive.

#include "app/DebugOverlay.h"
#include "app/PellixApplication.h"
#include "app/update/AppUpdater.h"
#include "config/ConfigManager.h"
#include "engine/HotkeyManager.h"
#include "navigation/AppActionRegistry.h"
#include "ui/settings/SettingsWindowManager.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

/// A key press and release as X delivers them: the hub of the live application names keys by their
/// X keycode, which synthetic Qt events lack.
void typeXKey(QWidget *window, Qt::Key key, quint32 xKeycode, const QString &text)
{
    for (const QEvent::Type type : { QEvent::ShortcutOverride, QEvent::KeyPress, QEvent::KeyRelease }) {
        QKeyEvent event(type, key, Qt::NoModifier, xKeycode, 0, 0, text);
        QApplication::sendEvent(window, &event);
    }
}

class PellixApplicationTest : public testing::Test
{
protected:
    void SetUp() override { qunsetenv("DISPLAY"); }

    /// The probe answers the scripted values in turn, then the last one forever.
    PellixApplication::AccessibilityProbe scriptedProbe(QList<bool> answers)
    {
        return [this, answers] {
            const bool answer = answers.at(std::min<qsizetype>(m_probeCalls, answers.size() - 1));
            ++m_probeCalls;
            return answer;
        };
    }

    test::ManualExecutor m_executor;
    test::RecordingLogSink m_log;
    qsizetype m_probeCalls = 0;
};

TEST_F(PellixApplicationTest, ConstructionLoadsTheConfigurationAndStartWaitsForTheNextTurn)
{
    PellixApplication app(scriptedProbe({true}), m_executor);
    EXPECT_TRUE(QFile::exists(app.configManager().currentConfigPath()));
    EXPECT_EQ(m_log.lines().first(),
              u"Config file not found at "_s + app.configManager().currentConfigPath() + u", creating default"_s);

    app.start();
    EXPECT_EQ(m_probeCalls, 1) << "only the construction asked so far";
    m_executor.drain();
    EXPECT_EQ(m_probeCalls, 2);
    EXPECT_FALSE(app.isPollingAccessibility());
    EXPECT_TRUE(app.hotkeyManager().axTrusted());
    // Without a display the tap cannot be made; the engine says so and the shell carries on.
    EXPECT_TRUE(m_log.lines().contains(u"HotkeyManager: Global monitoring started: false, AX: true"_s))
        << m_log.lines().join(u'\n').toStdString();
}

TEST_F(PellixApplicationTest, MissingPermissionIsPolledEverySecondUntilGranted)
{
    PellixApplication app(scriptedProbe({false, false, false, true}), m_executor);
    app.startServices();
    EXPECT_TRUE(app.isPollingAccessibility());
    EXPECT_FALSE(app.hotkeyManager().axTrusted());

    m_executor.advance(0.999);
    EXPECT_EQ(m_probeCalls, 2);
    m_executor.advance(0.001);
    EXPECT_EQ(m_probeCalls, 3);
    EXPECT_TRUE(app.isPollingAccessibility()) << "still missing: the poll goes on";

    m_executor.advance(1.0);
    EXPECT_EQ(m_probeCalls, 4);
    EXPECT_FALSE(app.isPollingAccessibility());
    EXPECT_TRUE(app.isAccessibilityTrusted());
    EXPECT_TRUE(app.hotkeyManager().axTrusted());
    EXPECT_TRUE(m_log.lines().contains(u"HotkeyManager: Global monitoring started: false, AX: true"_s));

    m_executor.advance(10.0);
    EXPECT_EQ(m_probeCalls, 4) << "no timer is left once the permission is there";
}

TEST_F(PellixApplicationTest, ServicesStartOncePerProcess)
{
    PellixApplication app(scriptedProbe({false}), m_executor);
    app.startServices();
    ASSERT_TRUE(app.isPollingAccessibility());
    // A second start only stops the poll, as a second showing of the main content would.
    app.startServices();
    EXPECT_FALSE(app.isPollingAccessibility());
    m_executor.advance(5.0);
    EXPECT_EQ(m_probeCalls, 2);
}

TEST_F(PellixApplicationTest, UnderTheTestRunnerNothingStarts)
{
    qputenv("XCTestConfigurationFilePath", "");
    PellixApplication app(scriptedProbe({false}), m_executor);
    app.start();
    m_executor.advance(5.0);
    qunsetenv("XCTestConfigurationFilePath");
    EXPECT_EQ(m_probeCalls, 1);
    EXPECT_FALSE(app.isPollingAccessibility());
    EXPECT_FALSE(m_log.lines().join(u'\n').contains(u"Global monitoring started"_s));
}

TEST_F(PellixApplicationTest, SettingsOpenFromTheShellAndFromTheRegistryInOneWindow)
{
    PellixApplication app(scriptedProbe({true}), m_executor);
    EXPECT_FALSE(app.settingsWindow().window());

    app.openSettings();
    QWidget *window = app.settingsWindow().window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->objectName(), u"settings"_s);

    window->close();
    EXPECT_TRUE(AppActionRegistry::shared().perform(AppActionID::openSettings));
    EXPECT_EQ(app.settingsWindow().window(), window);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(PellixApplicationTest, KeysTypedIntoTheSettingsWindowReachTheActionRegistry)
{
    PellixApplication app(scriptedProbe({true}), m_executor);
    app.startServices();
    app.openSettings();
    QWidget *window = app.settingsWindow().window();
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    AppActionRegistry &registry = AppActionRegistry::shared();

    // The window pushes its hint targets on a later turn.
    QCoreApplication::processEvents();
    m_executor.drain();
    typeXKey(window, Qt::Key_F, 41, u"f"_s);
    QCoreApplication::processEvents();
    m_executor.drain();
    EXPECT_TRUE(registry.isHintModePresented()) << "a bare f opens hint mode over the window's controls";

    typeXKey(window, Qt::Key_Escape, 9, QString());
    QCoreApplication::processEvents();
    m_executor.drain();
    EXPECT_FALSE(registry.isHintModePresented());
}

TEST_F(PellixApplicationTest, DebugStripFollowsTheDebugSwitchAndTheEngineTokens)
{
    PellixApplication app(scriptedProbe({ true }), m_executor);
    AppActionRegistry &actions = AppActionRegistry::shared();
    actions.setDebugUIVisible(true);
    m_executor.drain();
    DebugOverlayView *strip = app.debugOverlay().window();
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->tokens(), app.hotkeyManager().debugTokens());

    // A key changes the tokens; the strip shows the new ones.
    app.hotkeyManager().handleKeyToken(u"ctrl+j"_s);
    m_executor.drain();
    EXPECT_FALSE(app.hotkeyManager().debugTokens().isEmpty());
    EXPECT_EQ(strip->tokens(), app.hotkeyManager().debugTokens());

    actions.setDebugUIVisible(false);
    m_executor.drain();
    EXPECT_FALSE(strip->isVisible());

    // The shipped build has no update feed: nothing is ever fetched.
    EXPECT_FALSE(app.appUpdater().isConfigured());
    EXPECT_FALSE(app.appUpdater().canCheckForUpdates());
}

} // namespace
