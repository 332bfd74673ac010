// The group editor card offscreen over a draft held by the test: header, fields, the trigger
// messages, the switches, the footer and the activation-request protocol.

#include "navigation/widgets/ShortcutActionButton.h"
#include "ui/editors/widgets/EditorCardHelpIcon.h"
#include "ui/editors/widgets/EditorFooterActions.h"
#include "ui/editors/widgets/EditorSectionCard.h"
#include "ui/editors/widgets/EditorStyle.h"
#include "ui/editors/widgets/InlineGroupEditorRow.h"
#include "ui/editors/widgets/InlineShortcutRecorder.h"

#include "EditorWidgetsFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Drives the group card over a draft and an item list that the test itself owns, so each change
// the card makes can be read back directly. Input goes through the card's own controls or the fake
// keyboard. When a test edits the draft behind the card's back it must call refresh(), as nothing
// else tells the card. The recorder starts and requests are cleared on the fake executor, so tests
// drain it or advance its clock before they check either.
ConfigItem item(const QString &name, QStringList keys, ItemType type = ItemType::Action)
{
    ConfigItem result;
    result.id = QUuid::createUuid();
    result.name = name;
    result.keys = std::move(keys);
    result.type = type;
    if (type == ItemType::Action)
        result.action = ConfigAction { u"core.shell"_s, u"run"_s, {} };
    return result;
}

class InlineGroupEditorRowTest : public test::EditorWidgetsFixture
{
public:
    // The card's callbacks point into the fixture, and gtest destroys a test's locals before the
    // fixture, so they stay valid for the life of the card.
    std::unique_ptr<InlineGroupEditorRow> makeCard(int depth = 0)
    {
        InlineGroupEditorRow::Options options;
        options.depth = depth;
        options.onConfirm = [this] { log.append(u"confirm"_s); };
        options.onCancel = [this] { log.append(u"cancel"_s); };
        auto card = std::make_unique<InlineGroupEditorRow>(
            InlineGroupEditorRow::DraftBinding {
                [this] { return draft; }, [this](const InlineGroupEditorState &d) { draft = d; } },
            [this] { return items; }, std::move(options), environment());
        card->resize(560, card->sizeHint().height());
        card->show();
        card->activateWindow();
        // Qt gives a widget keyboard focus only inside the active window, so the caret check would
        // be unreliable without this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(card.get()));
        nav.executor.drain();
        return card;
    }

    // Optional because the binding may also report that no draft is open. The tests begin with an
    // empty new one.
    std::optional<InlineGroupEditorState> draft = InlineGroupEditorState {};
    // The second item's name is a single space, which makes it count as unnamed in the conflict
    // message.
    QList<ConfigItem> items { item(u"Terminal"_s, { u"ctrl+t"_s }), item(u" "_s, { u"ctrl+u"_s }) };
    QStringList log;
};

TEST_F(InlineGroupEditorRowTest, NewDraftRecordsATriggerAndBecomesSavable)
{
    auto card = makeCard();
    // The card's hint IDs share this prefix and differ only in the suffix, so they are looked up
    // through it and not by fixed names.
    const QString prefix = card->hintPrefix();
    EXPECT_EQ(card->headerTitleLabel()->text(), u"Nowa grupa"_s);
    ASSERT_NE(card->footer(), nullptr);
    EXPECT_EQ(card->footer()->confirmButton()->title(), u"Save"_s);
    EXPECT_FALSE(card->footer()->confirmButton()->isEnabled());
    EXPECT_EQ(card->triggerSection()->helpIcon()->helpText(),
        u"Add a single shortcut like ctrl-j, or a sequence like super -> g -> g. Changing this rewrites every "
        u"shortcut under the group."_s);
    EXPECT_EQ(card->editTriggerButton()->keyLabel(), u"T"_s);
    EXPECT_EQ(card->editTriggerButton()->helpTitle(), u"Edit trigger (T)"_s);
    for (const char *suffix : { ".name", ".editTrigger", ".trigger", ".cancel", ".confirm" })
        EXPECT_TRUE(nav.registry->hintActions().contains(prefix + QString::fromLatin1(suffix))) << suffix;
    EXPECT_TRUE(card->nameField()->hasFocus()) << "a fresh card has the caret in the name field";

    // Each key press goes through the binding into the draft, and the header follows the name
    // without a call to refresh().
    QTest::keyClicks(card->nameField(), u"Work"_s);
    EXPECT_EQ(draft->name, u"Work"_s);
    EXPECT_EQ(card->headerTitleLabel()->text(), u"Work"_s);
    EXPECT_FALSE(card->footer()->confirmButton()->isEnabled()) << "still no trigger";

    card->editTriggerButton()->click();
    nav.executor.drain();
    EXPECT_TRUE(card->recorder()->controller().isRecording());
    type({ u"ctrl+k"_s });
    // The draft gets the keys while the recording is still running, so the messages and the footer
    // can react before it is confirmed.
    EXPECT_EQ(draft->keys, QStringList { u"ctrl+k"_s });
    type({ u"return"_s });
    EXPECT_FALSE(card->recorder()->controller().isRecording());
    EXPECT_EQ(draft->keys, QStringList { u"ctrl+k"_s });
    EXPECT_TRUE(card->footer()->confirmButton()->isEnabled());
    // The request made by the edit button outlives the start of the recorder by a short delay;
    // advancing the clock lets that delay pass.
    nav.executor.advance(0.1);
    EXPECT_FALSE(draft->activationRequest.has_value()) << "the served request is cleared";

    card->footer()->confirmButton()->click();
    EXPECT_EQ(log, QStringList { u"confirm"_s });
    EXPECT_TRUE(engine.reasons.isEmpty());
}

