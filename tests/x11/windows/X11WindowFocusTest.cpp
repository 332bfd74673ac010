// The window focus sequence on a real display: xterms behind, beside and away from each other,
// focused through the live accessibility controller, frontmost checker and main-loop pump.

#include "X11WindowTestSupport.h"
#include "core/QtMainExecutor.h"
#include "engine/KeyboardMonitor.h"
#include "fakes/FakeWindowAccessibilityController.h"
#include "fakes/RecordingLogSink.h"
#include "platform/x11/X11AccessibilityBackend.h"
#include "platform/x11/X11KeyboardTapSessionFactory.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WindowAccessibilityController.h"
#include "platform/x11/X11WindowActivator.h"
#include "platform/x11/X11WindowInfoProvider.h"
#include "platform/x11/X11WindowServerSymbolResolver.h"
#include "windows/AccessibilityWindowNumberProvider.h"
#include "windows/AccessibilityWindows.h"
#include "windows/ActivationLog.h"
#include "windows/CGWindowOrderingProvider.h"
#include "windows/PrivateWindowServer.h"
#include "windows/QtMainLoopPump.h"
#include "windows/WindowFocusCoordinator.h"
#include "x11/monitor/X11KeyTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pellix {
namespace {

using namespace Qt::StringLiterals;
using test::RecordingLogSink;
using test::TitledXterm;
using test::waitUntil;

// Sets the process identifier and leaves the other fields at their defaults, so a request built
// from it names its application by process alone.
RunningApplication runningApplication(qint32 processIdentifier)
{
    RunningApplication application;
    application.processIdentifier = processIdentifier;
    return application;
}

// Holds the shared display session and builds the live collaborators of the coordinator. Desktops,
// focus and window states belong to the display, not to the fixture, so they outlast a test and
// have to be put back in SetUp.
class X11WindowFocusTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_session = X11Session::shared();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // session without a connection.
        ASSERT_TRUE(m_session->isValid());
        // Four desktops leave room for the indexes 2 and 3 used below. The call also shows desktop
        // 0 again, so new xterms open there whatever the test before left behind.
        ASSERT_TRUE(test::useDesktops(*m_session, 4));
    }

    // Builds a new checker on each call, over the same session. The number provider turns an
    // accessibility element into a window number, and the ordering provider lists the windows
    // against which that number is judged.
    std::shared_ptr<LiveWindowFrontmostChecker> liveChecker()
    {
        auto server = std::make_shared<PrivateWindowServer>(makeX11PrivateWindowServerEnvironment(m_session));
        auto numbers = std::make_shared<AccessibilityWindowNumberProvider>(server,
            std::make_shared<X11AccessibilityBackend>(m_session));
        // The order is limited to windows on screen, unlike the list in the registry test, because
        // a window on a desktop not shown must not count as first.
        auto order = std::make_shared<CGWindowOrderingProvider>(std::make_shared<X11WindowInfoProvider>(m_session),
            kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements);
        return std::make_shared<LiveWindowFrontmostChecker>(order, numbers);
    }

    WindowFocusCoordinator::Environment environment()
    {
        // The session pointer is copied into the closure, so the environment keeps the session
        // alive on its own. The executor, clock and pump are shared objects passed by address.
        return { [session = m_session] { return session->frontmostProcessIdentifier(); }, &QtMainExecutor::shared(),
            &SteadyClock::shared(), &QtMainLoopPump::shared() };
    }

    // Picks out the messages of the activation category, so lines logged by other parts do not
    // disturb the checks on the first or last event.
    QStringList focusEvents(const RecordingLogSink &sink) const
    {
        return sink.messages(QString::fromUtf16(kApplicationActivationCategory));
    }

    std::shared_ptr<X11Session> m_session;
};

