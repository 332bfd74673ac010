/*
 * Pins down how a plugin form turns stored values and a list of field schemas into the values in
 * effect, the fields to show and the required fields still to be filled. Each test builds its
 * fields from JSON through the helpers in PluginSchemaJSON.h, calls one of the three rule
 * functions and compares the value object or the keys of the returned fields, in order. The rules
 * build on each other: visibility is judged on values with defaults filled in, and a required
 * field is reported only while it is visible. The functions take all they need as arguments, so
 * the tests share no state.
 */
#include "commands/plugins/PluginSchemaFormRules.h"

#include "PluginSchemaJSON.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using PluginSchemaFormRules::effectiveValues;
using PluginSchemaFormRules::missingRequiredFields;
using PluginSchemaFormRules::visibleFields;
using test::fieldFromJson;
using test::fieldsFromJson;
using test::keysOf;

TEST(PluginSchemaFormRulesTest, EffectiveValuesAddDefaultsByKind)
{
    // One field of each kind without a default, then two with one. The last pairs a string field
    // with an array default, to show that a declared default is taken over as it is, without being
    // converted to the field's kind.
    const QList<PluginFieldSchema> fields = fieldsFromJson({
        R"({"key":"text","type":"string"})",
        R"({"key":"keys","type":"shortcut"})",
        R"({"key":"flag","type":"boolean"})",
        R"({"key":"choice","type":"enum","options":[{"label":"A","value":"a"}]})",
        R"({"key":"file","type":"path"})",
        R"({"key":"count","type":"integer"})",
        R"({"key":"ratio","type":"number"})",
        R"({"key":"withDefault","type":"integer","default":7})",
        R"({"key":"listDefault","type":"string","default":["x",1]})",
    });
    // Without a declared default the kind decides: text, shortcut, enum and path give the empty
    // string, boolean gives false, integer and number give 0. The enum does not fall back to its
    // only option "a".
    const JSONObject expected {
        { u"text"_s, JSONValue(u""_s) },
        { u"keys"_s, JSONValue(u""_s) },
        { u"flag"_s, JSONValue(false) },
        { u"choice"_s, JSONValue(u""_s) },
        { u"file"_s, JSONValue(u""_s) },
        { u"count"_s, JSONValue(0) },
        { u"ratio"_s, JSONValue(0) },
        { u"withDefault"_s, JSONValue(7) },
        { u"listDefault"_s, JSONValue(JSONArray { JSONValue(u"x"_s), JSONValue(1) }) },
    };
    EXPECT_EQ(effectiveValues({}, fields), expected);
    EXPECT_EQ(effectiveValues({}, {}), JSONObject {});
}

// Presence of the key decides, not whether the value suits the field: a stored value of the wrong
// type or a stored null keeps the default out.
TEST(PluginSchemaFormRulesTest, EffectiveValuesNeverChangePresentValues)
{
    // The key "shared" is declared twice with different kinds and has no stored value. The first
    // declaration wins, so the result is "first" and not 2.
    const QList<PluginFieldSchema> fields = fieldsFromJson({
        R"({"key":"name","type":"string","default":"fallback"})",
        R"({"key":"flag","type":"boolean","default":true})",
        R"({"key":"shared","type":"string","default":"first"})",
        R"({"key":"shared","type":"integer","default":2})",
    });
    // The 5 under a string field must not become "fallback", and the null under "flag" must not
    // become true. "undeclared" belongs to no field and still has to survive.
    const JSONObject values {
        { u"name"_s, JSONValue(5) },
        { u"flag"_s, JSONValue() },
        { u"undeclared"_s, JSONValue(u"kept"_s) },
    };
    const JSONObject expected {
        { u"name"_s, JSONValue(5) },
        { u"flag"_s, JSONValue() },
        { u"undeclared"_s, JSONValue(u"kept"_s) },
        { u"shared"_s, JSONValue(u"first"_s) },
    };
    EXPECT_EQ(effectiveValues(values, fields), expected);
}

