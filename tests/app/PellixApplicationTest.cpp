// The shell's start-up order and its permission poll, in virtual time. No display: the live
// keyboard tap cannot start here, which the start-up must survive.

#include "app/AppCommands.h"
#include "app/AppNotificationCenter.h"
#include "app/ContentView.h"
#include "app/DebugOverlay.h"
#include "app/MainWindow.h"
#include "app/MainWindowPresentation.h"
#include "app/MainWindowPresentationCoordinator.h"
#include "app/PellixApplication.h"
#include "app/PermissionsView.h"
#include "app/SingleInstance.h"
#include "app/TrayMenu.h"
#include "navigation/widgets/AppOverlayHost.h"
#include "navigation/widgets/HintOverlaySurface.h"
#include "ui/list/widgets/ConfigListView.h"
#include "navigation/widgets/HintTargetModifier.h"
#include "services/update/AppUpdater.h"
#include "config/ConfigManager.h"
#include "config/SettingsUserDefaults.h"
#include "engine/HotkeyManager.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/HintTarget.h"
#include "ui/settings/SettingsWindowManager.h"
#include "fakes/FakeWindowObservationStore.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

/// A key press and release as X delivers them: the hub of the live application names keys by their
/// X keycode, which synthetic Qt events lack.
void typeXKey(QWidget *window, Qt::Key key, quint32 xKeycode, const QString &text)
{
    // Qt offers a key as a ShortcutOverride before it sends the press, so code that claims keys at
    // that stage is exercised as well. The events are sent straight to `window`, which therefore
    // need not have the focus.
    for (const QEvent::Type type : { QEvent::ShortcutOverride, QEvent::KeyPress, QEvent::KeyRelease }) {
        // The X keycode travels as the native scan code; the two zeros after it are the native
        // virtual key and the native modifiers.
        QKeyEvent event(type, key, Qt::NoModifier, xKeycode, 0, 0, text);
        QApplication::sendEvent(window, &event);
    }
}

// Holds what has to outlive a PellixApplication: the executor, the log sink and the state its
// probe callbacks read through `this`. Each test creates the application as a local, so it is
// destroyed before these members. Queued work runs only on drain() or advance(), and the poll's
// seconds pass only with advance(); waits for threads, windows or other event loops use real time.
class PellixApplicationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // With a display the keyboard tap could start, and the expected log lines that say
        // "started: false" would depend on the machine.
        qunsetenv("DISPLAY");
        // The store is process-wide: every test starts as a first launch ever.
        SettingsUserDefaults::shared().remove(u"hasShownInitialWindow"_s);
        // The registry is shared by the whole process, so a switch left on by one test would show
        // the debug strip in the next.
        AppActionRegistry::shared().setDebugUIVisible(false);
    }

    /// The probe answers the scripted values in turn, then the last one forever.
    PellixApplication::AccessibilityProbe scriptedProbe(QList<bool> answers)
    {
        // The call counter doubles as the index into a copy of the answers. With { false, false,
        // false, true } the calls 1 to 3 get false, and call 4 and later ones get true. The list
        // may not be empty, as there would be no last value to repeat.
        return [this, answers] {
            const bool answer = answers.at(std::min<qsizetype>(m_probeCalls, answers.size() - 1));
            ++m_probeCalls;
            return answer;
        };
    }

    /// Starts `app` as a first launch ever and answers its main window once that launch showed it.
    MainWindow *startWithTheWindowShown(PellixApplication &app)
    {
        // start() only queues the showing of the window; the drain carries it out.
        app.start();
        m_executor.drain();
        MainWindow *window = app.hasMainWindow() ? app.mainWindow() : nullptr;
        // A fatal assertion can't be used in a function that returns a value, so a failure is
        // recorded here and null returned. Callers have to assert the pointer before they use it.
        EXPECT_TRUE(window && window->isVisible()) << "the first launch showed no main window";
        return window && window->isVisible() ? window : nullptr;
    }

    /// Lets queued events and the main executor's work run, a few turns each.
    void settle(int turns = 1)
    {
        // Both queues need their turn, as an event may queue executor work and that work may post
        // new events. Events posted during the drain wait for the next turn, which is why longer
        // chains ask for three.
        for (int turn = 0; turn < turns; ++turn) {
            QCoreApplication::processEvents();
            m_executor.drain();
        }
    }

    /// The main window's services from `app`, with a plain widget for the list screen.
    MainContentEnvironment plainListEnvironment(PellixApplication &app)
    {
        // The pointers are borrowed from `app`, the shared registry and the fixture, so a window
        // built from this environment has to be destroyed before them. The plain list widget
        // brings no overlay host, which makes the window supply its own.
        MainContentEnvironment environment;
        environment.hotkeyManager = &app.hotkeyManager();
        environment.appActionRegistry = &AppActionRegistry::shared();
        environment.appUpdater = &app.appUpdater();
        environment.executor = &m_executor;
        environment.makeListScreen = [](QWidget *parent) { return new QWidget(parent); };
        return environment;
    }

    /// The probe answers whatever `m_trusted` holds at the call.
    PellixApplication::AccessibilityProbe flagProbe()
    {
        // Unlike the scripted probe, this one reads the flag at each call: a test grants the
        // permission by setting m_trusted and then advancing to the next poll.
        return [this] {
            ++m_probeCalls;
            return m_trusted;
        };
    }

    /// The first start writes its examples once the desktop has answered, which nothing waits for.
    void waitForExamples(PellixApplication &app)
    {
        // Real time, because the answer comes from outside the virtual clock. When the 30 seconds
        // run out the helper returns without failing, and the caller's own checks have to notice
        // the missing file.
        const QDeadlineTimer deadline(30000);
        while (!QFile::exists(app.configManager().currentConfigPath()) && !deadline.hasExpired()) {
            m_executor.drain();
            QThread::msleep(10);
        }
        // Runs what was queued around the moment the file appeared, so the caller sees the
        // application after that work.
        m_executor.drain();
    }

    test::ManualExecutor m_executor;
    test::RecordingLogSink m_log;
    // Counts the probe calls from the application's construction onwards, so the expected numbers
    // in the tests include the one the constructor makes.
    qsizetype m_probeCalls = 0;
    bool m_trusted = false;
};

