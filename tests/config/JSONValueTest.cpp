/*
 * Tests JSONValue from text to value and back: decoding without coercion, equality with its
 * matching hash, flattened text, key order, and encoding. Most tests build values through
 * parsed(), which reports bad text itself, or straight from C++ literals, and compare them with
 * JSONValue's own equality. Where equality alone would not tell enough, they also compare kinds,
 * hashes or exact bytes. Failures are checked through the error's kind, path and description.
 */
#include "config/JSONValue.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace pellix {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in JSONValue's own
// namespace and not in the unnamed one below. It prints the kind as well because different values
// can share a flattened text: null and an empty list both give an empty one.
void PrintTo(const JSONValue &value, std::ostream *os)
{
    *os << "kind " << static_cast<int>(value.kind()) << " \"" << value.flattenedText().toStdString() << '"';
}

namespace {

// Returns null after a failure, so the calling test carries on and may report a second mismatch;
// the first message, with the text and the error, is the one to read.
JSONValue parsed(const char *text)
{
    auto result = JSONValue::fromJsonText(QByteArray(text));
    EXPECT_TRUE(result.isOk()) << text << ": " << (result.isOk() ? "" : result.error().description().toStdString());
    return result.isOk() ? result.value() : JSONValue();
}

TEST(JSONValueTest, DecodesEachShapeToItsOwnCaseWithoutCoercion)
{
    const JSONValue list = parsed(R"([1, 1.5, true, "2", null, {}, [], false, -0, 1e300])");
    ASSERT_TRUE(list.isArray());
    // Looks alike on purpose: true, the text "2", null, {} and [] sit beside numbers, so a reader
    // that turned one into another would miss its place in this list.
    const JSONArray expected { 1.0, 1.5, true, u"2"_s, nullptr, JSONObject(), JSONArray(), false, -0.0, 1e300 };
    const JSONArray &actual = *list.arrayIf();
    // Must hold before the loop, which indexes both lists by the expected size.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Compared apart from the value so that a wrong kind is named directly in the failure.
        EXPECT_EQ(actual.at(i).kind(), expected.at(i).kind());
        EXPECT_EQ(actual.at(i), expected.at(i));
    }
}

TEST(JSONValueTest, DecodesLoneTopLevelValuesAndNestedContainers)
{
    EXPECT_EQ(parsed("  42 "), JSONValue(42));
    EXPECT_EQ(parsed(R"("x")"), JSONValue(u"x"_s));
    EXPECT_EQ(parsed("null"), JSONValue());
    // The bytes EF BB BF are the UTF-8 byte order mark. It is skipped at the start of the text,
    // and the next line shows that a space may follow it.
    EXPECT_EQ(parsed("\xEF\xBB\xBF[true]"), JSONValue(JSONArray { true }));
    EXPECT_EQ(parsed("\xEF\xBB\xBF 7"), JSONValue(7));
    EXPECT_EQ(parsed(R"({"a": [1, {"b": null}]})"),
        JSONValue(JSONObject { { u"a"_s, JSONArray { 1, JSONObject { { u"b"_s, nullptr } } } } }));
}

TEST(JSONValueTest, InvalidTextFailsWithLineAndColumn)
{
    // The third line lacks the colon after "b". Only the line is pinned, not the column. For a
    // syntax error the position stands in `path`, where other errors name a key.
    const auto result = JSONValue::fromJsonText("{\n  \"a\": 1,\n  \"b\" 2\n}");
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error().kind, JSONDecodingError::Kind::InvalidJSON);
    EXPECT_TRUE(result.error().path.startsWith(u"line 3, column "_s)) << result.error().description().toStdString();

    EXPECT_FALSE(JSONValue::fromJsonText("").isOk());
    // One complete value followed by more text is an error, not a value with the rest ignored.
    EXPECT_FALSE(JSONValue::fromJsonText("1, 2").isOk());
}

TEST(JSONValueTest, UndefinedIsTheUnsupportedValue)
{
    const JSONCodingPath root;
    // The key added to the path comes back as the "params: " at the front of the description.
    const auto result = JSONValue::fromJson(QJsonValue(QJsonValue::Undefined), root.appendingKey(u"params"_s));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error().kind, JSONDecodingError::Kind::TypeMismatch);
    EXPECT_EQ(result.error().description(), u"params: Unsupported JSON value"_s);
}

