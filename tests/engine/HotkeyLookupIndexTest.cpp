/*
 * Tests the index that answers which hotkey sequences exist, what may follow a prefix and which
 * item a full path names. The fixture builds one index from ten items chosen for their awkward
 * spellings, blank steps and disabled entries. A table of queries then turns each answer into
 * text, while further tests look at the underlying maps directly, at rebuilding and at the
 * separator that joins the steps of a path.
 */
#include "engine/HotkeyLookupIndex.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <vector>

using namespace pellix;
using namespace Qt::StringLiterals;

namespace {

// Only action items receive an action; a group is left without one. Items are enabled unless the
// caller says otherwise.
ConfigItem makeItem(
    const QString &name, const QStringList &keys, ItemType type = ItemType::Action, bool isEnabled = true)
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.keys = keys;
    item.type = type;
    if (type == ItemType::Action)
        item.action = ConfigAction { u"core.application"_s, u"open"_s, {} };
    item.isEnabled = isEnabled;
    return item;
}

// An empty list gives an empty string, which is what the rows expecting no items compare with. The
// order of the list is kept, so these rows test order as well as content.
QString names(const QList<ConfigItem> &items)
{
    QStringList result;
    for (const ConfigItem &item : items)
        result << item.name;
    return result.join(u", ");
}

// The word "nothing" stands for an empty optional; no item in these tests bears that name, so the
// two cannot be confused.
QString nameOf(const std::optional<ConfigItem> &item)
{
    return item ? item->name : u"nothing"_s;
}

// Turns a flag into text so that boolean queries fit the same table as those returning names.
QString yesNo(bool value)
{
    return value ? u"yes"_s : u"no"_s;
}

class HotkeyLookupIndexTest : public testing::Test
{
protected:
    HotkeyLookupIndexTest()
    {
        // The list order matters, because results are expected in it and the first of two equal
        // paths wins. "Ctrl+J" with " S " and " CTRL+J" with "T" must land on the same paths as
        // their plain spellings. "After tap" has no group above it, so its prefix "cmd" exists
        // only through the item itself.
        m_index.rebuild({
            makeItem(u"Root"_s, { u"ctrl+j"_s }, ItemType::Group),
            makeItem(u"Terminal"_s, { u"ctrl+j"_s, u"s"_s, u"t"_s }),
            makeItem(u"System"_s, { u"Ctrl+J"_s, u" S "_s }, ItemType::Group),
            makeItem(u"Finder"_s, { u"ctrl+j"_s, u"s"_s, u"f"_s }),
            makeItem(u"Disabled"_s, { u"ctrl+k"_s, u"x"_s }, ItemType::Action, false),
            makeItem(u"Disabled under root"_s, { u"ctrl+j"_s, u"d"_s }, ItemType::Action, false),
            makeItem(u"No keys"_s, {}),
            makeItem(u"Second terminal"_s, { u" CTRL+J"_s, u"s"_s, u"T"_s }),
            makeItem(u"Blank step"_s, { u"ctrl+l"_s, u""_s, u"x"_s }),
            makeItem(u"After tap"_s, { u"cmd"_s, u"a"_s }),
        });
    }

    HotkeyLookupIndex m_index;
};

