// The inline trigger recorder over real recording handlers with fake keyboard monitors and a
// manual main queue: live writes, the endings, restarts, the automatic start, removal, and the
// hand-over between two recorders.

#include "ui/editors/InlineShortcutRecorderController.h"

#include "fakes/FakeEngineSuspension.h"
#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/FakeLocalKeyMonitoring.h"
#include "fakes/FakeRecorders.h"
#include "fakes/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

/// One recorder bound to its own keys, with what it reported.
struct BoundRecorder
{
    // The binding's getter and setter work on this list, so it shows what the recorder has written
    // at any moment.
    QStringList keys;
    // One entry per onRecordingChange call. A plain recording leaves { true, false }, and a
    // restart adds a second true with no false between.
    QList<bool> recordingChanges;
    // Declared last so that it is destroyed first: a controller that goes while recording still
    // writes to keys and recordingChanges, which must be alive then.
    std::unique_ptr<InlineShortcutRecorderController> controller;
};

// Every recorder a test makes shares one keyboard, one main queue, one engine and one set of key
// holds, which is what lets two recorders compete. Nothing posted to the queue runs until a test
// drains it, so a test can look at the state between a key and its effect.
class InlineShortcutRecorderControllerTest : public testing::Test
{
public:
    // Builds the recorder on the heap and returns its owner. The fixture must outlive the result,
    // because the controller keeps pointers to the fixture's engine and executor.
    std::unique_ptr<BoundRecorder> make(const QString &inputID, QStringList keys, bool autoStart = false,
        QStringList initialTokens = {})
    {
        auto recorder = std::make_unique<BoundRecorder>();
        recorder->keys = std::move(keys);
        // The callbacks below capture this address. It stays valid when the unique_ptr is moved
        // out to the test, because only the owner moves and not the BoundRecorder.
        BoundRecorder *raw = recorder.get();
        InlineShortcutRecorderController::Options options;
        options.initialTokensOnRecord = std::move(initialTokens);
        options.autoStart = autoStart;
        options.inputID = inputID;
        options.onRecordingChange = [raw](bool recording) { raw->recordingChanges.append(recording); };
        InlineShortcutRecorderController::Dependencies deps;
        deps.engine = &engine;
        deps.executor = &executor;
        // Each handler is built over the same fake monitors, so sendToken reaches whichever
        // recorder is listening. In Manual mode the tests end a recording themselves, with return,
        // escape or a call on the controller.
        deps.makeHandler = [this] {
            return test::makeRecorderOverFakes(KeyRecordingHandler::CompletionMode::Manual, monitors, local, executor);
        };
        // The hold comes from the shared KeyHolds, so holds.isHolding() tells whether the
        // controller is keeping typed keys back.
        deps.holdKeys = [this] { return holds.hold(u"test"_s); };
        recorder->controller = std::make_unique<InlineShortcutRecorderController>(
            InlineShortcutRecorderController::KeysBinding {
                [raw] { return raw->keys; }, [raw](const QStringList &k) { raw->keys = k; } },
            std::move(options), std::move(deps));
        return recorder;
    }

    /// Types tokens into the recorder that holds the keyboard and runs the main queue.
    void type(std::initializer_list<const char *> tokens)
    {
        // sendToken returns false when no monitor takes the token, so typing with no recorder
        // listening fails here. The assertion leaves only this helper, not the calling test.
        for (const char *token : tokens)
            ASSERT_TRUE(monitors->sendToken(QString::fromLatin1(token))) << token;
        // Drained once after the whole batch: in type({ "S", "return" }) both keys arrive before
        // any queued work runs.
        executor.drain();
    }

    // Declared before holds, which keeps its address, and so destroyed after it.
    test::ManualExecutor executor;
    // Shared, because the handlers made by the recorders use the same factory that the test sends
    // tokens through.
    std::shared_ptr<test::FakeKeyboardMonitorFactory> monitors = std::make_shared<test::FakeKeyboardMonitorFactory>();
    test::FakeLocalKeyMonitoring local;
    // Its reasons set holds one entry for each recorder that keeps the engine suspended. An empty
    // set means that every suspension was released.
    test::FakeEngineSuspension engine;
    KeyHolds holds { &executor };
};

