/*
 * Checks how a flat list of configuration items becomes a tree along its key paths, how the nodes
 * are named, and how a search text narrows the tree. The tests make their items in memory, hand
 * them to ConfigHierarchyBuilder::build() and compare the result either as "name@depth" rows, made
 * by rows() from flatten(), or node by node through findNode(). The filter tests start from a tree
 * that build() made, so a change in placement or sibling order shows up there as well. Nothing is
 * shared between tests: their items are built anew, with random ids.
 */
#include "config/ConfigHierarchyBuilder.h"

#include <gtest/gtest.h>

#include <QUuid>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// The id is new on each call, so two calls with equal arguments give two different items; a test
// that compares ids has to keep the item it built. An Action made without an application path
// carries no action data, which is enough for placement and naming.
ConfigItem item(const QString &name, const QStringList &keys, ItemType type = ItemType::Group,
    const QString &applicationPath = QString())
{
    ConfigItem result;
    result.id = QUuid::createUuid();
    result.name = name;
    result.keys = keys;
    result.type = type;
    // The filter test that searches for "coreservices/finder.APP" depends on this path, because
    // neither the name nor the keys of that item contain the text.
    if (!applicationPath.isEmpty())
        result.action = ConfigAction { u"core.application"_s, u"open"_s, { { u"path"_s, JSONValue(applicationPath) } } };
    return result;
}

/// The first-start table, in file order (Work before System, Rezuze Vuz last).
QList<ConfigItem> defaultTable()
{
    // Members stand before the groups they belong to: Chrome comes before Work, and both before
    // the group at the root of their path. build() therefore has to place an item whose parents it
    // has not met yet.
    return {
        item(u"Chrome"_s, { u"ctrl+j"_s, u"w"_s, u"g"_s }, ItemType::Action, u"/Applications/Google Chrome.app"_s),
        item(u"Work"_s, { u"ctrl+j"_s, u"w"_s }),
        item(u"Finder"_s, { u"ctrl+j"_s, u"s"_s, u"f"_s }, ItemType::Action,
            u"/System/Library/CoreServices/Finder.app"_s),
        item(u"Terminal"_s, { u"ctrl+j"_s, u"s"_s, u"t"_s }, ItemType::Action,
            u"/System/Applications/Utilities/Terminal.app"_s),
        item(u"System"_s, { u"ctrl+j"_s, u"s"_s }),
        item(u"Rezuze Vuz"_s, { u"ctrl+j"_s }),
    };
}

/// "name@depth" per row, the shape a test can read at a glance.
QStringList rows(const QList<HierarchyNode> &roots)
{
    // Parents come directly before their descendants, so order and depth together fix the shape:
    // "A@0", "B@1", "C@2", "D@1" can only be A holding B and D, with C inside B.
    QStringList result;
    for (const FlatNode &row : ConfigHierarchyBuilder::flatten(roots))
        result.append(row.node.name + u'@' + QString::number(row.depth));
    return result;
}

// Searches depth first and returns the first node with that display name, or null. The pointer
// leads into the given list, so that list has to outlive it and stay unmodified.
const HierarchyNode *findNode(const QList<HierarchyNode> &nodes, const QString &name)
{
    for (const HierarchyNode &node : nodes) {
        if (node.name == name)
            return &node;
        // A leaf has no children list at all, which differs from having an empty one, so the
        // optional is checked before it is searched.
        if (node.children)
            if (const HierarchyNode *found = findNode(*node.children, name))
                return found;
    }
    return nullptr;
}

// Siblings are sorted by key step, not by file order: the table lists Work before System, yet
// System (step "s") comes out before Work (step "w").
TEST(ConfigHierarchyBuilderTest, TheDefaultTableBuildsOneSortedTree)
{
    const QList<ConfigItem> items = defaultTable();
    const QList<HierarchyNode> roots = ConfigHierarchyBuilder::build(items);
    EXPECT_EQ(rows(roots),
        (QStringList { u"Rezuze Vuz@0"_s, u"System@1"_s, u"Finder@2"_s, u"Terminal@2"_s, u"Work@1"_s, u"Chrome@2"_s }));

    for (const ConfigItem &source : items) {
        SCOPED_TRACE(source.name.toStdString());
        // Looking nodes up by name works here because the six names of the table are distinct.
        const HierarchyNode *node = findNode(roots, source.name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->id, uuidText(source.id));
        // The text form has 32 hexadecimal digits and four hyphens, without the braces
        // QUuid::toString() adds by default, hence 36 characters.
        EXPECT_EQ(node->id.size(), 36);
        EXPECT_EQ(node->id, node->id.toUpper());
        EXPECT_EQ(node->fullKeys, source.keys);
        // fullKeys holds the whole path and matchKey its last step: for Finder these are ctrl+j,
        // s, f and plain f.
        EXPECT_EQ(node->matchKey, source.keys.last());
        ASSERT_TRUE(node->item.has_value());
        EXPECT_EQ(node->item->id, source.id);
        // Groups here all have members; the actions are leaves without a children list.
        EXPECT_EQ(node->children.has_value(), source.type == ItemType::Group);
    }
}