// Separates three moments: the constructor loads the configuration and asks the probe once,
// start() only queues, and the next drain starts the services, which asks a second time. As the
// probe says yes, no poll is left running.
TEST_F(PellixApplicationTest, ConstructionLoadsTheConfigurationAndStartWaitsForTheNextTurn)
{
    PellixApplication app(scriptedProbe({true}), m_executor);
    // The sink is older than the application, so its first line is the first thing the constructor
    // logged.
    EXPECT_EQ(m_log.lines().first(),
              u"Config file not found at "_s + app.configManager().currentConfigPath() + u", creating default"_s);
    // The examples are written once the desktop has said which applications it has, which nothing
    // waits for.
    const QDeadlineTimer deadline(30000);
    while (!QFile::exists(app.configManager().currentConfigPath()) && !deadline.hasExpired()) {
        m_executor.drain();
        QThread::msleep(10);
    }
    EXPECT_TRUE(QFile::exists(app.configManager().currentConfigPath()));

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

// The four answers fall at construction, at startServices, after 1 second and after 2 seconds. The
// third is still false and keeps the poll alive; the fourth is true, ends the poll and makes the
// engine try its keyboard tap.
TEST_F(PellixApplicationTest, MissingPermissionIsPolledEverySecondUntilGranted)
{
    PellixApplication app(scriptedProbe({false, false, false, true}), m_executor);
    // Called directly, which skips the queued turn of start() and with it the main window.
    app.startServices();
    EXPECT_TRUE(app.isPollingAccessibility());
    EXPECT_FALSE(app.hotkeyManager().axTrusted());

    // Stopping a millisecond short and then adding it pins the interval: the call count goes from
    // 2 to 3 exactly at one second.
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

// Calls startServices three times while the permission is missing. The repeats may neither ask the
// probe, nor start window observation again, nor stop the poll; only the poll's own ticks add
// probe calls.
TEST_F(PellixApplicationTest, ALaterStartLeavesTheCapabilityPollRunningUntilTheCapabilityAppears)
{
    test::FakeWindowObservationStore store;
    bool monitoringBeforeObservation = false;
    // Runs when the application starts the fake store and notes whether the monitoring line is
    // already in the log. The start count of 1 checked at the end proves that this callback had
    // its chance to run.
    store.onStart = [&] {
        monitoringBeforeObservation
            = m_log.lines().contains(u"HotkeyManager: Global monitoring started: false, AX: true"_s);
    };
    PellixApplication app(scriptedProbe({ false, false, false, true }), m_executor, &store);
    app.startServices();
    ASSERT_TRUE(app.isPollingAccessibility());
    // A second showing of the main content starts the services again: nothing restarts, and the
    // poll must go on, or the keyboard tap would stay off until a restart.
    app.startServices();
    EXPECT_TRUE(app.isPollingAccessibility());
    // Still the call from construction and the one from the first start; the second start asked
    // nothing.
    EXPECT_EQ(m_probeCalls, 2);

    m_executor.advance(1.0);
    app.startServices();
    EXPECT_TRUE(app.isPollingAccessibility());
    m_executor.advance(1.0);
    EXPECT_FALSE(app.isPollingAccessibility());
    EXPECT_TRUE(app.hotkeyManager().axTrusted());
    // Three starts and one successful poll lead to a single attempt at the tap.
    EXPECT_EQ(m_log.lines().count(u"HotkeyManager: Global monitoring started: false, AX: true"_s), 1)
        << "the tap is tried once the capability is there";
    EXPECT_EQ(store.startCount, 1);
    EXPECT_FALSE(monitoringBeforeObservation) << "window observation starts before the keyboard monitoring";
}

// Checks the parts that stay off one by one: the services and their poll, the first-launch window,
// the presenter, the settings host and the debug overlay. The single probe call is the
// constructor's; five virtual seconds add none.
TEST_F(PellixApplicationTest, UnderTheTestRunnerNothingStartsAndNothingIsShown)
{
    // Its presence counts, whatever its value.
    qputenv("XCTestConfigurationFilePath", "");
    PellixApplication app(scriptedProbe({false}), m_executor);
    app.start();
    m_executor.advance(5.0);
    EXPECT_EQ(m_probeCalls, 1);
    EXPECT_FALSE(app.isPollingAccessibility());
    EXPECT_FALSE(m_log.lines().join(u'\n').contains(u"Global monitoring started"_s));
    EXPECT_FALSE(app.hasMainWindow()) << "no first-launch rule ran";
    EXPECT_FALSE(MainWindowPresentationCoordinator::shared().hasPresenter());
    app.openSettings();
    EXPECT_FALSE(app.settingsWindow().window()) << "the settings host got no services";
    AppActionRegistry::shared().setDebugUIVisible(true);
    m_executor.drain();
    EXPECT_FALSE(app.debugOverlay().window());
    // The checks above do not end the test when they fail, so this line is reached in any case.
    // Left set, the variable would keep the applications of later tests in this process from
    // starting.
    qunsetenv("XCTestConfigurationFilePath");
}

// Both ways to Settings, the shell's method and the registry's action, have to lead to the same
// widget.
TEST_F(PellixApplicationTest, SettingsOpenFromTheShellAndFromTheRegistryInOneWindow)
{
    PellixApplication app(scriptedProbe({true}), m_executor);
    // Not drained on purpose: Settings has to open before the queued part of the start-up has run.
    app.start();
    EXPECT_FALSE(app.settingsWindow().window());

    app.openSettings();
    QWidget *window = app.settingsWindow().window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->objectName(), u"settings"_s);

    // Closing only hides this window: the pointer compared below is the same one, visible again.
    window->close();
    EXPECT_TRUE(AppActionRegistry::shared().perform(AppActionID::openSettings));
    EXPECT_EQ(app.settingsWindow().window(), window);
    EXPECT_TRUE(window->isVisible());
}

// Follows a key from a widget event through the live key hub to the registry. The bare f has to
// open hint mode although no text field or menu has asked for it, and Escape has to end it.
TEST_F(PellixApplicationTest, KeysTypedIntoTheSettingsWindowReachTheActionRegistry)
{
    PellixApplication app(scriptedProbe({true}), m_executor);
    app.start();
    m_executor.drain();
    app.openSettings();
    QWidget *window = app.settingsWindow().window();
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // A focused text field would take the f as typed text, so the focus is removed before the key
    // is sent.
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    AppActionRegistry &registry = AppActionRegistry::shared();

    // The window pushes its hint targets on a later turn.
    settle();
    typeXKey(window, Qt::Key_F, 41, u"f"_s);
    settle();
    EXPECT_TRUE(registry.isHintModePresented()) << "a bare f opens hint mode over the window's controls";

    typeXKey(window, Qt::Key_Escape, 9, QString());
    settle();
    EXPECT_FALSE(registry.isHintModePresented());
}

// The application is never started here, so the strip has to work from what the constructor
// connected. Turning the switch on makes and shows the strip once the executor is drained, and
// turning it off hides it.
TEST_F(PellixApplicationTest, DebugStripFollowsTheDebugSwitchAndTheEngineTokens)
{
    PellixApplication app(scriptedProbe({ true }), m_executor);
    AppActionRegistry &actions = AppActionRegistry::shared();
    actions.setDebugUIVisible(true);
    m_executor.drain();
    DebugOverlayView *strip = app.debugOverlay().window();
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->isVisible());
    // Compared with the engine's own tokens and not with fixed text, so the check holds whatever
    // the engine lists before the first key.
    EXPECT_EQ(strip->tokens(), app.hotkeyManager().debugTokens());

    // A key changes the tokens; the strip shows the new ones.
    app.hotkeyManager().handleKeyToken(u"ctrl+j"_s);
    m_executor.drain();
    EXPECT_FALSE(app.hotkeyManager().debugTokens().isEmpty());
    EXPECT_EQ(strip->tokens(), app.hotkeyManager().debugTokens());
    EXPECT_EQ(app.hotkeyManager().lastPressedKey(), u"ctrl+j"_s) << "the engine asks the registry's switch";

    actions.setDebugUIVisible(false);
    m_executor.drain();
    EXPECT_FALSE(strip->isVisible());

    // The shipped build has no update feed: nothing is ever fetched.
    EXPECT_FALSE(app.appUpdater().isConfigured());
    EXPECT_FALSE(app.appUpdater().canCheckForUpdates());
}

