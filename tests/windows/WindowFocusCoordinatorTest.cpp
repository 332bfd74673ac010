/*
 * Runs the window focus sequence against scripted fakes and compares its result, log events and
 * accessibility calls with what each script expects. FocusScript holds the state that the
 * coordinator's closures share with the fakes: the process in front, the first window, and what an
 * activation changes. The scripted runs use virtual time, so the retry wait costs no real time.
 * Further tests take the wait loop and the live frontmost check on their own, and the last one
 * requests focus from a second thread while the main thread turns the Qt event loop.
 */
#include "core/QtMainExecutor.h"
#include "fakes/FakeMainLoopPump.h"
#include "fakes/FakeWindowAccessibilityController.h"
#include "fakes/FakeWindowFrontmostChecker.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"
#include "windows/ActivationLog.h"
#include "windows/QtMainLoopPump.h"
#include "windows/WindowFocusCoordinator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::FakeMainLoopPump;
using test::FakeWindowAccessibilityController;
using test::FakeWindowFrontmostChecker;
using test::ManualExecutor;
using test::RecordingLogSink;

RunningApplication runningApplication(qint32 processIdentifier)
{
    RunningApplication application;
    application.processIdentifier = processIdentifier;
    return application;
}

// The recorded calls name the window as 7:70 and the application element, which has no window
// part, as 7:0. Process 3 stands for whatever else is in front.
constexpr qint32 kTarget = 7;
constexpr qint32 kOther = 3;
const AccessibilityElement kWindow = AccessibilityElement::windowOf(kTarget, 70);
const AccessibilityElement kApplicationElement = AccessibilityElement::application(kTarget);

// Leaves out other log categories, which would upset the exact list comparisons. fromUtf16 gets no
// length and so reads up to the terminating zero.
QStringList focusEvents(const RecordingLogSink &sink)
{
    return sink.messages(QString::fromUtf16(kApplicationActivationCategory));
}

/// One focus request against scripted collaborators in virtual time. The frontmost process and
/// the first window of the order are plain fields the script changes.
struct FocusScript
{
    // Declared before the pump, which is built from it, because members are initialized in
    // declaration order. It is both the executor and the clock of the coordinator, so queued work
    // and elapsed time follow the same virtual time.
    ManualExecutor executor;
    FakeMainLoopPump pump { executor };
    std::shared_ptr<FakeWindowAccessibilityController> controller
        = std::make_shared<FakeWindowAccessibilityController>();
    std::shared_ptr<FakeWindowFrontmostChecker> checker = std::make_shared<FakeWindowFrontmostChecker>();
    std::optional<qint32> front;
    int activations = 0;
    /// What the activation closure does: its answer, and whether the application and the window
    /// come to front.
    bool activationAnswer = true;
    bool activationBringsApplication = true;
    bool activationBringsWindow = true;

    FocusScript() { checker->numbers.insert(kWindow, 70); }

    // The coordinator holds pointers into this script through the captured this, the executor and
    // the pump, so it must not outlive the script, and the script must not be moved meanwhile.
    WindowFocusCoordinator coordinator()
    {
        return WindowFocusCoordinator(controller, checker,
            { [this] { return front; }, &executor, &executor, &pump });
    }

    // Changes the window order independently of front, so the window can be first while another
    // process is in front. False clears the entry instead of naming another window.
    void setWindowFirst(bool first)
    {
        checker->frontmost = first ? std::optional(std::pair(kTarget, qint64(70))) : std::nullopt;
    }

    // Passing std::nullopt runs the sequence without a running application, and the empty default
    // refresh is logged as refreshWindow=false. The activation closure changes the state before it
    // answers, and the two are independent: a script can report success and bring nothing to
    // front.
    bool run(std::optional<RunningApplication> application = runningApplication(kTarget),
        WindowFocusing::RefreshWindow refresh = {})
    {
        return coordinator().focusWindow(kWindow, kApplicationElement, application, refresh, [this] {
            ++activations;
            if (activationBringsApplication)
                front = kTarget;
            if (activationBringsWindow)
                setWindowFirst(true);
            return activationAnswer;
        });
    }
};

