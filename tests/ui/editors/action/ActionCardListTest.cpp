// The action card bound to the list model's draft: the flows a user runs with mouse and keys, from
// the type picker to the item in the store.

#include "ActionCardFixture.h"

#include "navigation/KeyboardRouterDecision.h"
#include "navigation/widgets/KeyboardRouter.h"
#include "navigation/widgets/ShortcutActionButton.h"
#include "ui/editors/action/ActionTypePicker.h"
#include "ui/editors/forms/widgets/PluginActionFormView.h"
#include "ui/editors/widgets/EditorSectionCard.h"
#include "ui/editors/widgets/InlineShortcutRecorder.h"
#include "ui/editors/widgets/ShortcutRowHintBadge.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using Kind = InlineEditorActivationRequest::Kind;

// Adds typing through the real routing decision, so a test sees whether a key becomes a shortcut
// or text.
class ActionCardListTest : public test::ActionCardFixture
{
public:
    /// One key as a typist sends it: the router decides, and a key it does not swallow reaches
    /// the focused widget.
    void press(const QString &token)
    {
        // Only the token and the text focus are filled in. The focus is read anew for each key,
        // because the key before it may have moved it.
        KeyRouteFacts facts;
        facts.token = token;
        facts.isTextInputFocused = KeyboardRouter::isTextInputFocused(window.get());
        if (!routeKeyEvent(*nav.registry, facts)) {
            // Reached only for a key that the router left alone. "slash", "delete" and single
            // characters are turned into Qt key events. Any other token, such as "cmd+f", is
            // dropped here, so it can only take effect through the registry.
            QWidget *focus = window->focusWidget();
            if (focus && token == u"slash"_s)
                QTest::keyClick(focus, Qt::Key_Slash, Qt::NoModifier);
            else if (focus && token == u"delete"_s)
                QTest::keyClick(focus, Qt::Key_Backspace, Qt::NoModifier);
            else if (focus && token.size() == 1)
                QTest::keyClicks(focus, token);
        }
        // Runs what the key has queued. Work with a delay still needs advance() on the executor.
        nav.executor.drain();
    }

    void pressAll(const QStringList &tokens)
    {
        // Each key is routed and drained before the next, as a sequence like "e", "n" needs.
        for (const QString &token : tokens)
            press(token);
    }

    /// An item of "Test Plugin" in the store: "Deploy" on ctrl+d.
    ConfigItem storeDeployItem()
    {
        // The saved parameter command = "make" is the value later checks compare with after the
        // type has been switched.
        ConfigItem item = test::makeItem("00000000-0000-0000-0000-0000000000f1", "Deploy", { u"ctrl+d"_s },
            ItemType::Action, ConfigAction { u"test.plugin"_s, u"run"_s, { { u"command"_s, JSONValue(u"make"_s) } } });
        // Starts from the sample items and adds this one, so the others stay in the store for the
        // conflict and removed-plugin tests.
        QList<ConfigItem> items = sampleItems();
        items.append(item);
        manager->applyDocument(items, {});
        nav.executor.drain();
        return item;
    }
};