// Separators become "---", so one list comparison covers the texts, their order and the grouping
// of a menu.
QStringList menuTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions())
        texts << (action->isSeparator() ? u"---"_s : action->text());
    return texts;
}

// Follows a first launch without the permission: the window opens with the onboarding, a later
// poll finds the permission, and the configuration list takes the onboarding's place in the same
// window. The flag for later launches is stored as soon as the window has been shown, not when the
// onboarding ends.
TEST_F(PellixApplicationTest, FirstLaunchShowsTheMainWindowWithTheOnboardingUntilTheCapabilityAppears)
{
    PellixApplication app(flagProbe(), m_executor);
    app.start();
    EXPECT_FALSE(app.hasMainWindow()) << "the window is made by its first showing, on a later turn";
    m_executor.drain();
    ASSERT_TRUE(app.hasMainWindow()) << "the first launch made no window";
    MainWindow *window = app.mainWindow();
    // Made at its 900 x 600 and fitted, with the frame the platform draws around it, to the screen
    // it opened on (800 x 600 offscreen), no smaller than it may be.
    const QSize frame = window->frameGeometry().size() - window->size();
    // With no frame on an 800 x 600 screen, 900 x 600 is bounded to 800 x 600. The minimum size is
    // applied last, so it wins over a screen that is too small for it.
    EXPECT_EQ(window->size(),
        QSize(900, 600).boundedTo(window->screen()->availableGeometry().size() - frame).expandedTo(window->minimumSize()));
    EXPECT_EQ(MainWindowPresentation::findMainWindow(), window);
    EXPECT_EQ(window->objectName(), u"main"_s);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(SettingsUserDefaults::shared().boolValue(u"hasShownInitialWindow"_s), std::optional<bool>(true));
    ASSERT_TRUE(app.showsOnboarding());
    ASSERT_TRUE(window->permissionsView());
    EXPECT_TRUE(window->permissionsView()->isVisible());
    PermissionsView *view = window->permissionsView();
    EXPECT_EQ(view->width(), 500);
    EXPECT_TRUE(window->rect().contains(QRect(view->mapTo(window, QPoint(0, 0)), view->size())))
        << "the onboarding lies inside the window";

    m_executor.advance(1.0);
    EXPECT_TRUE(app.showsOnboarding());
    // Setting the flag changes nothing by itself; the onboarding ends when the next poll tick, one
    // second on, reads it.
    m_trusted = true;
    m_executor.advance(1.0);
    EXPECT_FALSE(app.showsOnboarding()) << "the poll's tick that finds the capability ends the onboarding";
    EXPECT_FALSE(window->permissionsView());
    EXPECT_TRUE(window->contentView()->isVisible());
    EXPECT_TRUE(m_log.lines().contains(u"HotkeyManager: Global monitoring started: false, AX: true"_s));

    // The content is the configuration list, on screen, with the items of the default file.
    waitForExamples(app);
    auto *list = qobject_cast<ConfigListView *>(window->contentView()->listScreen());
    // The cast gives null for any other widget, so this also proves that the live application uses
    // the real list screen.
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isOnScreen());
    EXPECT_FALSE(list->model().flatHierarchy().isEmpty());
    EXPECT_EQ(window->overlayHost(), list->overlayHost()) << "the list brings its own overlay host";
    window->close();
    m_executor.drain();
    EXPECT_FALSE(list->isOnScreen());
}

// The onboarding is a state of the application and not of a window: it is already due while no
// window exists. Finishing it without the permission makes the window with the content in view and
// leaves the poll running.
TEST_F(PellixApplicationTest, SkippingTheOnboardingShowsTheContentAndKeepsPolling)
{
    // A stored true makes this a later launch, which undoes the first-launch state that SetUp
    // prepared.
    SettingsUserDefaults::shared().setValue(u"hasShownInitialWindow"_s, true);
    PellixApplication app(flagProbe(), m_executor);
    app.start();
    m_executor.drain();
    EXPECT_FALSE(app.hasMainWindow()) << "a later launch starts hidden, with no window made";
    ASSERT_TRUE(app.showsOnboarding());

    app.finishOnboarding();
    m_executor.drain();
    ASSERT_TRUE(app.hasMainWindow()) << "the onboarding's end showed no window";
    MainWindow *window = app.mainWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->permissionsView());
    EXPECT_FALSE(app.showsOnboarding());
    EXPECT_TRUE(window->contentView()->isVisible());
    EXPECT_TRUE(app.isPollingAccessibility()) << "a capability that comes later still starts the tap";
}

// Takes one window through the ways to hide and show it: the close button, the tray items, ctrl+w
// and a posted notification. Comparing the pointer and reading windowExists=true in the log show
// that it is kept and not built anew.
TEST_F(PellixApplicationTest, TheCloseButtonHidesTheWindowAndTheTrayShowsTheSameWindowAgain)
{
    PellixApplication app(scriptedProbe({ true }), m_executor);
    // A QPointer turns null if closing deletes the window, which the check after the drain would
    // catch.
    QPointer<MainWindow> window = startWithTheWindowShown(app);
    ASSERT_TRUE(window);

    // close() returns false because the window ignores the close event. The hiding is left to the
    // presentation, which does it on the executor, hence the drain before the visibility is
    // checked.
    EXPECT_TRUE(window->close() == false) << "the close is refused";
    m_executor.drain();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(app.presentation().showMainWindow());
    EXPECT_TRUE(m_log.messages(u"ApplicationActivation"_s).contains(u"mainWindow.close"_s));

    // The number is the position in the tray menu with separators counted: title 0, caption 1,
    // separator 2, Open Window 3, Hide Window 4. A new item above these shifts the indices used in
    // this test.
    app.trayMenu()->actions().at(3)->trigger(); // Open Window
    m_executor.drain();
    EXPECT_EQ(app.mainWindow(), window.data());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(m_log.messages(u"ApplicationActivation"_s)
            .contains(u"mainWindow.presentation.request source=menuBar state=false windowExists=true"_s));

    // ctrl+w closes it the same way, as it closes Settings.
    window->activateWindow();
    // The shortcut is only delivered to an active window, so the key may not be sent before
    // activation has been confirmed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    m_executor.drain();
    EXPECT_FALSE(window->isVisible()) << "ctrl+w left the main window open";
    app.trayMenu()->actions().at(3)->trigger();
    m_executor.drain();
    ASSERT_TRUE(window->isVisible());

    app.trayMenu()->actions().at(4)->trigger(); // Hide Window
    m_executor.drain();
    EXPECT_FALSE(window->isVisible());

    // Any code of the process may post the two notifications once the content has appeared.
    AppNotificationCenter::shared().postOpenMainWindow();
    m_executor.drain();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(m_log.messages(u"ApplicationActivation"_s)
            .contains(u"mainWindow.presentation.request source=notification state=false windowExists=true"_s));
    // Opens Settings within the call: the window is checked without a drain, unlike the main
    // window above.
    AppNotificationCenter::shared().postOpenSettingsWindow();
    ASSERT_TRUE(app.settingsWindow().window());
    EXPECT_TRUE(app.settingsWindow().window()->isVisible());
}