const QStringList kHead { u"windowFocus.start"_s, u"windowFocus.unminimize=success"_s,
    u"windowFocus.focusedWindow=success"_s, u"windowFocus.initialRaise=success"_s };
const QStringList kSteps { u"windowFocus.refreshWindow=false"_s, u"windowFocus.postActivationFocusedWindow=success"_s,
    u"windowFocus.main=success"_s, u"windowFocus.focused=success"_s, u"windowFocus.raise=success"_s };
// Logged only after the initial window check came out false; the wait for the window follows the
// last of these steps.
const QStringList kRetrySteps { u"windowFocus.retry.focusedWindow=success"_s, u"windowFocus.retry.main=success"_s,
    u"windowFocus.retry.focused=success"_s, u"windowFocus.retry.raise=success"_s };

// requiresSwitch is true when an application is given and the target was not in front at the
// start, so it stays true after a successful activation: a run that begins with process 3 in front
// can end with finish(true, true, true, true). targetWindowFrontmost is false also when there is
// no number to check.
QString finish(bool result, bool requiresSwitch, bool targetFrontmost, bool targetWindowFrontmost)
{
    return u"windowFocus.finish="_s + activationLogBool(result) + u" requiresApplicationSwitch="_s
        + activationLogBool(requiresSwitch) + u" targetFrontmost="_s + activationLogBool(targetFrontmost)
        + u" targetWindowFrontmost="_s + activationLogBool(targetWindowFrontmost);
}

