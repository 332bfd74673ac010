/*
 * Checks how an action read from JSON picks a form, orders and hides its fields, fills in
 * parameters and names hint targets, and how actions are found among plugins. Form selection comes
 * first in that chain: it decides which schema the ordering, the visibility filter and the
 * defaults then work on. Several form tests share one JSON action with three forms, and table rows
 * are traced so that a failure shows its case. The lookup tests need no JSON; they build
 * descriptors in code and query them through the active map or the published list.
 */
#include "commands/plugins/PluginManager.h"

#include "PluginSchemaJSON.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::actionFromJson;
using test::fieldFromJson;
using test::keysOf;

// Three forms: "basic" chosen by the operation alpha, "advanced" by beta or the number 1 (its main
// field is keyed "mode", yet only "operation" is compared), "text" whose main field is a text.
const char *const kFormsAction
    = R"({"id":"act","mainElementKey":"operation","itemName":{"title":"Name","required":false},
  "forms":[
    {"id":"basic","parametersSchema":[
      {"key":"operation","type":"enum","options":[{"label":"Alpha","value":"alpha"},{"label":"Shared","value":"shared"}]},
      {"key":"name","type":"string","default":"n","order":5}]},
    {"id":"advanced","mainElementKey":"mode","parametersSchema":[
      {"key":"detail","type":"string","default":"d","dependsOn":"level","visibleWhen":["9.0"]},
      {"key":"mode","type":"enum","options":[{"label":"Beta","value":"beta"},{"label":"Shared","value":"shared"},{"label":"One","value":"1.0"}]},
      {"key":"level","type":"integer","default":3}]},
    {"id":"text","parametersSchema":[{"key":"operation","type":"string","default":"gamma"}]}
  ]})";

// One case of form selection: the parameters handed in and the identifier of the form they must
// lead to. The name only labels a failure.
struct FormRow
{
    const char *name;
    JSONObject params;
    const char *form;
};

// The value under "_form" is tried first, then "operation", and the first form is the fallback
// when neither matches. So an action that has forms yields one here even for useless parameters.
TEST(PluginActionFormsTest, FormSelection)
{
    const PluginActionDescriptor action = actionFromJson(kFormsAction);
    const auto op = [](const JSONValue &value) { return std::pair { u"operation"_s, value }; };
    const auto form = [](const JSONValue &value) { return std::pair { u"_form"_s, value }; };
    // In the last row the number 1 selects "advanced", whose option is the text "1.0": a whole
    // number gets a decimal part when it is flattened for comparison. The gamma row passes an
    // unknown "_form" so that only the operation could select "text"; a text field has no options
    // to match, so even its own default leads back to "basic".
    const std::vector<FormRow> rows {
        { "no parameters: the first form", {}, "basic" },
        { "_form names a form", { form(u"advanced"_s) }, "advanced" },
        { "_form wins over the operation", { form(u"text"_s), op(u"beta"_s) }, "text" },
        { "_form naming no form is ignored", { form(u"missing"_s) }, "basic" },
        { "_form as a number is ignored", { form(2) }, "basic" },
        { "ignored _form, operation decides", { form(u"missing"_s), op(u"beta"_s) }, "advanced" },
        { "operation of another form's main field", { op(u"beta"_s) }, "advanced" },
        { "operation with a leading space matches nothing", { op(u" beta"_s) }, "basic" },
        { "blank operation", { op(u"  \n"_s) }, "basic" },
        { "a text main field is never chosen", { form(u"missing"_s), op(u"gamma"_s) }, "basic" },
        { "two forms offer it: the earlier wins", { op(u"shared"_s) }, "basic" },
        { "only the parameter operation is compared", { { u"mode"_s, JSONValue(u"beta"_s) } }, "basic" },
        { "a number operation is compared as its flattened text", { op(1) }, "advanced" },
    };
    for (const FormRow &row : rows) {
        SCOPED_TRACE(row.name);
        // The identifier and the form itself are asked for separately and must agree for the same
        // parameters.
        EXPECT_EQ(action.selectedFormID(row.params), QString::fromLatin1(row.form));
        // Ends the test when no form came back, because the next line reads through the optional.
        ASSERT_TRUE(action.selectedForm(row.params).has_value());
        EXPECT_EQ(action.selectedForm(row.params)->id, QString::fromLatin1(row.form));
    }

    // A missing "forms" key and an empty "forms" array must behave alike: no form is selected,
    // even if "_form" is given, and the fields come from the action's own parametersSchema.
    for (const char *json : { R"({"id":"plain","parametersSchema":[{"key":"a","type":"string"}]})",
             R"({"id":"empty","forms":[],"parametersSchema":[{"key":"a","type":"string"}]})" }) {
        SCOPED_TRACE(json);
        const PluginActionDescriptor withoutForms = actionFromJson(json);
        EXPECT_EQ(withoutForms.selectedFormID({ form(u"x"_s) }), std::nullopt);
        EXPECT_EQ(withoutForms.selectedForm({}), std::nullopt);
        EXPECT_EQ(keysOf(withoutForms.orderedFields({})), QStringList { u"a"_s });
    }
}

