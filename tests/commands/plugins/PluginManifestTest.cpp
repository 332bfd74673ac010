/*
 * These tests pin how plugin manifests and trust records are read from JSON text, and the text
 * forms derived from them. The bulk is one parameterized test: each row holds JSON and either a
 * check on the decoded manifest or the expected error kind and path. Two helpers wrap a field in
 * an action and an action in a manifest, so a row spells out just the part it tests. Plain tests
 * then cover the identity of an option value, the list decoding of trust records, and the labels
 * of statuses and source kinds.
 */
#include "commands/plugins/PluginManifest.h"
#include "commands/plugins/PluginDescriptor.h"
#include "commands/plugins/PluginTrustRecord.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// A manifest around one action; `action` and `extra` are spliced in as JSON text.
QByteArray manifestWith(const QByteArray &action, const QByteArray &extra = "")
{
    // The pieces are joined without separators, so `extra` has to begin with its own comma, as in
    // `,"hooks":[...]`, and lands beside "actions" at the top level of the manifest.
    return R"({"id":"core.test","name":"Test","version":"1.0","executable":"run","capabilities":["actions"],)"
           R"("actions":[)"
        + action + "]" + extra + "}";
}

// The result is an action, meant to be passed to manifestWith. A problem in the field is then
// reported under "actions[0].parametersSchema[0]".
QByteArray actionWithField(const QByteArray &field)
{
    return R"({"id":"a","name":"A","description":"d","parametersSchema":[)" + field + "]}";
}