// Compares whole event lists, so an added, dropped or reordered step fails. The activation is
// skipped when the target is already in front or its window is already first. The check after the
// steps needs a known number and the target in front, and if it is false, one retry round follows.
TEST(WindowFocusCoordinatorTest, SequenceScripts)
{
    // The rows fill these fields by position, so a Boolean inserted in the middle would shift the
    // meaning of those after it and could still compile.
    struct Row
    {
        const char *name;
        std::optional<qint32> initialFront;
        bool windowFirstBefore = false;
        bool numberKnown = true;
        bool activationAnswer = true;
        bool activationBringsApplication = true;
        bool activationBringsWindow = true;
        /// Seconds into the retry wait after which the window becomes first.
        std::optional<double> windowFirstDuringWait;
        bool expectedResult = false;
        int expectedActivations = 0;
        QStringList expectedEvents;
    };
    const QString pre = u"windowFocus.targetWindowFrontmost.preActivation="_s;
    const QString initial = u"windowFocus.targetWindowFrontmost.initial="_s;
    const QString retry = u"windowFocus.targetWindowFrontmost.retry="_s;
    const QString number = u" windowNumber=70"_s;
    // In the second row the window is first but process 3 stays in front, so the activation is
    // skipped and the result is false: the window order alone is not enough. In the row with 0.05,
    // the activation brings process 7 but not the window, so the initial check is false, the retry
    // steps run, and the window comes first during the wait. Without a number the check events
    // drop out and, as the steps succeed here, the process in front settles the result.
    const std::vector<Row> rows {
        { "application and window already in front", kTarget, true, true, true, true, true, {}, true, 0,
            kHead + QStringList { pre + u"true"_s + number, u"windowFocus.activateApplication.skippedAlreadyFrontmost=true"_s,
                u"windowFocus.activateApplication=false"_s }
                + kSteps + QStringList { initial + u"true"_s + number, finish(true, false, true, true) } },
        { "another application in front, target window already first", kOther, true, true, true, true, true, {},
            false, 0,
            kHead + QStringList { pre + u"true"_s + number, u"windowFocus.activateApplication.skipped=true"_s,
                u"windowFocus.activateApplication=false"_s }
                + kSteps + QStringList { finish(false, true, false, false) } },
        { "activation brings application and window", kOther, false, true, true, true, true, {}, true, 1,
            kHead + QStringList { pre + u"false"_s + number, u"windowFocus.activateApplication=true"_s }
                + kSteps + QStringList { initial + u"true"_s + number, finish(true, true, true, true) } },
        { "activation leaves the target behind another application", kOther, false, true, true, false, false, {},
            false, 1,
            kHead + QStringList { pre + u"false"_s + number, u"windowFocus.activateApplication=true"_s }
                + kSteps + QStringList { finish(false, true, false, false) } },
        { "no application in front at the start", std::nullopt, false, true, true, true, true, {}, true, 1,
            kHead + QStringList { pre + u"false"_s + number, u"windowFocus.activateApplication=true"_s }
                + kSteps + QStringList { initial + u"true"_s + number, finish(true, true, true, true) } },
        { "window comes first during the wait", kOther, false, true, true, true, false, 0.05, true, 1,
            kHead + QStringList { pre + u"false"_s + number, u"windowFocus.activateApplication=true"_s } + kSteps
                + QStringList { initial + u"false"_s + number } + kRetrySteps
                + QStringList { retry + u"true"_s + number, finish(true, true, true, true) } },
        { "window still not first after the wait", kOther, false, true, true, true, false, {}, false, 1,
            kHead + QStringList { pre + u"false"_s + number, u"windowFocus.activateApplication=true"_s } + kSteps
                + QStringList { initial + u"false"_s + number } + kRetrySteps
                + QStringList { retry + u"false"_s + number, finish(false, true, true, false) } },
        { "application in front but its window behind a sibling", kTarget, false, true, true, true, false, {},
            false, 0,
            kHead + QStringList { pre + u"false"_s + number, u"windowFocus.activateApplication.skippedAlreadyFrontmost=true"_s,
                u"windowFocus.activateApplication=false"_s } + kSteps
                + QStringList { initial + u"false"_s + number } + kRetrySteps
                + QStringList { retry + u"false"_s + number, finish(false, false, true, false) } },
        { "number absent, activation brings the application", kOther, false, false, true, true, true, {}, true, 1,
            kHead + QStringList { u"windowFocus.activateApplication=true"_s } + kSteps
                + QStringList { finish(true, true, true, false) } },
        { "number absent, application stays behind", kOther, false, false, true, false, false, {}, false, 1,
            kHead + QStringList { u"windowFocus.activateApplication=true"_s } + kSteps
                + QStringList { finish(false, true, false, false) } },
        { "number absent, application was in front", kTarget, false, false, true, true, true, {}, true, 0,
            kHead + QStringList { u"windowFocus.activateApplication.skippedAlreadyFrontmost=true"_s,
                u"windowFocus.activateApplication=false"_s }
                + kSteps + QStringList { finish(true, false, true, false) } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The sink is not handed to the script, so it has to exist before run() logs. A new one
        // for each row keeps earlier events out of the comparison.
        RecordingLogSink sink;
        FocusScript script;
        script.front = row.initialFront;
        script.setWindowFirst(row.windowFirstBefore);
        if (!row.numberKnown)
            script.checker->numbers.clear();
        script.activationAnswer = row.activationAnswer;
        script.activationBringsApplication = row.activationBringsApplication;
        script.activationBringsWindow = row.activationBringsWindow;
        // Set at the third raise, after the initial one and the one that follows the activation
        // decision, so it marks the start of the retry wait. The count must already include the
        // call being reported.
        std::optional<double> retryRaisedAt;
        script.controller->onCall = [&](const QString &call) {
            if (call.startsWith(u"AXRaise"_s) && script.controller->calls().count(call) == 3)
                retryRaisedAt = script.executor.now();
        };
        // With 0.05 the window stays behind until a check made at least 0.05 s after the third
        // raise. Earlier checks can't trigger the change, since retryRaisedAt is still empty then.
        script.checker->beforeCheck = [&] {
            if (row.windowFirstDuringWait && retryRaisedAt
                && script.executor.now() >= *retryRaisedAt + *row.windowFirstDuringWait)
                script.setWindowFirst(true);
        };

        EXPECT_EQ(script.run(), row.expectedResult);
        EXPECT_EQ(script.activations, row.expectedActivations);
        EXPECT_EQ(focusEvents(sink), row.expectedEvents);
    }
}

// Pins the element that each call goes to. The first three calls use window 70, because the
// refresh comes only after the activation; the next four use the refreshed window 71. The
// application comes to front but its window does not, so those four are repeated as the retry.
// AXFocusedWindow is set on the application element 7:0 with the window as its value, while the
// other calls go to the window.
TEST(WindowFocusCoordinatorTest, AccessibilityCallsInOrderOnTheCurrentElement)
{
    FocusScript script;
    script.front = kOther;
    script.activationBringsWindow = false;
    const auto refreshed = AccessibilityElement::windowOf(kTarget, 71);
    script.checker->numbers.insert(refreshed, 71);
    script.run(runningApplication(kTarget), [&] { return refreshed; });
    EXPECT_EQ(script.controller->calls(),
        (QStringList { u"AXMinimized 7:70=false"_s, u"AXFocusedWindow 7:0=7:70"_s, u"AXRaise 7:70"_s,
            u"AXFocusedWindow 7:0=7:71"_s, u"AXMain 7:71=true"_s, u"AXFocused 7:71=true"_s, u"AXRaise 7:71"_s,
            u"AXFocusedWindow 7:0=7:71"_s, u"AXMain 7:71=true"_s, u"AXFocused 7:71=true"_s, u"AXRaise 7:71"_s }));
}

// A refreshed window changes the number under check only if it has a number of its own: in the
// last row the element becomes window 71, but the checks go on with 70. An element equal to the
// old one counts as no refresh and is logged as false.
TEST(WindowFocusCoordinatorTest, RefreshedWindowDecidesTheNumberOfLaterChecks)
{
    struct Row
    {
        const char *name;
        std::optional<AccessibilityElement> refreshed;
        /// The number the checker knows for the refreshed element.
        std::optional<qint64> refreshedNumber;
        QString expectedRefreshEvent;
        qint64 expectedCheckedNumber;
    };
    const auto other = AccessibilityElement::windowOf(kTarget, 71);
    const std::vector<Row> rows {
        { "nothing", std::nullopt, std::nullopt, u"windowFocus.refreshWindow=false"_s, 70 },
        { "same element", kWindow, std::nullopt, u"windowFocus.refreshWindow=false"_s, 70 },
        { "other element with a number", other, 71, u"windowFocus.refreshWindow=true"_s, 71 },
        { "other element without a number", other, std::nullopt, u"windowFocus.refreshWindow=true"_s, 70 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingLogSink sink;
        FocusScript script;
        // Already in front, so the activation is skipped and the later check decides the result.
        script.front = kTarget;
        if (row.refreshedNumber)
            script.checker->numbers.insert(other, *row.refreshedNumber);
        // Only the number the later checks must use is first in the order.
        script.checker->frontmost = std::pair(kTarget, row.expectedCheckedNumber);
        // In the row that refreshes to 71, a coordinator that went on checking 70 would not find
        // it first, and the result would be false.
        const bool result = script.run(runningApplication(kTarget), [&] { return row.refreshed; });
        EXPECT_TRUE(result);
        EXPECT_TRUE(focusEvents(sink).contains(row.expectedRefreshEvent));
        EXPECT_TRUE(focusEvents(sink).contains(u"windowFocus.targetWindowFrontmost.initial=true windowNumber="_s
            + QString::number(row.expectedCheckedNumber)));
    }
}

// Without an application, a successful activation or a successful step after the unminimize is
// enough. With an application but no number, having the target in front does not suffice: in the
// fourth row the activation succeeds and brings it there, yet the result is false because the
// steps fail.
TEST(WindowFocusCoordinatorTest, ResultWithoutApplicationOrWithoutNumber)
{
    using E = AccessibilityError;
    struct Row
    {
        const char *name;
        bool applicationGiven;
        bool activationAnswer;
        bool activationBringsApplication;
        /// Errors of every step but the unminimize, which always succeeds here.
        E stepError;
        bool expectedResult;
    };
    const std::vector<Row> rows {
        { "no application, activation fails, steps succeed", false, false, false, E::Success, true },
        { "no application, activation succeeds, steps fail", false, true, false, E::CannotComplete, true },
        { "no application, only the unminimize succeeds", false, false, false, E::CannotComplete, false },
        { "number absent, application in front, steps fail", true, true, true, E::Failure, false },
        { "number absent, application in front, steps succeed", true, true, true, E::Success, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingLogSink sink;
        FocusScript script;
        script.front = kOther;
        script.checker->numbers.clear();
        script.activationAnswer = row.activationAnswer;
        script.activationBringsApplication = row.activationBringsApplication;
        // The unminimize is set apart from the blanket answer, so rows with failing steps still
        // have one successful call, which must not count towards the result.
        script.controller->answerAll(row.stepError);
        script.controller->answer(u"AXMinimized"_s, E::Success);
        const bool result = script.run(row.applicationGiven ? std::optional(runningApplication(kTarget))
                                                            : std::nullopt);
        EXPECT_EQ(result, row.expectedResult);
        // The activation runs also without an application; no window-order checks without a number.
        EXPECT_EQ(script.activations, 1);
        EXPECT_EQ(script.checker->checks, 0);
        if (!row.applicationGiven) {
            EXPECT_EQ(focusEvents(sink).last(), finish(row.expectedResult, false, false, false));
        }
    }
}

// A failing call is logged by name and does not stop the sequence. The target and its window are
// in front throughout, so the result is still true.
TEST(WindowFocusCoordinatorTest, AccessibilityErrorsAreNamedInTheirEvents)
{
    RecordingLogSink sink;
    FocusScript script;
    script.front = kTarget;
    script.setWindowFirst(true);
    script.controller->answer(u"AXMinimized"_s, AccessibilityError::AttributeUnsupported);
    script.controller->answer(u"AXMain"_s, AccessibilityError::InvalidUIElement);
    script.controller->answer(u"AXRaise"_s, AccessibilityError::ActionUnsupported);
    EXPECT_TRUE(script.run());
    const QStringList events = focusEvents(sink);
    EXPECT_TRUE(events.contains(u"windowFocus.unminimize=attributeUnsupported"_s));
    EXPECT_TRUE(events.contains(u"windowFocus.initialRaise=actionUnsupported"_s));
    EXPECT_TRUE(events.contains(u"windowFocus.main=invalidUIElement"_s));
    EXPECT_TRUE(events.contains(u"windowFocus.raise=actionUnsupported"_s));
}

TEST(WindowFocusCoordinatorTest, WaitChecksFirstThenPumpsInStepsUntilTheDeadline)
{
    // Never first: checks at 0, 0.01, ... until the clock reaches 0.2 s, then one last check.
    ManualExecutor executor;
    FakeMainLoopPump pump(executor);
    FakeWindowFrontmostChecker checker;
    const double start = executor.now();
    EXPECT_FALSE(waitUntilWindowFrontmost(kTarget, 70, checker, 0.2, 0.01, executor, pump));
    // Adding 0.01 twenty times in floating point may end just below 0.2, and then one more step is
    // taken. Hence the upper bound of 0.21 and the comparison of checks with steps instead of a
    // fixed count.
    EXPECT_GE(executor.now() - start, 0.2 - 1e-9);
    EXPECT_LE(executor.now() - start, 0.21 + 1e-9);
    EXPECT_EQ(checker.checks, int(pump.steps.size()) + 1);
    for (const double step : pump.steps)
        EXPECT_DOUBLE_EQ(step, 0.01);

    // First at once: no pumping at all.
    FakeWindowFrontmostChecker front;
    front.frontmost = std::pair(kTarget, qint64(70));
    pump.steps.clear();
    EXPECT_TRUE(waitUntilWindowFrontmost(kTarget, 70, front, 0.2, 0.01, executor, pump));
    EXPECT_TRUE(pump.steps.empty());

    // Work queued on the main loop runs during the wait, so the window can come first meanwhile.
    FakeWindowFrontmostChecker later;
    // The delay counts from the present virtual time, which the first case has already moved on.
    // Checks at 0, 0.01 and 0.02 s fail; the third pump step reaches 0.03 s and runs this work, so
    // the next check succeeds.
    executor.postAfter(0.03, [&] { later.frontmost = std::pair(kTarget, qint64(70)); });
    pump.steps.clear();
    EXPECT_TRUE(waitUntilWindowFrontmost(kTarget, 70, later, 0.2, 0.01, executor, pump));
    EXPECT_EQ(pump.steps.size(), 3u);
}

// Five checks must cause five fetches, so reuse of an earlier order would show. Both halves of the
// first key count: {7, 71} and {3, 70} each differ from {7, 70} in one half and fail.
TEST(WindowFocusCoordinatorTest, LiveCheckerComparesTheFirstKeyOfAFreshOrder)
{
    class Order final : public WindowOrderingProviding
    {
    public:
        QList<QList<WindowOrderKey>> answers;
        int fetches = 0;
        // Each fetch takes the next answer; past the end, value() gives an empty order instead of
        // reading out of range.
        QList<WindowOrderKey> orderedWindowKeys() override { return answers.value(fetches++); }
    };
    class Numbers final : public WindowNumberProviding
    {
    public:
        std::optional<qint64> windowNumber(const AccessibilityElement &element) override
        {
            return element.window ? std::optional<qint64>(element.window) : std::nullopt;
        }
    };
    auto order = std::make_shared<Order>();
    order->answers = { {}, { { kTarget, 70 }, { kOther, 30 } }, { { kOther, 30 }, { kTarget, 70 } },
        { { kTarget, 71 } }, { { kOther, 70 } } };
    LiveWindowFrontmostChecker checker(order, std::make_shared<Numbers>());
    EXPECT_FALSE(checker.isWindowFrontmost(kTarget, 70)); // empty order
    EXPECT_TRUE(checker.isWindowFrontmost(kTarget, 70));
    EXPECT_FALSE(checker.isWindowFrontmost(kTarget, 70)); // second, not first
    EXPECT_FALSE(checker.isWindowFrontmost(kTarget, 70)); // a sibling is first
    EXPECT_FALSE(checker.isWindowFrontmost(kTarget, 70)); // same number, other process
    EXPECT_EQ(order->fetches, 5);
    EXPECT_EQ(checker.windowNumber(kWindow), 70);
}

TEST(WindowFocusCoordinatorTest, BackgroundCallerWaitsForTheSequenceOnTheMainThread)
{
    // The live executor, clock and pump: the caller is the command queue, the closures and every
    // accessibility call run on the main thread, and the main loop keeps serving posted work
    // during the retry wait.
    QtMainExecutor executor;
    RecordingLogSink sink;
    auto controller = std::make_shared<FakeWindowAccessibilityController>();
    auto checker = std::make_shared<FakeWindowFrontmostChecker>();
    checker->numbers.insert(kWindow, 70);
    QThread *const mainThread = QThread::currentThread();
    // Atomic because a call on the wrong thread would write it from there. Once false, it stays
    // false.
    std::atomic<bool> allCallsOnMain = true;
    controller->onCall = [&](const QString &) { allCallsOnMain = allCallsOnMain && QThread::currentThread() == mainThread; };
    std::optional<qint32> front = kOther;
    bool closuresOnMain = false;
    WindowFocusCoordinator coordinator(controller, checker,
        { [&] { return front; }, &executor, &SteadyClock::shared(), &QtMainLoopPump::shared() });

    bool postedRanDuringWait = false;
    std::atomic<bool> done = false;
    bool result = false;
    // focusWindow returns only when the sequence has ended, and the sequence runs on the main
    // thread, so the request gets its own thread while the main one turns the event loop below.
    std::thread caller([&] {
        result = coordinator.focusWindow(kWindow, kApplicationElement, runningApplication(kTarget),
            [&] {
                closuresOnMain = QThread::currentThread() == mainThread;
                return std::optional<AccessibilityElement>();
            },
            [&] {
                front = kTarget;
                // The window comes first only through work the main loop runs later.
                executor.post([&] {
                    postedRanDuringWait = true;
                    checker->frontmost = std::pair(kTarget, qint64(70));
                });
                return true;
            });
        done = true;
    });
    const QDeadlineTimer deadline(10000);
    // Work posted to the main thread runs only while its event loop is turned, and the caller
    // depends on that work. The deadline ends the loop after 10 s if done is never set.
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The join makes the caller's plain write to result visible to the checks below; done only
    // ends the loop.
    caller.join();

    EXPECT_TRUE(result);
    EXPECT_TRUE(closuresOnMain);
    EXPECT_TRUE(allCallsOnMain);
    EXPECT_TRUE(postedRanDuringWait);
    EXPECT_EQ(focusEvents(sink).last(), finish(true, true, true, true));
}

} // namespace
} // namespace pellix