// Sorting compares order, then title, then key, and leaves full ties as declared. The fields are
// listed out of sequence, so that the manifest's own order cannot pass for a sorted one.
TEST(PluginActionFormsTest, OrderedFields)
{
    // Each pair settles one rule. At order 7 the title "Z" (U+005A) comes before "a" (U+0061), so
    // case counts. At order 8, U+E000 comes before U+1F600 by code point, although the first
    // UTF-16 unit of the latter, D83D, is the smaller number; comparing QChars would swap the two.
    // The equal titles at order -3 leave the decision to the keys "alpha" and "zeta".
    const PluginActionDescriptor action = actionFromJson(R"({"id":"act","parametersSchema":[
        {"key":"none","type":"string","title":"Aaa"},
        {"key":"two","type":"string","order":2},
        {"key":"oneB","type":"string","order":1,"title":"B"},
        {"key":"oneA","type":"string","order":1,"title":"A"},
        {"key":"zeta","type":"string","order":-3,"title":"T"},
        {"key":"alpha","type":"string","order":-3,"title":"T"},
        {"key":"lower","type":"string","order":7,"title":"a"},
        {"key":"upper","type":"string","order":7,"title":"Z"},
        {"key":"astral","type":"string","order":8,"title":"\uD83D\uDE00"},
        {"key":"private","type":"string","order":8,"title":"\uE000"},
        {"key":"late","type":"string","title":"Aaa"},
        {"key":"late","type":"boolean","title":"Aaa"}]})");
    // Without order last; ties by title, then key, by code point and case-sensitively; stable.
    EXPECT_EQ(keysOf(action.orderedFields({})),
        (QStringList { u"alpha"_s, u"zeta"_s, u"oneA"_s, u"oneB"_s, u"two"_s, u"upper"_s, u"lower"_s, u"private"_s,
            u"astral"_s, u"late"_s, u"late"_s, u"none"_s }));
    // Index 9 is the first of the two "late" fields, equal in title and key. The string was
    // declared before the boolean, so finding it here shows that the sort is stable; the keys
    // alone could not tell.
    EXPECT_EQ(action.orderedFields({}).at(9).type, PluginFieldKind::String);

    // With forms, the fields are those of the selected form.
    const PluginActionDescriptor forms = actionFromJson(kFormsAction);
    // "name" has order 5 and so precedes "operation", which is declared first but has no order.
    EXPECT_EQ(keysOf(forms.orderedFields({})), (QStringList { u"name"_s, u"operation"_s }));
    // These fields have neither order nor title and end up by key, though declared as detail,
    // mode, level. "detail" is listed even though no level is given to show it: ordering does not
    // filter by visibility.
    EXPECT_EQ(keysOf(forms.orderedFields({ { u"_form"_s, JSONValue(u"advanced"_s) } })),
        (QStringList { u"detail"_s, u"level"_s, u"mode"_s }));
}

