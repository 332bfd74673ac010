// The action form containers offscreen: the form picker and its reset of the parameters, a form
// whose first id is empty left alone when shown, the window-manager operation panel, and the
// item-name field.

#include "FormFixture.h"

#include "commands/plugins/AerospaceCommandCatalogue.h"
#include "ui/editors/forms/PluginActionFormRules.h"
#include "ui/editors/forms/widgets/FieldHelpButton.h"
#include "ui/editors/forms/widgets/OperationDetailsPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pellix::test {
namespace {

// Two forms that share the key `target`, where the second alone gives it a default. A test can so
// tell a parameter that was reset from one carried over by its equal key. `firstID` lets a test
// give the first form an empty id.
PluginActionDescriptor twoForms(const QString &firstID = u"window"_s)
{
    PluginFieldSchema title = makeField(u"title", PluginFieldKind::String, u"Title");
    PluginFieldSchema target = makeField(u"target", PluginFieldKind::String, u"Target");
    PluginFieldSchema spaceTarget = target;
    spaceTarget.defaultValue = JSONValue(u"space-default"_s);
    PluginFieldSchema index = makeField(u"index", PluginFieldKind::Integer, u"Index");
    PluginActionDescriptor descriptor;
    descriptor.id = u"focus"_s;
    descriptor.forms = QList<PluginActionFormSchema> {
        { firstID, u"Window"_s, u"Focus one window."_s, std::nullopt, { title, target }, std::nullopt },
        { u"space"_s, u"Space"_s, u"Focus a space."_s, std::nullopt, { spaceTarget, index }, std::nullopt },
    };
    return descriptor;
}

class ActionFormTest : public FormFixture
{
protected:
    // Builds the view and plays its owner. Values are set before the connection is made, so the
    // initial fill does not count as an edit.
    std::unique_ptr<PluginActionFormView> makeActionForm(const PluginActionDescriptor &descriptor,
        const JSONObject &values, const std::optional<QString> &pluginID = std::nullopt)
    {
        auto view = std::make_unique<PluginActionFormView>(descriptor, pluginID, u"main.editor.X"_s, environment);
        view->setValues(values);
        stored = values;
        QObject::connect(view.get(), &PluginActionFormView::valuesEdited, view.get(),
            [this, raw = view.get()](const JSONObject &edited) {
                stored = edited;
                ++edits;
                // This runs inside the view's own signal. setValues must therefore not report the
                // echoed values as a new edit, or the slot would call itself without end.
                raw->setValues(edited); // the owner echoes the draft back
            });
        return view;
    }
};

TEST_F(ActionFormTest, SavedFormIsShownWithItsDescriptionAndFields)
{
    // `_form` names the form in use, here the second one, and the remaining keys are its
    // parameters.
    auto view = makeActionForm(twoForms(), { { u"_form"_s, JSONValue(u"space"_s) }, { u"index"_s, JSONValue(2) } });
    view->show();
    executor.drain();
    ASSERT_NE(view->formPicker(), nullptr);
    EXPECT_EQ(view->formPicker()->currentText(), u"Space"_s);
    EXPECT_EQ(view->formDescription()->text(), u"Focus a space."_s);
    QStringList keys;
    for (PluginFieldRow *row : view->schemaForm()->rows())
        keys.append(row->field().key);
    // The schema lists target before index; the rows come out as Index, Target because the titles
    // are sorted.
    EXPECT_EQ(keys, (QStringList { u"index"_s, u"target"_s })) << "ordered by title";
    EXPECT_EQ(view->schemaForm()->row(u"index"_s)->textField()->text(), u"2"_s);
    // The namespace given to the view takes the place of the leading "plugins" seen in hint ids of
    // forms without one.
    EXPECT_EQ(view->hintTargets().first().id, u"main.editor.X.field.index.text"_s);
    EXPECT_EQ(edits, 0);
}

TEST_F(ActionFormTest, SwitchingTheFormResetsEveryParameter)
{
    // Starts from the values the rules produce for choosing "window", the state an owner would
    // hold after that choice.
    auto view = makeActionForm(twoForms(), PluginActionFormRules::applyForm(twoForms(), u"window"_s).value());
    QTest::keyClicks(view->schemaForm()->row(u"target"_s)->textField(), u"typed"_s);
    ASSERT_EQ(stored.value(u"target"_s), JSONValue(u"typed"_s));

    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so the test emits
    // it by hand. The picker's own index does not move through this; the view has to act on the
    // index in the signal.
    Q_EMIT view->formPicker()->activated(1);
    // Compared as a whole object: `title` must be gone, `target` takes the new form's default in
    // place of "typed", and `index`, which has no default, starts at 0.
    const JSONObject expected {
        { u"_form"_s, JSONValue(u"space"_s) },
        { u"target"_s, JSONValue(u"space-default"_s) },
        { u"index"_s, JSONValue(0) },
    };
    EXPECT_EQ(stored, expected) << "the typed target is gone though the new form has a target too";
    EXPECT_EQ(view->formDescription()->text(), u"Focus a space."_s);
    EXPECT_EQ(view->schemaForm()->row(u"target"_s)->textField()->text(), u"space-default"_s);

    const int before = edits;
    // QComboBox sends activated even when the entry is already current, so the view must notice
    // that "space" is in use. A second reset would throw away what the user had entered.
    Q_EMIT view->formPicker()->activated(1);
    EXPECT_EQ(edits, before) << "choosing the form in use again keeps the parameters";
}

TEST_F(ActionFormTest, ShowingAFormWhoseFirstIdIsEmptyKeepsTheSavedParameters)
{
    // There is no `_form` key here, and the first form's id is empty. Showing the view must not be
    // mistaken for choosing a form, which would replace Mail and inbox with defaults.
    const JSONObject saved { { u"title"_s, JSONValue(u"Mail"_s) }, { u"target"_s, JSONValue(u"inbox"_s) } };
    auto view = makeActionForm(twoForms(u""_s), saved);
    view->show();
    executor.drain();
    view->hide();
    // Shown a second time because a reset could also be tied to a later show; the drain after it
    // runs whatever that show deferred.
    view->show();
    executor.drain();
    EXPECT_EQ(edits, 0);
    EXPECT_EQ(view->values(), saved);
    EXPECT_EQ(view->schemaForm()->row(u"title"_s)->textField()->text(), u"Mail"_s);
}

TEST_F(ActionFormTest, ActionWithoutFormsHasNoPickerAndWritesNoFormKey)
{
    PluginActionDescriptor plain;
    // `forms` stays unset, so the fields come from parametersSchema. The comparison below takes in
    // the whole object and would fail on a stray `_form` key.
    plain.parametersSchema = { makeField(u"command", PluginFieldKind::String, u"Command") };
    auto view = makeActionForm(plain, {});
    EXPECT_EQ(view->formPicker(), nullptr);
    QTest::keyClicks(view->schemaForm()->row(u"command"_s)->textField(), u"ls"_s);
    EXPECT_EQ(stored, (JSONObject { { u"command"_s, JSONValue(u"ls"_s) } }));
}

TEST_F(ActionFormTest, OperationPanelOnlyForTheWindowManagersOperationField)
{
    PluginFieldSchema operation = makeField(u"operation", PluginFieldKind::EnumChoice, u"Operation");
    operation.options = QList<PluginFieldOption> {};
    for (const AerospaceOperation &entry : aerospaceOperations().first(3))
        operation.options->append({ QString::fromUtf16(entry.label), JSONValue(QString::fromUtf16(entry.identifier)) });
    PluginActionDescriptor descriptor;
    descriptor.parametersSchema = { operation };
    // The second operation is stored, so a panel that always described the first entry would fail.
    const QString second = QString::fromUtf16(aerospaceOperations()[1].identifier);

    auto view = makeActionForm(descriptor, { { u"operation"_s, JSONValue(second) } }, kAerospacePluginID.toString());
    view->show();
    OperationDetailsPanel *panel = view->schemaForm()->row(u"operation"_s)->operationPanel();
    ASSERT_TRUE(panel->isVisible());
    // The catalogue returns a pair: the description first, the command line second.
    EXPECT_EQ(panel->command(), aerospaceCommandCatalogue(second).second);
    EXPECT_TRUE(panel->command().startsWith(u"aerospace "_s));

    // Choosing entry 0 goes through the field's write and the owner's echo before the panel is
    // read again.
    Q_EMIT view->schemaForm()->row(u"operation"_s)->picker()->activated(0);
    const QString first = QString::fromUtf16(aerospaceOperations()[0].identifier);
    EXPECT_EQ(panel->description(), aerospaceCommandCatalogue(first).first) << "follows the chosen operation";

    // Same descriptor and same value; the plugin id is the one difference. The row still has a
    // panel object, it is just not visible.
    auto other = makeActionForm(descriptor, { { u"operation"_s, JSONValue(second) } }, u"core.other"_s);
    other->show();
    EXPECT_FALSE(other->schemaForm()->row(u"operation"_s)->operationPanel()->isVisible());
}

TEST_F(ActionFormTest, NameFieldTakesItsHintFromTheTitle)
{
    PluginItemNameSchema schema { u"Window Title"_s, u""_s, true, std::nullopt, u""_s };
    // Without an id of its own the field derives one from the title: "Window Title" becomes
    // "window-title" after the prefix. The title also stands in for the absent placeholder, and
    // the empty description and help text create no widgets, so both accessors return null.
    PluginActionNameField field(schema, std::nullopt);
    EXPECT_EQ(field.hintTarget().id, u"plugins.actionname.window-title"_s);
    EXPECT_EQ(field.hintTarget().priority, 15);
    EXPECT_EQ(field.textField()->placeholderText(), u"Window Title"_s);
    EXPECT_EQ(field.descriptionLabel(), nullptr);
    EXPECT_EQ(field.helpButton(), nullptr);
    QString edited;
    QObject::connect(&field, &PluginActionNameField::valueEdited, [&edited](const QString &value) { edited = value; });
    QTest::keyClicks(field.textField(), u"Inbox"_s);
    EXPECT_EQ(edited, u"Inbox"_s);

    // An id that is passed in is used unchanged, and the schema's own placeholder wins over the
    // title.
    PluginActionNameField named({ u"Name"_s, u"Shown in lists"_s, false, u"e.g. Mail"_s, u"More"_s }, u"main.x.actionName"_s);
    EXPECT_EQ(named.hintTarget().id, u"main.x.actionName"_s);
    EXPECT_EQ(named.textField()->placeholderText(), u"e.g. Mail"_s);
    ASSERT_NE(named.descriptionLabel(), nullptr);
    EXPECT_NE(named.helpButton(), nullptr);
}

} // namespace
} // namespace pellix::test
