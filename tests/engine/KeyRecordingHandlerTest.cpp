// The shortcut recorder over a fake global monitor and fake local monitors: the modes, the
// maximum count, the validator, the one-active-recorder rule, the local fallback and teardown.

#include "engine/KeyRecordingHandler.h"

#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/FakeLocalKeyMonitoring.h"
#include "fakes/ManualExecutor.h"

#include <gtest/gtest.h>

#include <variant>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using Mode = KeyRecordingHandler::CompletionMode;
using State = KeyRecordingHandler::RecordingState;

// Wires recorders to fakes and collects what they report. Keys go in through monitors or local,
// time passes through executor, and results land in completions and updates. Every recorder made
// from one fixture writes to the same two lists unless a test replaces its callback.
class RecorderFixture
{
public:
    // Both callbacks capture this and the environment holds raw pointers to members, so a recorder
    // must be destroyed before its fixture. The tests keep it in a local of the test body, which
    // ends first.
    std::unique_ptr<KeyRecordingHandler> make(
        Mode mode, std::optional<int> maximum = std::nullopt, KeyRecordingHandler::Validator validator = {})
    {
        KeyRecordingEnvironment environment;
        environment.monitorFactory = monitors;
        environment.localMonitoring = &local;
        environment.executor = &executor;
        // The same object runs delayed work and tells the time, so one advance() moves both and
        // they cannot drift apart.
        environment.clock = &executor;
        // A fixed threshold keeps the results independent of any configured value.
        environment.tapThreshold = [] { return 0.25; };
        return std::make_unique<KeyRecordingHandler>(
            mode, maximum, [this](const QStringList &tokens) { completions.append(tokens); },
            [this](const QStringList &tokens) { updates.append(tokens); }, std::move(validator), environment);
    }

    test::ManualExecutor executor;
    // Shared with the environment, so a test can still send tokens and inspect the monitors after
    // make() has returned.
    std::shared_ptr<test::FakeKeyboardMonitorFactory> monitors = std::make_shared<test::FakeKeyboardMonitorFactory>();
    test::FakeLocalKeyMonitoring local;
    // One entry per completion call. An entry that is an empty list means the recording ended with
    // nothing, which differs from having no entry at all.
    QList<QStringList> completions;
    QList<QStringList> updates;
};

// Token and Wait are separate types so that a Step tells a key from a pause by its variant
// alternative.
struct Token
{
    QString text;
};
struct Wait
{
    double seconds;
};
using Step = std::variant<Token, Wait>;

// One scripted recording: how the recorder is set up, what is fed to it, and the state it must be
// left in.
struct RecorderRow
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    Mode mode;
    // Empty passes no maximum to the recorder, so the number of tokens does not end the recording.
    std::optional<int> maximum;
    bool rejectEverything;
    QStringList initialTokens;
    std::vector<Step> script;
    /// Empty optional: the recording has not completed.
    std::optional<QStringList> completion;
    State finalState;
    QStringList finalTokens;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of a dump
// of its bytes.
void PrintTo(const RecorderRow &row, std::ostream *os)
{
    *os << row.name;
}

class KeyRecordingScriptTest : public testing::TestWithParam<RecorderRow>, public RecorderFixture
{
};

