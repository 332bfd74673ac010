// The typed views of a field's JSON value, and the locale-aware number texts of the integer and
// number fields, including numbers that do not fit.

#include "ui/editors/forms/PluginFieldValueViews.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

namespace Views = PluginFieldValueViews;

// Checks how JSON values become typed field values and how numbers travel to text and back under a
// locale. The views answer for input of the wrong type with an empty value, while the parsers
// answer with nullopt, so unreadable text stays distinct from zero. The limits and non-finite
// constants here feed the edge rows of the tables below. Each table row is traced by name, so a
// failure tells which case broke.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PluginFieldValueViewsTest, AValueOfAnotherCaseReadsAsTheViewsEmptyValue)
{
    EXPECT_EQ(Views::stringValue(JSONValue(u"x"_s)), u"x"_s);
    EXPECT_EQ(Views::stringValue(JSONValue(5)), QString()) << "a number under a string field";
    EXPECT_EQ(Views::stringValue(JSONValue(nullptr)), QString());
    EXPECT_TRUE(Views::boolValue(JSONValue(true)));
    EXPECT_FALSE(Views::boolValue(JSONValue(u"true"_s))) << "the text true is no bool";
    EXPECT_FALSE(Views::boolValue(JSONValue(1)));
    EXPECT_EQ(Views::numberValue(JSONValue(u"3"_s)), 0.0);
    EXPECT_EQ(Views::numberValue(JSONValue(2.5)), 2.5);
    // NaN passes through the number view unchanged. It is unequal even to itself, so the check
    // needs isnan.
    EXPECT_TRUE(std::isnan(Views::numberValue(JSONValue(kNaN))));
    EXPECT_EQ(Views::enumSelection(JSONValue(1)), std::optional<JSONValue>(JSONValue(1)));
    // Clearing the choice writes an empty text, not a JSON null.
    EXPECT_EQ(Views::enumWrite(std::nullopt), JSONValue(u""_s));
    EXPECT_EQ(Views::enumWrite(JSONValue(2)), JSONValue(2)) << "a chosen number stays a number";
}

TEST(PluginFieldValueViewsTest, IntegerViewTruncatesAndNeverOverflows)
{
    struct Row
    {
        const char *name;
        JSONValue stored;
        qint64 shown;
    };
    // Casting a double outside the qint64 range is undefined in C++, so the view has to clamp
    // first. The boundary is uneven: 2^63 is one more than kMax and must clamp, while -2^63 is
    // exactly kMin. Converted to double, kMax itself rounds up to 2^63, so a test for "greater
    // than kMax" made in doubles would miss that row.
    const std::vector<Row> rows {
        { "TruncatesTowardZero", JSONValue(2.9), 2 },
        { "TruncatesNegativeTowardZero", JSONValue(-2.9), -2 },
        { "WholeNumber", JSONValue(1234), 1234 },
        { "TextReadsZero", JSONValue(u"12"_s), 0 },
        { "BoolReadsZero", JSONValue(true), 0 },
        { "NaNReadsZero", JSONValue(kNaN), 0 },
        { "InfinityReadsLargest", JSONValue(kInf), kMax },
        { "NegativeInfinityReadsSmallest", JSONValue(-kInf), kMin },
        { "HugeReadsLargest", JSONValue(1e300), kMax },
        { "HugeNegativeReadsSmallest", JSONValue(-1e300), kMin },
        { "TwoToThe63ReadsLargest", JSONValue(9223372036854775808.0), kMax },
        { "MinusTwoToThe63IsExact", JSONValue(-9223372036854775808.0), kMin },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Views::integerValue(row.stored), row.shown);
    }
}

TEST(PluginFieldValueViewsTest, NumberTextsFollowTheLocale)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);

    EXPECT_EQ(Views::formatInteger(us, 1234), u"1,234"_s);
    EXPECT_EQ(Views::formatInteger(de, 1234), u"1.234"_s);
    EXPECT_EQ(Views::formatNumber(us, 0.1), u"0.1"_s);
    EXPECT_EQ(Views::formatNumber(de, 1234.5), u"1.234,5"_s);
    // The comparison is exact, so the text must carry enough digits to restore the same double,
    // for very large and very small numbers too.
    for (const double number : { 1e300, -2.5e-10, 123456789.125 })
        EXPECT_EQ(Views::parseNumber(us, Views::formatNumber(us, number)), number) << "reads back as the same number";
    // kMax has 19 digits, more than a double can hold exactly, so this round trip fails if the
    // integer passes through a double on the way.
    EXPECT_EQ(Views::parseInteger(us, Views::formatInteger(us, kMax)), kMax);

    struct IntegerRow
    {
        const char *name;
        QLocale locale;
        QString text;
        std::optional<qint64> parsed;
    };
    // The locale decides what a dot means: "1.234" is 1234 in German, while "1.5" in US English is
    // a fraction and is refused. Typed fractions are therefore not truncated, although a stored
    // 2.9 is shown as 2. The 20-digit row lies above kMax and gives nullopt, not a clamped value.
    const std::vector<IntegerRow> integers {
        { "Grouped", us, u"1,234"_s, 1234 },
        { "Plain", us, u"1234"_s, 1234 },
        { "Spaces", us, u" 42 "_s, 42 },
        { "Negative", us, u"-7"_s, -7 },
        { "GermanGrouping", de, u"1.234"_s, 1234 },
        { "Letters", us, u"abc"_s, std::nullopt },
        { "Empty", us, u""_s, std::nullopt },
        { "Fraction", us, u"1.5"_s, std::nullopt },
        { "BeyondTheRange", us, u"99999999999999999999"_s, std::nullopt },
    };
    for (const IntegerRow &row : integers) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Views::parseInteger(row.locale, row.text), row.parsed);
    }

    struct NumberRow
    {
        const char *name;
        QLocale locale;
        QString text;
        std::optional<double> parsed;
    };
    // The largest double is about 1.8e308, so 1e300 parses and 1e400 is refused instead of
    // becoming infinity. The texts nan and inf are refused as well, so parsing these rows yields
    // finite numbers or nothing.
    const std::vector<NumberRow> numbers {
        { "Grouped", us, u"1,234.5"_s, 1234.5 },
        { "GermanDecimalComma", de, u"1.234,5"_s, 1234.5 },
        { "Exponent", us, u"1e300"_s, 1e300 },
        { "Letters", us, u"abc"_s, std::nullopt },
        { "NaN", us, u"nan"_s, std::nullopt },
        { "Infinity", us, u"inf"_s, std::nullopt },
        { "Overflow", us, u"1e400"_s, std::nullopt },
    };
    for (const NumberRow &row : numbers) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Views::parseNumber(row.locale, row.text), row.parsed);
    }
}

} // namespace
} // namespace pellix