// One case: the stored values, the JSON of the dependent field "x" and whether "x" is expected
// among the visible fields. The name only labels a failure.
struct VisibilityRow
{
    const char *name;
    // Values as stored, before defaults. An empty object leaves the controllers at their kind
    // defaults: "mode" is "", "enabled" is false and "count" is 0.
    JSONObject values;
    const char *field;
    bool visible;
};

// A field with an absent or blank dependsOn is shown whatever its visibleWhen says. If the named
// key has no effective value, the field is shown only when visibleWhen is absent; even an empty
// list hides it. If there is a value, an absent or empty list shows the field, and otherwise one
// pattern has to match the whole text of the value. In a pattern, * stands for any run of
// characters, including none, and other characters are literal.
TEST(PluginSchemaFormRulesTest, VisibleFieldsByDependsOnAndVisibleWhen)
{
    // The controlling fields: "mode" (a text without default), "enabled" (a boolean) and "count"
    // (an integer); each row adds one dependent field.
    const QList<PluginFieldSchema> controllers = fieldsFromJson({
        R"({"key":"mode","type":"string"})",
        R"({"key":"enabled","type":"boolean"})",
        R"({"key":"count","type":"integer"})",
    });
    // Takes any JSON value, so that rows can also store a null or an array under the text field
    // "mode".
    const auto mode = [](const JSONValue &value) { return JSONObject { { u"mode"_s, value } }; };
    // Patterns are matched against a text made from the value: null becomes "", true becomes
    // "true", the integer 1 becomes "1.0" and the array ["a", true] becomes "a true". That is why
    // "1" does not match a count of 1 while "1.0" and "1*" do. Backslashes inside the raw strings
    // are JSON escapes: "a\\*" there is the pattern a\*, in which the backslash is literal and the
    // * still a wildcard, so it matches a\zzz. The row with "(a)" needs the delimiter j, because
    // its text contains the two characters that would end a plain raw string.
    const std::vector<VisibilityRow> rows {
        { "no dependsOn", {}, R"({"key":"x","type":"string","visibleWhen":["never"]})", true },
        { "blank dependsOn", {}, R"({"key":"x","type":"string","dependsOn":" \n","visibleWhen":["never"]})", true },
        { "unknown key, no visibleWhen", {}, R"({"key":"x","type":"string","dependsOn":"ghost"})", true },
        { "unknown key, empty visibleWhen", {}, R"({"key":"x","type":"string","dependsOn":"ghost","visibleWhen":[]})",
            false },
        { "unknown key, visibleWhen *", {}, R"({"key":"x","type":"string","dependsOn":"ghost","visibleWhen":["*"]})",
            false },
        { "dependsOn is not trimmed for the lookup", mode(u"a"_s),
            R"({"key":"x","type":"string","dependsOn":" mode","visibleWhen":["*"]})", false },
        { "present value, no visibleWhen", mode(u"a"_s), R"({"key":"x","type":"string","dependsOn":"mode"})", true },
        { "present value, empty visibleWhen", mode(u"a"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":[]})", true },
        { "kind default counts as a value", {}, R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":[]})",
            true },
        { "stored null, empty visibleWhen", mode(JSONValue()),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":[]})", true },
        { "stored null matches *", mode(JSONValue()),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["*"]})", true },
        { "stored null is the empty text", mode(JSONValue()),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["null"]})", false },
        { "* matches the empty text", {}, R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["*"]})",
            true },
        { "spaced * is *", mode(u"anything"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["  *\n"]})", true },
        { "exact text", mode(u"window"_s), R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["window"]})",
            true },
        { "case-sensitive", mode(u"window"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["Window"]})", false },
        { "whole text, not a part", mode(u"windows"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["window"]})", false },
        { "trailing wildcard", mode(u"window"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["win*"]})", true },
        { "wildcard matches nothing too", mode(u"win"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["win*"]})", true },
        { "inner wildcard", mode(u"focus-monitor-left"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["focus-*-left"]})", true },
        { "the pattern is trimmed", mode(u"window"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":[" window "]})", true },
        { "blank patterns are skipped", mode(u"b"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["", "  ", "a", "b"]})", true },
        { "only blank patterns", mode(u""_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["", " "]})", false },
        { "dot is literal", mode(u"axb"_s), R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["a.b"]})",
            false },
        { "dot matches itself", mode(u"a.b"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["a.b"]})", true },
        { "question mark is literal", mode(u"ab"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["a?b", "ab?"]})", false },
        { "brackets, plus, bar and anchors are literal", mode(u"[a]+b|^c$"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["a", "[a]+b|^c$"]})", true },
        { "a character class is no class", mode(u"a"_s),
            R"j({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["[a-z]", "\\w", "(a)"]})j", false },
        { "backslash before a wildcard", mode(u"a\\zzz"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["a\\*"]})", true },
        { "a final line break is not ignored", mode(u"window\n"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["window"]})", false },
        { "the wildcard spans lines", mode(u"first\nsecond"_s),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["first*"]})", true },
        { "boolean without value is false", {},
            R"({"key":"x","type":"string","dependsOn":"enabled","visibleWhen":["true"]})", false },
        { "boolean switched on", JSONObject { { u"enabled"_s, JSONValue(true) } },
            R"({"key":"x","type":"string","dependsOn":"enabled","visibleWhen":["true"]})", true },
        { "integer one is 1.0", JSONObject { { u"count"_s, JSONValue(1) } },
            R"({"key":"x","type":"string","dependsOn":"count","visibleWhen":["1"]})", false },
        { "integer one matches 1.0", JSONObject { { u"count"_s, JSONValue(1) } },
            R"({"key":"x","type":"string","dependsOn":"count","visibleWhen":["1.0"]})", true },
        { "integer one matches 1*", JSONObject { { u"count"_s, JSONValue(1) } },
            R"({"key":"x","type":"string","dependsOn":"count","visibleWhen":["1*"]})", true },
        { "array flattened with spaces", mode(JSONArray { JSONValue(u"a"_s), JSONValue(true) }),
            R"({"key":"x","type":"string","dependsOn":"mode","visibleWhen":["a true"]})", true },
        { "value of an undeclared key", JSONObject { { u"extra"_s, JSONValue(u"on"_s) } },
            R"({"key":"x","type":"string","dependsOn":"extra","visibleWhen":["on"]})", true },
    };
    for (const VisibilityRow &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row, so that the "x" of one row does not stay in the list for the
        // next.
        QList<PluginFieldSchema> fields = controllers;
        fields.append(fieldFromJson(row.field));
        // The controllers have no dependsOn and are expected in every row, so a rule that hides
        // too much fails here as well. "x" was appended last and must come last.
        const QStringList expected = row.visible ? QStringList { u"mode"_s, u"enabled"_s, u"count"_s, u"x"_s }
                                                 : QStringList { u"mode"_s, u"enabled"_s, u"count"_s };
        EXPECT_EQ(keysOf(visibleFields(row.values, fields)), expected);
    }
}