// Both items have paths through steps that no item owns. The builder makes up those groups, once
// per path, so the two items share a single ctrl+j node, and the s branch is listed first although
// the w item was passed first.
TEST(ConfigHierarchyBuilderTest, StepsThatNoGroupNamesBecomeImplicitGroups)
{
    const ConfigItem terminal = item(u"Terminal"_s, { u"ctrl+j"_s, u"s"_s, u"t"_s }, ItemType::Action);
    const ConfigItem chrome = item(u"Chrome"_s, { u"ctrl+j"_s, u"w"_s, u"g"_s }, ItemType::Action);
    const QList<FlatNode> flat = ConfigHierarchyBuilder::flatten(ConfigHierarchyBuilder::build({ chrome, terminal }));

    const struct
    {
        // A made-up group has no UUID; its id is "group_" followed by its steps joined with "+",
        // so the path ctrl+j, s gives "group_ctrl+j+s". The id follows from the path alone and is
        // the same in the next build.
        QString id;
        QString name;
        QStringList fullKeys;
        int depth;
        // False for the made-up groups, since no configuration item stands behind them.
        bool hasItem;
    } expected[] = {
        { u"group_ctrl+j"_s, u"ctrl+j"_s, { u"ctrl+j"_s }, 0, false },
        { u"group_ctrl+j+s"_s, u"s"_s, { u"ctrl+j"_s, u"s"_s }, 1, false },
        { uuidText(terminal.id), u"Terminal"_s, terminal.keys, 2, true },
        { u"group_ctrl+j+w"_s, u"w"_s, { u"ctrl+j"_s, u"w"_s }, 1, false },
        { uuidText(chrome.id), u"Chrome"_s, chrome.keys, 2, true },
    };
    // A fatal check, because the loop below indexes the flat list with the positions of the
    // expected table.
    ASSERT_EQ(flat.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        const FlatNode &row = flat.at(static_cast<qsizetype>(i));
        EXPECT_EQ(row.node.id, expected[i].id);
        EXPECT_EQ(row.node.name, expected[i].name);
        EXPECT_EQ(row.node.fullKeys, expected[i].fullKeys);
        EXPECT_EQ(row.depth, expected[i].depth);
        EXPECT_EQ(row.node.item.has_value(), expected[i].hasItem);
    }

    // An implicit group is shown under its key as keys are drawn: the Super key as "super".
    const ConfigItem mail = item(u"Mail"_s, { u"cmd"_s, u"m"_s }, ItemType::Action);
    const QList<FlatNode> tapped = ConfigHierarchyBuilder::flatten(ConfigHierarchyBuilder::build({ mail }));
    ASSERT_EQ(tapped.size(), 2);
    // Only the display name is translated. The match key and the id keep the spelling "cmd" that
    // the file uses.
    EXPECT_EQ(tapped[0].node.name, u"super"_s);
    EXPECT_EQ(tapped[0].node.matchKey, u"cmd"_s);
    EXPECT_EQ(tapped[0].node.id, u"group_cmd"_s);
}