TEST_F(ActionCardListTest, ANewActionGoesFromThePickerIntoTheStore)
{
    // No activation request is passed, so the card opens without moving the focus to a field.
    model->beginNewAction(std::nullopt);
    InlineActionEditorRow &c = openCard();

    ASSERT_TRUE(c.actionTypePicker()->isVisible()) << "a new action opens on the picker";
    EXPECT_FALSE(c.parametersStack()->isVisible());
    EXPECT_TRUE(c.configurationSection()->isHighlighted());
    EXPECT_FALSE(c.triggerSection()->isHighlighted());
    // The titles are in alphabetical order, not in the order the fixture set up the plugins.
    EXPECT_EQ(rowTitles(),
        (QStringList { u"Alpha Tools / Open URL"_s, u"Alpha Tools / Show Note"_s, u"Test Plugin / Run Command"_s }));
    // One binding for each of the three rows. The picker must publish them without waiting for a
    // first key.
    EXPECT_EQ(nav.registry->rowHintBindings().size(), 3) << "the picker publishes its rows at once";
    for (ActionTypeRow *row : c.actionTypePicker()->rows()) {
        EXPECT_TRUE(row->badge()->isVisible());
        EXPECT_TRUE(row->badge()->binding().sequence.startsWith(u'f'));
    }
    EXPECT_EQ(model->editorSubmitTitle(), u"Save"_s);
    EXPECT_FALSE(model->isEditorDraftValid());
    EXPECT_TRUE(c.triggerRequiredLabel()->isVisible());
    EXPECT_EQ(c.triggerRequiredLabel()->text(), u"Trigger is required."_s);

    // "f" and the row's label choose the type through the registry.
    const QString sequence = c.actionTypePicker()->row(kRunKey)->badge()->binding().sequence;
    // The characters are pressed one at a time, because the registry gathers the sequence key by
    // key.
    for (const QChar key : sequence)
        press(QString(key));
    ASSERT_EQ(model->inlineEditor()->selectedActionKey, kRunKey);
    EXPECT_FALSE(c.actionTypePicker()->isVisible());
    EXPECT_TRUE(c.parametersStack()->isVisible());
    // The hidden picker must withdraw its bindings, or "f" sequences would go on choosing types
    // behind the parameters.
    EXPECT_TRUE(nav.registry->rowHintBindings().isEmpty());
    ASSERT_TRUE(c.parametersForm());
    ASSERT_TRUE(c.pluginNameField()) << "the action declares its own name field";
    EXPECT_TRUE(c.nameErrorLabel()->isVisible());
    EXPECT_EQ(c.nameErrorLabel()->text(), u"Name is required."_s);

    // The required fields, typed.
    QTest::keyClicks(c.pluginNameField()->textField(), u"Build"_s);
    EXPECT_FALSE(c.nameErrorLabel()->isVisible());
    auto *command = c.parametersForm()->schemaForm()->row(u"command"_s)->findChild<QLineEdit *>();
    ASSERT_TRUE(command);
    QTest::keyClicks(command, u"make all"_s);
    // Each typed character goes straight into the draft, with no separate step to apply it.
    EXPECT_EQ(model->inlineEditor()->actionParams.value(u"command"_s), JSONValue(u"make all"_s));
    EXPECT_FALSE(model->isEditorDraftValid()) << "still no trigger";

    // The trigger, recorded through the Edit trigger button.
    c.editTriggerButton()->click();
    nav.executor.drain();
    ASSERT_TRUE(c.recorder()->controller().isRecording());
    EXPECT_TRUE(c.triggerSection()->isHighlighted());
    // "return" ends the recording and the drain inside the helper delivers the trigger, so the
    // draft can be read right after.
    typeIntoRecorder({ u"ctrl+y"_s, u"return"_s });
    EXPECT_EQ(model->inlineEditor()->keys, QStringList { u"ctrl+y"_s });
    EXPECT_FALSE(c.triggerRequiredLabel()->isVisible());
    ASSERT_TRUE(model->isEditorDraftValid());

    // What the sheet's Save runs.
    model->confirm();
    EXPECT_FALSE(model->inlineEditor().has_value()) << "the list committed and closed the draft";
    const QList<ConfigItem> items = manager->rootItems();
    // Looked up by name, because the test does not know the ID of the new item.
    const auto saved = std::find_if(items.begin(), items.end(), [](const ConfigItem &i) { return i.name == u"Build"_s; });
    ASSERT_NE(saved, items.end());
    EXPECT_EQ(saved->keys, QStringList { u"ctrl+y"_s });
    ASSERT_TRUE(saved->action);
    EXPECT_EQ(actionKey(*saved->action), kRunKey);
    EXPECT_EQ(saved->action->params.value(u"command"_s), JSONValue(u"make all"_s));
    // The recording suspended the engine, and nothing may keep it suspended after the save.
    EXPECT_TRUE(engine.reasons.isEmpty());
}

TEST_F(ActionCardListTest, AnExistingItemOffersUpdateAndItsEnabledFollowsTheSheetsButtonAndTheKey)
{
    const ConfigItem deploy = storeDeployItem();
    // The item already has an action type that a plugin provides, so the card skips the picker.
    model->beginEditAction(deploy, std::nullopt);
    InlineActionEditorRow &c = openCard();

    EXPECT_FALSE(c.actionTypePicker()->isVisible()) << "an existing action opens on its parameters";
    EXPECT_FALSE(c.configurationSection()->isHighlighted());
    EXPECT_EQ(model->editorSubmitTitle(), u"Update"_s);
    EXPECT_TRUE(model->isEditorDraftValid());
    EXPECT_TRUE(c.enabledSwitch()->isChecked());

    // What the sheet's Enabled button runs.
    model->toggleDraftEnabled();
    // Model and switch are both checked: the toggle changes the draft, and the refresh on
    // stateChanged carries it to the widget.
    EXPECT_FALSE(model->inlineEditor()->isEnabled);
    EXPECT_FALSE(c.enabledSwitch()->isChecked());
    model->toggleDraftEnabled();
    EXPECT_TRUE(c.enabledSwitch()->isChecked());

    // The two toggles above cancel out, so the draft is enabled again and "t" turns it off.
    press(u"t"_s);
    EXPECT_FALSE(model->inlineEditor()->isEnabled) << "the list's key flips the same field";
    EXPECT_FALSE(c.enabledSwitch()->isChecked());

    model->confirm();
    ASSERT_FALSE(model->inlineEditor().has_value());
    const QList<ConfigItem> items = manager->rootItems();
    // An update keeps the item's ID, so the lookup finds the same item with its changed field.
    const auto saved = std::find_if(items.begin(), items.end(), [&](const ConfigItem &i) { return i.id == deploy.id; });
    ASSERT_NE(saved, items.end());
    EXPECT_FALSE(saved->isEnabled);
    // Toggling the enabled state must leave the parameters as they were.
    EXPECT_EQ(saved->action->params.value(u"command"_s), JSONValue(u"make"_s));
}

