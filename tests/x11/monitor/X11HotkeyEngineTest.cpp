// The trigger engine on a real display: its global monitor runs over the live X11 tap, so the
// configured sequences decide which XTest keys a recording client (xev) receives.

#include "X11KeyTestSupport.h"

#include "core/QtMainExecutor.h"
#include "engine/HotkeyManager.h"
#include "engine/KeyboardMonitorFactory.h"
#include "fakes/FakeDebugUIVisibility.h"
#include "fakes/FakeCommand.h"
#include "fakes/FakeSuggestionOverlayPresenter.h"
#include "fakes/InMemoryUserDefaults.h"
#include "fakes/ManualExecutor.h"
#include "platform/x11/X11KeyboardTapSessionFactory.h"
#include "windows/PluginDynamicChoiceRegistry.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using namespace test::XKey;

ConfigItem item(const QString &name, const QStringList &keys, ItemType type, std::optional<bool> passthrough = {})
{
    ConfigItem result;
    result.id = QUuid::createUuid();
    result.name = name;
    result.keys = keys;
    result.type = type;
    result.allowsPassthroughPrefix = passthrough;
    if (type == ItemType::Action)
        result.action = ConfigAction { u"test.echo"_s, u"run"_s, {} };
    return result;
}

class X11HotkeyEngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(client.activate()) << "the recording client never got the focus";
        // The engine's own timers and command queue run in virtual time; the tap runs live.
        engine = std::make_unique<HotkeyManager>(HotkeyManagerDependencies {
            .mainExecutor = executor,
            .clock = executor,
            .commandQueue = executor.serial(),
            .keyboardMonitorFactory = monitors,
            .overlayPresenter = presenter,
            .dynamicChoiceRegistry = registry,
            .debugUIVisibility = debugUI,
            .userDefaults = defaults,
            .commandMaker = commands.maker(),
            .applicationStatusResolver = RunningApplicationResolver(),
            .actionSummaryProvider = {},
            .configPathProvider = [] { return u"/tmp/config.json"_s; },
            .pluginSettingsProvider = [] { return PluginSettings {}; },
            .accessibilityTrustedProvider = [] { return true; },
        });
        engine->setRootItems({
            item(u"Main"_s, { u"ctrl+j"_s }, ItemType::Group),
            item(u"System"_s, { u"ctrl+j"_s, u"s"_s }, ItemType::Group),
            item(u"Terminal"_s, { u"ctrl+j"_s, u"s"_s, u"t"_s }, ItemType::Action),
            item(u"Go"_s, { u"g"_s }, ItemType::Group, true),
            item(u"Gx"_s, { u"g"_s, u"x"_s }, ItemType::Action),
        });
        engine->startMonitoring();
        ASSERT_TRUE(engine->isGlobalOn());
    }

    /// Waits on the main thread while the engine's virtual time follows along (the selection
    /// feedback between two steps takes 0.1 s of it).
    bool waitFor(const std::function<bool()> &predicate)
    {
        keyboard.sync();
        return client.waitOnMain([&] {
            executor.advance(0.05);
            return predicate();
        });
    }

    bool typedUpTo(quint8 sentinel, int count = 1)
    {
        return waitFor([&] { return client.pressCount(sentinel) >= count; });
    }

    bool reachesState(InteractionState::Kind kind)
    {
        return waitFor([&] { return engine->interactionState().kind() == kind; });
    }

    test::RecordingClient client;
    test::XTestKeyboard keyboard;
    test::ManualExecutor executor;
    KeyboardMonitorFactory monitors { std::make_shared<X11KeyboardTapSessionFactory>(), QtMainExecutor::shared(),
        SteadyClock::shared(), [] { return 0.25; } };
    test::FakeSuggestionOverlayPresenter presenter;
    PluginDynamicChoiceRegistry registry { PluginDynamicChoiceRegistry::Resolvers {} };
    test::FakeDebugUIVisibility debugUI;
    test::InMemoryUserDefaults defaults;
    test::FakeCommandMaker commands;
    std::unique_ptr<HotkeyManager> engine;
};

