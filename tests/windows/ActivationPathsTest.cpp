// The activation paths of a chosen window: the bridge context, the application-only activation,
// the window-server focus attempt and the chosen-window activation that ties them together, over
// scripted collaborators. Each row reads the fakes' calls and the activation log in one order.

#include "windows/ActivationTestFixtures.h"
#include "fakes/FakeMainLoopPump.h"
#include "fakes/FakeProcessWindowActivator.h"
#include "fakes/FakeWindowAccessibilityController.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"
#include "windows/ActivationBridgeContext.h"
#include "windows/ActivationLog.h"
#include "windows/ApplicationOnlyActivation.h"
#include "windows/PrivateWindowFocusAttempt.h"
#include "windows/RunningApplicationWindowActivator.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::ActivatorFixture;
using test::BridgeFixture;
using test::FakeActivationBridge;
using test::FakeMainLoopPump;
using test::FakePrivateWindowServer;
using test::FakeProcessWindowActivator;
using test::FakeSelfApplication;
using test::FakeSingleWindowController;
using test::FakeWindowAccessibilityController;
using test::FakeWindowFocusing;
using test::FakeWindowLookup;
using test::HopCountingExecutor;
using test::ManualExecutor;
using test::RecordingLogSink;

// The expected texts below spell this number out, as in "target=9" and "9:90", so it can't be
// changed alone.
constexpr qint32 kTarget = 9;
// The reasons handed to the bridge context, which repeats them in its log events. The helpers
// below write them out in full, so the constants and those texts must agree.
const QString kPrivateFocus = u"runningAppWindow.privateFocus"_s;
const QString kSingleWindow = u"runningAppActivateSingleWindow"_s;

/// The fakes' calls and the activation log's events, in the order they happened.
QStringList journal(const RecordingLogSink &sink)
{
    // The fakes log under a category of their own, so a single sink puts their calls and the real
    // events in one sequence. Entries from other categories are left out, so unrelated logging
    // can't break a comparison.
    QStringList lines;
    for (const auto &entry : sink.entries())
        if (entry.category == u"Fake"_s || entry.category == QString::fromUtf16(kApplicationActivationCategory))
            lines.append(entry.message);
    return lines;
}

RunningApplication application(qint32 processIdentifier = kTarget)
{
    return RunningApplication { .processIdentifier = processIdentifier, .bundleURL = std::nullopt };
}

// The events of a private focus context up to the point where the operation runs. The promotion
// result changes only its own line: a failed promotion does not cut the sequence short.
QStringList privateFocusContextOpening(bool promoted = true)
{
    return {
        u"privateFocusContext.start reason=runningAppWindow.privateFocus"_s,
        u"bridge.begin runningAppWindow.privateFocus target=9"_s,
        u"self.activate ignoringOtherApps=true"_s,
        u"bridge.promote runningAppWindow.privateFocus"_s,
        u"privateFocusContext.bridgePromote="_s + activationLogBool(promoted) + u" reason=runningAppWindow.privateFocus"_s,
        u"bridge.end runningAppWindow.privateFocus"_s,
        u"privateFocusContext.bridgeHiddenBeforeOperation reason=runningAppWindow.privateFocus"_s,
    };
}

// The event that closes a private focus context, logged after the operation has returned.
QString privateFocusContextResult(bool result)
{
    return u"privateFocusContext.operationResult="_s + activationLogBool(result)
        + u" reason=runningAppWindow.privateFocus"_s;
}

// The events of a complete hand-off. Unlike the private focus context, it activates pellix without
// ignoring other applications and yields to the target before the bridge ends. Whether the target
// became active is logged last and is independent of the promotion.
QStringList activationHandoffEvents(bool promoted, bool targetActive)
{
    return {
        u"activationHandoff.start reason=runningAppActivateSingleWindow"_s,
        u"bridge.begin runningAppActivateSingleWindow target=9"_s,
        u"self.activate ignoringOtherApps=false"_s,
        u"bridge.promote runningAppActivateSingleWindow"_s,
        u"activationHandoff.bridgePromote="_s + activationLogBool(promoted) + u" reason=runningAppActivateSingleWindow"_s,
        u"self.yield to=9"_s,
        u"activationHandoff.yield reason=runningAppActivateSingleWindow"_s,
        u"bridge.end runningAppActivateSingleWindow"_s,
        u"activationHandoff.targetActive="_s + activationLogBool(targetActive)
            + u" reason=runningAppActivateSingleWindow"_s,
    };
}