// A pair of values and whether they are equal. The test checks == and != separately, so the two
// operators cannot drift apart.
struct EqualityRow
{
    const char *name;
    JSONValue lhs;
    JSONValue rhs;
    bool equal;
};

TEST(JSONValueTest, EqualityAndHashAgree)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The same two entries go in in opposite orders; neither equality nor the hash may depend on
    // that.
    JSONObject ab;
    ab.insert(u"a"_s, 1);
    ab.insert(u"b"_s, u"x"_s);
    JSONObject ba;
    ba.insert(u"b"_s, u"x"_s);
    ba.insert(u"a"_s, 1);
    // Both sides of its row are copies of this one list and may share storage. A shortcut that
    // took shared storage for equality would wrongly call them equal, since NaN equals nothing.
    const JSONArray nanArray { nan };

    const std::vector<EqualityRow> rows {
        { "zero and negative zero", 0.0, -0.0, true },
        { "objects built in different orders", ab, ba, true },
        { "same text", u"a"_s, u"a"_s, true },
        { "null and null", nullptr, JSONValue(), true },
        { "text true is no boolean", u"true"_s, true, false },
        { "text 1 is no number", u"1"_s, 1, false },
        { "boolean true is no number", true, 1, false },
        { "null is no empty text", nullptr, u""_s, false },
        { "empty array is no empty object", JSONArray(), JSONObject(), false },
        { "arrays in another order", JSONArray { 1, 2 }, JSONArray { 2, 1 }, false },
        { "array of other length", JSONArray { 1 }, JSONArray { 1, 1 }, false },
        { "object with another value", JSONObject { { u"a"_s, 1 } }, JSONObject { { u"a"_s, 2 } }, false },
        { "object with another key", JSONObject { { u"a"_s, 1 } }, JSONObject { { u"b"_s, 1 } }, false },
        { "NaN equals nothing", nan, nan, false },
        { "a shared array holding NaN is not equal to itself", nanArray, nanArray, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.lhs == row.rhs, row.equal);
        EXPECT_EQ(row.lhs != row.rhs, !row.equal);
        // Equal values must hash alike under the same seed, or a QSet would keep both. Unequal
        // values may collide, so nothing is asked of them here.
        if (row.equal) {
            EXPECT_EQ(qHash(row.lhs, 7), qHash(row.rhs, 7));
        }
    }
}

TEST(JSONValueTest, HashSeparatesCasesWithLikePayloads)
{
    // Not guaranteed by a hash in general, but with the case number fed first these must differ.
    EXPECT_NE(qHash(JSONValue(u"1"_s)), qHash(JSONValue(1)));
    EXPECT_NE(qHash(JSONValue(JSONArray())), qHash(JSONValue(JSONObject())));
    // 0.0 and -0.0 are equal and count once; the text "0" and false stay apart from them, which
    // leaves three.
    QSet<JSONValue> set { JSONValue(0.0), JSONValue(-0.0), JSONValue(u"0"_s), JSONValue(false) };
    EXPECT_EQ(set.size(), 3);
}

// A value and its flattened text, compared character by character, spaces at either end included.
struct FlattenRow
{
    const char *name;
    JSONValue value;
    QString text;
};

