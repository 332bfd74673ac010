// The single-shortcut validator and value mapping, and the shortcut input's recorder over a fake
// keyboard monitor in virtual time: one write on a valid completion, the suspension reason held
// exactly while it listens, and every way a recording ends.

#include "ui/editors/forms/ShortcutInputController.h"
#include "ui/editors/forms/ShortcutValueRules.h"

#include "fakes/FakeEngineSuspension.h"
#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/FakeLocalKeyMonitoring.h"
#include "fakes/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Checks the shortcut text rules and then the recorder that uses them. A recording starts by click
// or startEditing, takes tokens from a fake keyboard monitor, and ends by completion, rejection,
// escape, silence, another recorder or destruction. While it listens, its reason is held in the
// fake engine suspension; tokens reach the stored keys only on completion. Timers run on the
// manual executor, so silence passes only when a test advances it.
TEST(ShortcutValueRulesTest, ValidatorAcceptsExactlyOneKeyToken)
{
    struct Row
    {
        QStringList tokens;
        bool accepted;
    };
    // The one token must hold exactly one known key, with or without modifiers. Hence "cmd+shift"
    // fails for lack of a key, "a+b" for having two, and two separate tokens fail even though each
    // would pass alone.
    const std::vector<Row> rows {
        { { u"cmd+shift+f20"_s }, true },
        { { u"s"_s }, true },
        { { u"ctrl+return"_s }, true },
        { { u"cmd"_s }, false },
        { { u"cmd+shift"_s }, false },
        { { u"cmd+notakey"_s }, false },
        { { u"a+b"_s }, false },
        { { u""_s }, false },
        { {}, false },
        { { u"a"_s, u"b"_s }, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tokens.join(u" | "_s).toStdString());
        EXPECT_EQ(ShortcutValueRules::validateSingleShortcut(row.tokens), row.accepted);
    }
    // Text that is only whitespace means no shortcut, not one empty token. The way back keeps just
    // the first token, so a second one would be lost.
    EXPECT_EQ(ShortcutValueRules::keysFromValue(u"  \n"_s), QStringList());
    EXPECT_EQ(ShortcutValueRules::keysFromValue(u" cmd+k\n"_s), QStringList { u"cmd+k"_s });
    EXPECT_EQ(ShortcutValueRules::valueFromKeys({}), QString());
    EXPECT_EQ(ShortcutValueRules::valueFromKeys({ u"a"_s, u"b"_s }), u"a"_s);
}

/// A shortcut input over a text value, as a shortcut field of a plugin form uses it.
class ShortcutInputFixture : public testing::Test
{
public:
    // The callbacks capture the fixture, and the environment points at its members, so a
    // controller must not outlive the test. All controllers made here share one value, one monitor
    // factory and one engine, which lets a test set two recorders against each other.
    std::unique_ptr<ShortcutInputController> make(std::optional<int> maximum = 1,
        KeyRecordingHandler::Validator validator = ShortcutValueRules::validateSingleShortcut)
    {
        KeyRecordingEnvironment environment;
        environment.monitorFactory = monitors;
        environment.localMonitoring = &local;
        environment.executor = &executor;
        // The executor is also the clock, so advancing it moves the timers and the measured time
        // together.
        environment.clock = &executor;
        environment.tapThreshold = [] { return 0.25; };
        ShortcutInputOptions options;
        options.maximumTokenCount = maximum;
        options.emptyLabel = u"Click to record a shortcut"_s;
        options.validator = std::move(validator);
        return std::make_unique<ShortcutInputController>(
            options, [this] { return keys; },
            [this](const QStringList &written) {
                keys = written;
                ++writes;
            },
            &engine, environment);
    }

    // No virtual time passes between the tokens, so a pause has to be made by advancing the
    // executor between calls.
    void type(const QStringList &tokens)
    {
        for (const QString &token : tokens)
            monitors->sendToken(token);
    }

    test::ManualExecutor executor;
    std::shared_ptr<test::FakeKeyboardMonitorFactory> monitors = std::make_shared<test::FakeKeyboardMonitorFactory>();
    test::FakeLocalKeyMonitoring local;
    test::FakeEngineSuspension engine;
    // The value starts non-empty, so a recording that ends without writing can be told from one
    // that clears it.
    QStringList keys { u"cmd+k"_s };
    int writes = 0;
};