// For the plugin core.aerospace the choices of the field boundariesAction depend on the chosen
// operation; for other plugins the manifest's choices stand. The manifest offers only "m" here, so
// any other value in the result must come from that adjustment.
TEST(PluginActionFormsTest, VisibleFieldsAdjustTheWindowManagerBoundaries)
{
    const PluginActionDescriptor action = actionFromJson(R"({"id":"command","parametersSchema":[
        {"key":"operation","type":"enum","order":0,"options":[{"label":"Focus left","value":"focus-left"}]},
        {"key":"boundariesAction","type":"enum","order":1,"options":[{"label":"Manifest","value":"m"}]},
        {"key":"workspace","type":"string","order":2,"dependsOn":"operation","visibleWhen":["workspace-*"]}]})");
    // Joins the option values of boundariesAction with commas, so that both the choices and their
    // order are compared. A field without options, or a list without the field, gives an empty
    // text.
    const auto boundaryValues = [](const QList<PluginFieldSchema> &fields) {
        QStringList values;
        for (const PluginFieldSchema &field : fields) {
            if (field.key == u"boundariesAction")
                for (const PluginFieldOption &option : field.options.value_or(QList<PluginFieldOption>()))
                    values.append(option.value.toString());
        }
        return values.join(u',');
    };
    // One case: the plugin asking, the current parameters, and the boundary choices and field keys
    // that must result.
    struct Row
    {
        const char *name;
        std::optional<QString> pluginID;
        JSONObject params;
        const char *boundaries;
        QStringList keys;
    };
    const QStringList both { u"operation"_s, u"boundariesAction"_s };
    const QString aerospace = u"core.aerospace"_s;
    // With no operation the four choices of focus-left are expected. workspace-next matches the
    // pattern "workspace-*", so that row alone also shows the workspace field. The number 3
    // selects no special list, unlike a missing operation, and leaves "m" in place.
    const std::vector<Row> rows {
        { "no operation counts as focus-left", aerospace, {},
            "stop,fail,wrap-around-the-workspace,wrap-around-all-monitors", both },
        { "focus-dfs-prev", aerospace, { { u"operation"_s, JSONValue(u"focus-dfs-prev"_s) } },
            "stop,fail,wrap-around-the-workspace", both },
        { "move-mouse", aerospace, { { u"operation"_s, JSONValue(u"move-mouse"_s) } },
            "stop,fail,create-implicit-container", both },
        { "workspace-next keeps the manifest's choices", aerospace,
            { { u"operation"_s, JSONValue(u"workspace-next"_s) } }, "m", both + QStringList { u"workspace"_s } },
        { "a number operation keeps the manifest's choices", aerospace, { { u"operation"_s, JSONValue(3) } }, "m",
            both },
        { "another plugin", u"core.other"_s, {}, "m", both },
        { "no plugin", std::nullopt, {}, "m", both },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<PluginFieldSchema> fields = action.visibleFields(row.pluginID, row.params);
        EXPECT_EQ(keysOf(fields), row.keys);
        EXPECT_EQ(boundaryValues(fields), QString::fromLatin1(row.boundaries));
        // The adjustment may change only the boundaries field; the operation field must come
        // through equal to the one in the schema.
        EXPECT_EQ(fields.first(), action.parametersSchema.first());
    }
}