// Qt asks the open windows to close when an application quits, and a refusal cancels the quit. The
// main window refuses ordinary closes, so both ways to end the program are tried while it is on
// screen.
TEST_F(PellixApplicationTest, QuitAndResetEndTheEventLoopWhileTheMainWindowIsShown)
{
    const struct
    {
        const char *name;
        std::function<void(PellixApplication &)> quit;
    } rows[] = {
        { "tray Quit", [](PellixApplication &app) { app.trayMenu()->actions().last()->trigger(); } },
        { "Reset App State",
            [](PellixApplication &app) {
                // Goes through the real button, found by its text in the settings window, so two
                // windows are open when the quit arrives.
                app.openSettings();
                for (auto *button : app.settingsWindow().window()->findChildren<QPushButton *>())
                    if (button->text() == u"Reset App State"_s)
                        button->click();
            } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The launch of the first row stores the flag; without this line the second row would
        // start hidden and have no visible window to test.
        SettingsUserDefaults::shared().remove(u"hasShownInitialWindow"_s);
        PellixApplication app(scriptedProbe({ true }), m_executor);
        app.start();
        m_executor.drain();
        ASSERT_TRUE(app.mainWindow()->isVisible());

        // Queued so that it runs inside exec(): a quit requested before the loop runs would have
        // no effect on it.
        QTimer::singleShot(0, &app, [&app, &row] { row.quit(app); });
        // Only reached when the quit was refused.
        QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(2); });
        EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit was cancelled";
    }
}

// Emits the tray icon's signal by hand, so the reaction to a click is tested without a tray to
// click in.
TEST_F(PellixApplicationTest, ALeftClickOnTheTrayItemShowsItsMenu)
{
    PellixApplication app(scriptedProbe({ true }), m_executor);
    app.start();
    m_executor.drain();
    ASSERT_TRUE(app.trayIcon());
    ASSERT_FALSE(app.trayMenu()->isVisible());

    Q_EMIT app.trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(app.trayMenu())) << "a click showed no menu";
    // The items' symbols are drawn once the menu opens.
    QStringList withSymbol;
    // Only the items that carry an icon are listed, in menu order. The title, the caption and the
    // update item have none and must not turn up here.
    for (const QAction *item : app.trayMenu()->actions()) {
        if (!item->icon().isNull())
            withSymbol.append(item->text());
    }
    EXPECT_EQ(withSymbol, (QStringList { u"Open Window"_s, u"Hide Window"_s, u"Settings..."_s, u"Quit"_s }));
    app.trayMenu()->close();
}

// Breaks the file, reloads, restores the saved bytes and reloads again. The tooltip has to take up
// the reason of the failed load and drop it after the good one.
TEST_F(PellixApplicationTest, ABrokenConfigurationFileIsToldInTheTrayTooltipUntilItLoads)
{
    PellixApplication app(scriptedProbe({ true }), m_executor);
    // The test reads the example file to restore it later, so the file has to be written before
    // that.
    waitForExamples(app);
    app.start();
    m_executor.drain();
    ASSERT_TRUE(app.trayIcon());
    EXPECT_EQ(app.trayIcon()->toolTip(), u"pellix"_s);

    ConfigManager &config = app.configManager();
    QFile file(config.currentConfigPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    // An assertion that fails in here leaves only the lambda; the test itself goes on and its
    // later checks report the consequence.
    const auto replaceFile = [&file](const QByteArray &content) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
    };

    // The text stops inside an open array, so it can't be parsed as JSON at all.
    replaceFile("{\"items\": [");
    config.loadConfig(false);
    m_executor.drain();
    const QString tooltip = app.trayIcon()->toolTip();
    EXPECT_TRUE(tooltip.startsWith(u"pellix: the configuration file could not be loaded"_s)) << tooltip.toStdString();
    EXPECT_TRUE(tooltip.contains(u"not valid JSON"_s)) << tooltip.toStdString();

    replaceFile(good);
    config.loadConfig(false);
    m_executor.drain();
    EXPECT_EQ(app.trayIcon()->toolTip(), u"pellix"_s) << "the tooltip still tells of the fixed file";
}

// Nothing in this test calls loadConfig after the edit: the file watcher has to notice it, read it
// off the main thread and hand the result to the main executor.
TEST_F(PellixApplicationTest, AnOutsideEditIsReadOnTheLoadQueueAndApplied)
{
    PellixApplication app(scriptedProbe({ true }), m_executor);
    ConfigManager &config = app.configManager();
    ASSERT_TRUE(config.isFileWatchingEnabled());
    EXPECT_TRUE(config.readsReloadsOffTheMainThread());

    // Saved as an editor saves: a new file renamed over the old one.
    QList<ConfigItem> items = config.rootItems();
    ConfigItem outside;
    outside.id = QUuid::createUuid();
    outside.name = u"Outside"_s;
    outside.keys = { u"ctrl+y"_s };
    outside.type = ItemType::Group;
    items.append(outside);
    // QSaveFile writes a temporary file and renames it over the target on commit. The watcher thus
    // meets a different file under the same path, not a change inside the one it knew.
    QSaveFile file(config.currentConfigPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The current plugin settings are written along with the items, so the added group is the only
    // difference from the loaded configuration.
    file.write(ConfigFileDocument { items, config.pluginSettings() }.encode().value());
    ASSERT_TRUE(file.commit());

    // The watcher's thread and the load queue's hop to the main executor, which runs in virtual time.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Two clocks have to move: qWaitFor gives the threads real time, and each try advances
            // the virtual clock by 50 ms so that delayed work on the main executor comes due.
            m_executor.advance(0.05);
            // `items` already contains the added group. With n items before the edit, the sizes
            // match only once n + 1 have been loaded.
            return config.rootItems().size() == items.size() && config.rootItems().last().name == u"Outside"_s;
        },
        10000))
        << "the edit was not loaded";
}