TEST_F(InlineShortcutRecorderControllerTest, RecordsLiveAndKeepsTheResultOnReturn)
{
    // The input ID shows up in both derived names: "A1" gives the suspension reason
    // InlineShortcutRecorder-A1 and the hint ID shortcutinput.A1.
    auto r = make(u"A1"_s, { u"old"_s });
    InlineShortcutRecorderController &c = *r->controller;
    EXPECT_EQ(c.suspensionReason(), u"InlineShortcutRecorder-A1"_s);
    EXPECT_EQ(c.effectiveHintID(), u"shortcutinput.A1"_s);
    EXPECT_EQ(c.placeholderText(), u"Click to edit"_s);
    EXPECT_EQ(c.displayedTokens(), QStringList { u"old"_s });

    c.startRecording();
    executor.drain();
    EXPECT_TRUE(c.isRecording());
    EXPECT_EQ(c.hintTitle(), u"Recording Shortcut"_s);
    EXPECT_EQ(c.placeholderText(), u"Listening..."_s);
    EXPECT_EQ(engine.reasons, QSet<QString> { u"InlineShortcutRecorder-A1"_s });
    // The keys from before the recording are remembered at its start, since the live writes will
    // replace them in the binding.
    EXPECT_EQ(c.previousKeys(), QStringList { u"old"_s });
    // No token has been recorded yet, and the remembered "old" does not count as something to
    // confirm.
    EXPECT_FALSE(c.canConfirm());

    type({ "ctrl+j" });
    EXPECT_EQ(r->keys, QStringList { u"ctrl+j"_s }) << "every intermediate state reaches the binding";
    EXPECT_TRUE(c.canConfirm());
    // The upper-case "S" is stored as "s". "return" ends the recording and is not recorded as a
    // token itself.
    type({ "S", "return" });
    EXPECT_EQ(r->keys, (QStringList { u"ctrl+j"_s, u"s"_s }));
    EXPECT_FALSE(c.isRecording());
    EXPECT_TRUE(engine.reasons.isEmpty());
    EXPECT_EQ(r->recordingChanges, (QList<bool> { true, false }));
    EXPECT_EQ(KeyRecordingHandler::activeRecorder(), nullptr);
}

// The recording ends inside its last key, and the trigger reaches the card a turn later: keys typed
// in between are kept back until then, so none of them lands in a card that still records.
TEST_F(InlineShortcutRecorderControllerTest, KeysTypedBehindTheLastOneWaitUntilTheTriggerIsIn)
{
    // This test sends tokens straight to the monitors instead of using type(), because type()
    // drains the queue and would hide the state between the last key and its completion.
    auto r = make(u"H1"_s, {});
    r->controller->startRecording();
    executor.drain();
    EXPECT_FALSE(holds.isHolding()) << "keys flow while the recorder listens";
    ASSERT_TRUE(monitors->sendToken(u"ctrl+j"_s));
    ASSERT_TRUE(monitors->sendToken(u"return"_s));
    // "return" has started the hold, but the completion is still queued, so isRecording() stays
    // true until the drain.
    EXPECT_TRUE(holds.isHolding());
    EXPECT_TRUE(r->controller->isRecording());
    executor.drain();
    EXPECT_EQ(r->keys, QStringList { u"ctrl+j"_s });
    EXPECT_FALSE(r->controller->isRecording());
    EXPECT_FALSE(holds.isHolding());

    // A recorder gone before the turn still lets the keys go.
    r->controller->startRecording();
    executor.drain();
    ASSERT_TRUE(monitors->sendToken(u"escape"_s));
    EXPECT_TRUE(holds.isHolding());
    // The controller is destroyed with the completion still queued. The hold must be let go
    // without it, otherwise the keys would stay blocked.
    r->controller.reset();
    executor.drain();
    EXPECT_FALSE(holds.isHolding());
}

