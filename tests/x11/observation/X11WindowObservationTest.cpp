#include "platform/x11/X11WindowObservation.h"
#include "core/QtMainExecutor.h"
#include "platform/x11/X11AccessibilityBackend.h"
#include "platform/x11/X11RunningApplicationService.h"
#include "platform/x11/X11Session.h"
#include "windows/AccessibilityWindowNumberProvider.h"
#include "windows/ObservedWindowStore.h"
#include "x11/windows/X11WindowTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;
using test::runTool;
using test::TitledXterm;

/// Polls a condition while the main loop runs (the observation reads its events there).
bool waitWithEvents(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (condition())
            return true;
    }
    return condition();
}

class X11WindowObservationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_session = X11Session::shared();
        ASSERT_TRUE(m_session->isValid());
        m_applications = std::make_shared<X11RunningApplicationService>(m_session);
        m_observation = X11WindowObservation::create(m_session, m_applications, m_applications->ownProcessIdentifier());
        ASSERT_TRUE(m_observation->isValid());
        auto backend = std::make_shared<X11AccessibilityBackend>(m_session);
        ObservedWindowStore::Dependencies dependencies;
        dependencies.backend = backend;
        dependencies.observerFactory = m_observation;
        dependencies.windowNumberProvider = std::make_shared<AccessibilityWindowNumberProvider>(nullptr, backend);
        dependencies.runningApplications = m_applications;
        dependencies.workspace = m_observation;
        dependencies.mainExecutor = &QtMainExecutor::shared();
        dependencies.clock = &SteadyClock::shared();
        m_store = std::make_unique<ObservedWindowStore>(std::move(dependencies));
    }

    std::optional<ObservedWindowRecord> record(const TitledXterm &xterm)
    {
        return m_store->observedWindow({ xterm.processIdentifier(), qint64(xterm.window()) });
    }

    std::shared_ptr<X11Session> m_session;
    std::shared_ptr<X11RunningApplicationService> m_applications;
    std::shared_ptr<X11WindowObservation> m_observation;
    std::unique_ptr<ObservedWindowStore> m_store;
};

TEST_F(X11WindowObservationTest, ALaunchedXtermIsFollowedUntilItIsKilled)
{
    m_store->start();
    ASSERT_TRUE(m_store->hasStarted());

    auto xterm = std::make_unique<TitledXterm>(u"pellix observed"_s);
    ASSERT_NE(xterm->window(), XCB_NONE);
    const qint32 pid = xterm->processIdentifier();
    const QString window = QString::number(xterm->window());
    ASSERT_TRUE(waitWithEvents([&] { return record(*xterm).has_value(); })) << "the launch is observed";
    EXPECT_EQ(record(*xterm)->title, u"pellix observed"_s);
    EXPECT_TRUE(m_store->hasObserver(pid));
    EXPECT_TRUE(waitWithEvents([&] { return m_store->isWindowElementRegistered({ pid, qint64(xterm->window()) }); }));

    ASSERT_TRUE(runTool({ u"xdotool"_s, u"set_window"_s, u"--name"_s, u"renamed by xdotool"_s, window }));
    EXPECT_TRUE(waitWithEvents([&] { return record(*xterm)->title == u"renamed by xdotool"_s; }));

    ASSERT_TRUE(runTool({ u"xdotool"_s, u"windowmove"_s, window, u"300"_s, u"220"_s }));
    EXPECT_TRUE(waitWithEvents([&] {
        const auto frame = m_session->frameGeometry(xterm->window());
        return frame && frame->topLeft() != QPoint(40, 40) && record(*xterm)->frame == QRectF(*frame);
    })) << "the frame follows a move";

    ASSERT_TRUE(runTool({ u"xdotool"_s, u"windowsize"_s, window, u"420"_s, u"260"_s }));
    EXPECT_TRUE(waitWithEvents([&] {
        const auto frame = m_session->frameGeometry(xterm->window());
        return frame && record(*xterm)->frame == QRectF(*frame) && record(*xterm)->frame->width() >= 420;
    })) << "the frame follows a resize";

    m_store->markReconciled(pid, m_store->reconciliationGeneration(pid));
    xterm.reset();
    EXPECT_TRUE(waitWithEvents([&] { return m_store->observedWindows(pid).isEmpty() && !m_store->hasObserver(pid); }));
    EXPECT_TRUE(m_store->needsReconciliation(pid, 30));
}