TEST(PluginSchemaFormRulesTest, VisibleFieldsKeepOrderAndUseDefaultsOfHiddenFields)
{
    // "kind" is itself hidden, yet its default still controls "detail"; order is the list's.
    const QList<PluginFieldSchema> fields = fieldsFromJson({
        R"({"key":"detail","type":"string","dependsOn":"kind","visibleWhen":["advanced"]})",
        R"({"key":"kind","type":"enum","default":"advanced","dependsOn":"ghost","visibleWhen":["*"]})",
        R"({"key":"name","type":"string"})",
        R"({"key":"other","type":"string","dependsOn":"kind","visibleWhen":["basic"]})",
    });
    // "ghost" has no value, so "kind" is hidden in spite of its *. Its default "advanced" matches
    // the pattern of "detail" but not that of "other".
    EXPECT_EQ(keysOf(visibleFields({}, fields)), (QStringList { u"detail"_s, u"name"_s }));
    // The stored "basic" replaces the default, which swaps "detail" for "other". "kind" stays
    // hidden, because its own visibility depends on "ghost" and not on its value.
    EXPECT_EQ(keysOf(visibleFields(JSONObject { { u"kind"_s, JSONValue(u"basic"_s) } }, fields)),
        (QStringList { u"name"_s, u"other"_s }));
    EXPECT_TRUE(visibleFields({}, {}).isEmpty());
}