TEST_F(X11HotkeyEngineTest, ConfiguredChordNeverReachesTheClientWhileOtherKeysDo)
{
    keyboard.tap(A);
    ASSERT_TRUE(typedUpTo(A));
    keyboard.chord({ ControlL }, J);
    ASSERT_TRUE(reachesState(InteractionState::Kind::Capture));
    // A key that continues nothing ends the sequence and is swallowed with it.
    keyboard.tap(A);
    ASSERT_TRUE(reachesState(InteractionState::Kind::Idle));
    keyboard.tap(C);
    ASSERT_TRUE(typedUpTo(C));
    EXPECT_EQ(client.pressCount(J), 0);
    EXPECT_EQ(client.pressCount(A), 1);
}

TEST_F(X11HotkeyEngineTest, OpenSequenceSwallowsEverythingUntilEscape)
{
    keyboard.chord({ ControlL }, J);
    keyboard.tap(S);
    ASSERT_TRUE(waitFor([&] {
        return engine->currentSequence() == QStringList { u"ctrl+j"_s, u"s"_s }
        && engine->interactionState().kind() == InteractionState::Kind::Capture;
    }));
    keyboard.tap(Escape);
    ASSERT_TRUE(reachesState(InteractionState::Kind::Idle));
    keyboard.tap(C);
    ASSERT_TRUE(typedUpTo(C));
    for (const quint8 key : { J, S, Escape })
        EXPECT_EQ(client.pressCount(key), 0) << "keycode " << int(key);
}

TEST_F(X11HotkeyEngineTest, EditedConfigurationIsGrabbedAnew)
{
    // A configuration whose first step moved from ctrl+j to ctrl+k, delivered while the tap runs.
    engine->setRootItems({ item(u"Main"_s, { u"ctrl+k"_s }, ItemType::Group),
        item(u"Terminal"_s, { u"ctrl+k"_s, u"t"_s }, ItemType::Action) });
    // The tap regrabs without holding up the engine: the old chord is let go before the new one is
    // taken, which is there in a moment.
    ASSERT_TRUE(client.waitOnMain([&] { return keyboard.isGrabbedByAnother(K, XCB_MOD_MASK_CONTROL); }));
    keyboard.chord({ ControlL }, J);
    keyboard.chord({ ControlL }, K);
    ASSERT_TRUE(reachesState(InteractionState::Kind::Capture));
    keyboard.tap(Escape);
    ASSERT_TRUE(reachesState(InteractionState::Kind::Idle));
    keyboard.tap(C);
    ASSERT_TRUE(typedUpTo(C));
    EXPECT_EQ(client.pressCount(J), 1) << "a chord no longer configured is the applications' again";
    EXPECT_EQ(client.pressCount(K), 0);
}

TEST_F(X11HotkeyEngineTest, PassthroughGroupFirstKeyReachesTheClient)
{
    keyboard.tap(G);
    ASSERT_TRUE(typedUpTo(G));
    ASSERT_TRUE(reachesState(InteractionState::Kind::PendingPassthrough));
    keyboard.tap(X);
    keyboard.tap(C);
    ASSERT_TRUE(typedUpTo(C));
    EXPECT_EQ(client.pressCount(X), 0) << "the continuation of the passthrough group is withheld";
    executor.drain();
    EXPECT_EQ(commands.log->snapshot(), QStringList { u"Gx"_s });
}

