// What the field rows and form containers decide without widgets: hint ids against the plugin
// layer's, menu items, placeholders, the shown value, the form picker and applying a form.

#include "ui/editors/forms/PluginActionFormRules.h"
#include "ui/editors/forms/PluginFieldRowRules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Builds small field schemas and action descriptors in memory and checks what the form rules
// derive from them. The field half covers hint ids, menu items and placeholders; the form half
// covers the shown value, the form picker and the parameters written when a form is applied. This
// helper gives each schema its key as its title, and tests that need another title set it
// afterwards. Nothing is shared between tests, since each builds its own schemas.
PluginFieldSchema field(const QString &key, PluginFieldKind kind, std::optional<PluginPathKind> pathKind = {})
{
    PluginFieldSchema schema;
    schema.key = key;
    schema.type = kind;
    schema.title = key;
    schema.pathKind = pathKind;
    return schema;
}

TEST(PluginFieldRowRulesTest, FirstHintTargetIsThePluginLayersTargetForEveryKind)
{
    // The kinds come from the enums' raw values, so a newly listed kind is covered without
    // touching this test. Path appears once without a path kind and then once with each.
    QList<PluginFieldSchema> fields;
    for (const QString &raw : enumRawValues<PluginFieldKind>())
        fields.append(field(u"k"_s, *enumFromRaw<PluginFieldKind>(raw)));
    for (const QString &raw : enumRawValues<PluginPathKind>())
        fields.append(field(u"k"_s, PluginFieldKind::Path, enumFromRaw<PluginPathKind>(raw)));
    for (const std::optional<QString> &hintNamespace : { std::optional<QString>(), std::optional(u"settings.plugins"_s),
             std::optional(u"main.editor.0A-1"_s) }) {
        for (const PluginFieldSchema &schema : fields) {
            SCOPED_TRACE(QString(rawValue(schema.type) + u' ' + (schema.pathKind ? rawValue(*schema.pathKind) : QString()))
                    .toStdString());
            const QStringList suffixes = PluginFieldRowRules::hintSuffixes(schema);
            ASSERT_FALSE(suffixes.isEmpty());
            // Both sides build the id on their own: the row from its first suffix, the schema from
            // its own rule. If they drift apart, a hint aimed at the field no longer finds the
            // row's first target.
            EXPECT_EQ(PluginFieldRowRules::hintID(hintNamespace, schema.key, suffixes.first()),
                schema.hintTargetID(hintNamespace));
        }
    }
    const PluginFieldSchema path = field(u"path"_s, PluginFieldKind::Path, PluginPathKind::Directory);
    EXPECT_EQ(PluginFieldRowRules::hintSuffixes(path), (QStringList { u"text"_s, u"choose"_s }));
    // Without a namespace the id starts with plugins.field, followed by the key and the suffix.
    EXPECT_EQ(PluginFieldRowRules::hintID(std::nullopt, u"path"_s, u"choose"_s), u"plugins.field.path.choose"_s);
    EXPECT_EQ(PluginFieldRowRules::hintSuffixes(field(u"p"_s, PluginFieldKind::Path)),
        (QStringList { u"text"_s, u"choose"_s }))
        << "a path without a kind is a file path";
}

TEST(PluginFieldRowRulesTest, MenuItemsCarryTheOptionsJSONValues)
{
    PluginFieldSchema choice = field(u"mode"_s, PluginFieldKind::EnumChoice);
    EXPECT_TRUE(PluginFieldRowRules::menuItems(choice).isEmpty()) << "no options, no items";
    // The options are unset until here, which is the case the check above covers.
    choice.options = QList<PluginFieldOption> {
        { u"Left"_s, JSONValue(u"left"_s) },
        { u"Three"_s, JSONValue(3) },
        { u"On"_s, JSONValue(true) },
        { u"Nothing"_s, JSONValue(nullptr) },
    };
    // An item's id is the option's value when that is a text, and otherwise its title: the value
    // "left" gives the id left, while the number 3 gives Three. The value itself keeps its JSON
    // type.
    const QList<PopupMenuItem> expected {
        { u"left"_s, u"Left"_s, JSONValue(u"left"_s) },
        { u"Three"_s, u"Three"_s, JSONValue(3) },
        { u"On"_s, u"On"_s, JSONValue(true) },
        { u"Nothing"_s, u"Nothing"_s, JSONValue(nullptr) },
    };
    EXPECT_EQ(PluginFieldRowRules::menuItems(choice), expected);
}

TEST(PluginFieldRowRulesTest, PlaceholderIsTheFieldsOwnEvenWhenEmpty)
{
    PluginFieldSchema text = field(u"name"_s, PluginFieldKind::String);
    text.title = u"Name"_s;
    EXPECT_EQ(PluginFieldRowRules::placeholderText(text), u"Name"_s);
    // A placeholder that is set but empty counts as the field's own. Only an unset one falls back
    // to the title, so the two must not be merged into one emptiness test.
    text.placeholder = u""_s;
    EXPECT_EQ(PluginFieldRowRules::placeholderText(text), u""_s);
    text.placeholder = u"e.g. Mail"_s;
    EXPECT_EQ(PluginFieldRowRules::placeholderText(text), u"e.g. Mail"_s);
}