// One case with a single field "x" under test: its JSON, the stored values and whether "x" is to
// be reported as missing.
struct MissingRow
{
    const char *name;
    const char *field;
    JSONObject values;
    bool missing;
};

// A text-like field counts as filled only if its effective value is a string with something other
// than white space in it, so a 3 or a null is as good as nothing. Boolean, integer and number
// fields are not reported even when they hold a null or a text.
TEST(PluginSchemaFormRulesTest, MissingRequiredFieldsByKindAndValue)
{
    const auto value = [](const JSONValue &v) { return JSONObject { { u"x"_s, v } }; };
    // Defaults are applied before the check. "cmd+a" therefore fills "x", while a default of 5
    // under a string field or one of two spaces does not. A stored " \n" is a present value, so
    // the default "set" is not used and "x" is missing.
    const std::vector<MissingRow> rows {
        { "required text without value", R"({"key":"x","type":"string","required":true})", {}, true },
        { "three spaces", R"({"key":"x","type":"string","required":true})", value(JSONValue(u"   "_s)), true },
        { "a text", R"({"key":"x","type":"path","required":true})", value(JSONValue(u"/bin"_s)), false },
        { "a number under a text field", R"({"key":"x","type":"string","required":true})", value(JSONValue(3)),
            true },
        { "a null", R"({"key":"x","type":"enum","required":true})", value(JSONValue()), true },
        { "the default fills in", R"({"key":"x","type":"shortcut","required":true,"default":"cmd+a"})", {}, false },
        { "a default of another kind", R"({"key":"x","type":"string","required":true,"default":5})", {}, true },
        { "a stored blank beats a filled default", R"({"key":"x","type":"string","required":true,"default":"set"})",
            value(JSONValue(u" \n"_s)), true },
        { "a blank default", R"({"key":"x","type":"path","required":true,"default":"  "})", {}, true },
        { "not required", R"({"key":"x","type":"string"})", {}, false },
        { "boolean never", R"({"key":"x","type":"boolean","required":true})", value(JSONValue()), false },
        { "integer never", R"({"key":"x","type":"integer","required":true})", value(JSONValue(u""_s)), false },
        { "number never", R"({"key":"x","type":"number","required":true})", {}, false },
        { "hidden by dependsOn", R"({"key":"x","type":"string","required":true,"dependsOn":"flag","visibleWhen":["true"]})",
            {}, false },
    };
    // "flag" has no stored value in these rows and so counts as false. The last row's "x" waits
    // for "true", stays hidden and is not reported although it is required and empty.
    const QList<PluginFieldSchema> controller = fieldsFromJson({ R"({"key":"flag","type":"boolean"})" });
    for (const MissingRow &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<PluginFieldSchema> fields = controller + QList { fieldFromJson(row.field) };
        EXPECT_EQ(keysOf(missingRequiredFields(row.values, fields)), row.missing ? QStringList { u"x"_s } : QStringList {});
    }
}

TEST(PluginSchemaFormRulesTest, MissingRequiredFieldsInShownOrder)
{
    // "b" is declared before "a", so a result sorted by key would fail the comparisons below.
    const QList<PluginFieldSchema> fields = fieldsFromJson({
        R"({"key":"b","type":"string","required":true})",
        R"({"key":"flag","type":"boolean"})",
        R"({"key":"hidden","type":"string","required":true,"dependsOn":"flag","visibleWhen":["true"]})",
        R"({"key":"a","type":"string","required":true})",
    });
    // With "flag" at its default false, the required field "hidden" is not shown and therefore not
    // asked for.
    EXPECT_EQ(keysOf(missingRequiredFields({}, fields)), (QStringList { u"b"_s, u"a"_s }));
    // Switching "flag" on brings "hidden" in at its place in the list, while "b" drops out because
    // it now has a text.
    const JSONObject on { { u"flag"_s, JSONValue(true) }, { u"b"_s, JSONValue(u"set"_s) } };
    EXPECT_EQ(keysOf(missingRequiredFields(on, fields)), (QStringList { u"hidden"_s, u"a"_s }));
}

} // namespace
} // namespace pellix