// One decoding case. The two failure members are read just when `check` is empty, so a success row
// leaves them at their defaults.
struct DecodeRow
{
    // Becomes part of the test's name, so it has to be unique among the rows and hold no spaces or
    // punctuation.
    const char *name;
    QByteArray json;
    // Checked on success; absent means decoding must fail.
    std::function<void(const PluginManifest &)> check;
    // On failure: the kind and a piece of the description.
    JSONDecodingError::Kind failureKind = JSONDecodingError::Kind::KeyNotFound;
    const char *failurePath = "";
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as DecodeRow. Without it a failure would dump the raw bytes of the row.
void PrintTo(const DecodeRow &row, std::ostream *os)
{
    *os << row.name;
}

class PluginManifestDecodeTest : public testing::TestWithParam<DecodeRow>
{
};

// Runs once per row. The row decides the direction: with a check the decoding has to succeed,
// without one it has to fail with exactly the given kind and path.
TEST_P(PluginManifestDecodeTest, DecodesStrictly)
{
    const DecodeRow &row = GetParam();
    const DecodeResult<PluginManifest> result = PluginManifest::fromJsonText(row.json);
    // A std::function made from nullptr is empty and tests false, which is how the failure rows
    // select the other branch.
    if (row.check) {
        // The streamed text is evaluated on failure only, so error() is not called on a successful
        // result. The assertion also ends the test before value() could be called on a failed one.
        ASSERT_TRUE(result.isOk()) << result.error().description().toStdString();
        row.check(result.value());
    } else {
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(result.error().kind, row.failureKind) << result.error().description().toStdString();
        EXPECT_EQ(result.error().path.toStdString(), row.failurePath);
    }
}

// Its key "k" is the one that "mainElementKey" names in the row about forms.
const QByteArray kPlainField = R"({"key":"k","type":"string","title":"K","required":true})";

INSTANTIATE_TEST_SUITE_P(Rows, PluginManifestDecodeTest,
    testing::Values(DecodeRow { "EmptyListsDecodeAndOptionalListsStayAbsent",
                        R"({"id":"x","name":"X","version":"1","executable":"run","capabilities":[],"actions":[]})",
                        [](const PluginManifest &m) {
                            // Lists that are present but empty decode to empty lists, while
                            // members left out of the JSON stay without a value. The two rows
                            // after this one show that "capabilities" and "actions" may not be
                            // left out.
                            EXPECT_TRUE(m.capabilities.isEmpty());
                            EXPECT_TRUE(m.actions.isEmpty());
                            EXPECT_FALSE(m.settingsSchema.has_value());
                            EXPECT_FALSE(m.hooks.has_value());
                        } },
        DecodeRow { "MissingCapabilitiesFails",
            R"({"id":"x","name":"X","version":"1","executable":"run","actions":[]})", nullptr,
            JSONDecodingError::Kind::KeyNotFound, "capabilities" },
        DecodeRow { "MissingActionsFails",
            R"({"id":"x","name":"X","version":"1","executable":"run","capabilities":[]})", nullptr,
            JSONDecodingError::Kind::KeyNotFound, "actions" },
        DecodeRow { "NullMandatoryMemberFails",
            R"({"id":"x","name":null,"version":"1","executable":"run","capabilities":[],"actions":[]})", nullptr,
            JSONDecodingError::Kind::TypeMismatch, "name" },
        DecodeRow { "UnknownCapabilityFailsTheWholeManifest",
            R"({"id":"x","name":"X","version":"1","executable":"run","capabilities":["actions","gestures"],"actions":[]})",
            nullptr, JSONDecodingError::Kind::DataCorrupted, "capabilities[1]" },
        DecodeRow { "UnknownKeysAreIgnoredAtEveryLevel",
            manifestWith(R"({"id":"a","name":"A","description":"d","icon":"x"})", R"(,"homepage":"h")"),
            [](const PluginManifest &m) { EXPECT_EQ(m.actions.first().id, u"a"_s); } },
        DecodeRow { "EnumIsTheRawTextOfEnumChoice",
            manifestWith(actionWithField(R"({"key":"k","type":"enum","title":"K","required":false,)"
                                         R"("options":[{"label":"One","value":1}]})")),
            [](const PluginManifest &m) {
                const PluginFieldSchema &field = m.actions.first().parametersSchema.first();
                // The JSON text is "enum" although the enumerator is called EnumChoice. The next
                // row makes sure that the enumerator's own name is not accepted.
                EXPECT_EQ(field.type, PluginFieldKind::EnumChoice);
                // Guards the dereference below. Inside a lambda, ASSERT leaves the lambda and not
                // the whole test.
                ASSERT_TRUE(field.options.has_value());
                // The JSON number 1 has to compare equal to the floating-point 1.0.
                EXPECT_EQ(field.options->first().value, JSONValue(1.0));
            } },
        DecodeRow { "EnumChoiceTextIsRejected",
            manifestWith(actionWithField(R"({"key":"k","type":"enumChoice","title":"K","required":false})")), nullptr,
            JSONDecodingError::Kind::DataCorrupted, "actions[0].parametersSchema[0].type" },
        DecodeRow { "FieldWithoutRequiredFails",
            manifestWith(actionWithField(R"({"key":"k","type":"string","title":"K"})")), nullptr,
            JSONDecodingError::Kind::KeyNotFound, "actions[0].parametersSchema[0].required" },
        DecodeRow { "ItemNameWithoutRequiredFails",
            manifestWith(R"({"id":"a","name":"A","description":"d","itemName":{"title":"Name"}})"), nullptr,
            JSONDecodingError::Kind::KeyNotFound, "actions[0].itemName.required" },
        DecodeRow { "ActionWithoutFormsOrParametersHasNoFormsAndAnEmptyList",
            manifestWith(R"({"id":"a","name":"A","description":"d"})"),
            [](const PluginManifest &m) {
                // The two absent members behave differently: "forms" becomes an empty optional,
                // "parametersSchema" an empty list.
                EXPECT_FALSE(m.actions.first().forms.has_value());
                EXPECT_TRUE(m.actions.first().parametersSchema.isEmpty());
            } },
        DecodeRow { "EmptyFormsStayAnEmptyList", manifestWith(R"({"id":"a","name":"A","description":"d","forms":[]})"),
            [](const PluginManifest &m) {
                // An explicit [] has to stay distinguishable from an absent member, so the
                // optional holds a value and that value is an empty list.
                ASSERT_TRUE(m.actions.first().forms.has_value());
                EXPECT_TRUE(m.actions.first().forms->isEmpty());
            } },
        DecodeRow { "FormsDecodeWithTheirOwnFields",
            manifestWith(R"({"id":"a","name":"A","description":"d","forms":[{"id":"f","title":"F",)"
                         R"("parametersSchema":[)"
                + kPlainField + R"(],"mainElementKey":"k"}]})"),
            [](const PluginManifest &m) {
                const PluginActionFormSchema &form = m.actions.first().forms->first();
                EXPECT_EQ(form.parametersSchema.size(), 1);
                // Comparing an optional with a plain string is true only if the optional holds a
                // value, so this also checks presence.
                EXPECT_EQ(form.mainElementKey, u"k"_s);
            } },
        DecodeRow { "NullDefaultMeansNoDefault",
            manifestWith(actionWithField(R"({"key":"k","type":"string","title":"K","required":true,"default":null})")),
            [](const PluginManifest &m) {
                // For "default", null reads the same as leaving the member out. Option values
                // differ, see the row OptionValueMayBeNull.
                EXPECT_FALSE(m.actions.first().parametersSchema.first().defaultValue.has_value());
            } },
        DecodeRow { "DefaultKeepsItsJSONValue",
            manifestWith(
                actionWithField(R"({"key":"k","type":"boolean","title":"K","required":true,"default":false})")),
            [](const PluginManifest &m) {
                // A default of false has to survive as a value and must not be mistaken for "no
                // default".
                EXPECT_EQ(m.actions.first().parametersSchema.first().defaultValue, JSONValue(false));
            } },
        DecodeRow { "OptionValueMayBeNull",
            manifestWith(actionWithField(R"({"key":"k","type":"enum","title":"K","required":true,)"
                                         R"("options":[{"label":"None","value":null}]})")),
            [](const PluginManifest &m) {
                // Null is a legitimate option value and is kept as a JSON null. Leaving "value"
                // out is an error, as the next row shows.
                EXPECT_TRUE(m.actions.first().parametersSchema.first().options->first().value.isNull());
            } },
        DecodeRow { "OptionWithoutValueFails",
            manifestWith(actionWithField(R"({"key":"k","type":"enum","title":"K","required":true,)"
                                         R"("options":[{"label":"None"}]})")),
            nullptr, JSONDecodingError::Kind::KeyNotFound, "actions[0].parametersSchema[0].options[0].value" },
        DecodeRow { "IntegralOrderDecodes",
            manifestWith(actionWithField(R"({"key":"k","type":"string","title":"K","required":true,"order":3})")),
            [](const PluginManifest &m) { EXPECT_EQ(m.actions.first().parametersSchema.first().order, 3); } },
        DecodeRow { "FractionalOrderFails",
            manifestWith(actionWithField(R"({"key":"k","type":"string","title":"K","required":true,"order":1.5})")),
            nullptr, JSONDecodingError::Kind::DataCorrupted, "actions[0].parametersSchema[0].order" },
        DecodeRow { "PathKindAndVisibilityDecode",
            manifestWith(actionWithField(R"({"key":"k","type":"path","title":"K","required":true,)"
                                         R"("pathKind":"directory","dependsOn":"m","visibleWhen":["a*"]})")),
            [](const PluginManifest &m) {
                const PluginFieldSchema &field = m.actions.first().parametersSchema.first();
                EXPECT_EQ(field.pathKind, PluginPathKind::Directory);
                EXPECT_EQ(field.dependsOn, u"m"_s);
                // The pattern is kept as written; decoding does not interpret the asterisk.
                EXPECT_EQ(field.visibleWhen, QStringList { u"a*"_s });
            } },
        DecodeRow { "HooksDecodeByRawValue",
            manifestWith(R"({"id":"a","name":"A","description":"d"})", R"(,"hooks":["configDidReload"])"),
            [](const PluginManifest &m) { EXPECT_EQ(m.hooks, QList<PluginHook> { PluginHook::ConfigDidReload }); } },
        DecodeRow { "UnknownHookFails",
            manifestWith(R"({"id":"a","name":"A","description":"d"})", R"(,"hooks":["AppDidLaunch"])"), nullptr,
            JSONDecodingError::Kind::DataCorrupted, "hooks[0]" },
        DecodeRow { "NotJSONFails", "{\"id\":", nullptr, JSONDecodingError::Kind::InvalidJSON, "line 1, column 7" }),
    [](const testing::TestParamInfo<DecodeRow> &info) { return std::string(info.param.name); });

// The id is a text built from the value's type and content. The type prefix keeps look-alikes
// apart: the number 1 gives "n:1.0" and the text "1" gives "s:1".
TEST(PluginFieldOptionTest, IdentityIsACanonicalTextOfTheValue)
{
    struct Row
    {
        const char *name;
        JSONValue value;
        QString id;
    };
    // Arrays and objects nest the ids of their members. The object row lists "b" before "a" and
    // expects "a" first, so equal objects get one id whatever order their keys were given in.
    const Row rows[] = {
        { "integral number keeps a fraction", JSONValue(1.0), u"n:1.0"_s },
        { "fraction", JSONValue(2.5), u"n:2.5"_s },
        { "text that looks like a number", JSONValue(u"1"_s), u"s:1"_s },
        { "boolean", JSONValue(true), u"b:true"_s },
        { "null", JSONValue(), u"null"_s },
        { "array", JSONValue(JSONArray { JSONValue(u"a"_s), JSONValue(false) }), u"a:[s:a,b:false]"_s },
        { "object keys sorted", JSONValue(JSONObject { { u"b"_s, JSONValue(1) }, { u"a"_s, JSONValue(u"x"_s) } }),
            u"o:{a=s:x,b=n:1.0}"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
        // would split the macro's arguments at the comma.
        EXPECT_EQ((PluginFieldOption { u"label"_s, row.value }.id()), row.id);
    }
    // Labels take no part in the identity.
    EXPECT_EQ(
        (PluginFieldOption { u"One"_s, JSONValue(1) }.id()), (PluginFieldOption { u"Uno"_s, JSONValue(1.0) }.id()));
}

// One bad record fails the whole list, so a caller never gets a partial list of trust records.
TEST(PluginTrustRecordTest, DecodesAllOrNothing)
{
    const auto ok = PluginTrustRecord::listFromJsonText(R"([{"pluginID":"p","path":"/x","version":"1"}])");
    ASSERT_TRUE(ok.isOk());
    EXPECT_FALSE(ok.value().first().bundleHash.has_value());
    // Without a bundle hash the id is the plugin ID and the path with two colons between them.
    EXPECT_EQ(ok.value().first().id(), u"p::/x"_s);

    // The first record is complete and the second lacks "version". The path counts records from
    // zero, hence "[1].version".
    const auto failed = PluginTrustRecord::listFromJsonText(
        R"([{"pluginID":"p","path":"/x","version":"1","bundleHash":"ab"},{"pluginID":"q","path":"/y"}])");
    ASSERT_FALSE(failed.isOk());
    EXPECT_EQ(failed.error().path, u"[1].version"_s);
}

TEST(PluginDisplayTextTest, LabelsIgnoreTheStatusText)
{
    // The label depends on the kind of status alone. The message passed in, here "anything", does
    // not show up in it.
    EXPECT_EQ(PluginStatus::invalid(u"anything"_s).label(), u"Error"_s);
    EXPECT_EQ(PluginStatus::untrusted(u"why"_s).label(), u"Untrusted"_s);
    EXPECT_EQ(PluginStatus::shadowed(u"x"_s).label(), u"Shadowed"_s);
    EXPECT_EQ(displayName(PluginSourceKind::Bundled), u"Bundled"_s);
    EXPECT_EQ(displayName(PluginSourceKind::User), u"User"_s);
}

} // namespace
} // namespace pellix
