// The field rows of a form with every field kind, offscreen: what each control writes and when,
// the hint actions, the pickers' write-back, the path and application choosers over a fake panel.

#include "FormFixture.h"

#include "navigation/AppActionRegistry.h"

#include "ui/editors/forms/widgets/ElidedLabel.h"
#include "ui/editors/forms/widgets/FieldHelpButton.h"
#include "ui/editors/forms/widgets/ShortcutValueInput.h"
#include "ui/editors/widgets/TokenSequenceView.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pellix::test {
namespace {

// Adds nothing to the fixture; the separate type gives these tests their own suite name.
class FieldRowTest : public FormFixture
{
};

TEST_F(FieldRowTest, TextFieldWritesAStringPerKeystroke)
{
    auto form = makeForm(allKinds(), { { u"name"_s, JSONValue(5) } });
    QLineEdit *text = form->row(u"name"_s)->textField();
    EXPECT_EQ(text->text(), QString()) << "a number under a string field reads as empty";
    EXPECT_EQ(text->placeholderText(), u"Name"_s);
    QTest::keyClicks(text, u"ab"_s);
    // One edit for each of the two keys: the value is written while typing, not when the field
    // loses focus.
    EXPECT_EQ(edits, 2);
    EXPECT_EQ(stored.value(u"name"_s), JSONValue(u"ab"_s));
    EXPECT_FALSE(stored.contains(u"count"_s)) << "fields nobody touched stay out of the values";
}

// Runs each row through the same steps: show the stored value, type over it, check the value
// before the edit ends, then press Return and check the tidied text.
TEST_F(FieldRowTest, NumberFieldsParseTheLocalesTextAsTyped)
{
    struct Row
    {
        const char *name;
        const char16_t *key;
        JSONValue before;
        QString shownBefore;
        QString typed;
        JSONValue after;
        QString shownAfter;
    };
    // Integers are cut, not rounded: a stored 2.9 is shown as 2. A value beyond 64 bits is held at
    // the largest signed one, so 1e300 shows as 9,223,372,036,854,775,807. In en_US the comma
    // groups digits, hence "1,234.5" is stored as 1234.5. For "abc" and "inf" the stored value
    // survives, and Return puts its text back.
    const std::vector<Row> rows {
        { "GroupedInteger", u"count", JSONValue(7), u"7"_s, u"1,234"_s, JSONValue(1234), u"1,234"_s },
        { "LettersKeepTheInteger", u"count", JSONValue(7), u"7"_s, u"abc"_s, JSONValue(7), u"7"_s },
        { "IntegerOfAStoredFraction", u"count", JSONValue(2.9), u"2"_s, u"5"_s, JSONValue(5), u"5"_s },
        { "HugeIntegerIsShownBounded", u"count", JSONValue(1e300), u"9,223,372,036,854,775,807"_s, u"12"_s,
            JSONValue(12), u"12"_s },
        { "TextUnderANumberReadsZero", u"ratio", JSONValue(u"x"_s), u"0"_s, u"1,234.5"_s, JSONValue(1234.5),
            u"1,234.5"_s },
        { "InfinityIsRefused", u"ratio", JSONValue(0.5), u"0.5"_s, u"inf"_s, JSONValue(0.5), u"0.5"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString key = QString::fromUtf16(row.key);
        // The counter belongs to the fixture and would otherwise carry the previous row's
        // keystrokes over.
        edits = 0;
        auto form = makeForm(allKinds(), { { key, row.before } });
        QLineEdit *text = form->row(key)->textField();
        EXPECT_EQ(text->text(), row.shownBefore);
        EXPECT_EQ(edits, 0) << "showing a value writes nothing";
        // The first key replaces the selection. Without it the text would be added to what is
        // shown, and 7 followed by "1,234" would read as 71,234.
        text->selectAll();
        QTest::keyClicks(text, row.typed);
        // What the field shows is the value before the edit ends, so a Return that saves at once
        // saves it; text that is no number keeps the stored value.
        EXPECT_EQ(stored.value(key), row.after) << "written as typed";
        EXPECT_EQ(text->text(), row.typed) << "not tidied under the caret";
        // Return ends the edit, and just then the field rewrites its text from the stored value:
        // "abc" turns back into "7".
        QTest::keyClick(text, Qt::Key_Return);
        EXPECT_EQ(stored.value(key), row.after);
        EXPECT_EQ(text->text(), row.shownAfter);
    }
}

TEST_F(FieldRowTest, ToggleHintFlipsTheValueEachTime)
{
    // A stored string is not converted to a bool, so the toggle starts unchecked and its first
    // flip stores true.
    auto form = makeForm(allKinds(), { { u"enabled"_s, JSONValue(u"true"_s) } });
    PluginFieldRow *row = form->row(u"enabled"_s);
    EXPECT_FALSE(row->toggle()->isChecked()) << "the text true is no bool";
    const QList<FormHintTarget> targets = row->hintTargets();
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.first().id, u"plugins.field.enabled.toggle"_s);
    EXPECT_EQ(targets.first().priority, 20);
    targets.first().action();
    EXPECT_EQ(stored.value(u"enabled"_s), JSONValue(true));
    EXPECT_TRUE(row->toggle()->isChecked());
    // The same target object is used again. Its action must read the toggle's state when it runs,
    // since a state captured when the target was made would store true twice.
    targets.first().action();
    EXPECT_EQ(stored.value(u"enabled"_s), JSONValue(false));
}

TEST_F(FieldRowTest, EnumHintOpensThePopUpAndAChoiceKeepsItsJSONValue)
{
    auto form = makeForm(allKinds(), { { u"mode"_s, JSONValue(u"slow"_s) } });
    // The pop-up can be visible only when the form itself is shown.
    form->show();
    PluginFieldRow *row = form->row(u"mode"_s);
    EXPECT_EQ(row->picker()->currentIndex(), 1);
    row->hintTargets().first().action();
    EXPECT_TRUE(row->picker()->view()->isVisible()) << "the picker hint opens its menu";
    row->picker()->hidePopup();

    // The signal leaves the picker's index alone, so the index 2 expected further down has to be
    // set by the form from the stored value.
    Q_EMIT row->picker()->activated(2);
    EXPECT_EQ(stored.value(u"mode"_s), JSONValue(3)) << "an option whose value is a number stores that number";
    // Runs whatever was planned while the form still held "slow". A stale write-back would
    // overwrite the 3 and raise the count to 2.
    executor.drain();
    EXPECT_EQ(edits, 1) << "the choice sticks: the write-back planned when the form was built is out of date";
    EXPECT_EQ(row->picker()->currentIndex(), 2);

    Q_EMIT row->picker()->activated(2);
    EXPECT_EQ(edits, 2) << "choosing the selected entry writes again";

    PopupMenuBridge empty;
    empty.openMenu(); // nothing to open before a picker exists
}

// A picker shows its first entry for a value it does not know, so the stored value is brought into
// line with what the user sees. The write is deferred to the executor: nothing is reported while
// the form is being filled, and draining gives exactly one edit, for instance 4 becoming "fast".
TEST_F(FieldRowTest, EnumValueMatchingNoOptionBecomesTheFirstOptionOnce)
{
    // An empty text, a number close to the option 3, and an unknown name: none of them equals an
    // option's JSON value.
    for (const JSONValue &stray : { JSONValue(u""_s), JSONValue(4), JSONValue(u"gone"_s) }) {
        SCOPED_TRACE(stray.flattenedText().toStdString());
        edits = 0;
        auto form = makeForm(allKinds(), { { u"mode"_s, stray } });
        EXPECT_EQ(form->row(u"mode"_s)->picker()->currentIndex(), 0);
        EXPECT_EQ(edits, 0) << "never during the update";
        executor.drain();
        EXPECT_EQ(stored.value(u"mode"_s), JSONValue(u"fast"_s));
        EXPECT_EQ(edits, 1);
    }
    // `options` stays unset here, so there is no first option to fall back to and the stored value
    // must survive the drain.
    PluginFieldSchema bare = makeField(u"bare", PluginFieldKind::EnumChoice);
    edits = 0;
    auto form = makeForm({ bare }, { { u"bare"_s, JSONValue(u"kept"_s) } });
    executor.drain();
    EXPECT_EQ(form->row(u"bare"_s)->picker()->count(), 0);
    EXPECT_EQ(edits, 0) << "a choice field without options leaves its value alone";
}

TEST_F(FieldRowTest, DirectoryPathAsksForADirectoryAndCancelKeepsTheValue)
{
    auto form = makeForm(allKinds(), { { u"folder"_s, JSONValue(u"/srv"_s) } });
    PluginFieldRow *row = form->row(u"folder"_s);
    const QList<FormHintTarget> targets = row->hintTargets();
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets.at(0).id, u"plugins.field.folder.text"_s);
    EXPECT_EQ(targets.at(1).id, u"plugins.field.folder.choose"_s);
    EXPECT_EQ(row->chooseButton()->text(), u"Choose\u2026"_s);

