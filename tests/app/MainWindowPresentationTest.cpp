// Showing and hiding the main window from every source, the first-launch rule, and the coordinator
// that serves requests made before the main content exists.

#include "app/AppNotificationCenter.h"
#include "app/MainWindowPresentation.h"
#include "app/MainWindowPresentationCoordinator.h"
#include "fakes/InMemoryUserDefaults.h"
#include "fakes/ManualExecutor.h"
#include "fakes/FakeWindowSummoner.h"
#include "fakes/RecordingLogSink.h"

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

// Checks how requests to show or hide the main window become changes on a real QWidget.
// MainWindowPresentation does the window work on the executor, so a test makes a request, drains
// the executor and then looks at the widget, the log and the stored flag. The fixture's window
// factory counts its calls, which tells a rebuilt window from a reused one. The coordinator is
// tested apart: it keeps one pending request until a presenter is installed, and afterwards passes
// requests straight to it.
const QString kActivation = u"ApplicationActivation"_s;

class MainWindowPresentationTest : public testing::Test
{
protected:
    // The factory's window has no parent to delete it. The QPointer is null when no window was
    // built, and deleting null does nothing.
    void TearDown() override { delete m_window; }

    // Built on first use. The factory returns its window hidden, so a visible window in a test
    // proves that the presentation showed it.
    MainWindowPresentation &presentation()
    {
        if (!m_presentation) {
            m_presentation = std::make_unique<MainWindowPresentation>(m_defaults, m_executor, [this]() -> QWidget * {
                ++m_opened;
                m_window = new QWidget(nullptr, Qt::Window);
                m_window->setObjectName(u"main"_s);
                m_window->resize(300, 200);
                return m_window;
            });
        }
        return *m_presentation;
    }

    test::InMemoryUserDefaults m_defaults;
    test::ManualExecutor m_executor;
    // No test hands the sink on, yet the log lines reach it, so it has to exist before the code
    // under test logs anything.
    test::RecordingLogSink m_log;
    std::unique_ptr<MainWindowPresentation> m_presentation;
    QPointer<QWidget> m_window;
    int m_opened = 0;
};

