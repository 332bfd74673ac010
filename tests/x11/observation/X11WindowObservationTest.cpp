/*
 * Runs the X11 window observation against a live X server, with xterm clients that are changed
 * through xdotool, and checks what the store, the observers and the session's reads report
 * afterwards. The fixture hands one session to the application service, the accessibility backend,
 * the observation and the store. A test then lets events through by running the Qt main loop in
 * waitWithEvents, or handles them on the spot with catchUp(). Some tests run neither for a while,
 * so that changes pile up first. Others count the requests sent on the session's connection to
 * show which reads were answered without asking the server.
 */
#include "platform/x11/X11WindowObservation.h"
#include "core/QtMainExecutor.h"
#include "fakes/SteppingClock.h"
#include "platform/x11/X11AccessibilityBackend.h"
#include "platform/x11/X11RunningApplicationService.h"
#include "platform/x11/X11Session.h"
#include "windows/AccessibilityWindowNumberProvider.h"
#include "windows/ObservedWindowStore.h"
#include "x11/windows/X11WindowTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <cstring>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;
using test::runTool;
using test::TitledXterm;

/// Polls a condition while the main loop runs (the observation reads its events there).
bool waitWithEvents(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    // The deadline is checked between rounds only. A condition that is never true turns the call
    // into a fixed stretch of event handling, which two tests use with 200 ms to let earlier
    // events pass before they clear their records.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Events go first and the condition second, so the condition sees what this round handled.
        // The call returns once nothing is pending, or after about 10 ms under a steady stream.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (condition())
            return true;
    }
    // A last look, for a condition that came true just as the time ran out.
    return condition();
}

// Each test gets a new application service, observation and store around the shared session. The
// store is built but not started: tests about it call start() themselves, and the others drive the
// observation or the session directly.
class X11WindowObservationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_session = X11Session::shared();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // session and the observation without checking them again.
        ASSERT_TRUE(m_session->isValid());
        m_applications = std::make_shared<X11RunningApplicationService>(m_session);
        m_observation = X11WindowObservation::create(m_session, m_applications, m_applications->ownProcessIdentifier());
        ASSERT_TRUE(m_observation->isValid());
        auto backend = std::make_shared<X11AccessibilityBackend>(m_session);
        ObservedWindowStore::Dependencies dependencies;
        dependencies.backend = backend;
        // The same observation is also passed as the workspace below, so the observers for each
        // process and the workspace side of the store share one source of events.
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
        // The store's window number is the X window id widened to 64 bits. The result is empty as
        // long as the store has no record of the window, which is what the launch test waits on.
        return m_store->observedWindow({ xterm.processIdentifier(), qint64(xterm.window()) });
    }

    std::shared_ptr<X11Session> m_session;
    std::shared_ptr<X11RunningApplicationService> m_applications;
    std::shared_ptr<X11WindowObservation> m_observation;
    // Declared last and so destroyed first, while the observation, the applications and the
    // session it was built on are still held by the fixture.
    std::unique_ptr<ObservedWindowStore> m_store;
};