TEST_F(InlineShortcutRecorderControllerTest, EndingsKeepOrRestore)
{
    using Controller = InlineShortcutRecorderController;
    // One way to end a recording: the tokens typed first, the ending itself, and the keys the
    // binding must hold afterwards.
    struct Row
    {
        const char *name;
        std::vector<const char *> typed;
        std::function<void(Controller &)> end;
        QStringList keys;
    };
    // Two tokens, so a restore that brought back only part of the trigger would be noticed.
    const QStringList previous { u"ctrl+j"_s, u"x"_s };
    // In the last row "delete" edits the recording: ctrl+k, a, delete leaves only ctrl+k. The two
    // rows without tokens show that an empty recording never clears the trigger, whether it ends
    // by return or by confirm.
    const std::vector<Row> rows {
        { "escape restores", { "ctrl+k", "a" }, [this](Controller &) { type({ "escape" }); }, previous },
        { "discard restores", { "ctrl+k", "a" }, [](Controller &c) { c.discardRecording(); }, previous },
        { "confirm keeps", { "ctrl+k", "a" }, [](Controller &c) { c.confirmRecording(); },
            { u"ctrl+k"_s, u"a"_s } },
        { "return at once keeps the previous keys", {}, [this](Controller &) { type({ "return" }); }, previous },
        { "confirm with nothing keeps the previous keys", {}, [](Controller &c) { c.confirmRecording(); }, previous },
        { "delete removes the last token", { "ctrl+k", "a", "delete" }, [](Controller &c) { c.confirmRecording(); },
            { u"ctrl+k"_s } },
    };
    for (const Row &row : rows) {
        // Names the row in a failure message, since all rows share the same assertions.
        SCOPED_TRACE(row.name);
        auto r = make(u"E"_s, previous);
        r->controller->startRecording();
        executor.drain();
        for (const char *token : row.typed)
            type({ token });
        row.end(*r->controller);
        // The discard and confirm rows do not drain by themselves, so their queued work runs here.
        executor.drain();
        EXPECT_EQ(r->keys, row.keys);
        EXPECT_FALSE(r->controller->isRecording());
        EXPECT_TRUE(engine.reasons.isEmpty());
        // Whatever the ending, the owner hears of exactly one start and one end.
        EXPECT_EQ(r->recordingChanges, (QList<bool> { true, false }));
    }
}

TEST_F(InlineShortcutRecorderControllerTest, RestartStartsOverAndKeepsTheFirstPreviousKeys)
{
    // "old" is the bound trigger and ctrl+j the initial token, so the assertions can tell a
    // restored trigger from a fresh start.
    auto r = make(u"R"_s, { u"old"_s }, false, { u"ctrl+j"_s });
    InlineShortcutRecorderController &c = *r->controller;
    c.startRecording();
    executor.drain();
    EXPECT_EQ(r->keys, QStringList { u"ctrl+j"_s }) << "a recording starts from the initial tokens";
    // The recording now holds ctrl+j, a, b. The restart below must drop a and b and go back to
    // ctrl+j alone.
    type({ "a", "b" });
    c.startRecording();
    executor.drain();
    EXPECT_EQ(c.displayedTokens(), QStringList { u"ctrl+j"_s });
    EXPECT_EQ(r->keys, QStringList { u"ctrl+j"_s });
    // Remembering the keys again at the restart would yield ctrl+j, a, b here, and the discard
    // below would then restore a half-typed trigger.
    EXPECT_EQ(c.previousKeys(), QStringList { u"old"_s });
    EXPECT_TRUE(c.isRecording()) << "the handler's own stop inside the restart is no take-over";
    c.discardRecording();
    executor.drain();
    EXPECT_EQ(r->keys, QStringList { u"old"_s });
    // The restart reports a second true but no false, because the recording never ended from the
    // owner's point of view.
    EXPECT_EQ(r->recordingChanges, (QList<bool> { true, true, false }));
    EXPECT_TRUE(engine.reasons.isEmpty());
}

