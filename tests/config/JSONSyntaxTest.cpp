/*
 * Checks which JSON texts a configuration file may hold, and where and why the others fail. Each
 * row's text is placed behind two prefixes, closed, and passed to decodeConfigData, so one table
 * drives two ways of reading. An accepted text must come back as the expected value under
 * pluginSettings; a refused one must give the exact error description, whose column is worked out
 * from the length of the prefix and the row's offset. Both routes have to agree on all of this
 * except the sign of zero.
 */
#include "config/ConfigManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// One text and its outcome. When `reads` is set, the test never looks at `badAt` and `reason`, so
// accepted rows leave them at their defaults; a refused row has to give both.
struct SyntaxRow
{
    // Shown in the trace of a failure, as rows share one test and have no test names of their own.
    const char *name;
    /// A JSON value, put into a plugin's settings of a configuration file.
    QByteArray value;
    /// Accepted: what it reads as.
    std::optional<JSONValue> reads;
    /// Refused: the offset in `value` the error points at, and its reason.
    qsizetype badAt = -1;
    QString reason = {};
};

// A file the direct decoder reads, and one whose legacy item leaves it to Qt's reader: the same
// text must load, or fail at the same place, either way.
const QByteArray kDirectPrefix
    = R"({"items": [{"name": "A", "keys": ["ctrl+j"], "type": "action", "action": {"pluginID": "p", "actionID": "a"}}], "pluginSettings": {"p": {"v": )";
const QByteArray kLegacyPrefix
    = R"({"items": [{"name": "A", "keys": ["ctrl+j"], "type": "action", "action": {"type": "shellCommand", "command": "ls"}}], "pluginSettings": {"p": {"v": )";

/// Equal, with every number of the same sign: JSONValue's equality takes -0 for 0.
bool identical(const JSONValue &a, const JSONValue &b)
{
    // This comes first because the steps below depend on it: once the values are equal they have
    // the same kind, length and keys, so the pointers taken from `b` are not null.
    if (!(a == b))
        return false;
    if (const double *number = a.numberIf())
        return std::signbit(*number) == std::signbit(*b.numberIf());
    // This form of std::equal takes no end for the second list, so it needs lists of equal length,
    // which the comparison at the top has settled. Passing `identical` itself makes the sign check
    // reach nested lists.
    if (const JSONArray *elements = a.arrayIf())
        return std::equal(elements->begin(), elements->end(), b.arrayIf()->begin(), identical);
    if (const JSONObject *entries = a.objectIf()) {
        for (auto it = entries->cbegin(); it != entries->cend(); ++it)
            if (!identical(it.value(), b.objectIf()->value(it.key())))
                return false;
    }
    // Text, booleans and null hold no number, so plain equality is enough for them.
    return true;
}