    // No reply has been scripted yet, so the panel counts as cancelled. The request is still
    // recorded, which shows which kind of selection was asked for.
    row->chooseButton()->click();
    ASSERT_EQ(panel.requests.size(), 1);
    EXPECT_EQ(panel.requests.first().selection, PathPanelRequest::Selection::Directory);
    EXPECT_EQ(stored.value(u"folder"_s), JSONValue(u"/srv"_s));
    EXPECT_EQ(edits, 0);

    panel.reply = u"/home/me/projects"_s;
    targets.at(1).action();
    EXPECT_EQ(stored.value(u"folder"_s), JSONValue(u"/home/me/projects"_s));
    EXPECT_EQ(row->textField()->text(), u"/home/me/projects"_s);

    // Back to a cancelled panel, so that the file field is still empty when typing starts and ends
    // up with "/no/such" alone.
    panel.reply = std::nullopt;
    form->row(u"file"_s)->choosePath();
    EXPECT_EQ(panel.requests.last().selection, PathPanelRequest::Selection::File) << "no kind picks files";
    QTest::keyClicks(form->row(u"file"_s)->textField(), u"/no/such"_s);
    EXPECT_EQ(stored.value(u"file"_s), JSONValue(u"/no/such"_s)) << "a typed path is stored unchecked";
}