TEST_F(X11WindowObservationTest, ALaunchedXtermIsFollowedUntilItIsKilled)
{
    // The store starts before the xterm exists, so the record awaited below has to come from the
    // launch being noticed and not from a listing at start.
    m_store->start();
    ASSERT_TRUE(m_store->hasStarted());

    // Held by pointer so that the test can end the client halfway through with reset().
    auto xterm = std::make_unique<TitledXterm>(u"pellix observed"_s);
    ASSERT_NE(xterm->window(), XCB_NONE);
    // Copied out because the xterm object is gone by the last checks, which still ask the store
    // about this process.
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
        // The store's frame can equal the server's before the move has happened, so equality alone
        // could pass too early. Requiring a corner other than 40,40 ties the check to the move,
        // and the exact target of 300,220 is not demanded.
        return frame && frame->topLeft() != QPoint(40, 40) && record(*xterm)->frame == QRectF(*frame);
    })) << "the frame follows a move";

    ASSERT_TRUE(runTool({ u"xdotool"_s, u"windowsize"_s, window, u"420"_s, u"260"_s }));
    EXPECT_TRUE(waitWithEvents([&] {
        const auto frame = m_session->frameGeometry(xterm->window());
        // The width plays the part that the corner played for the move: it rules out the frame
        // from before the resize. It is a lower bound, so a frame wider than the 420 asked for
        // passes too.
        return frame && record(*xterm)->frame == QRectF(*frame) && record(*xterm)->frame->width() >= 420;
    })) << "the frame follows a resize";

    // Marks the process as reconciled at its current generation, so that the need reported at the
    // end stems from what follows and not from a process that was never reconciled.
    m_store->markReconciled(pid, m_store->reconciliationGeneration(pid));
    xterm.reset();
    // Both have to go: the records of the process and the observer that was held for it.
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
    // No event loop has run since start(), so both records must already be there when it returns.
    EXPECT_TRUE(record(first).has_value());
    EXPECT_TRUE(record(second).has_value());

    // The first xterm is activated: its application is marked, and its window comes first.
    m_store->markReconciled(first.processIdentifier(), m_store->reconciliationGeneration(first.processIdentifier()));
    ASSERT_TRUE(first.activate());
    // The mark set above has to be undone by the activation for this to come true.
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
    // Two observers from one observation, for two different processes: this one records what it is
    // told, while the other serves only to make a registration later on.
    const auto watcher = m_observation->createObserver(renamed.processIdentifier(),
        [&seen](const AccessibilityElement &, const QString &notification) { seen.append(notification); });
    const auto registrar = m_observation->createObserver(other.processIdentifier(), {});
    ASSERT_TRUE(watcher.observer && registrar.observer);
    watcher.observer->attachToMainThread();
    ASSERT_EQ(watcher.observer->addNotification(
                  AccessibilityElement::windowOf(renamed.processIdentifier(), renamed.window()), u"AXTitleChanged"_s),
        AccessibilityError::Success);
    // Lets events left over from the launch and the registration run out. Without this and the
    // clear below, an early title event could satisfy the final check.
    waitWithEvents([] { return false; }, 200);
    seen.clear();

    // The title change reaches the observation connection's socket while no event loop runs ...
    ASSERT_TRUE(
        runTool({ u"xdotool"_s, u"set_window"_s, u"--name"_s, u"renamed again"_s, QString::number(renamed.window()) }));
    // A blocking round trip that runs no Qt events. The caller owns the reply that xcb allocated,
    // hence the free.
    std::free(
        xcb_get_input_focus_reply(m_session->connection(), xcb_get_input_focus(m_session->connection()), nullptr));
    // ... and a registration's round trip reads it into xcb's queue, where no notifier sees it.
    ASSERT_EQ(registrar.observer->addNotification(
                  AccessibilityElement::windowOf(other.processIdentifier(), other.window()), u"AXMoved"_s),
        AccessibilityError::Success);
    // Nothing more is sent to the watched window here, so the title event already sitting in the
    // queue has to be handled without a new one to wake the connection.
    EXPECT_TRUE(waitWithEvents([&seen] { return seen.contains(u"AXTitleChanged"_s); }, 3000));
}