// Plays a row's script through the global monitor and then compares completion, state and tokens.
// The local monitors take no part here; the fixture tests further down cover them.
TEST_P(KeyRecordingScriptTest, Records)
{
    const RecorderRow &row = GetParam();
    KeyRecordingHandler::Validator validator;
    // Without rejection the validator stays an empty function, so these rows also cover a recorder
    // that was given none.
    if (row.rejectEverything)
        validator = [](const QStringList &) { return false; };
    auto recorder = make(row.mode, row.maximum, validator);
    recorder->start(row.initialTokens);
    for (const Step &step : row.script) {
        if (const auto *token = std::get_if<Token>(&step))
            EXPECT_TRUE(monitors->sendToken(token->text)) << "every token is swallowed";
        else
            executor.advance(std::get<Wait>(step).seconds);
    }
    if (row.completion) {
        // Exactly one completion is allowed, and the assert also stops the test before front() is
        // called on an empty list.
        ASSERT_EQ(completions.size(), 1);
        EXPECT_EQ(completions.front(), *row.completion);
        EXPECT_FALSE(monitors->last()->isRunning) << "the tap is gone once the recording ended";
        EXPECT_EQ(KeyRecordingHandler::activeRecorder(), nullptr);
    } else {
        EXPECT_TRUE(completions.isEmpty());
    }
    // Checked for both outcomes: a finished recording must be back in Idle with its tokens
    // cleared, while an unfinished one still holds them.
    EXPECT_EQ(recorder->state(), row.finalState);
    EXPECT_EQ(recorder->tokens(), row.finalTokens);
}

// Gives a row's completion an engaged optional holding an empty list, meaning "completed with
// nothing". Writing std::nullopt instead would mean "not completed".
const QStringList kNone;

INSTANTIATE_TEST_SUITE_P(Scripts, KeyRecordingScriptTest,
    testing::Values(RecorderRow { "TimeoutCompletesAfterASecondOfSilence", Mode::Timeout, {}, false, {},
                        { Token { u"ctrl+j"_s }, Wait { 0.9 }, Token { u"s"_s }, Wait { 0.9 } }, std::nullopt,
                        State::Recording, { u"ctrl+j"_s, u"s"_s } },
        RecorderRow { "TimeoutCompletesWithEveryToken", Mode::Timeout, {}, false, {},
            { Token { u"ctrl+j"_s }, Token { u"s"_s }, Wait { 1.0 } }, QStringList { u"ctrl+j"_s, u"s"_s }, State::Idle,
            {} },
        RecorderRow { "WaitingForTheFirstKeyHasNoTimeLimit", Mode::Timeout, {}, false, {}, { Wait { 60 } },
            std::nullopt, State::WaitingForFirstKey, {} },
        RecorderRow { "ReturnCompletesAtOnce", Mode::Timeout, {}, false, {},
            { Token { u"ctrl+j"_s }, Token { u"return"_s } }, QStringList { u"ctrl+j"_s }, State::Idle, {} },
        RecorderRow { "EnterCompletesInManualMode", Mode::Manual, {}, false, {},
            { Token { u"k"_s }, Token { u" Enter "_s } }, QStringList { u"k"_s }, State::Idle, {} },
        RecorderRow { "EscapeCancels", Mode::Timeout, {}, false, {}, { Token { u"ctrl+j"_s }, Token { u"escape"_s } },
            kNone, State::Idle, {} },
        RecorderRow { "ReturnWithNothingRecordedCompletesEmpty", Mode::Manual, {}, false, {}, { Token { u"return"_s } },
            kNone, State::Idle, {} },
        RecorderRow { "ManualSilenceNeverCompletes", Mode::Manual, {}, false, {}, { Token { u"a"_s }, Wait { 60 } },
            std::nullopt, State::Recording, { u"a"_s } },
        RecorderRow { "DeleteOfTheLastTokenWaitsForAFirstKeyAgain", Mode::Manual, {}, false, {},
            { Token { u"a"_s }, Token { u"delete"_s } }, std::nullopt, State::WaitingForFirstKey, {} },
        RecorderRow { "ForwardDeleteRemovesAndRestartsTheTimer", Mode::Timeout, {}, false, {},
            { Token { u"a"_s }, Token { u"b"_s }, Wait { 0.9 }, Token { u"forwarddelete"_s }, Wait { 0.9 } },
            std::nullopt, State::Recording, { u"a"_s } },
        RecorderRow { "DeletingEverythingStopsTheTimer", Mode::Timeout, {}, false, {},
            { Token { u"a"_s }, Token { u"delete"_s }, Token { u"delete"_s }, Wait { 5 } }, std::nullopt,
            State::WaitingForFirstKey, {} },
        RecorderRow { "MaximumOfOneCompletesWithTheFirstKey", Mode::Timeout, 1, false, {}, { Token { u"cmd+k"_s } },
            QStringList { u"cmd+k"_s }, State::Idle, {} },
        RecorderRow { "ValidatorRejectionCompletesEmpty", Mode::Timeout, {}, true, {},
            { Token { u"a"_s }, Wait { 1.0 } }, kNone, State::Idle, {} },
        RecorderRow { "ModifierTapAndShiftReturnAreTokens", Mode::Manual, {}, false, {},
            { Token { u"cmd"_s }, Token { u"shift+return"_s }, Token { u"cmd+return"_s }, Token { u"return"_s } },
            QStringList { u"cmd"_s, u"shift+return"_s, u"cmd+return"_s }, State::Idle, {} },
        RecorderRow { "BlankTokensAreIgnoredAndTokensNormalized", Mode::Manual, {}, false, {},
            { Token { u"  "_s }, Token { u" Ctrl+J "_s } }, std::nullopt, State::Recording, { u"ctrl+j"_s } },
        RecorderRow { "InitialTokensAreContinued", Mode::Manual, {}, false, { u"g"_s },
            { Token { u"x"_s }, Token { u"return"_s } }, QStringList { u"g"_s, u"x"_s }, State::Idle, {} }),
    [](const testing::TestParamInfo<RecorderRow> &info) { return std::string(info.param.name); });

