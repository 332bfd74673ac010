// Keys a fast typist types during the pressed-row pause, played through the engine's fake global
// monitor in virtual time: each key must end up exactly where it would have gone had it been typed
// after the pause (a step of the sequence, swallowed, or let through to the application), in order.

#include "HotkeyManagerFixture.h"

#include "fakes/FakeLocalKeyMonitoring.h"

#include <gtest/gtest.h>

#include <variant>

namespace pellix::test {
namespace {

using namespace Qt::StringLiterals;

struct Type
{
    QStringList tokens;
};
struct Advance
{
    double seconds;
};
/// The event loop's turn after the monitor stopped holding: the held keys reach the engine.
struct Deliver
{
};
struct Suspend
{
};
using PauseStep = std::variant<Type, Advance, Deliver, Suspend>;

struct PauseCase
{
    const char *name;
    /// Whether the monitor's tap can hold keys (without it they reach the engine during the pause).
    bool canHoldKeys = true;
    bool keepsHintsOpen = false;
    std::vector<PauseStep> steps;
    /// The keys that reached the application, in order.
    QStringList passed;
    QStringList ran;
    QString state = u"idle"_s;
    QStringList sequence;

    friend void PrintTo(const PauseCase &row, std::ostream *os) { *os << row.name; }
};

PauseCase row(const char *name, bool canHoldKeys, bool keepsHintsOpen, std::vector<PauseStep> steps, QStringList passed,
    QStringList ran, QString state = u"idle"_s, QStringList sequence = {})
{
    return PauseCase { name, canHoldKeys, keepsHintsOpen, std::move(steps), std::move(passed), std::move(ran),
        std::move(state), std::move(sequence) };
}

Type type(const QString &tokens)
{
    return Type { tokens.split(u' ') };
}

std::vector<PauseCase> pauseCases()
{
    const Advance pause { 0.1 };
    return {
        row("ContinuingKeyIsTheNextStep", true, false, { type(u"ctrl+j s t"_s), pause, Deliver {}, pause, Deliver {} },
            {}, { u"Terminal"_s }),
        row("KeysThatContinueNothingReachTheApplicationInOrder", true, false,
            { type(u"ctrl+j s x y z"_s), pause, Deliver {} },
            // The first invalid key ends the sequence and is swallowed with it, as after the pause.
            { u"y"_s, u"z"_s }, {}),
        row("WithHintsKeptOpenTheInvalidKeyPassesToo", true, true, { type(u"ctrl+j s x y"_s), pause, Deliver {} },
            { u"x"_s, u"y"_s }, {}, u"frozenOverlay"_s, { u"ctrl+j"_s, u"s"_s }),
        row("KeysTypedAfterTheActionReachTheApplication", true, false,
            { type(u"ctrl+j s"_s), pause, type(u"t a b"_s), pause, Deliver {} }, { u"a"_s, u"b"_s }, { u"Terminal"_s }),
        row("EscapeCancelsOnceTheGroupOpens", true, false, { type(u"ctrl+j s escape a"_s), pause, Deliver {} },
            { u"a"_s }, {}),
        row("NextTriggerTypedInThePauseOpensANewSequence", true, false,
            { type(u"ctrl+j s"_s), pause, type(u"t ctrl+j s"_s), pause, Deliver {}, pause, Deliver {} }, {},
            { u"Terminal"_s }, u"capture"_s, { u"ctrl+j"_s, u"s"_s }),
        row("PassthroughGroupAfterTheAction", true, false,
            { type(u"ctrl+j s"_s), pause, type(u"t g x"_s), pause, Deliver {}, Advance { 0.0 } }, { u"g"_s },
            { u"Terminal"_s, u"Gx"_s }),
        // Keys typed after the pause while the held ones still wait come after them.
        row("KeysTypedWhileHeldKeysWaitKeepTheirOrder", true, false,
            { type(u"ctrl+j s x a"_s), pause, type(u"b c"_s), Deliver {} }, { u"a"_s, u"b"_s, u"c"_s }, {}),
        row("ChosenDynamicEntryThenKeysReachTheApplication", true, false,
            { type(u"ctrl+k f a b"_s), pause, Deliver {} }, { u"a"_s, u"b"_s }, {}),
        row("SuspensionInThePauseLetsTheHeldKeysThrough", true, false,
            { type(u"ctrl+j s t a"_s), Suspend {}, Deliver {}, pause, Deliver {} }, { u"t"_s, u"a"_s }, {}),
        // Without holding (no global tap, only the application's own windows) a key cannot wait: it
        // ends the pause at once and is decided as typed after it.
        row("WithoutHoldingTheNextStepStillCounts", false, false, { type(u"ctrl+j s t"_s), pause, pause }, {},
            { u"Terminal"_s }),
        row("WithoutHoldingKeysThatContinueNothingReachTheApplication", false, false, { type(u"ctrl+j s x y"_s) },
            { u"y"_s }, {}),
        row("WithoutHoldingEscapeCancelsAtOnce", false, false, { type(u"ctrl+j s escape a"_s) }, { u"a"_s }, {}),
    };
}

class HotkeyManagerPauseTest : public ::testing::TestWithParam<PauseCase>
{
};

TEST_P(HotkeyManagerPauseTest, KeysEndUpWhereTheyWouldAfterThePause)
{
    const PauseCase &row = GetParam();
    EngineHarness harness;
    harness.defaults.setValue(u"keepHintsOpenAfterInvalidInput"_s, row.keepsHintsOpen);
    harness.create();
    harness.monitor()->canHoldKeys = row.canHoldKeys;

    // Keys wait here for their decision, which comes in typing order.
    QStringList undecided;
    QStringList passed;
    const auto decided = [&](bool swallowed) {
        ASSERT_FALSE(undecided.isEmpty());
        const QString token = undecided.takeFirst();
        if (!swallowed)
            passed.append(token);
    };
    for (const PauseStep &step : row.steps) {
        if (const Type *typed = std::get_if<Type>(&step)) {
            for (const QString &token : typed->tokens) {
                undecided.append(token);
                if (const std::optional<bool> answer = harness.monitors.typeToken(token))
                    decided(*answer);
            }
        } else if (const Advance *advance = std::get_if<Advance>(&step)) {
            harness.executor.advance(advance->seconds);
        } else if (std::holds_alternative<Deliver>(step)) {
            for (const bool answer : harness.monitors.deliverHeldTokens())
                decided(answer);
        } else if (std::holds_alternative<Suspend>(step)) {
            harness.engine->addSuspensionReason(u"Test"_s);
        }
    }
    harness.executor.drain();

    EXPECT_EQ(passed, row.passed);
    EXPECT_TRUE(undecided.isEmpty()) << "still waiting: " << undecided.join(u' ').toStdString();
    EXPECT_FALSE(harness.monitor()->isHolding) << "the keyboard must not stay held";
    EXPECT_EQ(harness.commands.log->snapshot(), row.ran);
    EXPECT_EQ(stateName(harness.engine->interactionState()), row.state);
    EXPECT_EQ(harness.engine->currentSequence(), row.sequence);
}

INSTANTIATE_TEST_SUITE_P(Pause, HotkeyManagerPauseTest, ::testing::ValuesIn(pauseCases()),
    [](const ::testing::TestParamInfo<PauseCase> &info) { return std::string(info.param.name); });

// The application's own windows without the global tap: the local path decides each key at once.
TEST(HotkeyManagerPauseLocalTest, KeyInThePauseIsDecidedAtOnce)
{
    FakeLocalKeyMonitoring local; // outlives the engine that registered with it
    EngineHarness harness;
    harness.create(false);
    HotkeyManager &engine = *harness.engine;
    engine.installLocalMonitor(local);
    const auto press = [&engine](const QString &token) {
        const std::optional<ParsedKeyToken> parsed = KeyTokenCodec::parseToken(token);
        return engine.handleLocalKeyEvent(
            KeyEventInfo { parsed->keyCode, parsed->flags, KeyEventKind::KeyDown, false });
    };

    EXPECT_EQ(press(u"ctrl+j"_s), KeyEventDecision::Drop);
    EXPECT_EQ(press(u"s"_s), KeyEventDecision::Drop);
    ASSERT_EQ(stateName(engine.interactionState()), u"selectionFeedback"_s);
    // The first key that continues nothing ends the pause and the sequence and is swallowed; the
    // next one is the window's.
    EXPECT_EQ(press(u"x"_s), KeyEventDecision::Drop);
    EXPECT_EQ(stateName(engine.interactionState()), u"idle"_s);
    EXPECT_EQ(press(u"y"_s), KeyEventDecision::Pass);
}

// Keys that reach the engine although the monitor holds them wait in a queue; one beyond its limit
// ends the pause at once and is decided itself rather than vanish.
TEST(HotkeyManagerPauseQueueTest, KeyOverTheQueueEndsThePause)
{
    EngineHarness harness;
    harness.defaults.setValue(u"keepHintsOpenAfterInvalidInput"_s, true);
    harness.create();
    HotkeyManager &engine = *harness.engine;
    engine.handleKeyToken(u"ctrl+j"_s);
    engine.handleKeyToken(u"s"_s);
    ASSERT_TRUE(harness.monitor()->isHolding);
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(engine.handleKeyToken(u"x"_s)) << i;
    EXPECT_EQ(stateName(engine.interactionState()), u"selectionFeedback"_s);
    // The queue's first x freezes the overlay; this one then passes like every key after it.
    EXPECT_FALSE(engine.handleKeyToken(u"x"_s));
    EXPECT_EQ(stateName(engine.interactionState()), u"frozenOverlay"_s);
    EXPECT_FALSE(harness.monitor()->isHolding);
}

} // namespace
} // namespace pellix::test