TEST_F(ActionCardListTest, SlashTypedIntoTheFilterStaysTextWhileCmdFReachesTheCard)
{
    model->beginNewAction(std::nullopt);
    InlineActionEditorRow &c = openCard();
    QLineEdit *filter = c.actionTypePicker()->filterField();

    // No text field has the focus yet, so the router takes the slash as the search shortcut.
    press(u"slash"_s);
    ASSERT_TRUE(model->inlineEditor()->activationRequest);
    EXPECT_EQ(model->inlineEditor()->activationRequest->kind, Kind::actionTypeSearch);
    // The focus moves after a delay, which drain() in press() does not cover. The request stays in
    // the draft until it is served.
    nav.executor.advance(0.05);
    EXPECT_TRUE(filter->hasFocus()) << "the filter takes the keyboard 0.05 s later";
    EXPECT_FALSE(model->inlineEditor()->activationRequest);
    EXPECT_TRUE(c.controller().isTextInputFocused());

    // The same key again, now with the filter focused: the router lets it pass and press() types
    // it into the field.
    press(u"slash"_s);
    EXPECT_EQ(filter->text(), u"/"_s);
    EXPECT_FALSE(model->inlineEditor()->activationRequest) << "the slash went into the field";
    // Titles are built as "plugin / action", so filtering by "/" matches all three rows.
    EXPECT_EQ(rowTitles().size(), 3) << "every title holds the separator";

    // The filter still has the focus here, and unlike the plain slash this token is routed as a
    // shortcut anyway.
    press(u"cmd+f"_s);
    ASSERT_TRUE(model->inlineEditor()->activationRequest) << "cmd+ tokens pass text inputs";
    EXPECT_EQ(model->inlineEditor()->activationRequest->kind, Kind::actionTypeSearch);
    nav.executor.advance(0.05);
    EXPECT_FALSE(model->inlineEditor()->activationRequest);
    EXPECT_TRUE(filter->hasFocus());

    // Narrowing by a plugin's name lists all its actions, in order.
    filter->clear();
    // The spaces around the word and its lower case do not matter: "  alpha " still finds "Alpha
    // Tools".
    QTest::keyClicks(filter, u"  alpha "_s);
    EXPECT_EQ(rowTitles(), (QStringList { u"Alpha Tools / Open URL"_s, u"Alpha Tools / Show Note"_s }));
    EXPECT_EQ(nav.registry->rowHintBindings().size(), 2) << "the badges and the registry agree";
    // Appended to the text already there, which makes it "  alpha zz" and matches nothing.
    QTest::keyClicks(filter, u"zz"_s);
    EXPECT_TRUE(rowTitles().isEmpty());
    EXPECT_TRUE(c.actionTypePicker()->emptyLabel()->isVisible());
    EXPECT_EQ(c.actionTypePicker()->emptyLabel()->text(), u"No matching action types"_s);
    // With no rows left the registry still captures "f", even though there is no label to
    // complete.
    EXPECT_TRUE(nav.registry->capturesHintTriggerWhenRowHintsEmpty());
}