TEST(JSONValueTest, FlattenedText)
{
    // Parts are joined by one space, and null adds an empty part. [[1, 2], "a", {"k": null}] gives
    // 1.0, 2.0, a, k and an empty part, so the text ends with the space after k. An object gives
    // each key followed by its value, in key order, and an empty container adds no text.
    const std::vector<FlattenRow> rows {
        { "number read as integer keeps a zero fraction", parsed("1"), u"1.0"_s },
        { "string holding 1", u"1"_s, u"1"_s },
        { "one half", 0.5, u"0.5"_s },
        { "negative integral", -3, u"-3.0"_s },
        { "shortest round trip", 0.1, u"0.1"_s },
        { "large magnitude uses an exponent", 1e20, u"1e+20"_s },
        { "small magnitude uses an exponent", 1e-7, u"1e-07"_s },
        { "booleans", JSONArray { true, false }, u"true false"_s },
        { "object sorted by key", parsed(R"({"b": 2, "a": "x"})"), u"a x b 2.0"_s },
        { "object holding a list", parsed(R"({"a": [1, true]})"), u"a 1.0 true"_s },
        { "empty array", JSONArray(), u""_s },
        { "empty object", JSONObject(), u""_s },
        { "null keeps its place between separators", JSONArray { nullptr, u"x"_s }, u" x"_s },
        { "null alone", nullptr, u""_s },
        { "nested arrays flatten in order", parsed(R"([[1, 2], "a", {"k": null}])"), u"1.0 2.0 a k "_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.flattenedText(), row.text);
    }
}

TEST(JSONValueTest, SortEntriesIsStableAndOrdersByScalarValue)
{
    // Equal keys carry the values 1 and 2 in the order they were added, so the values show
    // afterwards whether the sort was stable.
    JSONObjectEntries entries {
        { u"b"_s, 1 },
        { u"a"_s, 1 },
        { u"b"_s, 2 },
        { u"B"_s, 0 },
        { u"a"_s, 2 },
        // U+1F600 (surrogate pair) sorts after U+FFFD by scalar value, before it by UTF-16 units.
        { QString::fromUcs4(U"\U0001F600"), 0 },
        { QString::fromUcs4(U"\uFFFD"), 0 },
    };
    sortJSONObjectEntries(entries);
    QStringList keys;
    QList<double> values;
    for (const auto &[key, value] : entries) {
        keys.append(key);
        values.append(value.toDouble());
    }
    EXPECT_EQ(keys,
        (QStringList {
            u"B"_s, u"a"_s, u"a"_s, u"b"_s, u"b"_s, QString::fromUcs4(U"\uFFFD"), QString::fromUcs4(U"\U0001F600") }));
    // Skips the 0 of "B" and takes the two a and two b entries: each pair must still read 1, 2.
    EXPECT_EQ(values.mid(1, 4), (QList<double> { 1, 2, 1, 2 }));
}

TEST(JSONValueTest, CanonicallyEquivalentKeysCompareEqual)
{
    // Both spell é, once as one code point and once as e with a combining accent. Neither sorts
    // before the other, so the sort treats them like a repeated key and keeps their given order.
    const QString composed = QString::fromUcs4(U"\u00E9");
    const QString decomposed = QString::fromUcs4(U"e\u0301");
    EXPECT_FALSE(jsonKeyLessThan(composed, decomposed));
    EXPECT_FALSE(jsonKeyLessThan(decomposed, composed));
}

TEST(JSONValueTest, EncodesThePlainValueAndRoundTrips)
{
    // Already in the form the encoder writes, with sorted keys and no spaces, so it can be
    // compared byte for byte. Integral numbers are written bare here, -2 and 3, while
    // flattenedText gives them a ".0".
    const QByteArray text = R"({"a":[1.5,true,"s",null,{}],"b":-2})";
    const JSONValue value = parsed(text.constData());
    EXPECT_EQ(value.toJsonText(), text);
    EXPECT_EQ(JSONValue(u"x"_s).toJsonText(), QByteArray(R"("x")"));
    EXPECT_EQ(JSONValue(3).toJsonText(), QByteArray("3"));
    EXPECT_EQ(JSONValue().toJsonText(), QByteArray("null"));
    EXPECT_EQ(parsed(value.toJsonText().constData()), value);
}

TEST(JSONValueTest, NonFiniteNumbersAreNotEncodable)
{
    // The path counts list elements from 0, so the infinity after the 1 is list[1]. The finite
    // "ok" entry beside it must not be the one reported.
    const JSONValue value(
        JSONObject { { u"ok"_s, 1 }, { u"list"_s, JSONArray { 1, std::numeric_limits<double>::infinity() } } });
    const auto error = value.checkEncodable();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->path, u"list[1]"_s);
    EXPECT_FALSE(JSONValue(JSONArray { 1, u"x"_s }).checkEncodable().has_value());
}

} // namespace
} // namespace pellix