TEST_F(MainWindowPresentationTest, FirstLaunchShowsTheWindowOnceAndLaterLaunchesStartHidden)
{
    // An absent flag and a stored false both count as a first launch; only a stored true starts
    // hidden.
    struct Row
    {
        const char *name;
        std::optional<bool> stored;
        bool shown;
    };
    const Row rows[] = {
        { "never launched", std::nullopt, true },
        { "stored false", false, true },
        { "shown before", true, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_defaults.removeAll();
        if (row.stored)
            m_defaults.setValue(u"hasShownInitialWindow"_s, *row.stored);
        // A new presentation for each row, because the rule runs once per object. Its factory
        // returns null: the window below already exists and has to be found, not built.
        MainWindowPresentation presentation(m_defaults, m_executor, [] { return nullptr; });
        QWidget window(nullptr, Qt::Window);
        window.setObjectName(u"main"_s);
        window.show();

        presentation.evaluateInitialWindowPresentation();
        m_executor.drain();
        EXPECT_EQ(presentation.showMainWindow(), row.shown);
        EXPECT_EQ(window.isVisible(), row.shown) << "a window already on screen is hidden when it should be";
        EXPECT_EQ(m_defaults.boolValue(u"hasShownInitialWindow"_s), std::optional<bool>(true));

        // The rule runs once per shell: a second appear changes nothing.
        window.setVisible(!row.shown);
        // The third row is the telling one: the flag is stored by now, so a second run of the rule
        // would hide the window that was just shown again.
        presentation.evaluateInitialWindowPresentation();
        m_executor.drain();
        EXPECT_EQ(window.isVisible(), !row.shown);
    }
}

TEST_F(MainWindowPresentationTest, EachRequestIsLoggedWithItsSourceAndAMissingWindowIsBuiltOnce)
{
    presentation().requestMainWindowPresentation(u"menuBar"_s);
    EXPECT_EQ(m_opened, 0) << "the window is built on a later turn";
    m_executor.drain();
    ASSERT_EQ(m_opened, 1);
    EXPECT_TRUE(m_window->isVisible());

    for (const QString &source : { u"menuBarHint"_s, u"notification"_s, u"appBridge"_s })
        presentation().requestMainWindowPresentation(source);
    m_executor.drain();
    EXPECT_EQ(m_opened, 1);
    // `state` is the value before the request, so the first line reads false although it asks for
    // the window. The openWindow line appears only where a window had to be built.
    EXPECT_EQ(m_log.messages(kActivation),
        (QStringList { u"mainWindow.presentation.request source=menuBar state=false windowExists=false"_s,
            u"mainWindow.presentation.openWindow source=menuBar"_s,
            u"mainWindow.presentation.request source=menuBarHint state=true windowExists=true"_s,
            u"mainWindow.presentation.request source=notification state=true windowExists=true"_s,
            u"mainWindow.presentation.request source=appBridge state=true windowExists=true"_s }));
}

TEST_F(MainWindowPresentationTest, HidingWorksWhateverTheStateSaysAndTheSameWindowComesBack)
{
    presentation().requestMainWindowPresentation(u"menuBar"_s);
    m_executor.drain();
    // A plain pointer kept for comparing identity later: closing has to hide this widget, not
    // replace it.
    QWidget *window = m_window;
    ASSERT_TRUE(window && window->isVisible());

    presentation().handleWindowClose();
    m_executor.drain();
    EXPECT_FALSE(presentation().showMainWindow());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(m_log.messages(kActivation).contains(u"mainWindow.close"_s));

    // A window put on screen behind the state's back is still hidden by "Hide Window".
    window->show();
    // The state is already false after the close, so hiding has to act on the widget itself and
    // may not stop early because the state does not change.
    presentation().hideMainWindow();
    m_executor.drain();
    EXPECT_FALSE(window->isVisible());

    presentation().requestMainWindowPresentation(u"menuBar"_s);
    m_executor.drain();
    EXPECT_EQ(m_window, window);
    EXPECT_EQ(m_opened, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(MainWindowPresentation::findMainWindow(), window);
}

TEST_F(MainWindowPresentationTest, EveryShowBringsTheWindowToTheCurrentDesktopAndAHideDoesNot)
{
    test::FakeWindowSummoner summoner;
    // Set before the first request, so that the showing of a newly built window is recorded too.
    presentation().setWindowSummoner(&summoner);

    // Built by the first request, then asked again while already wanted and on screen (the tray, a
    // second launch, a notification, the onboarding's end).
    presentation().requestMainWindowPresentation(u"menuBar"_s);
    m_executor.drain();
    ASSERT_TRUE(m_window);
    const quintptr id = m_window->winId();
    EXPECT_EQ(summoner.summoned, QList<quintptr> { id });

    summoner.summoned.clear();
    for (const QString &source : { u"menuBar"_s, u"reopen"_s, u"notification"_s })
        presentation().requestMainWindowPresentation(source);
    presentation().applyMainWindowVisibility(true);
    m_executor.drain();
    // Three requests and one direct applyMainWindowVisibility(true) make four: shows queued before
    // the same drain are not merged into one.
    EXPECT_EQ(summoner.summoned.size(), 4) << "a window already shown is still brought over each time";
    EXPECT_EQ(summoner.summoned.count(id), summoner.summoned.size());

    summoner.summoned.clear();
    presentation().hideMainWindow();
    m_executor.drain();
    EXPECT_TRUE(summoner.summoned.isEmpty());
    // Changing the state alone is another way to show the window, and it summons just once.
    presentation().setShowMainWindow(true);
    m_executor.drain();
    EXPECT_EQ(summoner.summoned, QList<quintptr> { m_window->winId() });
}

TEST(MainWindowPresentationCoordinatorTest, ARequestBeforeThePresenterIsServedOnceWhenItArrives)
{
    test::RecordingLogSink log;
    MainWindowPresentationCoordinator coordinator;
    // Counts the posted notifications. A request without a presenter posts one, a request with a
    // presenter calls it instead, so the count stays at 2 after the third request.
    QSignalSpy posted(&AppNotificationCenter::shared(), &AppNotificationCenter::openMainWindow);

    coordinator.requestPresentation(u"appleEventOpen"_s);
    coordinator.requestPresentation(u"appleEventActivate"_s);
    EXPECT_TRUE(coordinator.hasPendingPresentation());
    EXPECT_EQ(posted.count(), 2);

    int presented = 0;
    // A pending request is served inside this call; no executor is involved here.
    coordinator.installPresenter([&presented] { ++presented; });
    EXPECT_EQ(presented, 1) << "however many requests came, one is pending";
    EXPECT_FALSE(coordinator.hasPendingPresentation());
    coordinator.installPresenter([&presented] { ++presented; });
    EXPECT_EQ(presented, 1) << "a replaced presenter serves nothing again";

    coordinator.requestPresentation(u"reopen"_s);
    EXPECT_EQ(presented, 2);
    EXPECT_EQ(posted.count(), 2);
    EXPECT_EQ(log.messages(kActivation),
        (QStringList { u"mainWindow.bridge.request source=appleEventOpen hasPresenter=false"_s,
            u"mainWindow.bridge.request source=appleEventActivate hasPresenter=false"_s,
            u"mainWindow.bridge.request source=reopen hasPresenter=true"_s }));
}

} // namespace