TEST_F(ActionCardListTest, TheTriggerShowsConflictsWithOtherItemsButNeverWithItself)
{
    const ConfigItem deploy = storeDeployItem();
    model->beginEditAction(deploy, std::nullopt);
    InlineActionEditorRow &c = openCard();
    // The store already holds ctrl+d for this very item, so the conflict check has to leave out
    // the item being edited.
    EXPECT_FALSE(c.conflictLabel()->isVisible()) << "the edited item keeps its own trigger";

    // Asks for the trigger recorder by key. As with the filter, the card serves the request after
    // 0.05 s.
    press(u"shift+t"_s);
    nav.executor.advance(0.05);
    ASSERT_TRUE(c.recorder()->controller().isRecording());
    EXPECT_TRUE(c.controller().isBackspaceHintDimmed()) << "Backspace is recorded now";
    // Ctrl+s belongs to the sample item "Solo", which the label then names.
    typeIntoRecorder({ u"ctrl+s"_s, u"return"_s });
    EXPECT_TRUE(c.conflictLabel()->isVisible());
    EXPECT_EQ(c.conflictLabel()->text(), u"This trigger already exists as “Solo”."_s);
    EXPECT_FALSE(model->isEditorDraftValid());
    // Confirming an invalid draft does nothing, so the draft stays open for the user to choose
    // another trigger.
    model->confirm();
    EXPECT_TRUE(model->inlineEditor().has_value()) << "nothing is saved over another item";
}

TEST_F(ActionCardListTest, BackspaceReturnsToThePickerOnlyWhenNoFieldHoldsTheKeyboard)
{
    const ConfigItem deploy = storeDeployItem();
    model->beginEditAction(deploy, std::nullopt);
    InlineActionEditorRow &c = openCard();
    ASSERT_TRUE(c.pluginNameField());

    // In the name field Backspace edits the name.
    c.pluginNameField()->textField()->setFocus();
    // The card learns of the focus change through the queue, so the hint state is read after the
    // drain.
    nav.executor.drain();
    EXPECT_TRUE(c.controller().isBackspaceHintDimmed());
    // The focused field makes the router pass the key on, and the field deletes the last
    // character: "Deploy" becomes "Deplo".
    press(u"delete"_s);
    EXPECT_EQ(model->inlineEditor()->name, u"Deplo"_s);
    EXPECT_FALSE(c.actionTypePicker()->isVisible());

    // With no field focused it goes back to the types, keeping the type, parameters and name.
    c.pluginNameField()->textField()->clearFocus();
    nav.executor.drain();
    EXPECT_FALSE(c.controller().isBackspaceHintDimmed());
    // The same key without a focused field is swallowed by the router and opens the picker.
    press(u"delete"_s);
    EXPECT_TRUE(c.actionTypePicker()->isVisible());
    EXPECT_EQ(model->inlineEditor()->selectedActionKey, kRunKey);
    EXPECT_EQ(model->inlineEditor()->name, u"Deplo"_s);
    // The prominent row marks the type the draft still has, since going back does not clear it.
    EXPECT_TRUE(c.actionTypePicker()->row(kRunKey)->isProminent());
    EXPECT_FALSE(c.actionTypePicker()->row(kOpenKey)->isProminent());

    // Choosing the same type again leaves the parameters; another type takes its defaults and keeps
    // the name.
    c.actionTypePicker()->row(kRunKey)->click();
    // Choosing the current type must not load its defaults, or "make" would be lost.
    EXPECT_EQ(model->inlineEditor()->actionParams.value(u"command"_s), JSONValue(u"make"_s));
    c.showActionTypePicker();
    c.actionTypePicker()->row(kOpenKey)->click();
    EXPECT_EQ(model->inlineEditor()->actionParams.value(u"url"_s), JSONValue(u"https://"_s));
    EXPECT_EQ(model->inlineEditor()->name, u"Deplo"_s);
    ASSERT_TRUE(c.plainNameField()) << "an action without its own name field gets the plain one";
    EXPECT_EQ(c.plainNameField()->text(), u"Deplo"_s);
    c.backButton()->click();
    c.actionTypePicker()->row(kRunKey)->click();
    // The draft held the other type's parameters in between, so "make" can only come from the item
    // being edited.
    EXPECT_EQ(model->inlineEditor()->actionParams.value(u"command"_s), JSONValue(u"make"_s))
        << "the item's own type brings back its saved parameters";
}