TEST(PluginActionFormRulesTest, ShownValueIsStoredElseDefaultElseKindDefault)
{
    PluginFieldSchema count = field(u"count"_s, PluginFieldKind::Integer);
    // With neither a stored value nor a default, the kind decides: 0 for an integer and false for
    // a boolean.
    EXPECT_EQ(PluginActionFormRules::fieldValue({}, count), JSONValue(0));
    count.defaultValue = JSONValue(3);
    EXPECT_EQ(PluginActionFormRules::fieldValue({}, count), JSONValue(3));
    // The key's presence decides, not its value, so the default of 3 does not replace a stored
    // null.
    EXPECT_EQ(PluginActionFormRules::fieldValue({ { u"count"_s, JSONValue(nullptr) } }, count), JSONValue(nullptr))
        << "a stored null is a stored value";
    EXPECT_EQ(PluginActionFormRules::fieldValue({}, field(u"on"_s, PluginFieldKind::Boolean)), JSONValue(false));
}

// Builds an action with two forms that share the key target. Only the second form gives it a
// default, "second", so the applied value tells which form's schema was read. The first form's id
// is a parameter so that a test can make it empty.
PluginActionDescriptor twoFormAction(const QString &firstID = u"window"_s)
{
    PluginFieldSchema title = field(u"title"_s, PluginFieldKind::String);
    title.defaultValue = JSONValue(u"Untitled"_s);
    PluginFieldSchema sharedInFirst = field(u"target"_s, PluginFieldKind::String);
    PluginFieldSchema sharedInSecond = field(u"target"_s, PluginFieldKind::String);
    sharedInSecond.defaultValue = JSONValue(u"second"_s);
    PluginFieldSchema count = field(u"count"_s, PluginFieldKind::Integer);
    count.order = 1;
    PluginFieldSchema hidden = field(u"extra"_s, PluginFieldKind::Boolean);
    hidden.dependsOn = u"count"_s;
    // The field shows only for a count matching 5.0. Applying the form sets count to 0, so extra
    // is hidden at that moment and still has to receive its default.
    hidden.visibleWhen = QStringList { u"5.0"_s };

    PluginActionDescriptor descriptor;
    descriptor.id = u"act"_s;
    descriptor.forms = QList<PluginActionFormSchema> {
        { firstID, u"Window"_s, u"One window"_s, std::nullopt, { title, sharedInFirst }, std::nullopt },
        { u"space"_s, u"Space"_s, std::nullopt, std::nullopt, { sharedInSecond, count, hidden }, std::nullopt },
    };
    return descriptor;
}

TEST(PluginActionFormRulesTest, ApplyingAFormReplacesEveryParameterWithItsDefaults)
{
    const PluginActionDescriptor descriptor = twoFormAction();
    const std::optional<JSONObject> applied = PluginActionFormRules::applyForm(descriptor, u"space"_s);
    // The expected object is complete. The value target comes from the second form's schema, count
    // and extra get their kinds' defaults, and _form records the chosen id. The first form's title
    // must not appear.
    const JSONObject expected {
        { u"target"_s, JSONValue(u"second"_s) },
        { u"count"_s, JSONValue(0) },
        { u"extra"_s, JSONValue(false) },
        { u"_form"_s, JSONValue(u"space"_s) },
    };
    EXPECT_EQ(applied, expected) << "hidden fields get their defaults too; nothing else is kept";

    // A plain parameter schema is not a form. Unset forms, an empty list and an unknown id all
    // give nullopt, so the caller can tell a refusal from an applied form.
    PluginActionDescriptor withoutForms;
    withoutForms.parametersSchema = { field(u"a"_s, PluginFieldKind::String) };
    EXPECT_EQ(PluginActionFormRules::applyForm(withoutForms, u"space"_s), std::nullopt);
    withoutForms.forms = QList<PluginActionFormSchema> {};
    EXPECT_EQ(PluginActionFormRules::applyForm(withoutForms, u""_s), std::nullopt) << "an empty form list";
    EXPECT_EQ(PluginActionFormRules::applyForm(descriptor, u"nope"_s), std::nullopt);

    // An empty id is valid when a form really carries it. The refusal above for the same id
    // therefore comes from the empty list and not from the id.
    const std::optional<JSONObject> unnamed = PluginActionFormRules::applyForm(twoFormAction(u""_s), u""_s);
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->value(u"_form"_s), JSONValue(u""_s));
    EXPECT_EQ(unnamed->value(u"title"_s), JSONValue(u"Untitled"_s));
}

TEST(PluginActionFormRulesTest, FormPickerShowsTheFormInUse)
{
    const PluginActionDescriptor descriptor = twoFormAction();
    EXPECT_EQ(PluginActionFormRules::formPickerItems(descriptor),
        (QList<PopupMenuItem> { { u"window"_s, u"Window"_s, JSONValue(u"window"_s) },
            { u"space"_s, u"Space"_s, JSONValue(u"space"_s) } }));
    // The _form parameter names the form in use. An id that no form has, such as "gone", falls
    // back to the first form, and an action without forms gives an empty text.
    EXPECT_EQ(PluginActionFormRules::formPickerSelection(descriptor, { { u"_form"_s, JSONValue(u"space"_s) } }),
        u"space"_s);
    EXPECT_EQ(PluginActionFormRules::formPickerSelection(descriptor, { { u"_form"_s, JSONValue(u"gone"_s) } }),
        u"window"_s);
    EXPECT_EQ(PluginActionFormRules::formPickerSelection(PluginActionDescriptor {}, {}), u""_s);
}

TEST(PluginActionFormRulesTest, NameFieldHintIDFromTheTitle)
{
    // A derived id uses the title in lower case with a hyphen for the space. A hint id that is
    // passed in wins and is used unchanged.
    EXPECT_EQ(PluginActionFormRules::nameFieldHintID(std::nullopt, u"Window Title"_s),
        u"plugins.actionname.window-title"_s);
    EXPECT_EQ(PluginActionFormRules::nameFieldHintID(u"main.editor.X.actionName"_s, u"Window Title"_s),
        u"main.editor.X.actionName"_s);
}

} // namespace
} // namespace pellix
