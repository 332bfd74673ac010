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

/// Keys typed through the fake tap wait here for their decisions, which come in typing order.
struct KeyDecisions
{
    QStringList undecided;
    QStringList passed;

    void type(FakeKeyboardMonitorFactory &monitors, const QString &token)
    {
        undecided.append(token);
        if (const std::optional<bool> answer = monitors.typeToken(token))
            decide(*answer);
    }
    void deliverHeld(FakeKeyboardMonitorFactory &monitors)
    {
        for (const bool answer : monitors.deliverHeldTokens())
            decide(answer);
    }
    void decide(bool swallowed)
    {
        ASSERT_FALSE(undecided.isEmpty());
        const QString token = undecided.takeFirst();
        if (!swallowed)
            passed.append(token);
    }
};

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
        // The keys behind ctrl+k wait for its choices, then for the pause of the chosen entry.
        row("ChosenDynamicEntryThenKeysReachTheApplication", true, false,
            { type(u"ctrl+k f a b"_s), pause, Deliver {}, pause, Deliver {} }, { u"a"_s, u"b"_s }, {}),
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

    KeyDecisions keys;
    for (const PauseStep &step : row.steps) {
        if (const Type *typed = std::get_if<Type>(&step)) {
            for (const QString &token : typed->tokens)
                keys.type(harness.monitors, token);
        } else if (const Advance *advance = std::get_if<Advance>(&step)) {
            harness.executor.advance(advance->seconds);
        } else if (std::holds_alternative<Deliver>(step)) {
            keys.deliverHeld(harness.monitors);
        } else if (std::holds_alternative<Suspend>(step)) {
            harness.engine->addSuspensionReason(u"Test"_s);
        }
    }
    harness.executor.drain();

    EXPECT_EQ(keys.passed, row.passed);
    EXPECT_TRUE(keys.undecided.isEmpty()) << "still waiting: " << keys.undecided.join(u' ').toStdString();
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

// The choices of a dynamic action are listed on the command queue, after the key that asks for them
// has been answered; the keys typed behind that key wait for the list and go where they would have
// gone had the list been there at once, in order: a hint picks its row, the keys after it reach the
// application, Escape closes.
struct ListingCase
{
    const char *name;
    /// Whether the monitor's tap can hold keys (without it they reach the engine during the wait).
    bool canHoldKeys;
    /// The keys typed from the trigger on, before the listing is in.
    QString typed;
    /// Whether the resolver offers the ten running applications (else nothing).
    bool offersChoices;
    QStringList passed;
    QStringList activated;
    QStringList ran;
    /// Whether the choices were ever shown.
    bool shown;

    friend void PrintTo(const ListingCase &row, std::ostream *os) { *os << row.name; }
};

class HotkeyManagerListingTest : public ::testing::TestWithParam<ListingCase>
{
};

TEST_P(HotkeyManagerListingTest, KeysTypedDuringTheListingWaitForIt)
{
    const ListingCase &row = GetParam();
    EngineHarness harness;
    if (!row.offersChoices)
        harness.resolver->resolution.reset();
    harness.create();
    // The same choices one step into a group, opened after the pressed-row pause.
    harness.engine->setRootItems(harness.engine->rootItems()
        + QList<ConfigItem> { actionItem(u"Windows"_s, { u"ctrl+j"_s, u"o"_s }, u"core.running-apps"_s, u"switch"_s) });
    harness.monitor()->canHoldKeys = row.canHoldKeys;

    KeyDecisions keys;
    const auto turns = [&](int count) {
        for (int turn = 0; turn < count; ++turn) {
            harness.executor.advance(0.1);
            keys.deliverHeld(harness.monitors);
        }
    };
    // The listing takes long: the keys are typed, and a group's pause ends, before it is in.
    harness.executor.serial().stalled = true;
    const QStringList tokens = row.typed.split(u' ');
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        keys.type(harness.monitors, tokens.at(i));
        if (i == 0) {
            // The trigger is answered before anything is listed.
            EXPECT_TRUE(keys.undecided.isEmpty());
            EXPECT_EQ(harness.resolver->resolveCount, 0);
        }
    }
    turns(2);
    EXPECT_EQ(harness.resolver->resolveCount, 0);
    // The listing comes in; then every pause and every handover of held keys, until none is left.
    harness.executor.serial().stalled = false;
    turns(4);

    EXPECT_EQ(keys.passed, row.passed);
    EXPECT_TRUE(keys.undecided.isEmpty()) << "still waiting: " << keys.undecided.join(u' ').toStdString();
    EXPECT_FALSE(harness.monitor()->isHolding) << "the keyboard must not stay held";
    EXPECT_EQ(harness.resolver->activated, row.activated);
    EXPECT_EQ(harness.commands.log->snapshot(), row.ran);
    EXPECT_EQ(harness.presenter.calls.contains(u"presentInteractive"_s), row.shown);
    EXPECT_EQ(stateName(harness.engine->interactionState()), u"idle"_s);
    EXPECT_FALSE(harness.presenter.isVisible);
}

INSTANTIATE_TEST_SUITE_P(Listing, HotkeyManagerListingTest,
    ::testing::Values(
        ListingCase { "HintTypedBehindTheTriggerPicksItsRow", true, u"ctrl+k j f a"_s, true, { u"a"_s },
            { u"app9"_s }, {}, true },
        ListingCase { "WithoutHoldingTheHintStillPicksItsRow", false, u"ctrl+k j f"_s, true, {}, { u"app9"_s }, {},
            true },
        ListingCase { "HintTypedBehindAGroupStepPicksItsRow", true, u"ctrl+j o d a"_s, true, { u"a"_s },
            { u"app2"_s }, {}, true },
        ListingCase { "HeldEscapeClosesTheChoicesOnceShown", true, u"ctrl+k escape x"_s, true, { u"x"_s }, {}, {},
            true },
        // Escape is the way out of a listing that takes long: the choices never open.
        ListingCase { "EscapeThatReachesTheEngineGivesTheChoiceUp", false, u"ctrl+k j escape x"_s, true, { u"x"_s },
            {}, {}, false },
        ListingCase { "NoChoicesRunTheActionAndTheKeysGoOn", true, u"ctrl+k a b"_s, false, { u"a"_s, u"b"_s }, {},
            { u"Switch"_s }, false }),
    [](const ::testing::TestParamInfo<ListingCase> &info) { return std::string(info.param.name); });

// A listing that has not come in while the engine's queue filled up is given up: the key over the
// limit is decided as if nothing were open, and the late list opens nothing.
TEST(HotkeyManagerListingQueueTest, KeyOverTheQueueGivesTheChoiceUp)
{
    EngineHarness harness;
    harness.create();
    HotkeyManager &engine = *harness.engine;
    harness.monitor()->canHoldKeys = false;
    ASSERT_TRUE(engine.handleKeyToken(u"ctrl+k"_s));
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(engine.handleKeyToken(u"x"_s)) << i;
    EXPECT_EQ(stateName(engine.interactionState()), u"listingChoices"_s);
    EXPECT_FALSE(engine.handleKeyToken(u"x"_s));
    EXPECT_EQ(stateName(engine.interactionState()), u"idle"_s);
    harness.executor.drain();
    EXPECT_EQ(stateName(engine.interactionState()), u"idle"_s);
    EXPECT_FALSE(harness.presenter.calls.contains(u"presentInteractive"_s));
    EXPECT_FALSE(harness.monitor()->isSuppressing);
}

} // namespace
} // namespace pellix::test