// Escape has two meanings in the editor, taken in order: with the caret in a text field it only
// gives up the focus, and without one it closes the editor. The same key is sent twice, and the
// focus decides what it does.
TEST_F(PellixApplicationTest, EscapeLeavesTheEditorFieldAndTheNextEscapeClosesTheEditor)
{
    PellixApplication app(scriptedProbe({ true }), m_executor);
    waitForExamples(app);
    MainWindow *window = startWithTheWindowShown(app);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *list = qobject_cast<ConfigListView *>(window->contentView()->listScreen());
    ASSERT_TRUE(list);
    // The target is looked up anew for each key because the previous one may have moved the focus.
    // When nothing has the focus, as after the first Escape, the key goes to the active window.
    const auto type = [this](Qt::Key key, quint32 xKeycode, const QString &text) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_TRUE(target);
        typeXKey(target, key, xKeycode, text);
        settle(3);
    };

    // The first row is the root group: its editor opens with the caret in the name field.
    type(Qt::Key_J, 44, u"j"_s);
    // Return acts on the row the j has just selected, so the order of these two keys matters.
    type(Qt::Key_Return, 36, u"\r"_s);
    ASSERT_TRUE(list->editorSheet()) << "no editor opened";
    ASSERT_TRUE(qobject_cast<QLineEdit *>(QApplication::focusWidget())) << "the caret is not in a text field";

    type(Qt::Key_Escape, 9, QString());
    EXPECT_FALSE(qobject_cast<QLineEdit *>(QApplication::focusWidget())) << "the field kept the focus";
    EXPECT_TRUE(list->editorSheet()) << "the first escape only leaves the field";
    type(Qt::Key_Escape, 9, QString());
    EXPECT_FALSE(list->model().isEditorSheetPresented()) << "the editor cannot be closed by keys";
}

// Plays the whole keyboard path over an open tray menu: Down stays with the menu, f shows the
// labels, and typing the label of "Open Window" closes the menu and makes the window. That no
// window exists beforehand makes the one at the end proof that the right item ran.
TEST_F(PellixApplicationTest, FOverTheOpenTrayMenuLabelsItsItemsAndALabelChoosesOne)
{
    // The open menu keeps its own keys; a bare "f" labels its four items, and nothing of the main
    // window behind it; a label runs its item. A later launch: "Open Window" makes the window.
    SettingsUserDefaults::shared().setValue(u"hasShownInitialWindow"_s, true);
    PellixApplication app(scriptedProbe({ true }), m_executor);
    app.start();
    m_executor.drain();
    ASSERT_FALSE(app.hasMainWindow());
    TrayMenu *menu = app.trayMenu();
    ASSERT_TRUE(menu);
    // popup() returns at once, unlike exec(), so the test can go on sending keys to the open menu.
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    ASSERT_EQ(QApplication::activePopupWidget(), menu);
    AppActionRegistry &registry = AppActionRegistry::shared();
    const auto type = [&](Qt::Key key, quint32 xKeycode, const QString &text) {
        typeXKey(menu, key, xKeycode, text);
    };

    type(Qt::Key_Down, 116, QString());
    settle();
    EXPECT_FALSE(registry.isHintModePresented());
    EXPECT_TRUE(menu->isVisible()) << "Down is the menu's";

    // X keycodes of the letters hint labels are made of (US layout).
    const QHash<QChar, quint32> keycodes { { u'q', 24 }, { u'w', 25 }, { u'e', 26 }, { u'r', 27 }, { u't', 28 },
        { u'y', 29 }, { u'u', 30 }, { u'i', 31 }, { u'o', 32 }, { u'p', 33 }, { u'a', 38 }, { u's', 39 },
        { u'd', 40 }, { u'f', 41 }, { u'g', 42 }, { u'h', 43 }, { u'j', 44 }, { u'k', 45 }, { u'l', 46 },
        { u';', 47 }, { u'z', 52 }, { u'x', 53 }, { u'c', 54 }, { u'v', 55 }, { u'b', 56 }, { u'n', 57 },
        { u'm', 58 } };
    type(Qt::Key_F, 41, u"f"_s);
    settle();
    ASSERT_TRUE(registry.isHintModePresented()) << "f over the menu showed no labels";
    // Labels are handed out by the registry, so the test reads the one for its item instead of
    // assuming a letter.
    QStringList ids;
    QString openLabel;
    for (const HintResolvedTarget &target : registry.hintTargets()) {
        ids << target.id;
        if (target.id == u"menubar.openMainWindow"_s)
            openLabel = target.label;
    }
    // Sorted because only the set of targets matters here, not the order the registry keeps them
    // in.
    ids.sort();
    EXPECT_EQ(ids, (QStringList { u"menubar.hideMainWindow"_s, u"menubar.openMainWindow"_s,
                       u"menubar.openSettings"_s, u"menubar.quit"_s }));
    EXPECT_FALSE(registry.isRowHintModeActive()) << "the list behind the menu got row hints";
    ASSERT_FALSE(openLabel.isEmpty());
    // A label may have more than one letter, and they are typed one at a time. A letter missing
    // from the table fails here and is not sent with keycode 0.
    for (const QChar letter : openLabel) {
        ASSERT_TRUE(keycodes.contains(letter)) << QString(letter).toStdString();
        type(Qt::Key(QTest::asciiToKey(letter.toLatin1())), keycodes.value(letter), QString(letter));
    }
    settle();
    EXPECT_FALSE(registry.isHintModePresented());
    EXPECT_FALSE(menu->isVisible()) << "the chosen item closes the menu";
    ASSERT_TRUE(app.hasMainWindow()) << "the label " << openLabel.toStdString() << " made no window";
    EXPECT_TRUE(app.mainWindow()->isVisible()) << "the label " << openLabel.toStdString() << " ran Open Window";
}