// Initial parameters are built from defaults alone, while normalizing completes parameters that
// already exist. Both write the selected form to "_form" if the action has forms, and normalizing
// keeps the other values it was given.
TEST(PluginActionFormsTest, InitialAndNormalizedParameters)
{
    const PluginActionDescriptor forms = actionFromJson(kFormsAction);
    // "operation" is an enum without a default, so it starts as an empty text and not as its first
    // option.
    const JSONObject basicInitial { { u"operation"_s, JSONValue(u""_s) }, { u"name"_s, JSONValue(u"n"_s) },
        { u"_form"_s, JSONValue(u"basic"_s) } };
    EXPECT_EQ(forms.initialParameters(std::nullopt), basicInitial);
    // Parameters that are already complete must come back unchanged, so normalizing them again
    // does no harm.
    EXPECT_EQ(forms.normalizedParameters(std::nullopt, basicInitial), basicInitial);

    // The first form's hidden fields get their defaults too, and "_form" replaces a field default.
    const PluginActionDescriptor hidden = actionFromJson(R"({"id":"act","forms":[{"id":"only","parametersSchema":[
        {"key":"kind","type":"enum","default":"simple"},
        {"key":"extra","type":"string","default":"e","dependsOn":"kind","visibleWhen":["complex"]},
        {"key":"_form","type":"string","default":"bogus"}]}]})");
    // "extra" is shown only for the kind "complex", yet its default "e" is present while kind is
    // "simple". The field that is itself keyed "_form" loses its default "bogus" to the form's
    // identifier.
    const JSONObject hiddenInitial { { u"kind"_s, JSONValue(u"simple"_s) }, { u"extra"_s, JSONValue(u"e"_s) },
        { u"_form"_s, JSONValue(u"only"_s) } };
    EXPECT_EQ(hidden.initialParameters(std::nullopt), hiddenInitial);
    // The value of the hidden "extra" was passed in, so it is kept; being hidden only prevents a
    // default from being added.
    EXPECT_EQ(hidden.normalizedParameters(std::nullopt, hiddenInitial), hiddenInitial);
    // Normalizing adds no default of a field hidden for these parameters.
    EXPECT_EQ(hidden.normalizedParameters(std::nullopt, {}),
        (JSONObject { { u"kind"_s, JSONValue(u"simple"_s) }, { u"_form"_s, JSONValue(u"only"_s) } }));

    // One case of normalizing: the parameters before and the complete object expected after.
    struct Row
    {
        const char *name;
        JSONObject params;
        JSONObject expected;
    };
    // Visibility follows the level. Without one the default 3 applies, which does not match "9.0",
    // so "detail" is left out; a level of 9 flattens to "9.0" and brings in "detail" with "d". In
    // the third row "operation" stays although the advanced form has no such field, and "mode"
    // becomes empty instead of taking over "beta". In the last row the number under the string
    // field "name" and the null under "x" are not corrected or dropped.
    const std::vector<Row> rows {
        { "_form of the second form adds only its visible defaults",
            { { u"_form"_s, JSONValue(u"advanced"_s) }, { u"mode"_s, JSONValue(u"beta"_s) } },
            { { u"_form"_s, JSONValue(u"advanced"_s) }, { u"mode"_s, JSONValue(u"beta"_s) },
                { u"level"_s, JSONValue(3) } } },
        { "a field shown by the parameters gets its default",
            { { u"_form"_s, JSONValue(u"advanced"_s) }, { u"level"_s, JSONValue(9) } },
            { { u"_form"_s, JSONValue(u"advanced"_s) }, { u"level"_s, JSONValue(9) }, { u"mode"_s, JSONValue(u""_s) },
                { u"detail"_s, JSONValue(u"d"_s) } } },
        { "the operation's form is written to _form", { { u"operation"_s, JSONValue(u"beta"_s) } },
            { { u"operation"_s, JSONValue(u"beta"_s) }, { u"_form"_s, JSONValue(u"advanced"_s) },
                { u"mode"_s, JSONValue(u""_s) }, { u"level"_s, JSONValue(3) } } },
        { "an unknown _form is replaced, other values stay",
            { { u"_form"_s, JSONValue(u"gone"_s) }, { u"name"_s, JSONValue(7) }, { u"x"_s, JSONValue() } },
            { { u"_form"_s, JSONValue(u"basic"_s) }, { u"name"_s, JSONValue(7) }, { u"x"_s, JSONValue() },
                { u"operation"_s, JSONValue(u""_s) } } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(forms.normalizedParameters(std::nullopt, row.params), row.expected);
    }

    // Without forms: the defaults of the visible fields only, and no "_form".
    const PluginActionDescriptor plain = actionFromJson(R"({"id":"act","parametersSchema":[
        {"key":"mode","type":"enum","default":"a"},
        {"key":"forA","type":"integer","default":1,"dependsOn":"mode","visibleWhen":["a"]},
        {"key":"forB","type":"boolean","dependsOn":"mode","visibleWhen":["b"]}]})");
    // "forA" is included because the default "a" of "mode" already counts when visibility is
    // decided. "forB" waits for "b" and is left out.
    EXPECT_EQ(plain.initialParameters(std::nullopt),
        (JSONObject { { u"mode"_s, JSONValue(u"a"_s) }, { u"forA"_s, JSONValue(1) } }));
    // With "b" given the two fields trade places: the default of "forA" is not added, and "forB",
    // a boolean without a default, starts as false.
    EXPECT_EQ(plain.normalizedParameters(std::nullopt, { { u"mode"_s, JSONValue(u"b"_s) } }),
        (JSONObject { { u"mode"_s, JSONValue(u"b"_s) }, { u"forB"_s, JSONValue(false) } }));
}