// A client may retitle a window many times between two drains: each observer hears of it once,
// and reads the last title. A change the server reported before a catch-up is handled by it,
// without the event loop, so a listing that catches up never misses it.
TEST_F(X11WindowObservationTest, ChangesBetweenDrainsAreNotifiedOnceAndACatchUpHandlesThemAll)
{
    TitledXterm xterm(u"pellix burst"_s);
    ASSERT_NE(xterm.window(), XCB_NONE);
    const qint32 pid = xterm.processIdentifier();
    const auto element = AccessibilityElement::windowOf(pid, xterm.window());
    QStringList seen;
    // Filled from inside the callback, so it shows the title an observer would read at the moment
    // it is notified.
    QList<std::optional<QString>> titlesRead;
    const auto created = m_observation->createObserver(pid, [&](const AccessibilityElement &, const QString &n) {
        seen.append(n);
        titlesRead.append(m_session->windowTitle(xterm.window()));
    });
    // A second observer of the same process, registered below for the same window and
    // notification. The first must still be told once, not once for each registration.
    const auto other = m_observation->createObserver(pid, [](const AccessibilityElement &, const QString &) { });
    ASSERT_TRUE(created.observer && other.observer);
    created.observer->attachToMainThread();
    other.observer->attachToMainThread();
    ASSERT_EQ(created.observer->addNotification(element, u"AXTitleChanged"_s), AccessibilityError::Success);
    ASSERT_EQ(other.observer->addNotification(element, u"AXTitleChanged"_s), AccessibilityError::Success);
    waitWithEvents([] { return false; }, 200);
    seen.clear();
    titlesRead.clear();

    // Five titles while no event loop runs: one drain finds them all.
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(runTool({ u"xdotool"_s, u"set_window"_s, u"--name"_s, u"burst %1"_s.arg(i),
            QString::number(xterm.window()) }));
    m_observation->catchUp();
    // The loop has not run since the five changes, so these entries come from catchUp() itself.
    // Five title events shrink to one notification, and as the callback runs after the fifth
    // change, its single read gives "burst 5" and not "burst 1".
    EXPECT_EQ(seen, QStringList { u"AXTitleChanged"_s });
    EXPECT_EQ(titlesRead, QList<std::optional<QString>> { u"burst 5"_s });

    // The drain that caught up leaves the connection watched: a later change still arrives.
    ASSERT_TRUE(runTool(
        { u"xdotool"_s, u"set_window"_s, u"--name"_s, u"after the burst"_s, QString::number(xterm.window()) }));
    EXPECT_TRUE(waitWithEvents([&] { return titlesRead.last() == u"after the burst"_s; }, 5000));
}

// A notification's reads of its window are sent together up front. They must answer what
// separate reads answer, also for a window that is gone by then, and leave nothing to ask.
TEST_F(X11WindowObservationTest, PrefetchedWindowReadsAnswerAsSeparateReadsAndAskNothingMore)
{
    TitledXterm xterm(u"pellix prefetched"_s);
    ASSERT_NE(xterm.window(), XCB_NONE);
    xcb_connection_t *connection = m_session->connection();
    // Sends a small request, waits for its reply and returns the sequence number the next request
    // will get. Two calls therefore count the requests in between. If the first probe is number
    // 100, it returns 101; three reads take 101 to 103, the second probe is 104 and returns 105,
    // and 105 - 101 - 1 = 3.
    const auto nextRequest = [connection] {
        const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection);
        std::free(xcb_get_input_focus_reply(connection, cookie, nullptr));
        return cookie.sequence + 1;
    };
    // An id that did name a window and no longer does. It comes from this connection's own range,
    // so no other client is given it while the test runs.
    const xcb_window_t gone = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, gone, m_session->root(), 0, 0, 10, 10, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_destroy_window(connection, gone);
    // Called for its round trip alone: once the reply is in, the server has carried out both the
    // creation and the destruction.
    nextRequest();

    struct Reads
    {
        QList<xcb_window_t> clients;
        std::optional<qint32> process;
        std::optional<QString> title;
        // Set through windowTitle's second argument. It tells a window without a title from a
        // window that is not there, which an empty title alone cannot.
        bool titleWindowExists = false;
        QList<xcb_atom_t> types;
        QList<xcb_atom_t> states;
        bool viewable = false;
        std::optional<quint32> desktop;
        std::optional<QRect> frame;
        bool exists = false;
        // How many requests the reads sent, not counting a prefetch or the two probes.
        unsigned int requests = 0;
    };
    const auto read = [&](xcb_window_t window, bool prefetched) {
        // Held until the lambda returns, so all the reads of one call fall within one snapshot and
        // the next call opens another.
        const auto snapshot = m_session->beginSnapshot(false);
        if (prefetched)
            m_session->prefetchWindow(window);
        Reads reads;
        // Taken after the prefetch, so the requests that the prefetch sent are left out and only
        // the later reads count.
        const unsigned int first = nextRequest();
        reads.clients = m_session->clients();
        reads.process = m_session->windowProcess(window);
        reads.title = m_session->windowTitle(window, &reads.titleWindowExists);
        const X11ClientWindowState state = m_session->clientState(window);
        reads.types = state.types;
        reads.states = state.states;
        reads.viewable = state.viewable;
        reads.desktop = state.desktop;
        reads.frame = m_session->frameGeometry(window);
        reads.exists = m_session->windowExists(window);
        reads.requests = nextRequest() - first - 1;
        return reads;
    };
    // Both windows are read both ways, because a prefetch for a missing window gets errors where
    // the other gets replies, and has to remember those as answers too.
    for (const xcb_window_t window : { xterm.window(), gone }) {
        SCOPED_TRACE(window == gone ? "gone window" : "xterm");
        const Reads prefetched = read(window, true);
        const Reads separate = read(window, false);
        EXPECT_EQ(prefetched.clients, separate.clients);
        EXPECT_EQ(prefetched.process, separate.process);
        EXPECT_EQ(prefetched.title, separate.title);
        EXPECT_EQ(prefetched.titleWindowExists, separate.titleWindowExists);
        EXPECT_EQ(prefetched.types, separate.types);
        EXPECT_EQ(prefetched.states, separate.states);
        EXPECT_EQ(prefetched.viewable, separate.viewable);
        EXPECT_EQ(prefetched.desktop, separate.desktop);
        EXPECT_EQ(prefetched.frame, separate.frame);
        EXPECT_EQ(prefetched.exists, separate.exists);
        EXPECT_EQ(prefetched.requests, 0u) << "the prefetch left reads to ask the server";
        // Proves that the counter works: were it zero here as well, the zero for the prefetched
        // reads would mean nothing.
        EXPECT_GT(separate.requests, 0u);
    }
    // Two equal results could both be empty, so the values themselves are checked once for each
    // window.
    const Reads live = read(xterm.window(), true);
    EXPECT_EQ(live.title, u"pellix prefetched"_s);
    EXPECT_EQ(live.process, xterm.processIdentifier());
    EXPECT_TRUE(live.exists && live.frame);
    const Reads goneReads = read(gone, true);
    EXPECT_FALSE(goneReads.exists || goneReads.titleWindowExists || goneReads.title || goneReads.frame);
}