TEST_F(HotkeyLookupIndexTest, AnswersQueries)
{
    struct Row
    {
        const char *name;
        // Queries take the index as const, so the generic lambdas below can call only const
        // members and no row can change what a later one sees.
        std::function<QString(const HotkeyLookupIndex &)> query;
        QString expected;
    };
    const std::vector<Row> rows = {
        // hasSequence
        { "FirstTokenStartsSequence", [](auto &i) { return yesNo(i.hasSequence(u"ctrl+j"_s)); }, u"yes"_s },
        { "QueryTokenIsNormalized", [](auto &i) { return yesNo(i.hasSequence(u" CTRL+J\n"_s)); }, u"yes"_s },
        { "ModifierTapStartsSequence", [](auto &i) { return yesNo(i.hasSequence(u"cmd"_s)); }, u"yes"_s },
        { "DisabledItemStartsNothing", [](auto &i) { return yesNo(i.hasSequence(u"ctrl+k"_s)); }, u"no"_s },
        { "SecondTokenIsNoStart", [](auto &i) { return yesNo(i.hasSequence(u"s"_s)); }, u"no"_s },
        { "BlankTokenIsNoStart", [](auto &i) { return yesNo(i.hasSequence(u" "_s)); }, u"no"_s },
        { "TokensAreNotReparsed", [](auto &i) { return yesNo(i.hasSequence(u"j+ctrl"_s)); }, u"no"_s },
        // items
        { "ItemsUnderFirstStepInItemOrder", [](auto &i) { return names(i.items({ u"ctrl+j"_s })); },
            u"Root, Terminal, System, Finder, Second terminal"_s },
        { "ItemsUnderGroupIncludeTheGroup",
            [](auto &i) {
                // Root is absent because its path ends at the first step, while System is listed
                // under its own full path.
                return names(i.items({ u"ctrl+j"_s, u"s"_s }));
            },
            u"Terminal, System, Finder, Second terminal"_s },
        { "ItemsOfSamePathListedTogether",
            [](auto &i) {
                // Both items are returned although their keys are spelled differently, since the
                // query and the stored tokens are reduced to the same form.
                return names(i.items({ u"Ctrl+J"_s, u"S"_s, u"t"_s }));
            },
            u"Terminal, Second terminal"_s },
        { "ItemsUnderBlankStep",
            [](auto &i) {
                // The blank step counts as a step of its own: skipping it would ask about "ctrl+l"
                // alone.
                return names(i.items({ u"ctrl+l"_s, u""_s }));
            },
            u"Blank step"_s },
        { "NoItemsUnderDisabledPath", [](auto &i) { return names(i.items({ u"ctrl+k"_s })); }, u""_s },
        { "NoItemsUnderEmptySequence", [](auto &i) { return names(i.items({})); }, u""_s },
        // accepts
        { "GroupAcceptsChild", [](auto &i) { return yesNo(i.accepts(u"s"_s, { u"ctrl+j"_s })); }, u"yes"_s },
        { "AcceptsNormalizesBothSides",
            [](auto &i) {
                // The candidate token and the steps before it are both given in odd spellings;
                // each has to be normalized for "t" to be found after "ctrl+j", "s".
                return yesNo(i.accepts(u" T"_s, { u"CTRL+J"_s, u"s "_s }));
            },
            u"yes"_s },
        { "AcceptsAfterModifierTap", [](auto &i) { return yesNo(i.accepts(u"a"_s, { u"cmd"_s })); }, u"yes"_s },
        { "BlankStepIsAccepted", [](auto &i) { return yesNo(i.accepts(u"  "_s, { u"ctrl+l"_s })); }, u"yes"_s },
        { "StepAfterBlankStep",
            [](auto &i) {
                return yesNo(i.accepts(u"x"_s, { u"ctrl+l"_s, u""_s }));
            },
            u"yes"_s },
        { "GrandchildIsNotNext", [](auto &i) { return yesNo(i.accepts(u"t"_s, { u"ctrl+j"_s })); }, u"no"_s },
        { "DisabledChildIsNotNext", [](auto &i) { return yesNo(i.accepts(u"d"_s, { u"ctrl+j"_s })); }, u"no"_s },
        { "DisabledPathAcceptsNothing", [](auto &i) { return yesNo(i.accepts(u"x"_s, { u"ctrl+k"_s })); }, u"no"_s },
        { "NothingFollowsWholePath",
            [](auto &i) {
                // No indexed path goes beyond this one, so even a token that was valid a step
                // earlier is refused.
                return yesNo(i.accepts(u"t"_s, { u"ctrl+j"_s, u"s"_s, u"t"_s }));
            },
            u"no"_s },
        { "EmptySequenceIsNoFirstKeyTest", [](auto &i) { return yesNo(i.accepts(u"ctrl+j"_s, {})); }, u"no"_s },
        // exactMatch
        { "ExactGroup", [](auto &i) { return nameOf(i.exactMatch({ u"ctrl+j"_s })); }, u"Root"_s },
        { "ExactGroupWrittenDifferently",
            [](auto &i) {
                // System was entered as "Ctrl+J", " S " and is found by the plain spelling.
                return nameOf(i.exactMatch({ u"ctrl+j"_s, u"s"_s }));
            },
            u"System"_s },
        { "FirstOfSamePathWins",
            [](auto &i) {
                // "Second terminal" has the same normalized path but comes later in the list, so
                // it does not replace the earlier item.
                return nameOf(i.exactMatch({ u"ctrl+j"_s, u"s"_s, u"t"_s }));
            },
            u"Terminal"_s },
        { "ExactThroughBlankStep",
            [](auto &i) {
                return nameOf(i.exactMatch({ u"ctrl+l"_s, u""_s, u"x"_s }));
            },
            u"Blank step"_s },
        { "NoExactForDisabled",
            [](auto &i) {
                // The path is spelled exactly as configured; the item is left out solely because
                // it is disabled.
                return nameOf(i.exactMatch({ u"ctrl+k"_s, u"x"_s }));
            },
            u"nothing"_s },
        { "NoExactForPrefixOnly", [](auto &i) { return nameOf(i.exactMatch({ u"cmd"_s })); }, u"nothing"_s },
        { "NoExactForEmptySequence", [](auto &i) { return nameOf(i.exactMatch({})); }, u"nothing"_s },
    };
    for (const Row &row : rows) {
        // Adds the row's name to a failure, as all rows run inside one test.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.query(m_index), row.expected);
    }
}