// A target is the namespace, ".field.", the field's key and a suffix for the kind of control,
// joined in that order.
TEST(PluginActionFormsTest, FieldHintTargets)
{
    struct Row
    {
        const char *field;
        std::optional<QString> hintNamespace;
        const char *expected;
    };
    const QString ns = u"main.editor.1234"_s;
    // Of the path fields only pathKind "application" gets "choose"; files, directories and paths
    // without a kind are typed as text. A missing namespace becomes "plugins", but an empty one is
    // used as it is, which leaves the target starting with a dot.
    const std::vector<Row> rows {
        { R"({"key":"a","type":"string"})", ns, "main.editor.1234.field.a.text" },
        { R"({"key":"a","type":"integer"})", ns, "main.editor.1234.field.a.text" },
        { R"({"key":"a","type":"number"})", ns, "main.editor.1234.field.a.text" },
        { R"({"key":"a","type":"shortcut"})", ns, "main.editor.1234.field.a.shortcut" },
        { R"({"key":"a","type":"boolean"})", ns, "main.editor.1234.field.a.toggle" },
        { R"({"key":"a","type":"enum"})", ns, "main.editor.1234.field.a.picker" },
        { R"({"key":"a","type":"path","pathKind":"application"})", ns, "main.editor.1234.field.a.choose" },
        { R"({"key":"a","type":"path","pathKind":"file"})", ns, "main.editor.1234.field.a.text" },
        { R"({"key":"a","type":"path","pathKind":"directory"})", ns, "main.editor.1234.field.a.text" },
        { R"({"key":"a","type":"path"})", ns, "main.editor.1234.field.a.text" },
        { R"({"key":"path","type":"path","pathKind":"application"})", std::nullopt, "plugins.field.path.choose" },
        { R"({"key":"a","type":"string"})", u""_s, ".field.a.text" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.field);
        EXPECT_EQ(fieldFromJson(row.field).hintTargetID(row.hintNamespace), QString::fromLatin1(row.expected));
    }
}

// The target belongs to one field: that of the first form's main key, else of the action's main
// key, else the first in sorted order. The item name is used only when there are no fields at all.
TEST(PluginActionFormsTest, MainElementHintTarget)
{
    // One case: the action as JSON, the namespace, and the target expected, or no value where
    // there is nothing to point at.
    struct Row
    {
        const char *name;
        const char *action;
        std::optional<QString> hintNamespace;
        std::optional<QString> expected;
    };
    const QString ns = u"main.editor.X"_s;
    // In the third row "early" wins over "late", which is declared first, because only "early" has
    // an order. "x" depends on a field that does not exist and still gets a target, so visibility
    // is not consulted. For the item name a namespace is required: without one there is no target,
    // whereas a field falls back to "plugins".
    const std::vector<Row> rows {
        { "the action's main element in the first form", kFormsAction, ns, u"main.editor.X.field.operation.picker"_s },
        { "the first form's own main element wins",
            R"({"id":"a","mainElementKey":"b","forms":[{"id":"f","mainElementKey":"c","parametersSchema":[
               {"key":"b","type":"string"},{"key":"c","type":"boolean"}]}]})",
            ns, u"main.editor.X.field.c.toggle"_s },
        { "main element missing: the first ordered field",
            R"({"id":"a","mainElementKey":"gone","parametersSchema":[
               {"key":"late","type":"string"},{"key":"early","type":"enum","order":1}]})",
            std::nullopt, u"plugins.field.early.picker"_s },
        { "hidden fields count", R"({"id":"a","parametersSchema":[
               {"key":"x","type":"string","dependsOn":"ghost","visibleWhen":["*"]}]})",
            ns, u"main.editor.X.field.x.text"_s },
        { "no fields: the item name", R"({"id":"a","itemName":{"title":"Name","required":false}})", ns,
            u"main.editor.X.actionName"_s },
        { "no fields, item name, no namespace", R"({"id":"a","itemName":{"title":"Name","required":false}})",
            std::nullopt, std::nullopt },
        { "nothing at all", R"({"id":"a"})", ns, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(actionFromJson(row.action).mainElementHintTargetID(row.hintNamespace), row.expected);
    }
}

// Builds a descriptor in memory, without a package on disk. Only the members set here differ from
// a default descriptor, so a test that relies on others, such as isEnabled, has to set them
// itself.
PluginDescriptor plugin(
    const QString &id, const QString &name, const QStringList &actionIDs, PluginStatus status = PluginStatus::active())
{
    PluginDescriptor descriptor;
    descriptor.manifest.id = id;
    descriptor.manifest.name = name;
    for (const QString &actionID : actionIDs) {
        PluginActionDescriptor action;
        action.id = actionID;
        // The name differs from the identifier ("run" becomes "RUN"), so a test can tell which of
        // the two it got back.
        action.name = actionID.toUpper();
        descriptor.manifest.actions.append(action);
    }
    descriptor.pluginPath = u"/plugins/"_s + id;
    descriptor.status = status;
    return descriptor;
}