// Holds the scenarios a script row cannot express, such as two recorders, local events, restarts
// and destruction.
class KeyRecordingHandlerTest : public testing::Test, public RecorderFixture
{
};

TEST_F(KeyRecordingHandlerTest, UpdatesEmptyBeforeTheResult)
{
    auto recorder = make(Mode::Manual);
    recorder->start();
    monitors->sendToken(u"a"_s);
    monitors->sendToken(u"return"_s);
    // start: the stop that begins it, then the (empty) initial tokens; finish: the stop first.
    EXPECT_EQ(updates, (QList<QStringList> { {}, {}, { u"a"_s }, {} }));
    // The last update is already empty while the completion still carries "a", so the recorder has
    // to take its tokens before the stop clears them.
    EXPECT_EQ(completions, (QList<QStringList> { { u"a"_s } }));
}

TEST_F(KeyRecordingHandlerTest, SecondRecorderStopsTheFirst)
{
    auto first = make(Mode::Manual);
    QList<QStringList> secondCompletions;
    auto second = make(Mode::Manual);
    // Gives the second recorder its own result list, so anything in completions can only have come
    // from the first.
    second->setOnCompletion([&secondCompletions](const QStringList &tokens) { secondCompletions.append(tokens); });
    first->start();
    monitors->sendToken(u"a"_s);
    EXPECT_EQ(KeyRecordingHandler::activeRecorder(), first.get());

    // Drops the updates from the first recorder's own start and key, leaving only those caused by
    // the handover.
    updates.clear();
    second->start();
    EXPECT_EQ(KeyRecordingHandler::activeRecorder(), second.get());
    EXPECT_EQ(first->state(), State::Idle);
    EXPECT_TRUE(updates.contains(QStringList {})) << "the first recorder is told it holds nothing";
    EXPECT_TRUE(completions.isEmpty()) << "a recorder stopped by another gets no completion";
    // Each recorder creates its own monitor, recorded in order of creation: index 0 belongs to the
    // first, index 1 to the second. The assert guards the indexing below.
    ASSERT_EQ(monitors->records.size(), 2u);
    EXPECT_FALSE(monitors->records[0]->isRunning);
    EXPECT_TRUE(monitors->records[1]->isRunning);

    monitors->sendToken(u"b"_s);
    monitors->sendToken(u"return"_s);
    // The result is "b" alone: the "a" typed into the first recorder is not carried over.
    EXPECT_EQ(secondCompletions, (QList<QStringList> { { u"b"_s } }));
}