TEST(JSONSyntaxTest, OneSetOfRulesDecidesWhatLoads)
{
    // The smallest positive double, a subnormal of about 4.94e-324; the text 4.9e-324 rounds to it
    // and not to zero.
    const double smallest = std::numeric_limits<double>::denorm_min();
    // Offsets follow the kind of error. A bad escape points at its backslash: in "a\d" the quote
    // is 0, the a is 1 and the backslash 2. A number cut short points just past its text, where
    // the digit belongs, so 1. gives 2, while one that is too large points at its start, so 1E400
    // gives 0. In 01 the 0 is already a whole number, so the error falls on the 1 and names }
    // because the value sits in an object.
    const std::vector<SyntaxRow> rows {
        // Accepted.
        { "escapes", R"("\"\\\/\b\f\n\r\t\u00e9")", JSONValue(u"\"\\/\b\f\n\r\t\u00e9"_s) },
        { "a lone surrogate escape (the grammar allows it)", R"("\ud800")", JSONValue(QString(QChar(0xD800))) },
        { "UTF-8", "\"\xE6\x97\xA5\"", JSONValue(u"\u65E5"_s) },
        { "too small for a double reads as zero", "1E-999", JSONValue(0.0) },
        { "negative too small", "-1e-999", JSONValue(-0.0) },
        { "the smallest double", "4.9e-324", JSONValue(smallest) },
        { "the largest double", "1.7976931348623157e308", JSONValue(std::numeric_limits<double>::max()) },
        { "exponent forms", "[1e2, 1E+2, 2.5E-1, -0, 0.0]",
            JSONValue(JSONArray { 100.0, 100.0, 0.25, -0.0, 0.0 }) },
        { "a long integer", "123456789012345678901234567890", JSONValue(1.2345678901234568e29) },
        { "space, tab, line feed, carriage return", "[ 1,\t2,\n3,\r4 ]", JSONValue(JSONArray { 1.0, 2.0, 3.0, 4.0 }) },
        { "empty containers", R"({"a": [], "b": {}})",
            JSONValue(JSONObject { { u"a"_s, JSONArray {} }, { u"b"_s, JSONObject {} } }) },
        // Refused, at the place that breaks the rules.
        { "an escape JSON does not have", R"("a\d")", std::nullopt, 2, u"invalid escape \\d"_s },
        { "a hexadecimal escape", R"("\x41")", std::nullopt, 1, u"invalid escape \\x"_s },
        { "an escaped apostrophe", R"("\'")", std::nullopt, 1, u"invalid escape \\'"_s },
        { "a short \\u escape", R"("\u12")", std::nullopt, 1, u"\\u needs four hexadecimal digits"_s },
        { "a \\u escape of three digits", R"("\u123")", std::nullopt, 1, u"\\u needs four hexadecimal digits"_s },
        { "a \\u escape whose fourth digit is none", R"("\u123x")", std::nullopt, 1,
            u"\\u needs four hexadecimal digits"_s },
        { "a raw tab in a string", "\"a\tb\"", std::nullopt, 2, u"control character in a string"_s },
        { "invalid UTF-8", "\"\xC3\x28\"", std::nullopt, 1, u"invalid UTF-8"_s },
        { "an encoded surrogate", "\"\xED\xA0\x80\"", std::nullopt, 1, u"invalid UTF-8"_s },
        { "an overlong form", "\"\xC0\xAF\"", std::nullopt, 1, u"invalid UTF-8"_s },
        { "a bare decimal point", "1.", std::nullopt, 2, u"a number needs a digit after its decimal point"_s },
        { "no digit before the point", ".5", std::nullopt, 0, u"invalid value"_s },
        { "a leading zero", "01", std::nullopt, 1, u"expected , or }"_s },
        { "a plus sign", "+1", std::nullopt, 0, u"invalid value"_s },
        { "a lone minus", "-", std::nullopt, 1, u"a number needs a digit here"_s },
        { "an empty exponent", "1e", std::nullopt, 2, u"a number needs a digit in its exponent"_s },
        { "too large for a double", "1E400", std::nullopt, 0, u"number too large"_s },
        { "NaN", "NaN", std::nullopt, 0, u"invalid value"_s },
        { "a cut literal", "tru", std::nullopt, 0, u"invalid value"_s },
        { "single quotes", "'a'", std::nullopt, 0, u"invalid value"_s },
        { "a trailing comma in a list", "[1,]", std::nullopt, 3, u"invalid value"_s },
        { "a trailing comma in an object", R"({"a": 1,})", std::nullopt, 8, u"expected a key in quotes"_s },
        { "no comma", "[1 2]", std::nullopt, 3, u"expected , or ]"_s },
        { "a form feed as space", "\f1", std::nullopt, 0, u"invalid value"_s },
    };
    for (const SyntaxRow &row : rows) {
        SCOPED_TRACE(row.name);
        for (const QByteArray &prefix : { kDirectPrefix, kLegacyPrefix }) {
            SCOPED_TRACE(prefix == kDirectPrefix ? "direct" : "through Qt's reader");
            // The three braces close p, pluginSettings and the file's outer object, in that order.
            const auto read = decodeConfigData(prefix + row.value + "}}}");
            if (row.reads) {
                // A failed ASSERT leaves the whole test, so value() below is reached only after a
                // successful read, and the rows that follow do not run.
                ASSERT_TRUE(read.isOk()) << read.error().description().toStdString();
                const JSONValue value = read.value().pluginSettings.value(u"p"_s).value(u"v"_s);
                // Qt's reader keeps no negative zero ("-0" and "-0.0" read as 0); every regular file
                // is read directly, where the sign is the text's.
                if (prefix == kDirectPrefix)
                    EXPECT_TRUE(identical(value, *row.reads)) << value.flattenedText().toStdString();
                else
                    EXPECT_EQ(value, *row.reads) << value.flattenedText().toStdString();
                continue;
            }
            ASSERT_FALSE(read.isOk());
            // Columns count from 1 and offsets from 0, hence the added 1: a `badAt` of 2 behind a
            // prefix of n bytes is column n + 3. Bytes can stand for columns here because no row
            // has a multibyte character ahead of its error.
            EXPECT_EQ(read.error().description(),
                u"line 1, column "_s + QString::number(prefix.size() + row.badAt + 1) + u": not valid JSON ("_s
                    + row.reason + u')');
        }
    }
}

} // namespace
} // namespace pellix