TEST_F(InlineShortcutRecorderControllerTest, AutoStartHappensOnce)
{
    // Without autoStart, being shown does not start a recording.
    auto manual = make(u"M"_s, {});
    manual->controller->handleShown();
    EXPECT_FALSE(manual->controller->isRecording());

    auto r = make(u"S"_s, { u"old"_s }, true);
    r->controller->handleShown();
    executor.drain();
    EXPECT_TRUE(r->controller->isRecording());
    EXPECT_TRUE(r->controller->hasAutoStarted());
    r->controller->discardRecording();
    executor.drain();
    // Shown a second time after the discard: the automatic start is already used up, so no further
    // true is reported.
    r->controller->handleShown();
    executor.drain();
    EXPECT_FALSE(r->controller->isRecording());
    EXPECT_EQ(r->recordingChanges, (QList<bool> { true, false }));
}

TEST_F(InlineShortcutRecorderControllerTest, RemovalWhileRecordingReleasesAndRestores)
{
    auto r = make(u"X"_s, { u"old"_s });
    r->controller->startRecording();
    type({ "ctrl+k" });
    ASSERT_EQ(r->keys, QStringList { u"ctrl+k"_s });
    // Only the controller goes. The BoundRecorder stays, so the test can read what the destructor
    // and the queue left in it.
    r->controller.reset();
    executor.drain();
    EXPECT_TRUE(engine.reasons.isEmpty());
    EXPECT_EQ(r->recordingChanges, (QList<bool> { true, false }));
    // Removal counts as a discard: the ctrl+k already written to the binding is taken back.
    EXPECT_EQ(r->keys, QStringList { u"old"_s });
    EXPECT_EQ(KeyRecordingHandler::activeRecorder(), nullptr);
    EXPECT_FALSE(monitors->sendToken(u"a"_s)) << "no monitor is left running";
}

TEST_F(InlineShortcutRecorderControllerTest, ConfirmedTriggerSurvivesALaterStopOfItsHandler)
{
    auto first = make(u"F"_s, { u"old"_s });
    first->controller->startRecording();
    // Ends the first recording normally, so ctrl+k is now its confirmed trigger and "old" must not
    // come back.
    type({ "ctrl+k", "return" });
    ASSERT_EQ(first->keys, QStringList { u"ctrl+k"_s });

    auto second = make(u"G"_s, { u"ctrl+j"_s });
    second->controller->startRecording();
    // Stops a handler whose recording is already complete while another recorder is active. This
    // must neither undo the first trigger nor end the second recording.
    first->controller->handler()->stop();
    executor.drain();
    EXPECT_EQ(first->keys, QStringList { u"ctrl+k"_s }) << "updates after the completion are ignored";
    EXPECT_EQ(first->recordingChanges, (QList<bool> { true, false }));
    EXPECT_TRUE(second->controller->isRecording());
    EXPECT_EQ(KeyRecordingHandler::activeRecorder(), second->controller->handler());
}

TEST_F(InlineShortcutRecorderControllerTest, PreemptedRecordingCompletesWithThePreviousKeys)
{
    auto first = make(u"F"_s, { u"old"_s });
    first->controller->startRecording();
    // Left without return, so the first recorder is still recording with ctrl+k in its binding
    // when the second one starts.
    type({ "ctrl+k" });

    auto second = make(u"G"_s, { u"ctrl+j"_s });
    second->controller->startRecording();
    executor.drain();
    EXPECT_FALSE(first->controller->isRecording());
    EXPECT_EQ(first->controller->placeholderText(), u"Click to edit"_s);
    EXPECT_EQ(first->keys, QStringList { u"old"_s });
    EXPECT_EQ(first->recordingChanges, (QList<bool> { true, false }));
    // The suspension of F is released and that of G is in place, so the engine stays suspended
    // across the hand-over.
    EXPECT_EQ(engine.reasons, QSet<QString> { u"InlineShortcutRecorder-G"_s });

    // The same keyboard now feeds the second recorder alone: first->keys stays at "old".
    type({ "ctrl+l", "return" });
    EXPECT_EQ(second->keys, QStringList { u"ctrl+l"_s });
    EXPECT_EQ(first->keys, QStringList { u"old"_s });
    EXPECT_TRUE(engine.reasons.isEmpty());
}

} // namespace
} // namespace pellix