TEST_F(KeyRecordingHandlerTest, KeepsItsMonitorBetweenRecordings)
{
    auto recorder = make(Mode::Manual);
    recorder->start();
    recorder->cancel();
    recorder->start();
    // One record with two starts means that cancel() only stops the monitor, and the next start()
    // reuses it.
    EXPECT_EQ(monitors->records.size(), 1u);
    EXPECT_EQ(monitors->last()->startCount, 2);
    EXPECT_TRUE(recorder->isUsingGlobalMonitor());
}

TEST_F(KeyRecordingHandlerTest, FallsBackToTheLocalMonitorAndSwallowsEveryKey)
{
    // Set on the factory before the recorder exists, so the monitor fails on its very first start.
    monitors->startResult = false;
    auto recorder = make(Mode::Manual);
    recorder->start();
    EXPECT_TRUE(monitors->last()->isDestroyed) << "a monitor that could not start is discarded";
    ASSERT_TRUE(recorder->isUsingLocalMonitor());

    constexpr quint16 kCtrlLeft = 59, kShiftLeft = 56, kK = 40, kReturn = 36;
    constexpr ModifierFlags kCtrl = KeyTokenCodec::kCtrlMask, kShift = KeyTokenCodec::kShiftMask;
    // The flags describe the modifiers held after the event, so releasing shift below reports ctrl
    // alone and releasing ctrl reports 0.
    EXPECT_EQ(local.flagsChanged(kCtrlLeft, kCtrl), KeyEventDecision::Drop);
    EXPECT_EQ(local.flagsChanged(kShiftLeft, kCtrl | kShift), KeyEventDecision::Drop);
    EXPECT_EQ(local.keyDown(kK, kCtrl | kShift), KeyEventDecision::Drop);
    EXPECT_EQ(local.keyDown(kK, kCtrl | kShift, true), KeyEventDecision::Drop);
    EXPECT_EQ(local.flagsChanged(kShiftLeft, kCtrl), KeyEventDecision::Drop);
    EXPECT_EQ(local.flagsChanged(kCtrlLeft, 0), KeyEventDecision::Drop);
    // Six events give one token. The second key-down of the same key adds nothing, and the
    // modifier releases do not count as taps because a key was pressed in between.
    EXPECT_EQ(recorder->tokens(), QStringList { u"ctrl+shift+k"_s });
    // The key that ends the recording is swallowed too; only the key after it passes, once the
    // local monitor has been removed.
    EXPECT_EQ(local.keyDown(kReturn), KeyEventDecision::Drop);
    EXPECT_EQ(completions, (QList<QStringList> { { u"ctrl+shift+k"_s } }));
    EXPECT_EQ(local.monitorCount(), 0u);
    EXPECT_EQ(local.keyDown(kK), KeyEventDecision::Pass);
}