// Plugins are sorted by name without regard to case, while the actions inside a plugin keep the
// manifest's order, as b2 before b1 shows.
TEST(PluginActionLookupTest, ActionReferencesSortPluginsByNameCaseInsensitively)
{
    // A QHash has no dependable order of iteration, so the expected sequence can come only from
    // sorting, including the tie between equal names.
    QHash<QString, PluginDescriptor> active;
    // "Aardvark" would sort first but has no actions, so it must leave no trace in the references.
    for (const PluginDescriptor &descriptor : { plugin(u"p.beta"_s, u"beta"_s, { u"b2"_s, u"b1"_s }),
             plugin(u"p.alpha"_s, u"Alpha"_s, { u"a"_s }), plugin(u"p.none"_s, u"Aardvark"_s, {}),
             plugin(u"p.gamma"_s, u"Gamma"_s, { u"g"_s }), plugin(u"p.capital"_s, u"BETA"_s, { u"c"_s }) })
        active.insert(descriptor.manifest.id, descriptor);

    QStringList ids;
    for (const PluginActionReference &reference : PluginManager::actionReferences(active))
        ids.append(reference.id());
    // beta and BETA compare equal; they keep the order of their identifiers.
    EXPECT_EQ(
        ids, (QStringList { u"p.alpha::a"_s, u"p.beta::b2"_s, u"p.beta::b1"_s, u"p.capital::c"_s, u"p.gamma::g"_s }));
    // The reference carries the plugin's name and the action itself, so a caller need not look the
    // plugin up again to show them.
    const PluginActionReference first = PluginManager::actionReferences(active).first();
    EXPECT_EQ(first.pluginID, u"p.alpha"_s);
    EXPECT_EQ(first.pluginName, u"Alpha"_s);
    EXPECT_EQ(first.action.name, u"A"_s);
    EXPECT_TRUE(PluginManager::actionReferences({}).isEmpty());
}

// The active map and the published list answer differently for the same identifier: the map holds
// only plugins that may run, the list holds all packages.
TEST(PluginActionLookupTest, DescriptorLookups)
{
    const PluginDescriptor bundled = plugin(u"p.one"_s, u"One"_s, { u"run"_s, u"other"_s });
    // Two actions share the identifier "run". The second is renamed below, so that the name shows
    // which one a lookup returns.
    PluginDescriptor twice = plugin(u"p.twice"_s, u"Twice"_s, { u"run"_s, u"run"_s });
    twice.manifest.actions[1].name = u"SECOND"_s;
    const PluginDescriptor disabled = plugin(u"p.off"_s, u"Off"_s, { u"run"_s }, PluginStatus::disabled());
    const PluginDescriptor shadowed = plugin(u"p.one"_s, u"One"_s, { u"run"_s }, PluginStatus::shadowed(u"s"_s));
    // The shadowed p.one stands before the active one on purpose; a search of this list and a
    // search of the active map must then give different descriptors.
    const QList<PluginDescriptor> published { disabled, shadowed, bundled, twice };
    PluginRegistry registry;
    registry.descriptors = published;
    // Filled by hand, with neither the disabled nor the shadowed package, so the lookups are
    // tested apart from the way a manager decides on activity.
    registry.activePluginsByID = { { bundled.manifest.id, bundled }, { twice.manifest.id, twice } };

    EXPECT_EQ(PluginManager::actionDescriptor(u"p.one"_s, u"other"_s, registry.activePluginsByID)->id, u"other"_s);
    // The first action wins when an identifier occurs twice.
    EXPECT_EQ(PluginManager::actionDescriptor(u"p.twice"_s, u"run"_s, registry.activePluginsByID)->name, u"RUN"_s);
    EXPECT_EQ(PluginManager::actionDescriptor(u"p.one"_s, u"missing"_s, registry.activePluginsByID), std::nullopt);
    // A plugin missing from the map gives no action although it declares one. The next line shows
    // that identifiers are compared with regard to case.
    EXPECT_EQ(PluginManager::actionDescriptor(u"p.off"_s, u"run"_s, registry.activePluginsByID), std::nullopt);
    EXPECT_EQ(PluginManager::actionDescriptor(u"P.ONE"_s, u"run"_s, registry.activePluginsByID), std::nullopt);

    // Must be the active descriptor, not the shadowed one that comes earlier in the registry's
    // list.
    EXPECT_EQ(registry.activeDescriptor(u"p.one"_s), bundled);
    EXPECT_EQ(registry.activeDescriptor(u"p.off"_s), std::nullopt);
    // The published list still holds disabled and shadowed packages; the first match wins.
    EXPECT_EQ(findPluginDescriptor(published, u"p.off"_s), disabled);
    EXPECT_EQ(findPluginDescriptor(published, u"p.one"_s), shadowed);
    EXPECT_EQ(findPluginDescriptor(published, u"p.none"_s), std::nullopt);
}

} // namespace
} // namespace pellix