// An activation reads the window's owner, its desktop, the client list and the active window
// several times before it asks the window manager for the window, then waits for the change: up
// to its request the reads ask the server once, and from the request on they ask again, also in
// a listing opened inside the activation, so the wait sees what the window manager did.
TEST_F(X11WindowObservationTest, ActivationReadsAskOnceUntilTheRequestAndAfreshAfterIt)
{
    ASSERT_TRUE(test::useDesktops(*m_session, 4));
    TitledXterm here(u"pellix here"_s);
    TitledXterm away(u"pellix away"_s);
    ASSERT_NE(away.window(), XCB_NONE);
    // Puts the target on desktop 2 while the active xterm is on desktop 0, so the activation below
    // has to change both the active window and the desktop.
    ASSERT_TRUE(away.moveToDesktop(2));
    ASSERT_TRUE(here.activate());
    xcb_connection_t *connection = m_session->connection();
    const auto nextRequest = [connection] {
        const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection);
        std::free(xcb_get_input_focus_reply(connection, cookie, nullptr));
        return cookie.sequence + 1;
    };

    // Stays open to the end of the test, so the reads after the activation are made inside the
    // same scope as those before it.
    const auto reads = m_session->beginReadsUntilChange();
    m_session->prefetchWindow(away.window(), true);
    // The same counting as in the prefetch test: the difference to the second probe, less one, is
    // the number of requests sent by the seven reads between.
    const unsigned int first = nextRequest();
    EXPECT_EQ(m_session->currentDesktop(), 0u);
    EXPECT_EQ(m_session->numberOfDesktops(), 4u);
    EXPECT_EQ(m_session->activeWindow(), here.window());
    EXPECT_EQ(m_session->windowDesktop(away.window()), 2u);
    EXPECT_EQ(m_session->windowProcess(away.window()), away.processIdentifier());
    EXPECT_TRUE(m_session->clients().contains(away.window()));
    EXPECT_TRUE(m_session->windowExists(away.window()));
    EXPECT_EQ(nextRequest() - first - 1, 0u) << "the prefetch left reads to ask the server";

    ASSERT_TRUE(m_session->activateWindow(away.window(), 5.0));
    // These two were answered with the other xterm and with desktop 0 a moment ago. Had the
    // earlier answers been kept past the request, both checks would fail.
    EXPECT_EQ(m_session->activeWindow(), away.window());
    EXPECT_EQ(m_session->currentDesktop(), 2u);
    // A snapshot nested in the scope that is still open; it must not bring back the answers from
    // before the request either.
    const auto listing = m_session->beginSnapshot();
    EXPECT_EQ(m_session->activeWindow(), away.window());
    EXPECT_EQ(m_session->frontmostProcessIdentifier(), away.processIdentifier());
}