// Two overlay hosts compete for the same registry: the window's and the menu's. While the menu is
// up its targets have to win, even if the window reports new positions, and after it closes the
// window's have to return without further action.
TEST_F(PellixApplicationTest, LabelsOverTheTrayMenuAreDrawnOnItsItemsAndNotOnTheWindowBehindIt)
{
    // The main window is on screen behind the open menu and changes while the menu is up (a resize
    // moves its toolbar). "f" labels the menu's four items: each badge sits on its item, and the main
    // window draws none of them at its own edge. Once the menu is gone the window's targets are back.
    PellixApplication app(scriptedProbe({ true }), m_executor);
    MainWindow *window = startWithTheWindowShown(app);
    ASSERT_TRUE(window);
    AppOverlayHost *windowHost = window->overlayHost();
    ASSERT_TRUE(windowHost);
    AppActionRegistry &registry = AppActionRegistry::shared();
    // The ids of the window's own targets begin with "main.", those of the tray menu with
    // "menubar.", so the prefix tells which surface currently feeds the registry.
    const auto mainWindowTargets = [&registry] {
        QStringList ids;
        for (const HintTargetGeometry &target : registry.hintTargetGeometries())
            if (target.id.startsWith(u"main."_s))
                ids << target.id;
        return ids;
    };
    settle(3);
    ASSERT_FALSE(mainWindowTargets().isEmpty());

    TrayMenu *menu = app.trayMenu();
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    settle(3);
    // Sixty pixels more width make the window lay itself out again while the menu is open, so its
    // targets move just when they may not replace the menu's.
    window->resize(window->width() + 60, window->height());
    settle(3);
    typeXKey(menu, Qt::Key_F, 41, u"f"_s);
    settle(3);
    ASSERT_TRUE(registry.isHintModePresented());

    QStringList ids;
    for (const HintResolvedTarget &target : registry.hintTargets())
        ids << target.id;
    ids.sort();
    EXPECT_EQ(ids, (QStringList { u"menubar.hideMainWindow"_s, u"menubar.openMainWindow"_s,
                       u"menubar.openSettings"_s, u"menubar.quit"_s }))
        << "the labels went to the window behind the menu";
    EXPECT_FALSE(windowHost->hintOverlay()->isVisible())
        << "the main window shows labels while the menu holds the keyboard";

    HintOverlaySurface *menuBadges = menu->overlayHost()->hintOverlay();
    ASSERT_TRUE(menuBadges->isVisible());
    // Maps each target to its item's position in the menu, separators counted. Position 7, the
    // update item, has no target, which is why four badges are expected.
    const QHash<QString, int> itemOfTarget { { u"menubar.openMainWindow"_s, 3 }, { u"menubar.hideMainWindow"_s, 4 },
        { u"menubar.openSettings"_s, 6 }, { u"menubar.quit"_s, 9 } };
    const auto badges = menuBadges->badges();
    // Badges and targets are paired by index below, so unequal lengths would read past the end of
    // one of them.
    ASSERT_EQ(badges.size(), menuBadges->targets().size());
    EXPECT_EQ(badges.size(), 4);
    for (qsizetype index = 0; index < badges.size(); ++index) {
        const QString &id = menuBadges->targets().at(index).id;
        // A badge's rectangle is relative to the overlay; it is moved into the menu's coordinates
        // before it is compared with an item's geometry.
        const QRectF badge = badges.at(index).second.translated(menuBadges->mapTo(menu, QPoint(0, 0)));
        const QRect item = menu->actionGeometry(menu->actions().at(itemOfTarget.value(id)));
        EXPECT_TRUE(QRectF(menu->rect()).contains(badge)) << id.toStdString() << " is drawn past the menu's edge";
        // Only the centre has to lie on the item, while the check above wants the whole badge
        // inside the menu: a badge may reach a little over its item but not over the menu's edge.
        EXPECT_TRUE(QRectF(item).contains(badge.center())) << id.toStdString() << " is not on its item";
    }

    menu->close();
    settle(3);
    EXPECT_FALSE(registry.isHintModePresented());
    EXPECT_FALSE(mainWindowTargets().isEmpty()) << "the window's targets did not come back after the menu";
}

// Fixes the order of the tray menu that other tests rely on when they pick items by index, then
// checks the caption and the hint targets laid over the items.
TEST_F(PellixApplicationTest, TrayMenuListsItsItemsAndItsCaptionFollowsTheEngine)
{
    PellixApplication app(flagProbe(), m_executor);
    app.start();
    m_executor.drain();
    TrayMenu *menu = app.trayMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuTexts(*menu),
        (QStringList { u"Pellix!"_s, u"Keyboard access: denied"_s, u"---"_s, u"Open Window"_s, u"Hide Window"_s,
            u"---"_s, u"Settings..."_s, u"Check for Updates..."_s, u"---"_s, u"Quit"_s }));
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
    EXPECT_FALSE(menu->actions().at(1)->isEnabled());
    EXPECT_FALSE(menu->updateAction()->isEnabled()) << "this build has no update feed";

    m_trusted = true;
    // One poll tick is enough for the caption to change: the engine learns of the permission and
    // the menu follows without being opened.
    m_executor.advance(1.0);
    EXPECT_EQ(menu->captionAction()->text(), u"Keyboard access: granted"_s);

    // The four hint targets reach the registry while the menu is up; the overlay host over it
    // serves the global scope.
    AppActionRegistry &registry = AppActionRegistry::shared();
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    for (const QString &id :
        { u"menubar.openMainWindow"_s, u"menubar.hideMainWindow"_s, u"menubar.openSettings"_s, u"menubar.quit"_s })
        EXPECT_TRUE(registry.hintActions().contains(id)) << id.toStdString();
    EXPECT_EQ(menu->overlayHost()->supportedScopes(), QSet<AppKeyboardScope> { AppKeyboardScope::global });
    const QHash<QString, int> itemOfTarget { { u"menubar.openMainWindow"_s, 3 }, { u"menubar.hideMainWindow"_s, 4 },
        { u"menubar.openSettings"_s, 6 }, { u"menubar.quit"_s, 9 } };
    ASSERT_EQ(menu->hintTargets().size(), 4);
    // Each target's widget has to cover exactly its item's rectangle, because labels are placed by
    // that geometry. The pairing goes by id, so the order of the targets does not matter for this
    // loop.
    for (const HintTargetModifier *target : menu->hintTargets()) {
        EXPECT_EQ(target->priority(), 20);
        EXPECT_EQ(target->widget()->geometry(), menu->actionGeometry(menu->actions().at(itemOfTarget[target->id()])))
            << target->id().toStdString();
    }
    // The hint's title is written without the dots that the menu text "Settings..." has.
    EXPECT_EQ(menu->hintTargets().at(2)->title(), u"Settings"_s);

    // Runs the action as a chosen label would. The first launch has already shown the window, so
    // the request is logged with state=true, and the menu has to close all the same.
    registry.hintActions().value(u"menubar.openMainWindow"_s).perform();
    m_executor.drain();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_TRUE(m_log.messages(u"ApplicationActivation"_s)
            .contains(u"mainWindow.presentation.request source=menuBarHint state=true windowExists=true"_s));
    EXPECT_FALSE(registry.hintActions().contains(u"menubar.quit"_s)) << "a closed menu offers no hints";
}