TEST(ConfigHierarchyBuilderTest, PlacementRules)
{
    ConfigItem disabled = item(u"Off"_s, { u"a"_s, u"x"_s }, ItemType::Action);
    disabled.isEnabled = false;
    // These three share the path "b" but have different names and ids, which lets the test tell
    // whose name is shown and whose id the node carries.
    const ConfigItem first = item(u"First"_s, { u"b"_s });
    const ConfigItem second = item(u"Second"_s, { u"b"_s });
    const ConfigItem third = item(u"Third"_s, { u"b"_s });
    const ConfigItem extendedAction = item(u"Leaf"_s, { u"c"_s }, ItemType::Action);
    const ConfigItem below = item(u"Below"_s, { u"c"_s, u"d"_s }, ItemType::Action);
    const ConfigItem lonelyGroup = item(u"Lonely"_s, { u"e"_s });

    const struct
    {
        const char *name;
        QList<ConfigItem> items;
        // Expected rows in display order. Keys are compared as they are written: " k" (U+0020
        // first) sorts before "K" (U+004B) and that before "k" (U+006B), and the three stay
        // separate nodes. The paths x, yz and xy, z both join to "xyz" and tie in the sort, so the
        // file order decides, but they still build two separate branches.
        QStringList rows;
    } cases[] = {
        { "keys differing in case or spaces are separate siblings",
            { item(u"Lower"_s, { u"k"_s }), item(u"Upper"_s, { u"K"_s }), item(u"Spaced"_s, { u" k"_s }) },
            { u"Spaced@0"_s, u"Upper@0"_s, u"Lower@0"_s } },
        { "the later of two items with the same path is shown", { first, second }, { u"Second@0"_s } },
        { "the last of several items with the same path is shown", { first, second, lonelyGroup, third },
            { u"Third@0"_s, u"Lonely@0"_s } },
        { "paths whose keys join to the same text keep the file order",
            { item(u"Split late"_s, { u"x"_s, u"yz"_s }), item(u"Split early"_s, { u"xy"_s, u"z"_s }) },
            { u"x@0"_s, u"Split late@1"_s, u"xy@0"_s, u"Split early@1"_s } },
        { "disabled items are placed like enabled ones", { disabled }, { u"a@0"_s, u"Off@1"_s } },
        { "an item without keys stays out", { item(u"Nowhere"_s, {}), lonelyGroup }, { u"Lonely@0"_s } },
        { "a group item comes before its members whatever the file order", { below, extendedAction },
            { u"Leaf@0"_s, u"Below@1"_s } },
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(rows(ConfigHierarchyBuilder::build(testCase.items)), testCase.rows);
    }

    // The node keeps the first item's identifier while showing the last one.
    const QList<HierarchyNode> same = ConfigHierarchyBuilder::build({ first, second, third });
    // With three items on one path, the node's id is that of First while its item is Third. Code
    // that needs the item a row shows has to read item->id and not the node's id.
    EXPECT_EQ(same.at(0).id, uuidText(first.id));
    EXPECT_EQ(same.at(0).item->id, third.id);

    // Whether a node has a children list depends on its members and not on its type: the action
    // Leaf gets one through Below, and the group Lonely has none.
    const QList<HierarchyNode> roots = ConfigHierarchyBuilder::build({ extendedAction, below, lonelyGroup });
    EXPECT_TRUE(findNode(roots, u"Leaf"_s)->children.has_value()) << "an action that another item extends";
    EXPECT_FALSE(findNode(roots, u"Lonely"_s)->children.has_value()) << "a group nobody extends";
}

TEST(ConfigHierarchyBuilderTest, DisplayNames)
{
    // Both label functions ignore the item, so the resulting text tells whether the name or the
    // label was used. The padding shows that a label is trimmed just as a name is.
    const ItemLabelFunction label = [](const ConfigItem &) { return u"  Open Terminal \n"_s; };
    const ItemLabelFunction blankLabel = [](const ConfigItem &) { return u"  "_s; };
    const struct
    {
        const char *name;
        QString itemName;
        ItemLabelFunction label;
        // Qt compares a null and an empty QString as equal, so the rows that expect QString()
        // accept either.
        QString expected;
    } cases[] = {
        { "a name is trimmed", u"  Terminal\n"_s, label, u"Terminal"_s },
        { "an empty name takes the label", QString(), label, u"Open Terminal"_s },
        { "a blank name takes the label", u" \t\n"_s, label, u"Open Terminal"_s },
        { "no label gives nothing", QString(), {}, QString() },
        { "a blank label gives nothing", QString(), blankLabel, QString() },
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const ConfigItem source = item(testCase.itemName, { u"t"_s }, ItemType::Action);
        // The rule is checked directly and then through build(), which has to hand the label
        // function on to it.
        EXPECT_EQ(ConfigHierarchyBuilder::displayName(source, source.name, testCase.label), testCase.expected);
        EXPECT_EQ(ConfigHierarchyBuilder::build({ source }, testCase.label).at(0).name, testCase.expected);
    }
}

