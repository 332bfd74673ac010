// The pop-up picker's selection plan: which entry shows and what is written back afterwards, over
// absent values, values that are not texts, duplicates and selections that match nothing.

#include "ui/editors/forms/PopupMenuSelection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using Value = std::optional<JSONValue>;

// Runs the picker's two decisions over tables of cases. Planning takes the items and the current
// selection and yields the index to show and, if the selection matched nothing, a value to write
// later. The second decision compares the value current at that later time with the first item's
// and tells whether the write is still needed. In both, an absent value differs from a JSON null
// and from an empty text.
PopupMenuItem item(const char16_t *title, Value value)
{
    return { QString::fromUtf16(title), QString::fromUtf16(title), std::move(value) };
}

TEST(PopupMenuSelectionTest, PlansTheShownEntryAndTheWriteBack)
{
    const QList<PopupMenuItem> ab { item(u"A", JSONValue(u"a"_s)), item(u"B", JSONValue(u"b"_s)) };
    struct Row
    {
        const char *name;
        QList<PopupMenuItem> items;
        Value selection;
        std::optional<int> shown;
        // Two levels of optional: an empty outer one means no write, while an outer one holding
        // nullopt means that the absent value is written. Flattening them would lose the case of a
        // first item without a value.
        std::optional<Value> writeBack;
    };
    // With items a and b, the selection "z" matches nothing, so index 0 is shown and "a" is to be
    // written. Numbers match by value, so 2 finds 2.0, but the text "1" does not find the number
    // 1. A null selection skips the item without a value and finds the one holding null.
    const std::vector<Row> rows {
        { "EmptyListSelectsNothingAndWritesNothing", {}, JSONValue(u"z"_s), std::nullopt, std::nullopt },
        { "MatchingValueIsShownAndKept", ab, JSONValue(u"b"_s), 1, std::nullopt },
        { "UnknownValueShowsFirstAndWritesItsValue", ab, JSONValue(u"z"_s), 0, Value(JSONValue(u"a"_s)) },
        { "AbsentSelectionPicksTheValuelessItem", { item(u"A", JSONValue(u"a"_s)), item(u"None", std::nullopt) },
            std::nullopt, 1, std::nullopt },
        { "AbsentSelectionWithoutValuelessItemWritesFirst", ab, std::nullopt, 0, Value(JSONValue(u"a"_s)) },
        { "ValuelessFirstItemWritesTheAbsentValue", { item(u"None", std::nullopt), item(u"A", JSONValue(u"a"_s)) },
            JSONValue(u"z"_s), 0, Value(std::nullopt) },
        { "DuplicateValuesShowTheFirst", { item(u"A", JSONValue(u"x"_s)), item(u"B", JSONValue(u"x"_s)) },
            JSONValue(u"x"_s), 0, std::nullopt },
        { "ComparisonIsCaseSensitive", ab, JSONValue(u"B"_s), 0, Value(JSONValue(u"a"_s)) },
        { "NumberValueIsFoundByJSONEquality", { item(u"One", JSONValue(1)), item(u"Two", JSONValue(2.0)) },
            JSONValue(2), 1, std::nullopt },
        { "TextOneIsNotTheNumberOne", { item(u"One", JSONValue(1)), item(u"Text", JSONValue(u"1"_s)) },
            JSONValue(u"1"_s), 1, std::nullopt },
        { "BoolValueIsFound", { item(u"Off", JSONValue(false)), item(u"On", JSONValue(true)) }, JSONValue(true), 1,
            std::nullopt },
        { "NaNMatchesNothing", { item(u"One", JSONValue(1)) }, JSONValue(std::nan("")), 0, Value(JSONValue(1)) },
        { "NullSelectionIsAValueNotAbsence", { item(u"None", std::nullopt), item(u"Null", JSONValue(nullptr)) },
            JSONValue(nullptr), 1, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const PopupMenuSelectionPlan plan = PopupMenuSelection::plan(row.items, row.selection);
        EXPECT_EQ(plan.selectedIndex, row.shown);
        EXPECT_EQ(plan.deferredWrite, row.writeBack);
    }
}

TEST(PopupMenuSelectionTest, WriteBackWritesOnlyADifferentValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        const char *name;
        Value current;
        Value first;
        bool writes;
    };
    // Two NaNs count as equal here, although planning lets a NaN match nothing. Plain comparison
    // would call them different after every write, so the same NaN would be written again and
    // again. Equal numbers such as 1 and 1.0 cause no write either.
    const std::vector<Row> rows {
        { "EqualTexts", JSONValue(u"a"_s), JSONValue(u"a"_s), false },
        { "EqualNumbersOfOtherSpelling", JSONValue(1), JSONValue(1.0), false },
        { "BothAbsent", std::nullopt, std::nullopt, false },
        { "BothNaN", JSONValue(nan), JSONValue(nan), false },
        { "EmptyTextIsNotAbsent", JSONValue(u""_s), std::nullopt, true },
        { "AbsentIsNotEmptyText", std::nullopt, JSONValue(u""_s), true },
        { "TextAgainstNumber", JSONValue(u"1"_s), JSONValue(1), true },
        { "ChangedMeanwhile", JSONValue(u"b"_s), JSONValue(u"a"_s), true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PopupMenuSelection::needsWriteBack(row.current, row.first), row.writes);
    }
}

} // namespace
} // namespace pellix