TEST_F(X11WindowObservationTest, ActivationFocusesTheWindowAndAlreadyRunningXtermsAreObservedAtStart)
{
    TitledXterm first(u"pellix first"_s);
    TitledXterm second(u"pellix second"_s);
    ASSERT_NE(first.window(), XCB_NONE);
    ASSERT_NE(second.window(), XCB_NONE);
    m_store->start();
    EXPECT_TRUE(record(first).has_value());
    EXPECT_TRUE(record(second).has_value());

    // The first xterm is activated: its application is marked, and its window comes first.
    m_store->markReconciled(first.processIdentifier(), m_store->reconciliationGeneration(first.processIdentifier()));
    ASSERT_TRUE(first.activate());
    EXPECT_TRUE(waitWithEvents([&] { return m_store->needsReconciliation(first.processIdentifier(), 30); }));
    const auto firstRecords = m_store->observedWindows(first.processIdentifier());
    ASSERT_FALSE(firstRecords.isEmpty());
    EXPECT_EQ(firstRecords.first().identity.windowNumber, qint64(first.window()));
}

TEST_F(X11WindowObservationTest, EventsThatARegistrationPullsInAreHandledWithoutAnotherWakeUp)
{
    TitledXterm renamed(u"pellix renamed"_s);
    TitledXterm other(u"pellix other"_s);
    ASSERT_NE(renamed.window(), XCB_NONE);
    ASSERT_NE(other.window(), XCB_NONE);
    QStringList seen;
    const auto watcher = m_observation->createObserver(renamed.processIdentifier(),
        [&seen](const AccessibilityElement &, const QString &notification) { seen.append(notification); });
    const auto registrar = m_observation->createObserver(other.processIdentifier(), {});
    ASSERT_TRUE(watcher.observer && registrar.observer);
    watcher.observer->attachToMainThread();
    ASSERT_EQ(watcher.observer->addNotification(
                  AccessibilityElement::windowOf(renamed.processIdentifier(), renamed.window()), u"AXTitleChanged"_s),
        AccessibilityError::Success);
    waitWithEvents([] { return false; }, 200);
    seen.clear();

    // The title change reaches the observation connection's socket while no event loop runs ...
    ASSERT_TRUE(
        runTool({ u"xdotool"_s, u"set_window"_s, u"--name"_s, u"renamed again"_s, QString::number(renamed.window()) }));
    std::free(
        xcb_get_input_focus_reply(m_session->connection(), xcb_get_input_focus(m_session->connection()), nullptr));
    // ... and a registration's round trip reads it into xcb's queue, where no notifier sees it.
    ASSERT_EQ(registrar.observer->addNotification(
                  AccessibilityElement::windowOf(other.processIdentifier(), other.window()), u"AXMoved"_s),
        AccessibilityError::Success);
    EXPECT_TRUE(waitWithEvents([&seen] { return seen.contains(u"AXTitleChanged"_s); }, 3000));
}

TEST_F(X11WindowObservationTest, RegistrationResults)
{
    TitledXterm xterm(u"pellix registrations"_s);
    ASSERT_NE(xterm.window(), XCB_NONE);
    const qint32 pid = xterm.processIdentifier();
    const auto created = m_observation->createObserver(pid, [](const AccessibilityElement &, const QString &) {});
    ASSERT_TRUE(created.observer);
    AccessibilityObserver &observer = *created.observer;
    const auto window = AccessibilityElement::windowOf(pid, xterm.window());
    const auto application = AccessibilityElement::application(pid);

    EXPECT_EQ(observer.addNotification(window, u"AXTitleChanged"_s), AccessibilityError::Success);
    EXPECT_EQ(observer.addNotification(window, u"AXTitleChanged"_s), AccessibilityError::NotificationAlreadyRegistered);
    EXPECT_EQ(observer.addNotification(application, u"AXWindowCreated"_s), AccessibilityError::Success);
    EXPECT_EQ(observer.addNotification(application, u"AXTitleChanged"_s), AccessibilityError::NotificationUnsupported);
    EXPECT_EQ(observer.addNotification(AccessibilityElement::windowOf(pid, 0x3FFFFFF), u"AXMoved"_s),
        AccessibilityError::InvalidUIElement)
        << "a window that does not exist is an X error";
    EXPECT_EQ(m_observation->createObserver(0, {}).error, AccessibilityError::IllegalArgument);
}

} // namespace
} // namespace pellix