TEST_F(X11WindowFocusTest, XtermComesToFrontFromEveryPlace)
{
    enum class Place { BehindAnother, OnAnotherDesktop, Minimized };
    struct Row
    {
        const char *name;
        Place place;
    };
    const std::vector<Row> rows {
        { "behind another xterm", Place::BehindAnother },
        { "on the third desktop", Place::OnAnotherDesktop },
        { "minimized", Place::Minimized },
    };
    // Every row starts its own pair of xterms, and their destructors kill both at the end of the
    // pass, so no window of one row can cover those of the next.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TitledXterm target(u"pellix focus target"_s);
        TitledXterm cover(u"pellix focus cover"_s);
        ASSERT_NE(target.window(), XCB_NONE);
        ASSERT_NE(cover.window(), XCB_NONE);
        // The row behind another xterm needs no step here: both xterms ask for the same size and
        // position, and activating the cover below puts the target behind it.
        if (row.place == Place::OnAnotherDesktop) {
            ASSERT_TRUE(target.moveToDesktop(2));
        }
        if (row.place == Place::Minimized) {
            test::runTool({ u"xdotool"_s, u"windowminimize"_s, QString::number(target.window()) });
            // Minimizing is carried out by the window manager in its own time. Without this wait
            // the request could begin while the target is still shown.
            ASSERT_TRUE(waitUntil([&] { return !m_session->clientState(target.window()).viewable; }));
        }
        // Done last, so that in every row another process holds the focus when the request starts.
        // That is why requiresApplicationSwitch=true is expected below.
        ASSERT_TRUE(cover.activate());

        // The sink is not passed to the coordinator, so it has to exist before the request in
        // order to catch its messages.
        RecordingLogSink sink;
        X11WindowActivator activator;
        WindowFocusCoordinator coordinator(std::make_shared<X11WindowAccessibilityController>(m_session),
            liveChecker(), environment());
        const qint32 pid = target.processIdentifier();
        const auto window = AccessibilityElement::windowOf(pid, target.window());
        // The first closure offers no element, and the second does the real process activation, so
        // the result depends on the live display and not on a scripted answer.
        const bool focused = coordinator.focusWindow(window, AccessibilityElement::application(pid),
            runningApplication(pid), [] { return std::optional<AccessibilityElement>(); },
            [&] { return activator.activateProcess(pid); });

        const QStringList events = focusEvents(sink);
        EXPECT_TRUE(focused) << events.join(u'\n').toStdString();
        // The finish line has to be the last event. With an empty log the index is -1, for which
        // value() gives an empty string, so the check fails instead of reading out of range.
        EXPECT_EQ(events.value(events.size() - 1),
            u"windowFocus.finish=true requiresApplicationSwitch=true targetFrontmost=true targetWindowFrontmost=true"_s);
        EXPECT_EQ(m_session->activeWindow(), target.window());
        // Focusing must follow the target to its desktop, index 2, and must stay on desktop 0 in
        // the two rows where the target never left it.
        EXPECT_EQ(m_session->currentDesktop(), row.place == Place::OnAnotherDesktop ? 2u : 0u);
        EXPECT_FALSE(m_session->clientState(target.window()).states.contains(m_session->atom("_NET_WM_STATE_HIDDEN")));
        EXPECT_EQ(liveChecker()->isWindowFrontmost(pid, target.window()), true);
        // Every step's change was confirmed, so no step reports a failure and no retry was needed.
        for (const QString &event : events)
            EXPECT_FALSE(event.endsWith(u"cannotComplete"_s) || event.contains(u".retry"_s)) << event.toStdString();
        // The next row needs desktop 0 shown: after the row that ends on desktop 2, the minimized
        // row would otherwise open its xterms there and fail its check for desktop 0.
        test::runTool({ u"xdotool"_s, u"set_desktop"_s, u"0"_s });
        ASSERT_TRUE(waitUntil([&] { return m_session->currentDesktop() == 0u; }));
    }
}