// Checks that the menu bar is a view of the registry: its items trigger the registry's actions,
// and their texts and check marks follow the registry's state.
TEST_F(PellixApplicationTest, TheMenuBarCarriesTheCommandsAndTheActionsOfTheRegistry)
{
    PellixApplication app(scriptedProbe({ true }), m_executor);
    app.start();
    m_executor.drain();
    AppCommands *commands = app.mainWindow()->commands();
    AppActionRegistry &registry = AppActionRegistry::shared();
    EXPECT_EQ(menuTexts(*commands->applicationMenu()),
        (QStringList { u"Check for Updates..."_s, u"Settings..."_s, u"Show Debug UI"_s, u"Command Menu"_s }));
    // The menu shows the Ctrl form of a shortcut; the Super form stays as the second key.
    EXPECT_EQ(commands->settingsAction()->shortcuts(),
        (QList<QKeySequence> { QKeySequence(u"Ctrl+,"_s), QKeySequence(u"Meta+,"_s) }));
    EXPECT_EQ(commands->commandMenuAction()->shortcuts(),
        (QList<QKeySequence> { QKeySequence(u"Ctrl+Shift+P"_s), QKeySequence(u"Meta+Shift+P"_s) }));
    // The full list in menu order. The third entry is the debug switch, whose text changes with
    // its state; the test uses that position below.
    const QStringList actions { u"Open Settings"_s, u"Open Command Menu"_s, u"Show Debug UI"_s, u"Show Hints"_s,
        u"Focus Search"_s, u"Add Shortcut"_s, u"Add Trigger / Action Shortcut"_s, u"Copy Entry"_s, u"Paste Entry"_s,
        u"Duplicate Entry"_s, u"Edit Name"_s, u"Edit Selection"_s, u"Edit Trigger"_s, u"Edit Action"_s,
        u"Focus Action Type Search"_s, u"Toggle Action Enabled"_s, u"Delete Selection"_s, u"Next Settings Tab"_s,
        u"Previous Settings Tab"_s };
    EXPECT_EQ(menuTexts(*commands->actionsMenu()), actions);

    commands->debugToggleAction()->trigger();
    EXPECT_TRUE(registry.isDebugUIVisible());
    EXPECT_TRUE(commands->debugToggleAction()->isChecked());
    EXPECT_EQ(commands->debugToggleAction()->text(), u"Hide Debug UI"_s);
    // Expects the same list with only entry 2 renamed, so switching the debug UI may not add, drop
    // or move any other action.
    QStringList hidden = actions;
    hidden[2] = u"Hide Debug UI"_s;
    EXPECT_EQ(menuTexts(*commands->actionsMenu()), hidden);
    commands->debugToggleAction()->trigger();
    EXPECT_FALSE(registry.isDebugUIVisible());
    EXPECT_EQ(commands->debugToggleAction()->text(), u"Show Debug UI"_s);

    // One action opens and closes the command menu, so triggering it twice has to bring the
    // registry back to where it was.
    commands->commandMenuAction()->trigger();
    EXPECT_TRUE(registry.isCommandMenuPresented());
    commands->commandMenuAction()->trigger();
    EXPECT_FALSE(registry.isCommandMenuPresented());

    commands->actionsMenu()->actions().at(0)->trigger();
    ASSERT_TRUE(app.settingsWindow().window());
    EXPECT_TRUE(app.settingsWindow().window()->isVisible());
}

// Plays later launches against a real SingleInstance server. An event that comes before start() is
// kept as pending and served once the content exists; one that comes later goes through the
// presenter at once. The log, compared whole, fixes the order of these steps.
TEST_F(PellixApplicationTest, EventsOfALaterLaunchAskForTheMainWindowAlsoBeforeItsContentAppeared)
{
    // A random name keeps this test apart from other runs and from a copy of the program in use on
    // the same machine.
    const QString server = u"pellix-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SingleInstance first(server);
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    // Marks a later launch, which starts hidden by itself. A window that is visible after start()
    // can then only come from the pending request.
    SettingsUserDefaults::shared().setValue(u"hasShownInitialWindow"_s, true);
    PellixApplication app(scriptedProbe({ true }), m_executor);
    QObject::connect(&first, &SingleInstance::eventReceived, &app, &PellixApplication::handleAppleEvent);
    const auto send = [&](const QString &event) {
        // Taken before the claim, since the event may be logged as soon as the claim is made. The
        // wait ends at the first new entry, so it relies on each event logging something, as the
        // unknown one does too.
        const size_t before = m_log.entries().size();
        SingleInstance later(server);
        EXPECT_EQ(later.claim(event), SingleInstance::Role::Secondary);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_log.entries().size() > before; }));
        m_executor.drain();
    };

    // Before the content appeared: one pending request, served by the presenter.
    send(u"rapp"_s);
    EXPECT_TRUE(MainWindowPresentationCoordinator::shared().hasPendingPresentation());
    app.start();
    m_executor.drain();
    EXPECT_TRUE(app.mainWindow()->isVisible()) << "the pending request wins over a later launch's hidden start";
    app.hideMainWindow();
    m_executor.drain();

    send(u"actv"_s);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    // Both bridge requests reach the presentation with the source appBridge, whatever event began
    // them. windowExists changes from false to true because hideMainWindow in between keeps the
    // widget.
    EXPECT_EQ(m_log.messages(u"ApplicationActivation"_s),
        (QStringList { u"appDelegate.appleEvent.open"_s,
            u"mainWindow.bridge.request source=appleEventOpen hasPresenter=false"_s,
            u"appDelegate.didFinishLaunching"_s,
            u"mainWindow.presentation.request source=appBridge state=false windowExists=false"_s,
            u"mainWindow.presentation.openWindow source=appBridge"_s,
            u"appDelegate.appleEvent.activate"_s,
            u"mainWindow.bridge.request source=appleEventActivate hasPresenter=true"_s,
            u"mainWindow.presentation.request source=appBridge state=false windowExists=true"_s }));

    send(u"oapp"_s);
    EXPECT_TRUE(m_log.messages(u"ApplicationActivation"_s).contains(u"appDelegate.appleEvent.open"_s));
    send(u"bogus"_s);
    EXPECT_TRUE(m_log.messages(u"App"_s).contains(u"Ignoring an unknown request from a later launch: bogus"_s));
}