TEST_F(KeyRecordingHandlerTest, KeysThatReachTheWindowsBeforeTheTapHasTheKeyboardAreRecordedInOrder)
{
    // Typed right behind the key that started the recording, a chord lands in the application's own
    // window before the tap's grab is in effect; the keys after it come through the tap.
    auto recorder = make(Mode::Manual);
    recorder->start();
    // The local events below are still caught although the global monitor is the one in use, so
    // both sources are listened to at once.
    ASSERT_TRUE(recorder->isUsingGlobalMonitor());
    constexpr quint16 kCtrlLeft = 59, kK = 40;
    constexpr ModifierFlags kCtrl = KeyTokenCodec::kCtrlMask;
    EXPECT_EQ(local.flagsChanged(kCtrlLeft, kCtrl), KeyEventDecision::Drop);
    EXPECT_EQ(local.keyDown(kK, kCtrl), KeyEventDecision::Drop) << "the window must not get it as well";
    EXPECT_EQ(local.flagsChanged(kCtrlLeft, 0), KeyEventDecision::Drop);
    EXPECT_TRUE(monitors->sendToken(u"j"_s));
    // Keys from both sources go into one list in order of arrival: the local chord first, then the
    // tap's "j".
    EXPECT_EQ(recorder->tokens(), (QStringList { u"ctrl+k"_s, u"j"_s }));
    EXPECT_TRUE(monitors->sendToken(u"return"_s));
    EXPECT_EQ(completions, (QList<QStringList> { { u"ctrl+k"_s, u"j"_s } }));
    EXPECT_EQ(local.monitorCount(), 0u) << "a finished recording leaves the windows their keys";
    EXPECT_EQ(local.keyDown(kK), KeyEventDecision::Pass);
}

TEST_F(KeyRecordingHandlerTest, MonitorThatFailedToStartIsTriedAgainNextTime)
{
    auto recorder = make(Mode::Manual);
    recorder->start();
    recorder->stop();
    // Set on the existing monitor, which has already started once. Unlike one that fails on its
    // first start, it is kept and can be tried again.
    monitors->last()->startResult = false;
    recorder->start();
    EXPECT_TRUE(recorder->isUsingLocalMonitor());
    EXPECT_FALSE(monitors->last()->isDestroyed);
    recorder->stop();
    monitors->last()->startResult = true;
    recorder->start();
    EXPECT_TRUE(recorder->isUsingGlobalMonitor());
    EXPECT_FALSE(recorder->isUsingLocalMonitor());
    // Three starts, one of them failed, still used a single monitor.
    EXPECT_EQ(monitors->records.size(), 1u);
}

TEST_F(KeyRecordingHandlerTest, DestroyedRecorderReleasesTheKeyboardSilently)
{
    auto recorder = make(Mode::Timeout);
    recorder->start();
    monitors->sendToken(u"a"_s);
    // Held here because the recorder's monitor is destroyed with it, while the record must stay
    // readable afterwards.
    auto record = monitors->last();
    updates.clear();
    recorder.reset();
    EXPECT_TRUE(record->isDestroyed);
    EXPECT_FALSE(record->isRunning);
    EXPECT_EQ(KeyRecordingHandler::activeRecorder(), nullptr);
    // Goes past the one-second timeout that "a" had armed, which must not complete or update
    // anything now that its recorder is gone.
    executor.advance(2.0);
    EXPECT_TRUE(updates.isEmpty());
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_TRUE(record->handler(u"b"_s)) << "a handler that outlived its recorder still swallows";
}

TEST_F(KeyRecordingHandlerTest, DestroyedLocalRecorderRemovesItsMonitor)
{
    monitors->startResult = false;
    auto recorder = make(Mode::Manual);
    recorder->start();
    // Proves the local monitor was installed, so that the zero after the reset shows a removal.
    ASSERT_EQ(local.monitorCount(), 1u);
    recorder.reset();
    EXPECT_EQ(local.monitorCount(), 0u);
}

TEST_F(KeyRecordingHandlerTest, CompletionMayDestroyTheRecorder)
{
    std::unique_ptr<KeyRecordingHandler> recorder = make(Mode::Manual);
    // Destroys the recorder from inside its own callback. After calling it, the recorder must not
    // touch its members, and the function being run has to survive the recorder's destruction.
    recorder->setOnCompletion([&recorder](const QStringList &) { recorder.reset(); });
    recorder->start();
    monitors->sendToken(u"a"_s);
    // Calls the stored handler directly: it must still return true, swallowing the return key,
    // although its recorder disappears during the call.
    EXPECT_TRUE(monitors->records.front()->handler(u"return"_s));
    EXPECT_EQ(recorder, nullptr);
}

} // namespace
} // namespace pellix