TEST_F(ActionCardListTest, ENFocusesTheNameFieldOnlyOnceItIsOnScreen)
{
    model->beginNewAction(std::nullopt);
    InlineActionEditorRow &c = openCard();
    ASSERT_TRUE(c.actionTypePicker()->isVisible());

    // "e" then "n" is a sequence of the registry, which puts a request for the name field into the
    // draft.
    pressAll({ u"e"_s, u"n"_s });
    ASSERT_TRUE(model->inlineEditor()->activationRequest);
    EXPECT_EQ(model->inlineEditor()->activationRequest->kind, Kind::name);
    // Four times the usual 0.05 s delay, so a request that is still there was held back and is not
    // merely late.
    nav.executor.advance(0.2);
    EXPECT_TRUE(model->inlineEditor()->activationRequest) << "the hidden name field takes no request";
    // The field already exists while the picker covers it, so the request must wait for visibility
    // and not for existence.
    EXPECT_FALSE(c.plainNameField()->hasFocus());
    press(u"x"_s);
    EXPECT_TRUE(model->inlineEditor()->name.isEmpty()) << "no key edits a name the user cannot see";

    // This action has no name field of its own, so the plain one comes on screen and the waiting
    // request can be served.
    c.actionTypePicker()->row(kNoteKey)->click();
    nav.executor.drain();
    EXPECT_FALSE(model->inlineEditor()->activationRequest) << "served once the parameters show";
    ASSERT_TRUE(c.plainNameField());
    EXPECT_TRUE(c.plainNameField()->hasFocus());
    EXPECT_TRUE(c.nameSection()->isHighlighted());
    // The same key that had no effect on the hidden field is now typed into the focused one.
    press(u"x"_s);
    EXPECT_EQ(model->inlineEditor()->name, u"x"_s);
}

TEST_F(ActionCardListTest, AnItemWhosePluginWasRemovedShowsTheUnavailableWarning)
{
    // The stored item refers to core.shell, which is not among the active plugins, so its key
    // resolves to no descriptor.
    model->beginEditAction(*stored(kTerm), std::nullopt);
    ASSERT_EQ(model->inlineEditor()->selectedActionKey, u"core.shell::run"_s)
        << "the list fills the key from the stored action";
    InlineActionEditorRow &c = openCard();
    EXPECT_TRUE(c.parametersStack()->isVisible());
    EXPECT_TRUE(c.unavailableActionLabel()->isVisible());
    EXPECT_EQ(c.unavailableActionLabel()->text(), u"Current action is unavailable: core.shell / run"_s);
    // Without a descriptor there is no schema to build a form from, so this accessor returns null
    // and must be checked before use.
    EXPECT_FALSE(c.parametersSection());
    EXPECT_TRUE(c.enabledSwitch()->isVisible());

    // The way back to the picker stays open, so the user can replace the lost type.
    c.backButton()->click();
    c.actionTypePicker()->row(kNoteKey)->click();
    EXPECT_FALSE(c.unavailableActionLabel()->isVisible()) << "a resolving type ends the warning";
    EXPECT_TRUE(c.parametersSection());
}

TEST_F(ActionCardListTest, OpeningOnTheMainElementFocusesTheFormsFieldOrDropsTheRequest)
{
    const ConfigItem deploy = storeDeployItem();
    // The request is in the draft before the card exists, so the new card has to pick it up by
    // itself.
    model->beginEditAction(deploy, Kind::mainActionElement);
    InlineActionEditorRow &c = openCard();
    nav.executor.advance(0.05);
    auto *command = c.parametersForm()->schemaForm()->row(u"command"_s)->findChild<QLineEdit *>();
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->hasFocus()) << "the form's hint target is the one the request names";
    EXPECT_FALSE(model->inlineEditor()->activationRequest);
    // The text cursor sits at the end of the saved value, so "make" becomes "makex".
    press(u"x"_s);
    EXPECT_EQ(model->inlineEditor()->actionParams.value(u"command"_s), JSONValue(u"makex"_s));

    // The removed plugin's item has no main element: the request goes without effect.
    model->beginEditAction(*stored(kTerm), Kind::mainActionElement);
    // Opening a new card destroys the first one, so c and command must not be used below this
    // point.
    InlineActionEditorRow &gone = openCard();
    nav.executor.advance(0.05);
    // A request that cannot be met is dropped. Left in the draft, it could take the focus later,
    // when another type is chosen.
    EXPECT_FALSE(model->inlineEditor()->activationRequest);
    EXPECT_FALSE(gone.plainNameField()->hasFocus());
}

TEST_F(ActionCardListTest, ClosingTheCardRestoresTheMainRowHintsOnce)
{
    model->beginNewAction(std::nullopt);
    openCard();
    // Opening a card must not call the callback. The counter moves only when the card closes.
    EXPECT_EQ(restoredRowHints, 0);
    model->closeEditors();
    EXPECT_FALSE(model->inlineEditor().has_value());
    // Hiding and destroying are both ways for a card to close, and here they follow each other.
    // The hints may be restored only once for the pair.
    card->hide();
    card.reset();
    EXPECT_EQ(restoredRowHints, 1);
}

} // namespace
} // namespace pellix