// A listing that caught up keeps what it read for the next one. Whatever another client
// changes (title, desktop, stacking, frame, a window gone), the next listing shows it the moment a
// fresh read does, and a listing after nothing changed reads only whether each client is mapped.
TEST_F(X11WindowObservationTest, KeptListingsReadOnlyWhatChangedAndNeverListItStale)
{
    TitledXterm first(u"pellix kept first"_s);
    auto second = std::make_unique<TitledXterm>(u"pellix kept second"_s);
    ASSERT_NE(first.window(), XCB_NONE);
    ASSERT_NE(second->window(), XCB_NONE);
    const xcb_window_t window = first.window();
    const xcb_window_t other = second->window();
    xcb_connection_t *connection = m_session->connection();
    const auto nextRequest = [connection] {
        const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection);
        std::free(xcb_get_input_focus_reply(connection, cookie, nullptr));
        return cookie.sequence + 1;
    };

    struct Listing
    {
        QList<xcb_window_t> clients;
        QList<xcb_window_t> frontToBack;
        std::optional<qint32> process;
        std::optional<QString> title;
        std::optional<quint32> desktop;
        std::optional<QRect> frame;
        QString windowClass;
        bool otherExists = false;
        unsigned int requests = 0;
    };
    // What a listing reads, as the shell's listing does it: catch up, then one kept snapshot.
    const auto list = [&] {
        // Events are handled before the snapshot opens, so that what they changed is read again.
        // Counting starts after this, which leaves the catch-up's own requests out.
        m_observation->catchUp();
        const unsigned int start = nextRequest();
        Listing listing;
        {
            // The inner block ends the snapshot before the second probe, so the count covers its
            // whole life.
            const auto snapshot = m_session->beginKeptSnapshot();
            listing.clients = m_session->clients();
            listing.frontToBack = m_session->clientsFrontToBack();
            listing.process = m_session->windowProcess(window);
            listing.title = m_session->windowTitle(window);
            listing.desktop = m_session->clientState(window).desktop;
            listing.frame = m_session->frameGeometry(window);
            // value(0) gives a default identity when the list is empty, so a missing window shows
            // as an empty class and not as an out-of-range access.
            listing.windowClass = m_session->applicationIdentities({ window }).value(0).windowClass;
            listing.otherExists = m_session->windowExists(other);
            // Asks for the state of every listed client, which is what makes one request for each
            // client the expected cost of a listing when nothing has changed.
            for (const xcb_window_t client : std::as_const(listing.clients))
                m_session->clientState(client);
        }
        listing.requests = nextRequest() - start - 1;
        return listing;
    };
    // Lists again and again until a listing costs exactly one request per client: with three
    // clients, three requests. The caller's listing is overwritten each round and ends up holding
    // the last one, also after a timeout, so the failure messages can print it.
    const auto quiet = [&](Listing &listing) {
        // Other clients on the display may still be settling; wait for a listing with nothing new.
        return waitWithEvents([&] {
            listing = list();
            return listing.requests == unsigned(listing.clients.size());
        });
    };

    // The client list has to contain the second window first, or the existence checks and the
    // stacking change below would start from an incomplete listing.
    ASSERT_TRUE(waitWithEvents([&] { return list().clients.contains(other); }));
    Listing listing;
    ASSERT_TRUE(quiet(listing)) << listing.requests << " requests for " << listing.clients.size() << " clients";
    EXPECT_EQ(listing.title, u"pellix kept first"_s);
    EXPECT_EQ(listing.process, first.processIdentifier());
    EXPECT_EQ(listing.windowClass, u"XTerm"_s);
    EXPECT_TRUE(listing.otherExists);

    const QString id = QString::number(window);
    struct Change
    {
        const char *what;
        QStringList command;
        // Applied to the fresh read and to the kept listing alike, so both are judged by the same
        // test.
        std::function<bool(const Listing &)> shows;
    };
    // The order matters, as each change starts from the state the one before it left. The window
    // is back on desktop 0 before it is activated, and each "back" entry reverses its predecessor,
    // so a listing that merely held on to an older value would be noticed in one direction or the
    // other.
    const QList<Change> changes {
        { "title", { u"xdotool"_s, u"set_window"_s, u"--name"_s, u"pellix kept renamed"_s, id },
            [](const Listing &l) { return l.title == u"pellix kept renamed"_s; } },
        { "class", { u"xdotool"_s, u"set_window"_s, u"--class"_s, u"KeptClass"_s, id },
            [](const Listing &l) { return l.windowClass == u"KeptClass"_s; } },
        { "desktop", { u"xdotool"_s, u"set_desktop_for_window"_s, id, u"1"_s },
            [](const Listing &l) { return l.desktop == 1u; } },
        { "desktop back", { u"xdotool"_s, u"set_desktop_for_window"_s, id, u"0"_s },
            [](const Listing &l) { return l.desktop == 0u; } },
        { "stacking", { u"xdotool"_s, u"windowactivate"_s, u"--sync"_s, id },
            [window](const Listing &l) { return !l.frontToBack.isEmpty() && l.frontToBack.first() == window; } },
        { "stacking back", { u"xdotool"_s, u"windowactivate"_s, u"--sync"_s, QString::number(other) },
            [other](const Listing &l) { return !l.frontToBack.isEmpty() && l.frontToBack.first() == other; } },
        { "frame", { u"xdotool"_s, u"windowmove"_s, id, u"333"_s, u"222"_s },
            [](const Listing &l) { return l.frame && l.frame->x() >= 300; } },
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        ASSERT_TRUE(runTool(change.command));
        // As soon as a fresh read shows the change, the next listing shows it too.
        ASSERT_TRUE(waitWithEvents([&] {
            // Opened anew in each round and read through beginSnapshot(), not the kept kind, so it
            // serves as the yardstick for the listing that follows.
            const auto fresh = m_session->beginSnapshot();
            Listing read;
            read.frontToBack = m_session->clientsFrontToBack();
            read.title = m_session->windowTitle(window);
            read.desktop = m_session->clientState(window).desktop;
            read.frame = m_session->frameGeometry(window);
            read.windowClass = m_session->applicationIdentities({ window }).value(0).windowClass;
            return change.shows(read);
        })) << "the change never happened";
        // The wait returns as soon as its condition holds, without another turn of the event loop.
        // The change therefore has to reach this listing through the catch-up inside it.
        const Listing after = list();
        EXPECT_TRUE(change.shows(after)) << "listed stale";
        if (QByteArray(change.what) == "frame") {
            // The predicate accepts any x from 300 up, which a frame read partway through a move
            // could meet, so the frame is also compared exactly.
            EXPECT_EQ(after.frame, m_session->frameGeometry(window));
        }
        Listing settled;
        // The change may cost extra requests once. After that the cost has to fall back to one per
        // client, with the new value still listed.
        EXPECT_TRUE(quiet(settled)) << "nothing changed, yet " << settled.requests << " requests for "
                                    << settled.clients.size() << " clients";
        EXPECT_TRUE(change.shows(settled));
    }

    second.reset();
    // Read outside any listing, so the wait depends on the session's own view of the client list
    // and not on what the listings kept.
    ASSERT_TRUE(waitWithEvents([&] { return !m_session->clients().contains(other); }));
    const Listing gone = list();
    EXPECT_FALSE(gone.clients.contains(other));
    EXPECT_FALSE(gone.otherExists);
}