TEST_F(X11HotkeyEngineTest, KeyAfterAModifierTapFirstStepIsEitherAStepOrTheClientsNeverBoth)
{
    engine->setRootItems({ item(u"Cmd"_s, { u"cmd"_s }, ItemType::Group),
        item(u"CmdK"_s, { u"cmd"_s, u"k"_s }, ItemType::Group),
        item(u"CmdKX"_s, { u"cmd"_s, u"k"_s, u"x"_s }, ItemType::Action) });
    for (const int delayMs : { 30, 0 }) {
        SCOPED_TRACE(delayMs);
        const int clientKs = client.pressCount(K);
        const int ran = commands.log->snapshot().size();
        const int sentinels = client.pressCount(C);
        bool opened = false;
        const QMetaObject::Connection connection = QObject::connect(engine.get(),
            &HotkeyManager::currentSequenceChanged, [&] { opened = opened || !engine->currentSequence().isEmpty(); });
        {
            test::Typist typist(client, test::KeyScript().tap({ SuperL, K, X }), std::chrono::milliseconds(delayMs));
            ASSERT_TRUE(client.waitOnMain([&] { return typist.isDone(); }));
        }
        // The tap is observed only at its release, so a key typed faster than that reaches the
        // client; it is then no step. A key typed after it is held back and advances the sequence.
        ASSERT_TRUE(
            waitFor([&] { return opened && engine->interactionState().kind() == InteractionState::Kind::Idle; }));
        QObject::disconnect(connection);
        executor.drain();
        keyboard.tap(C);
        ASSERT_TRUE(typedUpTo(C, sentinels + 1));
        const bool kReachedClient = client.pressCount(K) > clientKs;
        const bool actionRan = int(commands.log->snapshot().size()) > ran;
        EXPECT_LE(client.pressCount(K), clientKs + 1);
        // Whether the grab is in place before the next key depends on how busy the machine is, not
        // on the product: either side may have it, never both, never neither.
        EXPECT_NE(kReachedClient, actionRan);
    }
    EXPECT_EQ(client.pressCount(SuperL), 2) << "the tap itself reaches the client";
}

/// Presses of the keys named, in arrival order, from event `from` of the client on.
std::string pressesSince(
    const test::RecordingClient &client, std::size_t from, const std::vector<std::pair<int, char>> &names)
{
    const std::vector<test::ClientKeyEvent> events = client.events();
    std::string result;
    for (std::size_t i = from; i < events.size(); ++i)
        for (const auto &[keycode, name] : names)
            if (events[i].isPress && keycode == events[i].keycode)
                result += name;
    return result;
}

class X11HotkeyEngineRunsTest
    : public X11HotkeyEngineTest
    , public testing::WithParamInterface<int>
{
protected:
    static constexpr int kRuns = 10;
    const std::vector<std::pair<int, char>> letters { { D, 'd' }, { E, 'e' }, { F, 'f' }, { J, 'j' }, { K, 'k' },
        { P, 'p' }, { X, 'x' } };

    /// Types the script at the test's pace and waits until the client has the release of `last`
    /// for the `count`th time and the engine is idle again.
    void typeAndSettle(const test::KeyScript &script, quint8 last, int count)
    {
        test::Typist typist(client, script, std::chrono::milliseconds(GetParam()));
        EXPECT_TRUE(waitFor([&] { return typist.isDone() && client.releaseCount(last) >= count; }));
        typist.join();
        EXPECT_TRUE(reachesState(InteractionState::Kind::Idle));
        executor.drain();
    }
};