TEST_F(ShortcutInputFixture, RecordingEndsAndReleasesTheEngineEveryWay)
{
    struct Row
    {
        const char *name;
        std::optional<int> maximum;
        QStringList typed;
        double wait;
        QStringList keysAfter;
    };
    const std::vector<Row> rows {
        { "OneTokenReachesTheMaximum", 1, { u"cmd+shift+f20"_s }, 0, { u"cmd+shift+f20"_s } },
        { "ModifierAloneIsRejected", 1, { u"cmd"_s }, 0, { u"cmd+k"_s } },
        { "UnknownKeyIsRejected", 1, { u"ctrl+key99999"_s }, 0, { u"cmd+k"_s } },
        { "EscapeKeepsTheValue", 1, { u"escape"_s }, 0, { u"cmd+k"_s } },
        { "ReturnWithNothingKeepsTheValue", 1, { u"return"_s }, 0, { u"cmd+k"_s } },
        { "WithoutMaximumASecondOfSilenceEnds", std::nullopt, { u"ctrl+j"_s, u"s"_s }, 1.0,
            { u"ctrl+j"_s, u"s"_s } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one fixture, so the value and the counter are reset for each.
        keys = { u"cmd+k"_s };
        writes = 0;
        // The single-shortcut validator refuses two tokens, so the row without a maximum has to
        // run without it.
        auto input = make(row.maximum, row.maximum ? ShortcutValueRules::validateSingleShortcut
                                                   : KeyRecordingHandler::Validator {});
        input->click();
        ASSERT_TRUE(input->isEditing());
        EXPECT_TRUE(engine.reasons.contains(input->suspensionReason()));
        EXPECT_EQ(input->effectiveHintTitle(), u"Recording Shortcut"_s);
        type(row.typed);
        // Where the wait is 0, the recording must have ended on the key itself. Only the row
        // without a maximum needs the full second of silence.
        executor.advance(row.wait);
        EXPECT_FALSE(input->isEditing());
        EXPECT_TRUE(engine.reasons.isEmpty());
        EXPECT_EQ(keys, row.keysAfter);
        EXPECT_LE(writes, 1) << "written once, on completion";
        EXPECT_EQ(input->effectiveHintTitle(), u"Click to record a shortcut"_s);
    }
}

TEST_F(ShortcutInputFixture, KeysChangeOnlyWhenTheRecordingCompletes)
{
    auto input = make(std::nullopt, {});
    input->click();
    type({ u"ctrl+j"_s });
    executor.advance(0.9);
    type({ u"s"_s });
    // By now 1.8 s have passed since the first key but only 0.9 s since the second. The last 0.1 s
    // completes the second of silence, and both tokens are written in one call.
    executor.advance(0.9);
    EXPECT_TRUE(input->isEditing()) << "each key restarts the 1.0 s timer";
    EXPECT_EQ(input->recordingTokens(), (QStringList { u"ctrl+j"_s, u"s"_s }));
    EXPECT_EQ(writes, 0);
    executor.advance(0.1);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(keys, (QStringList { u"ctrl+j"_s, u"s"_s }));
}

TEST_F(ShortcutInputFixture, ClickWhileListeningDoesNothingButTheHintStartsOver)
{
    auto input = make(std::nullopt, {});
    input->click();
    type({ u"a"_s });
    input->click();
    EXPECT_EQ(input->recordingTokens(), QStringList { u"a"_s });

    // Unlike a click, this drops the token "a" and listens afresh, so only "b" is written in the
    // end.
    input->startEditing();
    EXPECT_TRUE(input->isEditing());
    EXPECT_TRUE(input->recordingTokens().isEmpty());
    EXPECT_TRUE(engine.reasons.contains(input->suspensionReason()))
        << "starting over keeps the engine suspended while the recorder listens";
    type({ u"b"_s });
    executor.advance(1.0);
    EXPECT_EQ(keys, QStringList { u"b"_s });
    EXPECT_TRUE(engine.reasons.isEmpty());
}

TEST_F(ShortcutInputFixture, AnotherRecorderOrTeardownEndsTheEditing)
{
    auto first = make();
    auto second = make();
    first->click();
    second->click();
    EXPECT_FALSE(first->isEditing()) << "the other recorder pre-empts it";
    EXPECT_TRUE(second->isEditing());
    // The set is compared whole: the first input's reason must be gone, and ending the first must
    // not take the second's reason with it.
    EXPECT_EQ(engine.reasons, QSet<QString> { second->suspensionReason() });

    // Destroying the controller in mid-recording has to remove its reason and clear the active
    // recorder, or the engine would stay suspended with nobody left to release it. The value is
    // not written.
    second.reset();
    EXPECT_TRUE(engine.reasons.isEmpty()) << "a view removed while listening releases the engine";
    EXPECT_EQ(KeyRecordingHandler::activeRecorder(), nullptr);
    EXPECT_EQ(keys, QStringList { u"cmd+k"_s });
}

TEST_F(ShortcutInputFixture, HintIdentityDerivesFromTheInput)
{
    auto input = make();
    EXPECT_EQ(input->effectiveHintID(), u"shortcutinput."_s + input->inputID());
    // The reason contains the input's own id, so inputs that share an engine hold separate
    // reasons.
    EXPECT_EQ(input->suspensionReason(), u"ShortcutInput-"_s + input->inputID());
    EXPECT_NE(make()->inputID(), input->inputID());
}

} // namespace
} // namespace pellix