TEST_F(X11WindowObservationTest, RegistrationResults)
{
    TitledXterm xterm(u"pellix registrations"_s);
    ASSERT_NE(xterm.window(), XCB_NONE);
    const qint32 pid = xterm.processIdentifier();
    // The callback does nothing and the observer is never attached to the main thread, as only the
    // results of the registrations matter here.
    const auto created = m_observation->createObserver(pid, [](const AccessibilityElement &, const QString &) {});
    ASSERT_TRUE(created.observer);
    AccessibilityObserver &observer = *created.observer;
    const auto window = AccessibilityElement::windowOf(pid, xterm.window());
    const auto application = AccessibilityElement::application(pid);

    EXPECT_EQ(observer.addNotification(window, u"AXTitleChanged"_s), AccessibilityError::Success);
    // The same element and notification as the line above, whose registration still stands, so the
    // repeat is refused and not counted as a second success.
    EXPECT_EQ(observer.addNotification(window, u"AXTitleChanged"_s), AccessibilityError::NotificationAlreadyRegistered);
    EXPECT_EQ(observer.addNotification(application, u"AXWindowCreated"_s), AccessibilityError::Success);
    // What is supported depends on the element: the same notification was accepted for the window,
    // but the application element does not take it.
    EXPECT_EQ(observer.addNotification(application, u"AXTitleChanged"_s), AccessibilityError::NotificationUnsupported);
    EXPECT_EQ(observer.addNotification(AccessibilityElement::windowOf(pid, 0x3FFFFFF), u"AXMoved"_s),
        AccessibilityError::InvalidUIElement)
        << "a window that does not exist is an X error";
    // No process has the id 0 here, so the factory refuses and reports the reason in the result's
    // error field.
    EXPECT_EQ(m_observation->createObserver(0, {}).error, AccessibilityError::IllegalArgument);
}