TEST_P(X11HotkeyEngineRunsTest, SameKeyTwiceWithinAMillisecondIsTwoKeys)
{
    // Two presses of one key can share a server time; each is a key of its own, whether the second
    // is the sequence's next step or the first key after it.
    const struct
    {
        const char *name;
        QList<ConfigItem> items;
        std::string expected;
    } rows[] = {
        { "second d after the last step",
            { item(u"Main"_s, { u"ctrl+j"_s }, ItemType::Group), item(u"D"_s, { u"ctrl+j"_s, u"d"_s }, ItemType::Action) },
            "def" },
        { "second d is the last step",
            { item(u"Main"_s, { u"ctrl+j"_s }, ItemType::Group), item(u"Dg"_s, { u"ctrl+j"_s, u"d"_s }, ItemType::Group),
                item(u"D"_s, { u"ctrl+j"_s, u"d"_s, u"d"_s }, ItemType::Action) },
            "ef" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        engine->setRootItems(row.items);
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(run);
            const std::size_t from = client.events().size();
            const int ran = int(commands.log->snapshot().size());
            const int fs = client.releaseCount(F);
            typeAndSettle(test::KeyScript().chord({ ControlL }, J).tap({ D, D, E, F }), F, fs + 1);
            EXPECT_EQ(pressesSince(client, from, letters), row.expected);
            EXPECT_EQ(int(commands.log->snapshot().size()), ran + 1) << "the action runs once";
        }
    }
}

TEST_P(X11HotkeyEngineRunsTest, KeysAfterAModifierTapThatNothingContinuesReachTheClientOnceInOrder)
{
    const struct
    {
        const char *name;
        quint8 modifier;
        QString token;
    } rows[] = { { "super", SuperL, u"cmd"_s }, { "shift", ShiftL, u"shift"_s } };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        engine->setRootItems({ item(u"Mod"_s, { row.token }, ItemType::Group),
            item(u"ModK"_s, { row.token, u"k"_s }, ItemType::Action) });
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(run);
            const std::size_t from = client.events().size();
            const int xs = client.releaseCount(X);
            typeAndSettle(test::KeyScript().tap({ row.modifier, P, X }), X, xs + 1);
            // "p" typed before the window's grab took effect is the client's, and so is every key
            // after it; typed after, it is the open sequence's invalid step and swallowed. Either
            // way "x" reaches the client once, after "p".
            const std::string presses = pressesSince(client, from, letters);
            EXPECT_TRUE(presses == "px" || presses == "x") << presses;
        }
    }
    EXPECT_TRUE(commands.log->snapshot().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Typist, X11HotkeyEngineRunsTest, testing::Values(0, 30),
    [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "ms"; });

/// A fast typist's script and what the client must receive of the letter keys, event by event.
struct TypingCase
{
    const char *name;
    bool keepsHintsOpenAfterInvalidInput;
    test::KeyScript script;
    std::string expected;

    friend void PrintTo(const TypingCase &typing, std::ostream *out) { *out << typing.name; }
};

class X11HotkeyEngineTypingTest
    : public X11HotkeyEngineTest
    , public testing::WithParamInterface<std::tuple<TypingCase, int>>
{ };

TEST_P(X11HotkeyEngineTypingTest, ClientGetsEveryPassedKeyOnceAndInOrder)
{
    const auto &[typing, delayMs] = GetParam();
    defaults.setValue(u"keepHintsOpenAfterInvalidInput"_s, typing.keepsHintsOpenAfterInvalidInput);
    const std::vector<std::pair<int, char>> letters { { A, 'a' }, { B, 'b' }, { C, 'c' }, { D, 'd' }, { E, 'e' },
        { F, 'f' }, { G, 'g' }, { X, 'x' }, { Y, 'y' }, { Z, 'z' } };
    const quint8 last = typing.script.steps().back().keycode;
    test::Typist typist(client, typing.script, std::chrono::milliseconds(delayMs));
    EXPECT_TRUE(client.waitOnMain([&] { return client.releaseCount(last) >= 1; }, 5000));
    typist.join();
    EXPECT_EQ(client.transcript(letters), typing.expected);
    EXPECT_EQ(client.pressCount(J), 0);
    EXPECT_EQ(client.pressCount(Escape), 0);
}