TEST(ActivationBridgeContextTest, PrivateFocusRunsTheOperationOnTheCallerAfterTheBridgeEnded)
{
    struct Row
    {
        // The hop count depends on callerOnMain alone: the rows with a failed promotion or a
        // refusing operation need the same four.
        const char *name;
        bool callerOnMain;
        bool promoted;
        bool operationAnswer;
        int expectedHops;
    };
    const std::vector<Row> rows = {
        { "from the command queue: four hops", false, true, true, 4 },
        { "from main: no hop, same order", true, true, true, 0 },
        { "failed promotion still runs the operation", false, false, true, 4 },
        { "the operation's false is the answer", false, true, false, 4 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Comes before the fixture so that nothing the fixture's parts log can be missed.
        RecordingLogSink sink;
        BridgeFixture fixture(row.callerOnMain);
        fixture.bridge->promoteAnswer = row.promoted;
        const bool answer = fixture.context->privateFocusContext(kPrivateFocus, application(), [&] {
            // Records the thread the operation runs on. A caller on the command queue expects
            // "onMain=false": only the bridge steps move to the main thread, while the operation
            // stays with the caller.
            test::recordFakeCall(u"operation onMain="_s + activationLogBool(fixture.executor.isMainThread()));
            return row.operationAnswer;
        });
        EXPECT_EQ(answer, row.operationAnswer);
        const QStringList operationEvents { u"operation onMain="_s + activationLogBool(row.callerOnMain),
            privateFocusContextResult(row.operationAnswer) };
        EXPECT_EQ(journal(sink), privateFocusContextOpening(row.promoted) + operationEvents);
        // From the queue, four hops match the four steps in the opening that belong on the main
        // thread: bridge begin, self-activation, promotion and bridge end.
        EXPECT_EQ(fixture.executor.hops, row.expectedHops);
        // Bridge calls must reach the main thread even when the caller is elsewhere; the fake
        // counts those that don't.
        EXPECT_EQ(fixture.bridge->offMainCalls, 0);
    }
}

TEST(ActivationBridgeContextTest, HandoffAnswersWhetherTheTargetBecameActiveWithinTheWait)
{
    // When the target comes to the front, if it does. The two delays lie on either side of the
    // time the hand-off is willing to wait.
    enum class Target { NeverActive, ActiveAtYield, ActiveAfter100ms, ActiveAfter300ms };
    struct Row
    {
        const char *name;
        bool callerOnMain;
        bool promoted;
        Target target;
        bool expected;
    };
    const std::vector<Row> rows = {
        // The bridge window becoming key says nothing about the target application.
        { "promoted bridge, target never in front: false", true, true, Target::NeverActive, false },
        { "target in front at the yield", true, true, Target::ActiveAtYield, true },
        { "target in front within the wait", true, false, Target::ActiveAfter100ms, true },
        { "target in front only after the wait", true, true, Target::ActiveAfter300ms, false },
        { "from the command queue", false, true, Target::ActiveAtYield, true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingLogSink sink;
        BridgeFixture fixture(row.callerOnMain);
        fixture.bridge->promoteAnswer = row.promoted;
        // Pellix itself starts out in front, so the target counts as active only after one of the
        // triggers below has changed this.
        fixture.frontmost = QCoreApplication::applicationPid();
        if (row.target == Target::ActiveAtYield)
            fixture.self->onYield = [&](const RunningApplication &target) {
                fixture.frontmost = target.processIdentifier;
            };
        if (row.target == Target::ActiveAfter100ms || row.target == Target::ActiveAfter300ms)
            fixture.clock.postAfter(row.target == Target::ActiveAfter100ms ? 0.1 : 0.3,
                [&] { fixture.frontmost = kTarget; });

        EXPECT_EQ(fixture.context->activationHandoff(kSingleWindow, application()), row.expected);
        EXPECT_EQ(journal(sink), activationHandoffEvents(row.promoted, row.expected));
        // One hop more than the private focus context, matching the additional yield step.
        EXPECT_EQ(fixture.executor.hops, row.callerOnMain ? 0 : 5);
        EXPECT_EQ(fixture.bridge->offMainCalls, 0);
    }
}

// The activation tries the target directly, then from the current application, then through the
// hand-off, and stops at the first that is accepted. If all three refuse, it logs that opening the
// application was skipped and answers false.
TEST(ApplicationOnlyActivationTest, StagesStopAtTheFirstAcceptedAndNeverOpenTheApplication)
{
    struct Row
    {
        const char *name;
        bool directAnswer;
        bool currentAnswer;
        // Empty where the hand-off must not be reached. The runner below records each call, so an
        // unexpected one would show up in the journal.
        std::optional<bool> handoffAnswer;
        QStringList expected;
        bool answer;
    };
    const QString direct = u"runningAppActivateSingleWindow.attempt source=direct options=default accepted="_s;
    const QString current = u"runningAppActivateSingleWindow.attempt source=current options=default accepted="_s;
    const QString start = u"runningAppActivateSingleWindow.start"_s;
    // The finish event reports only the first two stages. In the hand-off row it says false, the
    // hand-off is then accepted, and the overall answer is still true.
    const std::vector<Row> rows = {
        { "direct activation accepted", true, false, std::nullopt,
            { start, direct + u"true"_s, u"runningAppActivateSingleWindow.finish=true"_s }, true },
        { "activation from this application accepted", false, true, std::nullopt,
            { start, direct + u"false"_s, current + u"true"_s, u"runningAppActivateSingleWindow.finish=true"_s }, true },
        { "hand-off accepted", false, false, true,
            { start, direct + u"false"_s, current + u"false"_s, u"runningAppActivateSingleWindow.finish=false"_s,
                u"handoff pid=41"_s, u"runningAppActivateSingleWindow.handoff accepted=true"_s },
            true },
        { "everything refused", false, false, false,
            { start, direct + u"false"_s, current + u"false"_s, u"runningAppActivateSingleWindow.finish=false"_s,
                u"handoff pid=41"_s, u"runningAppActivateSingleWindow.handoff accepted=false"_s,
                u"runningAppActivateSingleWindow.fallback.skippedWorkspaceOpen"_s },
            false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingLogSink sink;
        FakeSingleWindowController controller;
        controller.directAnswer = row.directAnswer;
        controller.currentAnswer = row.currentAnswer;
        const ActivationHandoffRunner handoff = [&](const SingleWindowRunningApplicationActivating &target) {
            test::recordFakeCall(u"handoff pid="_s + QString::number(target.processIdentifier()));
            return row.handoffAnswer.value_or(false);
        };
        EXPECT_EQ(runningAppActivateSingleWindow(controller, handoff), row.answer);
        EXPECT_EQ(journal(sink), row.expected);
    }
}

// Uses the real hand-off runner in place of a lambda, so the hand-off's own events appear between
// the refused attempts and the final fallback.
TEST(ApplicationOnlyActivationTest, LiveHandoffRunnerGivesTheFullFailureSequence)
{
    struct Row
    {
        const char *name;
        bool running;
        QStringList handoffEvents;
    };
    const std::vector<Row> rows = {
        { "application still runs but refuses", true, activationHandoffEvents(true, false) },
        // A quit application is not looked up through the bridge at all.
        { "application quit after the choice was offered", false, {} },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingLogSink sink;
        BridgeFixture fixture(false);
        FakeSingleWindowController controller;
        // The shared event helper expects process 9, so the controller has to report that number
        // in place of its default.
        controller.pid = kTarget;
        controller.running = row.running;
        const bool answer = activateSingleWindowOnMain(
            fixture.executor, controller, makeDefaultActivationHandoffRunner(fixture.context));
        EXPECT_FALSE(answer);
        const QStringList attempts { u"runningAppActivateSingleWindow.start"_s,
            u"runningAppActivateSingleWindow.attempt source=direct options=default accepted=false"_s,
            u"runningAppActivateSingleWindow.attempt source=current options=default accepted=false"_s,
            u"runningAppActivateSingleWindow.finish=false"_s };
        const QStringList ending { u"runningAppActivateSingleWindow.handoff accepted=false"_s,
            u"runningAppActivateSingleWindow.fallback.skippedWorkspaceOpen"_s };
        EXPECT_EQ(journal(sink), attempts + row.handoffEvents + ending);
        // One hop to main for the whole activation; the hand-off's steps run there inline.
        EXPECT_EQ(fixture.executor.hops, 1);
    }
}

TEST(PrivateWindowFocusAttemptTest, FocusRaiseAndOriginRepair)
{
    // The two elements stand for the same window but carry different numbers, so the journal shows
    // which was used: "raise 9:90" is the cached one and "raise 9:900" the one found by lookup.
    const AccessibilityElement cached = AccessibilityElement::windowOf(kTarget, 90);
    const AccessibilityElement live = AccessibilityElement::windowOf(kTarget, 900);
    // Nothing was attempted, so the attempt ends after its log line, without a raise, a lookup or
    // a finish event.
    const PrivateWindowFocusResult unavailable { .attempted = false,
        .succeeded = false,
        .detail = u"private API unavailable"_s,
        .originSpaceID = std::nullopt,
        .originFrontProcessIdentifier = std::nullopt };
    // A successful focus that differs only in the process in front on the origin desktop. An empty
    // value means that there is nothing to repair.
    const auto focused = [](std::optional<qint32> originFront) {
        return PrivateWindowFocusResult { .attempted = true,
            .succeeded = true,
            .detail = u"ok"_s,
            .originSpaceID = 1,
            .originFrontProcessIdentifier = originFront };
    };
    const QString attemptedOk = u"runningAppWindow.privateFocus attempted=true succeeded=true detail=ok"_s;
    // The two path flags are opposites: the cross-space ending is logged exactly when the fast
    // path was not taken.
    const auto finish = [](bool fastPath, bool raised) -> QString {
        return u"runningAppWindow.privateFocus.finish fastPath="_s + activationLogBool(fastPath)
            + u" crossSpaceFinalize="_s + activationLogBool(!fastPath) + u" axRaise="_s + activationLogBool(raised)
            + u" manualSpaceSwitch=false"_s;
    };
    struct Row
    {
        const char *name;
        // Without a cached element there is nothing to unminimize, and the raise has to begin with
        // a lookup.
        std::optional<AccessibilityElement> cachedWindow;
        // The window server takes a 32-bit number. The last row uses 0x100000000 = 4294967296, one
        // more than fits; cut to 32 bits it would become 0, so the attempt has to refuse it before
        // calling the server.
        qint64 windowNumber;
        PrivateWindowFocusResult result;
        // The elements that accept a raise. A cached element missing from this list fails, which
        // sends the attempt on to the lookup.
        QList<AccessibilityElement> raisable;
        bool lookupFinds;
        QStringList expected;
        bool answer;
    };
    // The origin's front process decides the ending. Nil skips the repair and takes the fast path.
    // 5, another process, restores the origin. 9, the target itself, needs no restoring but still
    // counts as cross-space. The raise has no say in the answer: when the window has closed,
    // axRaise is false and the attempt still returns true.
    const std::vector<Row> rows = {
        { "private functions unavailable: unminimized, never raised", cached, 90, unavailable, { cached }, true,
            { u"unminimize 9:90"_s, u"server.focus 9:90"_s,
                u"runningAppWindow.privateFocus attempted=false succeeded=false detail=private API unavailable"_s },
            false },
        { "window on the current desktop: repair skipped", std::nullopt, 90, focused(std::nullopt), { live }, true,
            { u"server.focus 9:90"_s, attemptedOk, u"lookup 9:90"_s, u"raise 9:900"_s,
                u"runningAppWindow.privateFocus.repairSkipped originSpace=1 originFrontPID=nil"_s, finish(true, true) },
            true },
        { "other desktop, another process was in front: origin restored", cached, 90, focused(5), { cached }, true,
            { u"unminimize 9:90"_s, u"server.focus 9:90"_s, attemptedOk, u"raise 9:90"_s,
                u"server.restoreOrigin space=1 front=5 target=9"_s, finish(false, true) },
            true },
        { "other desktop, the target was in front: both numbers", cached, 90, focused(kTarget), { cached }, true,
            { u"unminimize 9:90"_s, u"server.focus 9:90"_s, attemptedOk, u"raise 9:90"_s,
                u"runningAppWindow.privateFocus.repairSkipped originSpace=1 originFrontPID=9"_s, finish(false, true) },
            true },
        { "cached raise fails, the element found by identity raises", cached, 90, focused(std::nullopt), { live },
            true,
            { u"unminimize 9:90"_s, u"server.focus 9:90"_s, attemptedOk, u"raise 9:90"_s, u"lookup 9:90"_s,
                u"raise 9:900"_s, u"runningAppWindow.privateFocus.repairSkipped originSpace=1 originFrontPID=nil"_s,
                finish(true, true) },
            true },
        { "window closed since: no raise, still true", cached, 90, focused(std::nullopt), {}, false,
            { u"unminimize 9:90"_s, u"server.focus 9:90"_s, attemptedOk, u"raise 9:90"_s, u"lookup 9:90"_s,
                u"runningAppWindow.privateFocus.repairSkipped originSpace=1 originFrontPID=nil"_s,
                finish(true, false) },
            true },
        { "window number beyond 32 bits is never asked for", cached, 0x100000000LL, focused(std::nullopt), { cached },
            true,
            { u"unminimize 9:90"_s,
                u"runningAppWindow.privateFocus attempted=false succeeded=false detail=window number 4294967296 out "
                u"of range"_s },
            false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingLogSink sink;
        FakePrivateWindowServer server;
        server.focusAnswer = row.result;
        FakeWindowLookup lookup;
        if (row.lookupFinds)
            lookup.add(kTarget, 90, live);
        RunningApplicationWindowActivation activation { application(), WindowIdentity { kTarget, row.windowNumber },
            row.cachedWindow };
        // Accepts every element and records the call, so its line in the journal shows that
        // unminimizing comes before the server is asked.
        const PrivateFocusAXStep unminimize = [](const AccessibilityElement &window, const RunningApplication &) {
            test::recordFakeCall(u"unminimize "_s + FakeWindowFocusing::name(window));
            return true;
        };
        const PrivateFocusAXStep raise = [&](const AccessibilityElement &window, const RunningApplication &) {
            test::recordFakeCall(u"raise "_s + FakeWindowFocusing::name(window));
            return row.raisable.contains(window);
        };
        // The caller passes the process and window number separately from the activation; here
        // they match the identity inside it.
        EXPECT_EQ(attemptPrivateWindowFocus(activation, unminimize, server, kTarget, row.windowNumber, raise, lookup),
            row.answer);
        EXPECT_EQ(journal(sink), row.expected);
    }
}

TEST(PrivateWindowFocusAttemptTest, AccessibilityStepsLogTheErrorName)
{
    RecordingLogSink sink;
    FakeWindowAccessibilityController controller;
    // Only the raise is scripted to fail. The unminimize step runs on the fake's default answer,
    // which the test expects to be success.
    controller.answer(u"AXRaise"_s, AccessibilityError::CannotComplete);
    const AccessibilityElement window = AccessibilityElement::windowOf(kTarget, 90);
    EXPECT_TRUE(privateFocusAXUnminimize(controller, window));
    EXPECT_FALSE(privateFocusAXRaise(controller, window));
    // Unminimizing writes false to the AXMinimized attribute, while raising performs an action and
    // has no value. The parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(controller.calls(), (QStringList { u"AXMinimized 9:90=false"_s, u"AXRaise 9:90"_s }));
    EXPECT_EQ(journal(sink),
        (QStringList { u"runningAppWindow.privateFocus.axUnminimize=success"_s,
            u"runningAppWindow.privateFocus.axRaise=cannotComplete"_s }));
}

// Follows one activation through its choice of means. An identity leads to private focus first,
// and success there ends the work. Otherwise a cached element leads to the focus sequence, on the
// element found by identity if there is one. With no cached element, the application alone is
// activated.
TEST(RunningApplicationWindowActivatorTest, EachPathRunsItsMeansInOrder)
{
    const AccessibilityElement cached = AccessibilityElement::windowOf(kTarget, 90);
    const AccessibilityElement live = AccessibilityElement::windowOf(kTarget, 900);
    // The empty origin process gives the shortest successful ending: no repair, and the fast path.
    const PrivateWindowFocusResult focused { .attempted = true,
        .succeeded = true,
        .detail = u"ok"_s,
        .originSpaceID = 1,
        .originFrontProcessIdentifier = std::nullopt };
    const PrivateWindowFocusResult refused { .attempted = true,
        .succeeded = false,
        .detail = u"refused"_s,
        .originSpaceID = std::nullopt,
        .originFrontProcessIdentifier = std::nullopt };
    // Starts at the server call because the unminimize line depends on a cached element; rows that
    // have one put it in front.
    const QStringList refusedFocus = { u"server.focus 9:90"_s,
        u"runningAppWindow.privateFocus attempted=true succeeded=false detail=refused"_s,
        privateFocusContextResult(false) };
    // The direct attempt is accepted at once, so neither the second attempt nor a hand-off shows
    // up.
    const QStringList applicationOnly = { u"runningAppWindow.fallback window=nil activatingApplicationOnly=true"_s,
        u"runningAppActivateSingleWindow.start"_s,
        u"runningAppActivateSingleWindow.attempt source=direct options=default accepted=true"_s,
        u"runningAppActivateSingleWindow.finish=true"_s };
    const QString unminimized = u"runningAppWindow.privateFocus.axUnminimize=success"_s;

    struct Row
    {
        const char *name;
        bool hasIdentity;
        std::optional<AccessibilityElement> cachedWindow;
        PrivateWindowFocusResult result;
        bool lookupFinds;
        // The answer of the fake focus sequence. It is also the answer of the activation in the
        // rows that reach that sequence, as the false in the row with the closed window shows.
        bool focusAnswer;
        QStringList expected;
        bool answer;
        // A private focus context takes 4 hops, the application-only activation 2 and the focus
        // sequence none. An identity without an element fails the first and goes on to the second:
        // 4 + 2 = 6.
        int hops;
    };
    // In the row with an identity but no element the lookup could find the window, yet the journal
    // has no lookup line: after a failed focus, the missing cached element alone decides for the
    // application-only path.
    const std::vector<Row> rows = {
        { "identity, private focus succeeds: nothing else", true, cached, focused, true, false,
            privateFocusContextOpening()
                + QStringList { unminimized, u"server.focus 9:90"_s,
                    u"runningAppWindow.privateFocus attempted=true succeeded=true detail=ok"_s,
                    u"runningAppWindow.privateFocus.axRaise=success"_s,
                    u"runningAppWindow.privateFocus.repairSkipped originSpace=1 originFrontPID=nil"_s,
                    u"runningAppWindow.privateFocus.finish fastPath=true crossSpaceFinalize=false axRaise=true "
                    u"manualSpaceSwitch=false"_s,
                    privateFocusContextResult(true) },
            true, 4 },
        { "identity and element, focus fails: the element found by identity", true, cached, refused, true, true,
            privateFocusContextOpening() + QStringList { unminimized } + refusedFocus
                + QStringList { u"lookup 9:90"_s, u"runningAppWindow.resolve identity=9:90 resolvedByIdentity=true"_s,
                    u"focus window=9:900 application=9:0 pid=9"_s },
            true, 4 },
        { "identity and element, focus fails, window gone: the cached element", true, cached, refused, false, false,
            privateFocusContextOpening() + QStringList { unminimized } + refusedFocus
                + QStringList { u"lookup 9:90"_s,
                    u"runningAppWindow.resolve identity=9:90 resolvedByIdentity=false"_s,
                    u"focus window=9:90 application=9:0 pid=9"_s },
            false, 4 },
        { "identity without element, focus fails: the application alone", true, std::nullopt, refused, true, false,
            privateFocusContextOpening() + refusedFocus + applicationOnly, true, 6 },
        { "element without identity: straight to the focus sequence", false, cached, refused, true, true,
            { u"runningAppWindow.resolve identity=nil resolvedByIdentity=false"_s,
                u"focus window=9:90 application=9:0 pid=9"_s },
            true, 0 },
        { "neither: the application alone", false, std::nullopt, refused, true, false, applicationOnly, true, 2 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingLogSink sink;
        ActivatorFixture fixture;
        fixture.server->focusAnswer = row.result;
        if (row.lookupFinds)
            fixture.lookup->add(kTarget, 90, live);
        fixture.focus->answer = row.focusAnswer;
        // An activation request reaches the desktop only for a running process, so without this
        // the direct attempt would not be accepted.
        fixture.desktop->runningProcesses.insert(kTarget);
        const RunningApplicationWindowActivation activation { application(),
            row.hasIdentity ? std::optional(WindowIdentity { kTarget, 90 }) : std::nullopt, row.cachedWindow };
        EXPECT_EQ(fixture.activator().activateRunningApplicationWindow(activation), row.answer);
        EXPECT_EQ(journal(sink), row.expected);
        EXPECT_EQ(fixture.bridge.executor.hops, row.hops);
    }
}

// Checks the two callbacks that the activator supplies to the focus sequence. One activates the
// application alone, and the other looks up a fresh element for the window, which is possible only
// with an identity.
TEST(RunningApplicationWindowActivatorTest, FocusSequenceRefreshesByIdentityAndActivatesTheApplicationAlone)
{
    struct Row
    {
        const char *name;
        bool hasIdentity;
        QStringList expected;
    };
    // The first three events come from the application-only activation inside the callback; the
    // last is the fake focus sequence recording what the callback returned.
    const QStringList applicationStep = { u"runningAppActivateSingleWindow.start"_s,
        u"runningAppActivateSingleWindow.attempt source=direct options=default accepted=true"_s,
        u"runningAppActivateSingleWindow.finish=true"_s, u"focus.activateApplication=true"_s };
    // With the identity 9:90 the lookup yields the element numbered 900, so the sequence gets
    // "9:900" to continue with. Without an identity the refresh returns at once, and the journal
    // has only the fake's nil line.
    const std::vector<Row> rows = {
        { "with an identity the refresh looks the window up", true,
            applicationStep
                + QStringList { u"lookup 9:90"_s, u"runningAppWindow.refresh identity=9:90 refreshed=true"_s,
                    u"focus.refresh=9:900"_s } },
        { "without one it answers nothing and logs nothing", false,
            applicationStep + QStringList { u"focus.refresh=nil"_s } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ActivatorFixture fixture;
        fixture.server->focusAnswer = { .attempted = false,
            .succeeded = false,
            .detail = u"private API unavailable"_s,
            .originSpaceID = std::nullopt,
            .originFrontProcessIdentifier = std::nullopt };
        fixture.lookup->add(kTarget, 90, AccessibilityElement::windowOf(kTarget, 900));
        // Makes the fake call both callbacks. It activates first and refreshes second, which is
        // the order the expected lists follow.
        fixture.focus->runsActivation = true;
        fixture.focus->runsRefresh = true;
        fixture.focus->answer = true;
        fixture.desktop->runningProcesses.insert(kTarget);
        const RunningApplicationWindowActivation activation { application(),
            row.hasIdentity ? std::optional(WindowIdentity { kTarget, 90 }) : std::nullopt,
            AccessibilityElement::windowOf(kTarget, 90) };
        const RunningApplicationWindowActivator activator = fixture.activator();
        // Created once the activator is ready, so the journal covers the focus call alone.
        RecordingLogSink sink;
        // The focus sequence itself, as the coordinator calls back into the activator.
        EXPECT_TRUE(fixture.focus->focusWindow(AccessibilityElement::windowOf(kTarget, 90),
            AccessibilityElement::application(kTarget), application(),
            [&] { return activator.refreshRunningApplicationWindow(activation, *fixture.lookup); },
            [&] { return activator.activateApplicationForWindowFocus(activation); }));
        const QStringList focusCall { u"focus window=9:90 application=9:0 pid=9"_s };
        EXPECT_EQ(journal(sink), focusCall + row.expected);
        // The application is activated once, by the callback; the refresh must not add a second
        // request.
        ASSERT_EQ(fixture.desktop->activations.size(), 1);
        EXPECT_EQ(fixture.desktop->activations[0].first, kTarget);
    }
}

} // namespace
} // namespace pellix