// Events that arrive too soon after a drain wait for the rest of the interval. On a busy machine
// the clock moves on while that rest is worked out: the drain still comes, and Qt is never asked
// for a timer of negative length (which it refuses, leaving the events unread).
TEST_F(X11WindowObservationTest, EventsTooSoonAfterADrainAreDrainedWhenTheClockMovesOnMeanwhile)
{
    // Each read is 30 ms after the one before: a drain's start, then a wake-up 30 ms later, with
    // 20 ms of the 50 left.
    test::SteppingClock clock(0.030);
    // A second observation on the same session, differing from the fixture's in its clock. With 20
    // ms left at the 30 ms wake-up, one more reading gives 60 ms, 10 past the end of the interval:
    // a rest worked out from that reading would be -10 ms.
    const auto observation = X11WindowObservation::create(
        m_session, m_applications, m_applications->ownProcessIdentifier(), nullptr, &clock);
    ASSERT_TRUE(observation->isValid());
    xcb_connection_t *connection = m_session->connection();
    const char name[] = "PELLIX_OBSERVATION_TEST";
    // The 0 asks the server to create the atom if it is not there yet. The reply is freed when the
    // test ends, after its last use in changeRoot.
    const auto atom = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
        &std::free);
    ASSERT_TRUE(atom);
    // Writing a property on the root window makes the server send a property event, so each call
    // is one wake-up for the observation. The flush is needed because no reply is awaited, and the
    // request could otherwise stay in xcb's output buffer.
    const auto changeRoot = [&](const char *value) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, m_session->root(), atom->atom, XCB_ATOM_STRING, 8,
            std::strlen(value), value);
        xcb_flush(connection);
    };
    // What Qt says meanwhile: a refused timer is a warning, and nothing else would show it.
    static QStringList warnings;
    // Static, like the list above, because Qt takes the handler as a plain function pointer and a
    // lambda that captures cannot become one.
    static QtMessageHandler previous = nullptr;
    // The list outlives the test, so a repeated run in the same process would start with the old
    // messages.
    warnings.clear();
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        warnings.append(text);
        if (previous)
            previous(type, context, text);
    });

    changeRoot("first");
    // The outcomes are stored and checked further down. A fatal assertion at this point would
    // leave the test early with the message handler still installed.
    const bool firstDrained = waitWithEvents([&] { return observation->handledEvents() > 0; });
    // The base for the second wait: the count has to rise above it, so events from the first
    // change cannot pass for the second.
    const quint64 handledFirst = observation->handledEvents();
    changeRoot("second");
    const bool secondDrained = waitWithEvents([&] { return observation->handledEvents() > handledFirst; }, 5000);
    // Put back before the checks, so later messages go to the earlier handler again whatever the
    // checks find.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(firstDrained) << "the first change was never read";
    EXPECT_TRUE(secondDrained) << "the change after the drain was never read; Qt said: "
                               << warnings.join(u" | "_s).toStdString();
    EXPECT_FALSE(warnings.join(u'\n').contains(u"negative"_s)) << warnings.join(u" | "_s).toStdString();
}

} // namespace
} // namespace pellix
