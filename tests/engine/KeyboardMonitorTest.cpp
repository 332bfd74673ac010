// The global keyboard monitor over a fake tap: token decisions, the suppression window (read after
// the handler), its timer, and the tap's lifecycle.

#include "engine/KeyboardMonitor.h"

#include "fakes/FakeKeyboardEventTapSession.h"
#include "fakes/ManualExecutor.h"

#include <gtest/gtest.h>

#include <map>
#include <variant>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Raw key codes as the tap reports them. The rows below tie each one to its token: 0 gives "a", 38
// gives "j", and a press and release of 55 gives "cmd".
constexpr quint16 kA = 0;
constexpr quint16 kJ = 38;
constexpr quint16 kEscape = 53;
constexpr quint16 kCmdLeft = 55;
constexpr quint16 kCtrlLeft = 59;
constexpr ModifierFlags kCmd = KeyTokenCodec::kCmdMask;
constexpr ModifierFlags kCtrl = KeyTokenCodec::kCtrlMask;

using Decision = KeyEventDecision;

/// What the test handler does when it sees a token.
struct TokenAction
{
    // The handler's return value. True drops the event even when the handler has just closed the
    // window; false leaves the decision to the window.
    bool consume = false;
    // Change the handler makes to the suppression window from inside its own callback, before the
    // monitor has decided about the event.
    enum class Window { Keep, OpenEndless, Close } window = Window::Keep;
};

struct KeyDown
{
    quint16 keyCode;
    ModifierFlags flags = 0;
    bool isRepeat = false;
    Decision expected;
};
struct FlagsChanged
{
    quint16 keyCode;
    // The whole modifier state after the change, not the difference. Press and release share a key
    // code, so kCtrl here means the key went down and 0 that it came up.
    ModifierFlags flagsAfter;
    Decision expected;
};
struct Advance
{
    // Moves the manual clock and runs the timers that fall due, so no row waits in real time.
    double seconds;
};
struct Suppress
{
    // Without a value the window stays open until it is cleared or replaced; with one it closes
    // after that many seconds.
    std::optional<double> seconds;
};
struct ClearSuppression
{
};
// An event handed to the tap callback exactly as written, for what the two helpers cannot express:
// foreign types, delivered keys, and key events without decoded info.
struct Raw
{
    KeyTapEvent event;
    Decision expected;
};
using Step = std::variant<KeyDown, FlagsChanged, Advance, Suppress, ClearSuppression, Raw>;

struct MonitorRow
{
    // Becomes the test's name suffix, so it has to be unique and hold only characters that are
    // valid in a test name.
    const char *name;
    // Tokens with no entry are recorded and declined, so an empty map is a handler that only
    // watches.
    std::map<QString, TokenAction> actions;
    // The steps run in order on one monitor, so held keys, the window and its timer carry over
    // from step to step.
    std::vector<Step> script;
    // Each token the handler saw, in order, including those it declined and those whose event the
    // window dropped.
    QStringList expectedTokens;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// the raw bytes of the struct.
void PrintTo(const MonitorRow &row, std::ostream *os)
{
    *os << row.name;
}

class KeyboardMonitorTest : public testing::Test
{
protected:
    // The handler calls back into the monitor that is running it, as a real owner may. Capturing
    // this before monitor is built is fine because the handler runs only once a tap delivers
    // events.
    KeyboardMonitorTest()
        : monitor(
            [this](const QString &token) {
                // Recorded before the lookup, so tokens without an action show up in the expected
                // list too.
                seen.append(token);
                const auto it = actions.find(token);
                if (it == actions.end())
                    return false;
                // Both calls re-enter the monitor in the middle of an event. The decision must
                // reflect the window as these calls leave it, not as it was when the key arrived.
                if (it->second.window == TokenAction::Window::OpenEndless)
                    monitor.suppress(std::nullopt);
                else if (it->second.window == TokenAction::Window::Close)
                    monitor.clearSuppression();
                return it->second.consume;
            },
            taps, executor, executor, [] { return 0.25; })
    { }