TEST_F(FieldRowTest, ApplicationFieldShowsChooseAppThenTheChosenEntryWithAPencil)
{
    // A path field accepts text only; the number 1 reads as no application and leaves the Choose
    // App button on screen.
    auto form = makeForm(allKinds(), { { u"app"_s, JSONValue(1) } });
    form->show();
    PluginFieldRow *row = form->row(u"app"_s);
    EXPECT_EQ(row->textField(), nullptr) << "an application is set only through the panel";
    ASSERT_TRUE(row->chooseButton()->isVisible()) << "a stored number counts as empty";
    EXPECT_EQ(row->chooseButton()->text(), u"Choose App"_s);
    EXPECT_FALSE(row->chosenPathLabel()->isVisible());

    const QString entry = u"/usr/share/applications/org.example.Mail.desktop"_s;
    panel.reply = entry;
    row->hintTargets().first().action();
    EXPECT_EQ(panel.requests.last().selection, PathPanelRequest::Selection::Application);
    EXPECT_EQ(stored.value(u"app"_s), JSONValue(entry));
    EXPECT_TRUE(row->chosenPathLabel()->isVisible());
    // No entry is installed under this path, so the label falls back to the path itself. fullText
    // is compared because the text on screen may be shortened to fit.
    EXPECT_EQ(row->chosenPathLabel()->fullText(), entry);
    EXPECT_EQ(row->chooseButton()->toolTip(), u"Change App"_s);

    panel.reply = std::nullopt;
    row->chooseButton()->click();
    EXPECT_EQ(stored.value(u"app"_s), JSONValue(entry)) << "cancelling Change App keeps the old path";

    // An installed entry is shown by its application's name, the path in the tooltip; a program
    // or a file that names no application by its path.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString mail = folder.filePath(u"org.example.Mail.desktop"_s);
    QFile file(mail);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Mail Reader\nExec=true\n");
    // Closing flushes the buffered bytes, so the entry is complete on disk when its name is looked
    // up.
    file.close();
    const struct
    {
        QString path;
        QString shown;
        QString toolTip;
    } choices[] = { { mail, u"Mail Reader"_s, mail }, { u"/usr/bin/env"_s, u"/usr/bin/env"_s, QString() } };
    for (const auto &choice : choices) {
        SCOPED_TRACE(choice.path.toStdString());
        panel.reply = choice.path;
        row->chooseButton()->click();
        EXPECT_EQ(stored.value(u"app"_s), JSONValue(choice.path)) << "the path is what is stored";
        EXPECT_EQ(row->chosenPathLabel()->fullText(), choice.shown);
        EXPECT_EQ(row->chosenPathLabel()->toolTip(), choice.toolTip);
    }
}