TEST_F(X11WindowFocusTest, OnlyAMinimizedWindowReadsAsMinimized)
{
    // The window manager marks windows of desktops not shown as iconic too; they stay eligible.
    X11AccessibilityBackend backend(m_session);
    TitledXterm away(u"pellix away"_s);
    TitledXterm minimized(u"pellix minimized"_s);
    TitledXterm minimizedAway(u"pellix minimized away"_s);
    ASSERT_TRUE(away.moveToDesktop(2));
    // Both are minimized while their desktop is still shown. Only there does a window that stops
    // being viewable prove the minimizing; on a hidden desktop it would not be viewable anyway.
    for (const TitledXterm *xterm : { &minimized, &minimizedAway }) {
        test::runTool({ u"xdotool"_s, u"windowminimize"_s, QString::number(xterm->window()) });
        ASSERT_TRUE(waitUntil([&] { return !m_session->clientState(xterm->window()).viewable; }));
    }
    ASSERT_TRUE(minimizedAway.moveToDesktop(3));
    // The row for the other desktop means something only once the window manager has marked that
    // window iconic, so this state is awaited before the reads.
    ASSERT_TRUE(waitUntil([&] { return m_session->clientState(away.window()).iconic; }));

    struct Row
    {
        const char *name;
        const TitledXterm *xterm;
        bool minimized;
    };
    for (const Row &row : { Row { "on another desktop", &away, false }, Row { "minimized", &minimized, true },
             Row { "minimized on another desktop", &minimizedAway, true } }) {
        SCOPED_TRACE(row.name);
        const auto element = AccessibilityElement::windowOf(row.xterm->processIdentifier(), row.xterm->window());
        EXPECT_EQ(accessibilityBool(backend, element, u"AXMinimized"_s), row.minimized);
        // Eligibility is the exact opposite of minimized in all three rows, so the desktop a
        // window lies on does not count against it.
        EXPECT_EQ(isEligibleStandardWindow(backend, element), !row.minimized);
    }
}

TEST_F(X11WindowFocusTest, WindowThatIsGoneFailsEveryStepAndTheRequest)
{
    // Held in an optional so that reset() can run the destructor, which kills the xterm, in the
    // middle of the test.
    std::optional<TitledXterm> target;
    target.emplace(u"pellix focus gone"_s);
    ASSERT_NE(target->window(), XCB_NONE);
    // Process and window are noted while the xterm lives, because the object that knows them is
    // destroyed two lines further on.
    const qint32 pid = target->processIdentifier();
    const xcb_window_t gone = target->window();
    target.reset();
    // The process ends before the window manager has necessarily dropped its window, and until
    // then the steps could still find it.
    ASSERT_TRUE(waitUntil([&] { return !m_session->clients().contains(gone); }));

    RecordingLogSink sink;
    WindowFocusCoordinator coordinator(std::make_shared<X11WindowAccessibilityController>(m_session), liveChecker(),
        environment());
    const auto window = AccessibilityElement::windowOf(pid, gone);
    // The activation closure reports failure as well, so nothing in this request can succeed. The
    // two checks below show that raising and focusing each name the missing element, so the first
    // failure does not end the sequence.
    EXPECT_FALSE(coordinator.focusWindow(window, AccessibilityElement::application(pid), runningApplication(pid),
        {}, [] { return false; }));
    const QStringList events = focusEvents(sink);
    EXPECT_TRUE(events.contains(u"windowFocus.raise=invalidUIElement"_s)) << events.join(u'\n').toStdString();
    EXPECT_TRUE(events.contains(u"windowFocus.focusedWindow=invalidUIElement"_s));
}