    test::ManualExecutor executor;
    std::shared_ptr<test::FakeKeyboardEventTapSessionFactory> taps
        = std::make_shared<test::FakeKeyboardEventTapSessionFactory>();
    // Looked up afresh for each token, so a test may fill it after the fixture has built the
    // monitor.
    std::map<QString, TokenAction> actions;
    QStringList seen;
    // Declared last because its initialiser uses taps and executor and its handler uses actions
    // and seen. Members are destroyed in reverse order, so the monitor goes before the things it
    // uses.
    KeyboardMonitor monitor;
};

class KeyboardMonitorScriptTest : public KeyboardMonitorTest, public testing::WithParamInterface<MonitorRow>
{
};

TEST_P(KeyboardMonitorScriptTest, DecidesEveryEvent)
{
    const MonitorRow &row = GetParam();
    // Set before start(), so the first event already meets the row's handler.
    actions = row.actions;
    ASSERT_TRUE(monitor.start());
    int stepIndex = 0;
    for (const Step &step : row.script) {
        // Adds the zero-based step number to a failure message; the rows share this loop, so the
        // line number alone would not tell which step failed.
        SCOPED_TRACE(testing::Message() << "step " << stepIndex++);
        if (const auto *key = std::get_if<KeyDown>(&step)) {
            EXPECT_EQ(taps->keyDown(key->keyCode, key->flags, key->isRepeat), key->expected);
        } else if (const auto *flags = std::get_if<FlagsChanged>(&step)) {
            EXPECT_EQ(taps->flagsChanged(flags->keyCode, flags->flagsAfter), flags->expected);
        } else if (const auto *advance = std::get_if<Advance>(&step)) {
            executor.advance(advance->seconds);
        } else if (const auto *suppress = std::get_if<Suppress>(&step)) {
            monitor.suppress(suppress->seconds);
        } else if (std::holds_alternative<ClearSuppression>(step)) {
            monitor.clearSuppression();
        } else if (const auto *raw = std::get_if<Raw>(&step)) {
            EXPECT_EQ(taps->deliver(raw->event), raw->expected);
        }
    }
    // Compared once after the whole script, which also catches a token that was produced although
    // the decision was right.
    EXPECT_EQ(seen, row.expectedTokens);
}

// Drops the event and leaves the window alone.
const TokenAction kConsume { true, TokenAction::Window::Keep };

// In LaterSuppressReplacesWindowAndTimer the second call comes at 0.5 s and runs until 2.5 s. At
// 1.5 s the first deadline of 1.0 s is past, yet "a" is still dropped; at 2.5 s it passes. A
// modifier press alone yields no token: it becomes one on release, and only if no other key came
// between. So "cmd" drops just the release, while ctrl, j, ctrl-up gives "ctrl+j" and no "ctrl".
// Window drops do not stop tokens from reaching the handler.
INSTANTIATE_TEST_SUITE_P(Scripts, KeyboardMonitorScriptTest,
    testing::Values(
        MonitorRow { "NoWindowHandlerDeclinesEverythingPasses", {},
            { KeyDown { kA, 0, false, Decision::Pass }, FlagsChanged { kCtrlLeft, kCtrl, Decision::Pass },
                KeyDown { kJ, kCtrl, false, Decision::Pass }, FlagsChanged { kCtrlLeft, 0, Decision::Pass } },
            { u"a"_s, u"ctrl+j"_s } },
        MonitorRow { "ConsumedChordIsDroppedOtherKeysPass", { { u"ctrl+j"_s, kConsume } },
            { KeyDown { kJ, kCtrl, false, Decision::Drop }, KeyDown { kJ, 0, false, Decision::Pass },
                KeyDown { kA, kCtrl, false, Decision::Pass } },
            { u"ctrl+j"_s, u"j"_s, u"ctrl+a"_s } },
        MonitorRow { "OpenEndedWindowDropsEveryKeyDownRepeatAndModifierChange", {},
            { Suppress { std::nullopt }, KeyDown { kA, 0, false, Decision::Drop },
                KeyDown { kA, 0, true, Decision::Drop }, FlagsChanged { kCtrlLeft, kCtrl, Decision::Drop },
                FlagsChanged { kCtrlLeft, 0, Decision::Drop }, Advance { 3600 },
                KeyDown { kJ, 0, false, Decision::Drop },
                Raw { { KeyTapEvent::Type::Other, std::nullopt }, Decision::Pass } },
            { u"a"_s, u"ctrl"_s, u"j"_s } },
        MonitorRow { "ConsumedModifierTapDropsTheReleaseOnly", { { u"cmd"_s, kConsume } },
            { FlagsChanged { kCmdLeft, kCmd, Decision::Pass }, Advance { 0.1 },
                FlagsChanged { kCmdLeft, 0, Decision::Drop } },
            { u"cmd"_s } },
        MonitorRow { "RepeatsOfAHeldKeyYieldNoTokenAndPassWithoutWindow", { { u"a"_s, kConsume } },
            { KeyDown { kA, 0, false, Decision::Drop }, KeyDown { kA, 0, true, Decision::Pass },
                KeyDown { kA, 0, true, Decision::Pass } },
            { u"a"_s } },
        MonitorRow { "HandlerClosingTheWindowLetsThatEventThrough",
            { { u"escape"_s, { false, TokenAction::Window::Close } } },
            { Suppress { std::nullopt }, KeyDown { kA, 0, false, Decision::Drop },
                KeyDown { kEscape, 0, false, Decision::Pass }, KeyDown { kA, 0, false, Decision::Pass } },
            { u"a"_s, u"escape"_s, u"a"_s } },
        MonitorRow { "ConsumingHandlerClosingTheWindowStillDrops",
            { { u"escape"_s, { true, TokenAction::Window::Close } } },
            { Suppress { std::nullopt }, KeyDown { kEscape, 0, false, Decision::Drop } }, { u"escape"_s } },
        // The window is read after the handler, so it already covers the event that opened it.
        MonitorRow { "HandlerOpeningTheWindowCoversThatEventToo",
            { { u"ctrl+j"_s, { false, TokenAction::Window::OpenEndless } } },
            { KeyDown { kJ, kCtrl, false, Decision::Drop }, KeyDown { kA, 0, false, Decision::Drop } },
            { u"ctrl+j"_s, u"a"_s } },
        MonitorRow { "TimedWindowClosesByItself", {},
            { Suppress { 1.0 }, Advance { 0.999 }, KeyDown { kA, 0, false, Decision::Drop }, Advance { 0.001 },
                KeyDown { kA, 0, false, Decision::Pass } },
            { u"a"_s, u"a"_s } },
        MonitorRow { "LaterSuppressReplacesWindowAndTimer", {},
            { Suppress { 1.0 }, Advance { 0.5 }, Suppress { 2.0 }, Advance { 1.0 },
                KeyDown { kA, 0, false, Decision::Drop }, Advance { 1.0 }, KeyDown { kA, 0, false, Decision::Pass } },
            { u"a"_s, u"a"_s } },
        MonitorRow { "EndlessWindowReplacesTimedOne", {},
            { Suppress { 1.0 }, Suppress { std::nullopt }, Advance { 5.0 }, KeyDown { kA, 0, false, Decision::Drop } },
            { u"a"_s } },
        MonitorRow { "ClearedWindowPasses", {},
            { Suppress { std::nullopt }, ClearSuppression {}, FlagsChanged { kCtrlLeft, kCtrl, Decision::Pass } }, {} },
        MonitorRow { "UndecodableAndForeignEventsPass", { { u"a"_s, kConsume } },
            { Suppress { std::nullopt }, Raw { { KeyTapEvent::Type::KeyDown, std::nullopt }, Decision::Pass },
                Raw { { KeyTapEvent::Type::Other, KeyEventInfo { kA, 0, KeyEventKind::KeyDown, false } },
                    Decision::Pass } },
            {} },
        // A key the applications had is no step, even inside the window, and spoils a modifier tap.
        MonitorRow { "DeliveredKeyDownPassesWithoutTokenAndEndsAModifierTap", { { u"a"_s, kConsume } },
            { FlagsChanged { kCmdLeft, kCmd, Decision::Pass },
                Raw { { KeyTapEvent::Type::DeliveredKeyDown, KeyEventInfo { kA, kCmd, KeyEventKind::KeyDown, false } },
                    Decision::Pass },
                FlagsChanged { kCmdLeft, 0, Decision::Pass }, Suppress { std::nullopt },
                Raw { { KeyTapEvent::Type::DeliveredKeyDown, KeyEventInfo { kA, 0, KeyEventKind::KeyDown, false } },
                    Decision::Pass } },
            {} }),
    [](const testing::TestParamInfo<MonitorRow> &info) { return std::string(info.param.name); });

TEST_F(KeyboardMonitorTest, SessionFollowsTheWindowAndTheInterceptedTokens)
{
    // Set before any tap exists, so the monitor has to keep the list and hand it to the session
    // that start() creates.
    monitor.setInterceptedTokens({ u"ctrl+j"_s });
    ASSERT_TRUE(monitor.start());
    auto session = taps->last();
    EXPECT_EQ(session->enableCount, 1);
    EXPECT_EQ(session->interceptedTokens, QStringList { u"ctrl+j"_s });

    // The running session gets the complete new list at once, without a restart.
    monitor.setInterceptedTokens({ u"ctrl+j"_s, u"cmd+k"_s });
    EXPECT_EQ(session->interceptedTokens, (QStringList { u"ctrl+j"_s, u"cmd+k"_s }));

    monitor.suppress(0.5);
    EXPECT_TRUE(session->isSuppressing);
    // The session has to hear of the window's end from the timer itself, as no key event arrives
    // here to trigger an update.
    executor.advance(0.5);
    EXPECT_FALSE(session->isSuppressing);
    EXPECT_FALSE(monitor.isSuppressing());

    // A restarted tap gets the tokens again.
    ASSERT_TRUE(monitor.start());
    // Asks for last() again because the second start created a new session; the local variable
    // still refers to the old one.
    EXPECT_EQ(taps->last()->interceptedTokens, (QStringList { u"ctrl+j"_s, u"cmd+k"_s }));
}

TEST_F(KeyboardMonitorTest, TapDisabledByThePlatformIsEnabledAgain)
{
    ASSERT_TRUE(monitor.start());
    EXPECT_EQ(taps->deliver({ KeyTapEvent::Type::TapDisabled, std::nullopt }), Decision::Pass);
    // One enable from start() and one in answer to the notice. The notice itself passes and needs
    // no restart.
    EXPECT_EQ(taps->last()->enableCount, 2);
}

TEST_F(KeyboardMonitorTest, KeysLetGoByThePlatformReachTheOwnerAndEndAPendingModifierTap)
{
    // Consuming "cmd" makes a wrongly completed tap visible twice: the release would be dropped
    // and the token would land in seen.
    actions[u"cmd"_s] = { true, TokenAction::Window::Keep };
    int letGo = 0;
    monitor.setKeysLetGoHandler([&] { ++letGo; });
    ASSERT_TRUE(monitor.start());
    EXPECT_EQ(taps->flagsChanged(kCmdLeft, kCmd), Decision::Pass);
    // Carries no key info, so the monitor cannot tell which keys came up and has to forget the
    // pending press altogether.
    EXPECT_EQ(taps->deliver({ KeyTapEvent::Type::KeysLetGo, std::nullopt }), Decision::Pass);
    EXPECT_EQ(letGo, 1);
    // The press before the gap completes no tap.
    EXPECT_EQ(taps->flagsChanged(kCmdLeft, 0), Decision::Pass);
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(KeyboardMonitorTest, StartTearsTheOldTapDownFirst)
{
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(monitor.start());
    // An assertion rather than an expectation, since the lines below index both records.
    ASSERT_EQ(taps->records.size(), 2u);
    EXPECT_TRUE(taps->records[0]->isInvalidated);
    EXPECT_TRUE(taps->records[0]->isDestroyed);
    EXPECT_FALSE(taps->records[1]->isInvalidated);
}

TEST_F(KeyboardMonitorTest, FailedStartLeavesNothingInstalled)
{
    ASSERT_TRUE(monitor.start());
    // Makes just the next creation fail. The old tap is already gone by then, so a failed start
    // leaves the monitor stopped instead of running on its former session, and a later start can
    // succeed.
    taps->failNextCreations = 1;
    EXPECT_FALSE(monitor.start());
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(taps->records[0]->isInvalidated);
    EXPECT_TRUE(monitor.start());
}

TEST_F(KeyboardMonitorTest, StopIsHarmlessTwiceAndBeforeStart)
{
    monitor.stop();
    ASSERT_TRUE(monitor.start());
    // An endless window has no timer to close it, so only stop() can account for isSuppressing()
    // being false below.
    monitor.suppress(std::nullopt);
    monitor.stop();
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_FALSE(monitor.isSuppressing());
    EXPECT_TRUE(taps->last()->isDestroyed);
    // A key arriving after the stop passes and never reaches the handler.
    EXPECT_EQ(taps->keyDown(kA), Decision::Pass);
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(KeyboardMonitorTest, StartAfterStopForgetsHeldModifiers)
{
    ASSERT_TRUE(monitor.start());
    EXPECT_EQ(taps->flagsChanged(kCmdLeft, kCmd), Decision::Pass);
    monitor.stop();
    ASSERT_TRUE(monitor.start());
    // The new session sees a release with no press before it. Had the held state survived the
    // restart, this would complete a "cmd" tap.
    EXPECT_EQ(taps->flagsChanged(kCmdLeft, 0), Decision::Pass);
    EXPECT_TRUE(seen.isEmpty()) << "a release whose press was forgotten is no tap";
    // A full press and release afterwards does count, so the stray release left nothing behind
    // that blocks the next tap.
    EXPECT_EQ(taps->flagsChanged(kCmdLeft, kCmd), Decision::Pass);
    EXPECT_EQ(taps->flagsChanged(kCmdLeft, 0), Decision::Pass);
    EXPECT_EQ(seen, QStringList { u"cmd"_s });
}

TEST(KeyboardMonitorLifetimeTest, HandlerMayDestroyTheMonitorAndTimersOutliveIt)
{
    test::ManualExecutor executor;
    auto taps = std::make_shared<test::FakeKeyboardEventTapSessionFactory>();
    // Declared empty first so that the handler can capture it by reference and later destroy the
    // object it points to.
    std::unique_ptr<KeyboardMonitor> monitor;
    monitor = std::make_unique<KeyboardMonitor>(
        [&monitor](const QString &) {
            // Runs the destructor while the monitor is still handling the key. After the handler
            // returns, the calling code may not touch any member, yet it still has to give back
            // the decision.
            monitor.reset();
            return true;
        },
        taps, executor, executor, [] { return 0.25; });
    ASSERT_TRUE(monitor->start());
    // Leaves a timer in the executor that the destroyed monitor can no longer answer; the executor
    // outlives it here.
    monitor->suppress(1.0);
    EXPECT_EQ(taps->keyDown(kA), Decision::Drop);
    EXPECT_EQ(monitor, nullptr);
    EXPECT_TRUE(taps->last()->isInvalidated);
    executor.advance(2.0); // the window's timer finds no monitor
}

} // namespace
} // namespace pellix