TEST_F(HotkeyLookupIndexTest, MapsHoldOnlyEnabledPaths)
{
    // A full path is also the longest prefix of itself, so each exact key must appear among the
    // prefixes.
    for (auto it = m_index.exactMatches().cbegin(); it != m_index.exactMatches().cend(); ++it)
        EXPECT_TRUE(m_index.itemsByPrefix().contains(it.key())) << it.key().toStdString();
    // A path with nothing after it has no entry at all instead of an empty set, so the presence of
    // a key means that something can follow.
    for (auto it = m_index.nextTokensByPrefix().cbegin(); it != m_index.nextTokensByPrefix().cend(); ++it)
        EXPECT_FALSE(it->isEmpty()) << it.key().toStdString();
    // The lists hold positions, which item() turns back into the items themselves.
    for (const QList<qsizetype> &listed : m_index.itemsByPrefix()) {
        for (const qsizetype position : listed) {
            const ConfigItem &item = m_index.item(position);
            EXPECT_TRUE(item.isEnabled) << item.name.toStdString();
            EXPECT_FALSE(item.keys.isEmpty()) << item.name.toStdString();
        }
    }

    // A blank step is two separators in a row.
    const QString blankPath = m_index.lookupKey({ u"ctrl+l"_s, u""_s, u"x"_s });
    // The steps "ctrl+l", blank and "x" are joined with the character 0x1F between them. A hex
    // escape takes in every hex digit that follows it, which is harmless here because neither "x"
    // nor "s" is one.
    EXPECT_EQ(blankPath, u"ctrl+l\x1f\x1fx"_s);
    EXPECT_TRUE(m_index.exactMatches().contains(blankPath));
    // Four enabled items contribute the same "s", which the set holds once; the disabled "d" is
    // missing.
    EXPECT_EQ(m_index.nextTokensByPrefix().value(u"ctrl+j"_s), (QSet<QString> { u"s"_s }));
    // The "T" of the second terminal merges with "t", leaving two continuations from three items.
    EXPECT_EQ(m_index.nextTokensByPrefix().value(u"ctrl+j\x1fs"_s), (QSet<QString> { u"t"_s, u"f"_s }));
}

TEST_F(HotkeyLookupIndexTest, RebuildReplacesEverything)
{
    // The new path shares nothing with the fixture's, so any trace of "ctrl+j" would have to be
    // left over from the first build.
    m_index.rebuild({ makeItem(u"Only"_s, { u"alt+o"_s }) });
    EXPECT_FALSE(m_index.hasSequence(u"ctrl+j"_s));
    EXPECT_EQ(nameOf(m_index.exactMatch({ u"alt+o"_s })), u"Only"_s);
    // A path of one step yields one prefix, itself; the empty prefix is not stored.
    EXPECT_EQ(m_index.itemsByPrefix().size(), 1);
    EXPECT_TRUE(m_index.nextTokensByPrefix().isEmpty());

    // An index built from no items must answer every kind of query, blank and empty ones included,
    // without finding anything.
    m_index.rebuild({});
    EXPECT_TRUE(m_index.exactMatches().isEmpty());
    EXPECT_TRUE(m_index.itemsByPrefix().isEmpty());
    EXPECT_TRUE(m_index.nextTokensByPrefix().isEmpty());
    EXPECT_FALSE(m_index.hasSequence(u"alt+o"_s));
    EXPECT_FALSE(m_index.hasSequence(u""_s));
    EXPECT_TRUE(m_index.items({ u"alt+o"_s }).isEmpty());
    EXPECT_TRUE(m_index.items({}).isEmpty());
    EXPECT_FALSE(m_index.accepts(u""_s, {}));
    EXPECT_EQ(m_index.exactMatch({}), std::nullopt);
}

TEST(HotkeyLookupIndex, SeparatorIsFixedAtCreation)
{
    HotkeyLookupIndex index(u"/"_s);
    // Tokens are normalized before they are joined, so "A" and "B" are stored under "a/b".
    index.rebuild({ makeItem(u"Item"_s, { u"A"_s, u"B"_s }) });
    EXPECT_EQ(index.separator(), u"/"_s);
    EXPECT_TRUE(index.exactMatches().contains(u"a/b"_s));
    EXPECT_EQ(HotkeyLookupIndex().separator(), QString(QChar(0x1F)));
}

} // namespace