TEST_F(InlineGroupEditorRowTest, TriggerMessagesOneAtATime)
{
    draft->name = u"Work"_s;
    auto card = makeCard();
    struct Row
    {
        const char *name;
        QStringList keys;
        // The one label expected to be visible, or null when the trigger is acceptable.
        QLabel *shown;
        QString text;
    };
    // Each row leads to at most one message. A step made only of spaces is treated like a missing
    // key, and a conflict with an unnamed item leaves the name out of the text.
    const std::vector<Row> rows {
        { "empty", {}, card->triggerRequiredLabel(), u"Trigger is required."_s },
        { "modifier only", { u"cmd"_s }, card->modifierKeyLabel(), u"Trigger must include a non-modifier key."_s },
        { "blank step", { u"ctrl+j"_s, u" "_s }, card->modifierKeyLabel(),
            u"Trigger must include a non-modifier key."_s },
        { "conflict", { u"ctrl+t"_s }, card->conflictLabel(), u"This trigger already exists as “Terminal”."_s },
        { "conflict with an unnamed item", { u"ctrl+u"_s }, card->conflictLabel(), u"This trigger already exists."_s },
        { "free", { u"ctrl+m"_s }, nullptr, QString() },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // This write bypasses the card, so the refresh() below is what makes it evaluate the new
        // keys.
        draft->keys = row.keys;
        card->refresh();
        // For the "free" row shown is null, which equals none of the labels, so all three must be
        // hidden.
        for (QLabel *label : { card->triggerRequiredLabel(), card->modifierKeyLabel(), card->conflictLabel() })
            EXPECT_EQ(label->isVisible(), label == row.shown);
        if (row.shown) {
            EXPECT_EQ(row.shown->text(), row.text);
        }
        // Saving is possible exactly when no message shows, given that the name is already filled
        // in.
        EXPECT_EQ(card->footer()->confirmButton()->isEnabled(), row.shown == nullptr);
    }
    EXPECT_EQ(card->conflictLabel()->palette().color(QPalette::WindowText), EditorStyle::orange());
    EXPECT_EQ(card->modifierKeyLabel()->palette().color(QPalette::WindowText), EditorStyle::red());

    // The keys are still ctrl+m from the last row, so the blank name alone disables the button.
    draft->name = u"  "_s;
    card->refresh();
    EXPECT_FALSE(card->footer()->confirmButton()->isEnabled()) << "a free trigger with a blank name";
    EXPECT_FALSE(card->conflictLabel()->isVisible());
}