TEST_F(FieldRowTest, ShortcutFieldRecordsOneKeyAndTakesTypedText)
{
    // Three spaces count as no shortcut, so the input shows its prompt and not a blank chip.
    auto form = makeForm(allKinds(), { { u"hotkey"_s, JSONValue(u"   "_s) } });
    PluginFieldRow *row = form->row(u"hotkey"_s);
    ShortcutInput *input = row->shortcutInput()->input();
    EXPECT_EQ(input->displayText(), u"Click to record a shortcut"_s);
    const FormHintTarget target = row->hintTargets().first();
    EXPECT_EQ(target.id, u"plugins.field.hotkey.shortcut"_s);
    EXPECT_EQ(target.priority, 10);

    target.action();
    EXPECT_TRUE(input->controller().isEditing());
    EXPECT_EQ(input->displayText(), u"Listening..."_s);
    // One complete token ends the recording: it is stored at once and the controller leaves its
    // editing state.
    monitors->sendToken(u"cmd+shift+f20"_s);
    EXPECT_EQ(stored.value(u"hotkey"_s), JSONValue(u"cmd+shift+f20"_s));
    EXPECT_FALSE(input->controller().isEditing());
    // A reason left behind would keep the engine suspended after the recorder has stopped.
    EXPECT_TRUE(engine.reasons.isEmpty());
    QLineEdit *text = row->shortcutInput()->textField();
    // The Super key is named as the chips name it; the file keeps "cmd".
    EXPECT_EQ(text->text(), u"super+shift+f20"_s);
    EXPECT_EQ(input->displayText(), u"super+shift+f20"_s);
    EXPECT_EQ(text->placeholderText(), u"super+shift+f20"_s);

    text->clear();
    // Stored text and chip differ on purpose: " k" is kept with its space, while the chip trims it
    // to "k".
    QTest::keyClicks(text, u" k"_s);
    EXPECT_EQ(stored.value(u"hotkey"_s), JSONValue(u" k"_s)) << "typed text is stored as it is";
    EXPECT_EQ(input->displayText(), u"k"_s) << "the chip shows the trimmed token";
    EXPECT_EQ(input->chips()->tokens(), QStringList { u"k"_s });
    EXPECT_TRUE(input->chips()->isVisibleTo(input));

    // Both spellings of the modifier are stored as cmd+k. The text box keeps whichever one was
    // typed, since rewriting it would move the caret during typing.
    for (const QString &typed : { u"super+k"_s, u"cmd+k"_s }) {
        text->clear();
        QTest::keyClicks(text, typed);
        EXPECT_EQ(stored.value(u"hotkey"_s), JSONValue(u"cmd+k"_s)) << typed.toStdString();
        EXPECT_EQ(text->text(), typed) << "the typed text stays under the caret";
    }
    // The last text typed was cmd+k, which already stands for the stored value. A refresh
    // therefore leaves it, although the same value shown afresh would be spelled super+k.
    row->refresh();
    EXPECT_EQ(text->text(), u"cmd+k"_s) << "a value the field already holds is not rewritten";
}

TEST_F(FieldRowTest, MessagesDescriptionAndHelp)
{
    auto form = makeForm(allKinds());
    form->setMissingRequiredFieldKeys({ u"name"_s });
    form->show();
    PluginFieldRow *name = form->row(u"name"_s);
    EXPECT_TRUE(name->missingLabel()->isVisible());
    EXPECT_EQ(name->missingLabel()->text(), u"Required field is missing."_s);
    EXPECT_TRUE(name->descriptionLabel()->isVisible());
    // A field without help text has no button at all, so helpButton() can be null. The description
    // label differs: `count` has one, merely hidden.
    ASSERT_NE(name->helpButton(), nullptr);
    name->helpButton()->click();
    EXPECT_TRUE(name->helpButton()->isPresented());
    // Closes the help again before the remaining rows are examined.
    name->helpButton()->setPresented(false);

    PluginFieldRow *count = form->row(u"count"_s);
    EXPECT_FALSE(count->missingLabel()->isVisible());
    EXPECT_FALSE(count->descriptionLabel()->isVisible());
    EXPECT_EQ(count->helpButton(), nullptr);
}