TEST_F(X11WindowFocusTest, KeysTypedDuringTheFrontmostWaitAreHandledInsideItInOrder)
{
    // The focus request comes from the command queue; while the main thread waits for the window
    // to come to front it serves its loop, so the keyboard tap's grabbed chord is answered within
    // the wait (never left to the tap's watchdog) and every key reaches the handler once, in order.
    test::RecordingClient client;
    test::XTestKeyboard keyboard;
    // The client needs the keyboard focus, since its press counts later show which keys were
    // passed on and which were held back.
    ASSERT_TRUE(client.activate());

    QStringList tokens;
    std::atomic<bool> focusRunning = false;
    QStringList tokensSeenInsideTheWait;
    // Returning true swallows the key, which here happens for ctrl+j alone; a, s and d are
    // recorded and passed on to the client. The flag is atomic because the command thread sets it
    // while the handler reads it.
    KeyboardMonitor monitor(
        [&](const QString &token) {
            tokens.append(token);
            if (focusRunning)
                tokensSeenInsideTheWait.append(token);
            return token == u"ctrl+j"_s;
        },
        std::make_shared<X11KeyboardTapSessionFactory>(), QtMainExecutor::shared(), SteadyClock::shared(),
        [] { return 0.25; });
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());

    // Scripted accessibility, so the recording client keeps the keyboard focus; the window only
    // counts as first once the grabbed chord was handled.
    auto controller = std::make_shared<test::FakeWindowAccessibilityController>();
    std::thread typist;
    controller->onCall = [&](const QString &call) {
        // By the third identical raise the request is under way, so the keys are typed during it
        // and not before. The joinable() check keeps the typist from being started twice, as
        // assigning to a running std::thread ends the program.
        if (call.startsWith(u"AXRaise"_s) && controller->calls().count(call) == 3 && !typist.joinable())
            typist = std::thread([&] {
                keyboard.chord({ test::XKey::ControlL }, test::XKey::J);
                keyboard.tap(test::XKey::A);
                keyboard.tap(test::XKey::S);
                keyboard.chord({ test::XKey::ControlL }, test::XKey::J);
                keyboard.tap(test::XKey::D);
                keyboard.sync();
            });
    };
    // Holds the request open until ctrl+j has reached the handler. If the wait did not serve the
    // main loop, the token would not arrive during it and the request could not succeed.
    class Checker final : public WindowFrontmostChecking
    {
    public:
        QStringList *tokens = nullptr;
        std::optional<qint64> windowNumber(const AccessibilityElement &) override { return 70; }
        bool isWindowFrontmost(qint32, qint64) override { return tokens->contains(u"ctrl+j"_s); }
    };
    auto checker = std::make_shared<Checker>();
    checker->tokens = &tokens;
    // The same number is returned as the frontmost process below, so the application counts as in
    // front from the start and only the window check keeps the request waiting.
    const qint32 pid = 4242;
    WindowFocusCoordinator coordinator(controller, checker,
        { [] { return std::optional<qint32>(4242); }, &QtMainExecutor::shared(), &SteadyClock::shared(),
            &QtMainLoopPump::shared() });

    // Only the end flag is atomic. The plain result is written before the thread ends and read
    // after join(), which orders the two.
    std::atomic<bool> done = false;
    bool focused = false;
    std::thread commandQueue([&] {
        focusRunning = true;
        focused = coordinator.focusWindow(AccessibilityElement::windowOf(pid, 70), AccessibilityElement::application(pid),
            runningApplication(pid), {}, [] { return true; });
        focusRunning = false;
        done = true;
    });
    // Joining at once would block the main thread, and work queued for it could not run. It
    // therefore handles events, for up to 5 ms a turn, until the request is done.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    commandQueue.join();
    // The typist exists only if a third raise came, and a std::thread destroyed while joinable
    // would end the program.
    if (typist.joinable())
        typist.join();

    EXPECT_TRUE(focused) << "the grabbed chord was not handled during the wait";
    // Only the first chord must fall inside the wait: the checker answers true as soon as it is
    // recorded, so the later keys may arrive after the request has finished.
    EXPECT_TRUE(tokensSeenInsideTheWait.startsWith(u"ctrl+j"_s));
    // D is typed last, so its press at the client together with five tokens shows that the whole
    // sequence has come through before the order is compared.
    ASSERT_TRUE(client.waitOnMain([&] { return client.pressCount(test::XKey::D) == 1 && tokens.size() >= 5; }));
    EXPECT_EQ(tokens, (QStringList { u"ctrl+j"_s, u"a"_s, u"s"_s, u"ctrl+j"_s, u"d"_s }));
    EXPECT_EQ(client.pressCount(test::XKey::J), 0) << "a chord the handler dropped reached the client";
    EXPECT_EQ(client.pressCount(test::XKey::A), 1);
    EXPECT_EQ(client.pressCount(test::XKey::S), 1);
    monitor.stop();
}

} // namespace
} // namespace pellix