// Covers two things of the content view: the debug strip that lies over the list, and the keyboard
// scope the view sets when its window becomes the active one.
TEST_F(PellixApplicationTest, MainContentStripAndKeyboardScope)
{
    PellixApplication app(scriptedProbe({ true }), m_executor);
    app.start();
    m_executor.drain();
    ContentView *content = app.mainWindow()->contentView();
    DebugStrip *strip = content->debugStrip();
    AppActionRegistry &registry = AppActionRegistry::shared();
    EXPECT_FALSE(strip->isVisible()) << "with the debug UI off nothing lies over the list";

    registry.setDebugUIVisible(true);
    EXPECT_TRUE(strip->isVisible());
    app.hotkeyManager().handleKeyToken(u"ctrl+j"_s);
    m_executor.drain();
    EXPECT_EQ(strip->tokens(), app.hotkeyManager().debugTokens());
    // One capsule for each token and one more for the message when there is one; the message is
    // not counted among the tokens.
    EXPECT_EQ(strip->capsuleRects().size(), app.hotkeyManager().debugTokens().size() + (strip->message() ? 1 : 0));

    // Fixed values replace the engine's so that the layout can be checked. With a message, capsule
    // 0 is the message and 1 and 2 are the two chips.
    strip->setTokens({ u"same"_s, u"same"_s });
    strip->setMessage(u"Executed: Road"_s);
    const QList<QRect> capsules = strip->capsuleRects();
    ASSERT_EQ(capsules.size(), 3) << "two equal tokens are two chips";
    EXPECT_LT(capsules[0].bottom(), capsules[1].top()) << "the message sits above the chips";
    EXPECT_EQ(capsules[1].top(), capsules[2].top());
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height. A
    // margin of 12 pixels below the chips therefore gives height - 12 - 1.
    EXPECT_EQ(capsules[2].bottom(), strip->height() - 12 - 1);
    registry.setDebugUIVisible(false);
    EXPECT_FALSE(strip->isVisible());

    struct Row
    {
        const char *name;
        AppKeyboardScope before;
        bool inlineEditor;
        bool commandMenu;
        AppKeyboardScope after;
    };
    // Becoming active moves a foreign scope such as settingsGeneral to the list, but an open
    // inline editor, the config editor and the command menu keep the keyboard.
    const Row rows[] = {
        { "list", AppKeyboardScope::settingsGeneral, false, false, AppKeyboardScope::mainList },
        { "inline editor open", AppKeyboardScope::mainList, true, false, AppKeyboardScope::inlineEditor },
        { "config editor keeps its scope", AppKeyboardScope::configEditor, false, false,
            AppKeyboardScope::configEditor },
        { "command menu open", AppKeyboardScope::settingsGeneral, false, true, AppKeyboardScope::commandMenu },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        registry.setInlineEditorPresented(false);
        registry.setCurrentScope(row.before);
        if (row.inlineEditor)
            registry.setInlineEditorPresented(true);
        // Set a second time because presenting the inline editor may have moved the scope; the row
        // has to start from `before` in any case.
        registry.setCurrentScope(row.before);
        if (row.commandMenu)
            registry.openCommandMenu();
        // With the command menu open, the scope is compared with what it was just before the call,
        // so the check says that the call leaves it alone.
        const AppKeyboardScope current = registry.currentScope();
        content->handleWindowBecameKey();
        EXPECT_EQ(registry.currentScope(), row.commandMenu ? current : row.after);
        if (row.commandMenu)
            registry.closeCommandMenu();
    }
    // The registry outlives this test, so the editor flag and the scope are put back for the tests
    // after it.
    registry.setInlineEditorPresented(false);
    registry.setCurrentScope(AppKeyboardScope::mainList);
}

// The list counts as on screen only if the window is visible and the onboarding is not shown. The
// callback has to report changes of that combined condition and not each single step.
TEST_F(PellixApplicationTest, TheListScreenIsOnScreenWhileTheWindowShowsTheContent)
{
    PellixApplication app(flagProbe(), m_executor);
    QList<bool> reports;
    QWidget *reported = nullptr;
    MainContentEnvironment environment = plainListEnvironment(app);
    // Captures the two locals above by reference. They are declared before the window and so are
    // still alive when it is destroyed.
    environment.listScreenOnScreenChanged = [&](QWidget *list, bool onScreen) {
        reported = list;
        reports << onScreen;
    };
    MainWindow window(environment);
    EXPECT_TRUE(reports.isEmpty());
    window.show();
    window.setShowsOnboarding(true);
    window.setShowsOnboarding(false);
    window.hide();
    window.setShowsOnboarding(true);
    window.show();
    // Six steps, four reports: show gives true, onboarding on gives false, onboarding off gives
    // true, hide gives false. Turning the onboarding on while hidden and then showing the window
    // report nothing, as the list stays out of view throughout.
    EXPECT_EQ(reports, (QList<bool> { true, false, true, false }));
    EXPECT_EQ(reported, window.contentView()->listScreen());
    // A list screen without its own overlay host gets the window's.
    ASSERT_TRUE(window.overlayHost());
    // While the onboarding is up, the overlay's root has to contain it, or labels could not be
    // drawn on its buttons. Once it ends, the root is the content view again.
    EXPECT_TRUE(window.overlayHost()->root()->isAncestorOf(window.permissionsView()));
    window.setShowsOnboarding(false);
    EXPECT_EQ(window.overlayHost()->root(), window.contentView());
}

// Resizes one window through a roomy size and two small ones. The onboarding gets its design size
// where there is room; elsewhere it may shrink to its minimum and no further, and scrolling has to
// bring the rest into view.
TEST_F(PellixApplicationTest, TheOnboardingFitsTheWindowItIsShownInAndItsButtonsStayReachable)
{
    PellixApplication app(flagProbe(), m_executor);
    MainContentEnvironment environment = plainListEnvironment(app);
    MainWindow window(environment);
    window.setShowsOnboarding(true);
    PermissionsView *view = window.permissionsView();
    ASSERT_TRUE(view);

    // `designSize` marks the window size at which the onboarding gets its full kSize; for the
    // others only the lower bounds are checked.
    struct Row
    {
        QSize window;
        bool designSize;
    };
    // 800 x 450: the 900 x 600 window fitted to a 1600 x 1000 screen at a scale factor of 2, less
    // a panel and the title bar.
    for (const Row &row : { Row { { 900, 800 }, true }, Row { { 800, 450 }, false }, Row { { 420, 300 }, false } }) {
        SCOPED_TRACE(testing::Message() << row.window.width() << "x" << row.window.height());
        // Qt won't make a window with a layout smaller than its minimum. A large minimum hint from
        // the onboarding would keep a window from shrinking to a small screen.
        EXPECT_LE(window.minimumSizeHint().height(), row.window.height()) << "the onboarding holds the window open";
        window.resize(row.window);
        window.show();
        QApplication::processEvents();
        EXPECT_EQ(window.size(), row.window);
        if (row.designSize) {
            EXPECT_EQ(view->size(), PermissionsView::kSize);
        }
        // Below its minimum hint the view would press its text lines together; the scroll area has
        // to take up the missing height instead.
        EXPECT_GE(view->height(), view->minimumSizeHint().height()) << "its lines are squeezed";
        EXPECT_GE(view->width(), view->minimumSizeHint().width()) << "its lines are squeezed";
        // Every control can be brought into view inside the window.
        auto *scroll = window.findChild<QScrollArea *>();
        ASSERT_TRUE(scroll);
        const std::pair<const char *, QWidget *> controls[]
            = { { "Skip", view->doneButton() }, { "Grant...", view->accessibilityRow()->grantButton() } };
        for (const auto &[name, control] : controls) {
            // Margins of 0 scroll just far enough to show the control, so the check below has to
            // hold without any spare room around it.
            scroll->ensureWidgetVisible(control, 0, 0);
            const QRect inViewport(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
            EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport)) << name;
            // A second check against the window itself, since the viewport could reach past the
            // window's edge and still contain the control.
            EXPECT_TRUE(window.rect().contains(QRect(control->mapTo(&window, QPoint(0, 0)), control->size()))) << name;
        }
    }
}

} // namespace