TEST_F(InlineGroupEditorRowTest, ExistingGroupSwitchesWriteOnlyTheDraft)
{
    const ConfigItem group = item(u"Apps"_s, { u"ctrl+j"_s }, ItemType::Group);
    items.append(group);
    // An existing item ID is what turns the card from creating into editing, which changes both
    // the header fallback and the submit title.
    draft->existingItemID = group.id;
    draft->originalKeys = group.keys;
    draft->keys = group.keys;
    // A name of spaces counts as empty, so the header falls back to its fixed title for an
    // existing group.
    draft->name = u"  "_s;
    auto card = makeCard(3);
    EXPECT_EQ(card->headerTitleLabel()->text(), u"Edycja grupy"_s);
    EXPECT_EQ(card->footer()->confirmButton()->title(), u"Update"_s);
    EXPECT_EQ(card->footer()->confirmButton()->helpTitle(), u"Update (Enter)"_s);
    EXPECT_FALSE(card->passthroughSwitch()->isChecked());
    EXPECT_TRUE(card->enabledSwitch()->isChecked());
    EXPECT_EQ(card->passthroughSwitch()->toolTip(),
        u"Pressing the group prefix alone keeps normal app behavior. Pellix captures only when the next matching "
        u"key is pressed before timeout."_s);
    // Only a lower bound is checked, as the card's own margins may add to the indent of three
    // levels.
    EXPECT_GE(card->headerTitleLabel()->mapTo(card.get(), QPoint()).x(), 3 * InlineGroupEditorRow::kIndentPerLevel)
        << "indented at depth 3";

    // A copy taken before the switches are flipped, to show that the stored items change only
    // through a commit and not through the card.
    const QList<ConfigItem> before = items;
    card->passthroughSwitch()->toggle();
    card->enabledSwitch()->toggle();
    EXPECT_TRUE(draft->allowsPassthroughPrefix);
    EXPECT_FALSE(draft->isEnabled);
    EXPECT_EQ(items, before);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(InlineGroupEditorRowTest, ActivationRequestsStartTheRecorderOnce)
{
    // A request present when the card appears waits for the next change.
    draft->activationRequest = InlineEditorActivationRequest::make(InlineEditorActivationRequest::Kind::triggerRecorder);
    auto card = makeCard();
    // Time passes without a refresh, so the request that was there from the start is not acted on.
    nav.executor.advance(0.1);
    EXPECT_FALSE(card->recorder()->controller().isRecording());

    // Two presses in a row: the first request's deferred step sees the newer one and stops.
    card->requestTriggerRecorder();
    // The ID is the only thing that tells two requests of the same kind apart, and the deferred
    // step compares it to find out whether it is still current.
    const QUuid first = draft->activationRequest->id;
    card->requestTriggerRecorder();
    const QUuid second = draft->activationRequest->id;
    EXPECT_NE(first, second);
    // Runs the deferred steps of both presses. Only the one whose request is still in the draft
    // starts the recorder.
    nav.executor.drain();
    EXPECT_TRUE(card->recorder()->controller().isRecording());
    EXPECT_EQ(draft->activationRequest->id, second) << "cleared only 0.05 s later";
    nav.executor.advance(0.05);
    EXPECT_FALSE(draft->activationRequest.has_value());

    // A request set by the list (any kind) starts the recorder as well; one cleared before it is
    // served does nothing.
    card->recorder()->controller().discardRecording();
    nav.executor.drain();
    draft->activationRequest = InlineEditorActivationRequest::make(InlineEditorActivationRequest::Kind::name);
    // The card notices the request here but only schedules the start, which leaves room for the
    // reset that follows.
    card->refresh();
    draft->activationRequest.reset();
    card->refresh();
    nav.executor.advance(0.1);
    EXPECT_FALSE(card->recorder()->controller().isRecording());
    // The same request as before, this time left in place, so the recorder starts although the
    // kind is "name" and not "triggerRecorder".
    draft->activationRequest = InlineEditorActivationRequest::make(InlineEditorActivationRequest::Kind::name);
    card->refresh();
    nav.executor.advance(0.1);
    EXPECT_TRUE(card->recorder()->controller().isRecording());
    EXPECT_FALSE(draft->activationRequest.has_value());
}

TEST_F(InlineGroupEditorRowTest, ClosingWhileRecordingReleasesTheEngine)
{
    draft->keys = { u"ctrl+j"_s };
    auto card = makeCard();
    card->recorder()->controller().startRecording();
    type({ u"ctrl+x"_s });
    // Proves that the engine was really suspended; otherwise the empty list at the end would show
    // nothing.
    ASSERT_FALSE(engine.reasons.isEmpty());
    // Destroys the card in the middle of a recording, with neither confirm nor discard called
    // first.
    card.reset();
    nav.executor.drain();
    EXPECT_TRUE(engine.reasons.isEmpty());
    // ctrl+x was never confirmed, so closing the card leaves the draft with the trigger it had
    // before the recording.
    EXPECT_EQ(draft->keys, QStringList { u"ctrl+j"_s });
}

} // namespace
} // namespace pellix