INSTANTIATE_TEST_SUITE_P(FastTypist, X11HotkeyEngineTypingTest,
    testing::Combine(testing::Values(
                         // The invalid key passes while the user still holds it.
                         TypingCase { "HeldKeyAfterInvalidInput", true,
                             test::KeyScript().tap({ A }).chord({ ControlL }, J).holdUntilDelivered(X).tap({ Y }),
                             "+a -a +x -x +y -y" },
                         TypingCase { "KeysAfterInvalidInput", true,
                             test::KeyScript().tap({ A }).chord({ ControlL }, J).tap({ X, Y, Z, B, C, D }),
                             "+a -a +x -x +y -y +z -z +b -b +c -c +d -d" },
                         TypingCase { "KeysAfterEscape", false,
                             test::KeyScript().tap({ A, B }).chord({ ControlL }, J).tap({ Escape, C, D, E, F, G }),
                             "+a -a +b -b +c -c +d -d +e -e +f -f +g -g" }),
        testing::Values(0, 30)),
    [](const testing::TestParamInfo<std::tuple<TypingCase, int>> &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param)) + "ms";
    });

/// Keys typed right after a group key, in the pause while its row shows as pressed.
struct PauseTypingCase
{
    const char *name;
    bool keepsHintsOpenAfterInvalidInput;
    test::KeyScript script;
    std::string expected;
    QStringList ran;

    friend void PrintTo(const PauseTypingCase &typing, std::ostream *out) { *out << typing.name; }
};

class X11HotkeyEnginePauseTest
    : public X11HotkeyEngineTest
    , public testing::WithParamInterface<std::tuple<PauseTypingCase, int>>
{ };

TEST_P(X11HotkeyEnginePauseTest, KeysTypedInThePauseCountAsTypedAfterIt)
{
    const auto &[typing, delayMs] = GetParam();
    defaults.setValue(u"keepHintsOpenAfterInvalidInput"_s, typing.keepsHintsOpenAfterInvalidInput);
    const std::vector<std::pair<int, char>> letters { { A, 'a' }, { B, 'b' }, { C, 'c' }, { D, 'd' }, { E, 'e' },
        { X, 'x' }, { Y, 'y' }, { Z, 'z' } };
    const quint8 last = typing.script.steps().back().keycode;
    test::Typist typist(client, typing.script, std::chrono::milliseconds(delayMs));
    // The pause passes in the engine's virtual time while this waits.
    EXPECT_TRUE(waitFor([&] { return typist.isDone() && client.releaseCount(last) >= 1; }));
    typist.join();
    executor.drain();
    EXPECT_EQ(client.transcript(letters), typing.expected);
    EXPECT_EQ(commands.log->snapshot(), typing.ran);
    for (const quint8 key : { J, S, T, Escape })
        EXPECT_EQ(client.pressCount(key), 0) << "keycode " << int(key);
}

INSTANTIATE_TEST_SUITE_P(FastTypist, X11HotkeyEnginePauseTest,
    testing::Combine(testing::Values(
                         // The first key that continues nothing ends the sequence and is swallowed;
                         // its release reaches the client, as after any sequence such a key ends.
                         PauseTypingCase { "LettersAfterTheGroup", false,
                             test::KeyScript().chord({ ControlL }, J).tap({ S, X, Y, Z, B, C, D }),
                             "-x +y -y +z -z +b -b +c -c +d -d", {} },
                         PauseTypingCase { "LettersAfterTheGroupWithHintsKeptOpen", true,
                             test::KeyScript().chord({ ControlL }, J).tap({ S, X, Y, Z }), "+x -x +y -y +z -z", {} },
                         PauseTypingCase { "ActionThenLetters", false,
                             test::KeyScript().chord({ ControlL }, J).tap({ S, T, A, B, C }), "+a -a +b -b +c -c",
                             { u"Terminal"_s } },
                         PauseTypingCase { "EscapeThenLetters", false,
                             test::KeyScript().chord({ ControlL }, J).tap({ S, Escape, A, B }), "+a -a +b -b", {} }),
        testing::Values(0, 30)),
    [](const testing::TestParamInfo<std::tuple<PauseTypingCase, int>> &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param)) + "ms";
    });

} // namespace
} // namespace pellix