TEST(ConfigHierarchyBuilderTest, FilteringKeepsMatchesWithTheirAncestors)
{
    const QList<HierarchyNode> tree = ConfigHierarchyBuilder::build(defaultTable());
    // Taken from the unfiltered tree, so the rows that keep everything don't repeat its contents.
    const QStringList everything = rows(tree);
    const struct
    {
        const char *name;
        QString search;
        // A search looks in the name, the path with its steps joined by "+", and the application
        // path. "ctrl+j+s" thus finds System and its two members, while the root stays merely as
        // their ancestor. A single space is not trimmed away: it finds the space in "Rezuze Vuz"
        // and the one in Chrome's application path, and Work stays as the ancestor of Chrome.
        QStringList rows;
    } cases[] = {
        { "an empty text keeps the tree", QString(), everything },
        { "a key of every path keeps everything", u"ctrl"_s, everything },
        { "case does not count", u"CTRL+J+S"_s, { u"Rezuze Vuz@0"_s, u"System@1"_s, u"Finder@2"_s, u"Terminal@2"_s } },
        { "an application path keeps its item and ancestors", u"coreservices/finder.APP"_s,
            { u"Rezuze Vuz@0"_s, u"System@1"_s, u"Finder@2"_s } },
        { "a group's name alone keeps the group", u"work"_s, { u"Rezuze Vuz@0"_s, u"Work@1"_s } },
        { "one space is searched as a space", u" "_s, { u"Rezuze Vuz@0"_s, u"Work@1"_s, u"Chrome@2"_s } },
        { "no match keeps nothing", u"firefox"_s, {} },
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(rows(ConfigHierarchyBuilder::filter(tree, testCase.search)), testCase.rows);
    }

    // Compares the nodes themselves where the table above compares names and depths.
    EXPECT_EQ(ConfigHierarchyBuilder::filter(tree, QString()), tree);
    // A group kept for its own name shows none of its members.
    const QList<HierarchyNode> work = ConfigHierarchyBuilder::filter(tree, u"work"_s);
    const HierarchyNode *group = findNode(work, u"Work"_s);
    ASSERT_NE(group, nullptr);
    // Filtering keeps the list and empties it. A group that had members thus stays distinguishable
    // from one that build() left without a list.
    ASSERT_TRUE(group->children.has_value());
    EXPECT_TRUE(group->children->isEmpty());
}

// The rows draw the Super key as "super"; the search finds it by that name and by the file's.
TEST(ConfigHierarchyBuilderTest, FilteringFindsTheSuperKeyByBothItsNames)
{
    const QList<HierarchyNode> tree
        = ConfigHierarchyBuilder::build({ item(u"Mail"_s, { u"cmd+shift+m"_s }, ItemType::Action),
            item(u"Notes"_s, { u"ctrl+n"_s }, ItemType::Action) });
    // Each search has to lie within one spelling of the path: Mail is found through "cmd+shift+m"
    // or "super+shift+m". "super+n" finds nothing, because Mail's path continues with shift and
    // Notes is on ctrl.
    const struct
    {
        QString search;
        QStringList rows;
    } cases[] = {
        { u"super+shift+m"_s, { u"Mail@0"_s } },
        { u"Super"_s, { u"Mail@0"_s } },
        { u"cmd+shift"_s, { u"Mail@0"_s } },
        { u"super+n"_s, {} },
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.search.toStdString());
        EXPECT_EQ(rows(ConfigHierarchyBuilder::filter(tree, testCase.search)), testCase.rows);
    }
}

TEST(ConfigHierarchyBuilderTest, FilteringFoldsCaseButNotAccents)
{
    // Two names differ only in the accent and one is all upper case. Folding has to cover letters
    // outside ASCII, so that the lower-case search finds the accented capitals, without treating é
    // as e.
    const QList<HierarchyNode> tree = ConfigHierarchyBuilder::build(
        { item(u"Café"_s, { u"c"_s }), item(u"ÉTÉ"_s, { u"e"_s }), item(u"Cafe"_s, { u"d"_s }) });
    const struct
    {
        QString search;
        QStringList rows;
    } cases[] = {
        { u"CAFÉ"_s, { u"Café@0"_s } },
        { u"cafe"_s, { u"Cafe@0"_s } },
        { u"été"_s, { u"ÉTÉ@0"_s } },
        { u"ete"_s, {} },
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.search.toStdString());
        EXPECT_EQ(rows(ConfigHierarchyBuilder::filter(tree, testCase.search)), testCase.rows);
    }
}

} // namespace
} // namespace pellix