TEST_F(FieldRowTest, TextHintFocusesTheFieldAndHighlightsItsBox)
{
    auto form = makeForm(allKinds());
    form->show();
    form->activateWindow();
    // Qt gives keyboard focus to a widget only in the active window, so hasFocus() would fail
    // below if the test did not wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    PluginFieldRow *row = form->row(u"count"_s);
    EXPECT_FALSE(row->isTextFieldFocused());
    row->hintTargets().first().action();
    EXPECT_TRUE(row->textField()->hasFocus());
    EXPECT_TRUE(row->isTextFieldFocused());
    // Moving the focus ends the edit in `count`. That field has no stored value, and merely
    // passing through it must not write one.
    form->row(u"name"_s)->focusTextField();
    EXPECT_FALSE(row->isTextFieldFocused());
    EXPECT_EQ(edits, 0) << "focus leaving an unedited number field writes nothing";
}

TEST_F(FieldRowTest, EveryRowsFirstHintTargetIsThePluginLayersTarget)
{
    // Once without a namespace and once with one: `count` has the id plugins.field.count.text in
    // the first round and settings.plugins.field.count.text in the second.
    for (const std::optional<QString> &hintNamespace : { std::optional<QString>(), std::optional(u"settings.plugins"_s) }) {
        auto form = makeForm(allKinds(), {}, std::nullopt, hintNamespace);
        ASSERT_EQ(form->rows().size(), allKinds().size());
        for (PluginFieldRow *row : form->rows()) {
            SCOPED_TRACE(row->field().key.toStdString());
            // The id is worked out both by the row and by the field's schema. They must agree, or
            // a hint looked up by the schema's id would find no row.
            EXPECT_EQ(row->hintTargets().first().id, row->field().hintTargetID(hintNamespace));
            // Each first target also names the widget it belongs to.
            EXPECT_NE(row->hintTargets().first().widget, nullptr);
        }
    }
}

TEST_F(FieldRowTest, DependentFieldAppearsOnceItsControlMatches)
{
    PluginFieldSchema detail = makeField(u"detail", PluginFieldKind::String);
    detail.dependsOn = u"enabled"_s;
    // The condition is a list of texts, so the toggle's bool true is matched as "true".
    detail.visibleWhen = QStringList { u"true"_s };
    auto form = makeForm({ makeField(u"enabled", PluginFieldKind::Boolean), detail });
    // While its condition fails the field has no row, not a hidden one, so callers must expect
    // null here.
    EXPECT_EQ(form->row(u"detail"_s), nullptr);
    PluginFieldRow *toggle = form->row(u"enabled"_s);
    // makeForm's slot only stores the edit and does not hand it back, so the form has to work out
    // the visible rows from its own new value.
    toggle->toggleValue();
    ASSERT_NE(form->row(u"detail"_s), nullptr);
    // The pointer must be the same one: replacing the row would drop its focus and leave callers
    // holding a dead widget.
    EXPECT_EQ(form->row(u"enabled"_s), toggle) << "the other rows keep their identity";
}

} // namespace
} // namespace pellix::test

namespace pellix::test {
namespace {

TEST_F(FieldRowTest, ShownRowsRegisterTheirHintActions)
{
    AppActionRegistryDependencies dependencies;
    dependencies.mainExecutor = &executor;
    // Declared before the form, so it is destroyed after it and is still there when the form's
    // rows go away.
    AppActionRegistry registry(dependencies);
    // Must be set before makeForm, which passes the environment to the form as it is built.
    environment.registry = &registry;
    auto form = makeForm(allKinds());
    form->show();
    const QHash<QString, HintActionRegistration> &actions = registry.hintActions();
    for (PluginFieldRow *row : form->rows())
        EXPECT_TRUE(actions.contains(row->field().hintTargetID(std::nullopt))) << row->field().key.toStdString();
    // The loop checks each row's first target; a path row has a second one that has to be
    // registered as well.
    EXPECT_TRUE(actions.contains(u"plugins.field.folder.choose"_s));

    actions.value(u"plugins.field.enabled.toggle"_s).perform();
    EXPECT_EQ(stored.value(u"enabled"_s), JSONValue(true));

    panel.reply = u"/usr/share/applications/mail.desktop"_s;
    // value() returns a copy of the registration, so the action can keep running while it changes
    // which targets are registered: choosing the application swaps the button for the pencil under
    // the same id.
    actions.value(u"plugins.field.app.choose"_s).perform();
    EXPECT_TRUE(registry.hintActions().contains(u"plugins.field.app.choose"_s))
        << "the pencil takes over the target of the Choose App button";

    // Hiding is enough to withdraw the actions. The form still exists, but its hints must not be
    // reachable while it is off screen.
    form->hide();
    EXPECT_TRUE(registry.hintActions().isEmpty());
}

} // namespace
} // namespace pellix::test
