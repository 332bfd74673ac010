/*
 * Tests the rules for trigger key sequences: how keys are normalised, when an item is valid, when
 * two items clash and how a group moves with everything beneath it. The later rules build on the
 * first, since keys are compared trimmed and in lower case but kept and reported as written. Items
 * sit in one flat list, and an item belongs under a group because its keys begin with the group's
 * keys. A group move therefore rewrites prefixes across the list, then either returns the new list
 * or names the item it would collide with.
 */
#include "config/TriggerRules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Each call makes a new id, so a test has to keep the returned item if it wants to refer to that
// id later.
ConfigItem group(const QString &name, const QStringList &keys)
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.keys = keys;
    item.type = ItemType::Group;
    return item;
}

// The default identifiers make an item valid as far as its action goes; the validity rows override
// them with blanks to break just that part.
ConfigItem action(const QString &name, const QStringList &keys, const QString &pluginID = u"core.shell"_s,
    const QString &actionID = u"run"_s)
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.keys = keys;
    item.type = ItemType::Action;
    item.action = ConfigAction { pluginID, actionID, {} };
    return item;
}

TEST(TriggerRulesTest, NormalizedKeysTrimAndLowercaseWithoutReordering)
{
    EXPECT_EQ(normalizedKeys({ u" Ctrl+J "_s, u"S"_s }), (QStringList { u"ctrl+j"_s, u"s"_s }));
    // A key of nothing but white space becomes an empty string and keeps its place, so the number
    // of steps does not change and validity can still reject the blank step.
    EXPECT_EQ(normalizedKeys({ u"a"_s, u"  \n"_s, u"b"_s }), (QStringList { u"a"_s, QString(), u"b"_s }));
    // Modifiers stay in the order they were written, so "shift+cmd+a" and "cmd+shift+a" count as
    // different triggers.
    EXPECT_EQ(normalizedKeys({ u"Shift+Cmd+A"_s }), QStringList { u"shift+cmd+a"_s });
    EXPECT_EQ(normalizedKeys({ u"\tCTRL+Ä\n"_s }), QStringList { u"ctrl+ä"_s });
    EXPECT_TRUE(normalizedKeys({}).isEmpty());

    EXPECT_EQ(trimmedNonEmpty(u"  Work \n"_s), u"Work"_s);
    // Text that is blank after trimming gives nullopt and not an empty string, so callers have a
    // single case for "no usable text".
    EXPECT_EQ(trimmedNonEmpty(u" \t\n"_s), std::nullopt);
    EXPECT_EQ(trimmedNonEmpty(QString()), std::nullopt);
}

TEST(TriggerRulesTest, Validity)
{
    struct Row
    {
        const char *name;
        ConfigItem item;
        bool valid;
    };
    // The type stays Action while the action itself is gone, a state the helper cannot build.
    ConfigItem withoutAction = action(u"Run"_s, { u"ctrl+j"_s });
    withoutAction.action.reset();
    // Validity looks at the item's own fields. Being disabled or naming an unknown plugin does not
    // make an item invalid.
    ConfigItem disabled = action(u"Run"_s, { u"ctrl+j"_s, u"x"_s }, u"missing.plugin"_s, u"gone"_s);
    disabled.isEnabled = false;
    // A modifier is refused only when it is the whole sequence. The check runs on normalised keys,
    // so " CMD " is caught too, while "cmd" followed by "t", or the single chord "cmd+shift",
    // passes. A blank name is a fault in a group but not in an action.
    const std::vector<Row> rows {
        { "action with both identifiers", action(u"Run"_s, { u"ctrl+j"_s, u"r"_s }), true },
        { "action with blank name", action(u"  "_s, { u"ctrl+j"_s, u"r"_s }), true },
        { "group with name", group(u"Work"_s, { u"ctrl+j"_s, u"w"_s }), true },
        { "group with blank name", group(u" \n "_s, { u"ctrl+j"_s, u"w"_s }), false },
        { "no keys", action(u"Run"_s, {}), false },
        { "one blank key", action(u"Run"_s, { u"ctrl+j"_s, u"  "_s }), false },
        { "empty first key", group(u"G"_s, { QString(), u"w"_s }), false },
        { "lone modifier tap", action(u"Run"_s, { u"shift"_s }), false },
        { "lone modifier tap, spaced and upper-case", action(u"Run"_s, { u" CMD "_s }), false },
        { "modifier tap as a later step", action(u"Run"_s, { u"ctrl+j"_s, u"shift"_s }), true },
        { "modifier tap as a first of two steps", action(u"Run"_s, { u"cmd"_s, u"t"_s }), true },
        { "chord of two modifiers alone is not a tap", action(u"Run"_s, { u"cmd+shift"_s }), true },
        { "action without action", withoutAction, false },
        { "blank plugin identifier", action(u"Run"_s, { u"ctrl+j"_s }, u" "_s, u"run"_s), false },
        { "blank action identifier", action(u"Run"_s, { u"ctrl+j"_s }, u"core.shell"_s, u"\t"_s), false },
        { "disabled, unknown plugin", disabled, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.item.isValid(), row.valid);
    }
}

TEST(TriggerRulesTest, FindTriggerConflict)
{
    // "CTRL+J " and " s" normalise to "ctrl+j" and "s", the same trigger as the later duplicate.
    // The item is disabled to show that disabled items still hold their trigger.
    ConfigItem existing = action(u"Terminal"_s, { u"CTRL+J "_s, u" s"_s });
    existing.isEnabled = false;
    const ConfigItem work = group(u"Work"_s, { u"ctrl+j"_s, u"w"_s });
    const ConfigItem later = action(u"Later duplicate"_s, { u"ctrl+j"_s, u"s"_s });
    const QList<ConfigItem> items { work, existing, later };
    // A conflict carries the existing item's keys as written, not their normalised form.
    const TriggerConflict existingConflict { existing.id, existing.name, existing.keys };

    struct Row
    {
        const char *name;
        QStringList keys;
        std::optional<QUuid> skip;
        std::optional<TriggerConflict> expected;
    };
    // Only whole sequences clash: with "ctrl+j s" taken, both "ctrl+j" and "ctrl+j s t" are free.
    // The skip id leaves out the item being edited, so it does not clash with itself, but the
    // search goes on: skipping the first "ctrl+j s" item finds the later one.
    const std::vector<Row> rows {
        { "equal after normalising, even when disabled", { u"ctrl+j"_s, u"s"_s }, {}, existingConflict },
        { "upper case and spaces in the candidate", { u" Ctrl+J"_s, u"S "_s }, {}, existingConflict },
        { "first in list order wins", { u"ctrl+j"_s, u"s"_s }, std::nullopt, existingConflict },
        { "skipping one falls through to the next", { u"ctrl+j"_s, u"s"_s }, existing.id,
            TriggerConflict { later.id, later.name, later.keys } },
        { "longer candidate", { u"ctrl+j"_s, u"s"_s, u"t"_s }, {}, std::nullopt },
        { "shorter candidate", { u"ctrl+j"_s }, {}, std::nullopt },
        { "a group is a conflict too", { u"ctrl+j"_s, u"w"_s }, {}, TriggerConflict { work.id, work.name, work.keys } },
        { "the item being edited keeps its trigger", { u"ctrl+j"_s, u"w"_s }, work.id, std::nullopt },
        { "modifiers are not reordered", { u"ctrl+j"_s, u"S"_s, u"x"_s }, {}, std::nullopt },
        { "empty candidate", {}, {}, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(findTriggerConflict(row.keys, row.skip, items), row.expected);
    }
    EXPECT_EQ(findTriggerConflict({ u"ctrl+j"_s }, {}, {}), std::nullopt);
}

TEST(TriggerRulesTest, ConflictMessage)
{
    const QUuid id = QUuid::createUuid();
    // The name is trimmed before it is quoted, and a name that is blank after that selects the
    // shorter sentence without quotes.
    EXPECT_EQ((TriggerConflict { id, u"  System \n"_s, {} }).message(), u"This trigger already exists as “System”."_s);
    EXPECT_EQ((TriggerConflict { id, u"   "_s, {} }).message(), u"This trigger already exists."_s);
    EXPECT_EQ((TriggerConflict { id, QString(), {} }).message(), u"This trigger already exists."_s);
    // A name that looks like a placeholder stays as written.
    EXPECT_EQ((TriggerConflict { id, u"%1 %2"_s, {} }).message(), u"This trigger already exists as “%1 %2”."_s);
}

// Work is the group being moved. Mail and Deep lie under it once case and spaces are ignored,
// Outside shares only the second step, Top is shorter than the prefix, and System holds a trigger
// Work can collide with. GoogleTest builds a new fixture for each test, so the ids differ between
// tests but stay fixed within one.
class GroupRewriteTest : public testing::Test
{
protected:
    ConfigItem m_system = group(u"System"_s, { u"ctrl+j"_s, u"s"_s });
    ConfigItem m_work = group(u"Work"_s, { u"ctrl+j"_s, u"w"_s });
    ConfigItem m_mail = action(u"Mail"_s, { u"ctrl+j"_s, u"W"_s, u" M"_s });
    ConfigItem m_deep = action(u"Deep"_s, { u"Ctrl+J"_s, u"w"_s, u"d"_s, u"E"_s });
    ConfigItem m_outside = action(u"Outside"_s, { u"ctrl+k"_s, u"w"_s });
    ConfigItem m_top = action(u"Top"_s, { u"ctrl+j"_s });
};

TEST_F(GroupRewriteTest, MovesTheGroupAndEverythingUnderIt)
{
    const QList<ConfigItem> items { m_system, m_work, m_mail, m_outside, m_deep, m_top };
    const auto result = rewriteGroupTrigger(items, m_work.id, { u"ctrl+j"_s, u"w"_s }, { u"ctrl+j"_s, u"X"_s });
    ASSERT_TRUE(result.isOk());
    // The count covers the group itself as well as its descendants: Work, Mail and Deep.
    EXPECT_EQ(result.value().updatedCount, 3);
    const QList<ConfigItem> &after = result.value().items;
    ASSERT_EQ(after.size(), items.size());
    // New keys as passed, remaining keys as written; order, identifiers and other items unchanged.
    const QList<QStringList> expectedKeys {
        m_system.keys,
        { u"ctrl+j"_s, u"X"_s },
        { u"ctrl+j"_s, u"X"_s, u" M"_s },
        m_outside.keys,
        { u"ctrl+j"_s, u"X"_s, u"d"_s, u"E"_s },
        m_top.keys,
    };
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items.at(i).name.toStdString());
        EXPECT_EQ(after.at(i).id, items.at(i).id);
        EXPECT_EQ(after.at(i).keys, expectedKeys.at(i));
        // Putting the old keys back into a copy and comparing the whole item shows that the keys
        // are the only thing the move changed.
        ConfigItem unchanged = after.at(i);
        unchanged.keys = items.at(i).keys;
        EXPECT_EQ(unchanged, items.at(i));
    }
}

TEST_F(GroupRewriteTest, NoOpRewrites)
{
    const QList<ConfigItem> items { m_system, m_work, m_mail };
    struct Row
    {
        const char *name;
        QStringList oldKeys;
        QStringList newKeys;
    };
    // Old and new keys are compared after normalising, so a change of case or spacing alone
    // rewrites nothing. An empty list on either side is also a successful result with no updates,
    // not an error.
    const std::vector<Row> rows {
        { "upper-case equal keys", { u"ctrl+j"_s, u"w"_s }, { u"CTRL+J"_s, u"W"_s } },
        { "spaces only", { u"ctrl+j"_s, u"w"_s }, { u" ctrl+j"_s, u"w "_s } },
        { "empty old keys", {}, { u"ctrl+j"_s, u"x"_s } },
        { "empty new keys", { u"ctrl+j"_s, u"w"_s }, {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = rewriteGroupTrigger(items, m_work.id, row.oldKeys, row.newKeys);
        ASSERT_TRUE(result.isOk());
        EXPECT_EQ(result.value().updatedCount, 0);
        EXPECT_EQ(result.value().items, items);
        // Checked on its own because Mail's steps are written "W" and " M": taking over the new
        // prefix or tidying the keys would alter them.
        EXPECT_EQ(result.value().items.at(2).keys, m_mail.keys);
    }
}

TEST_F(GroupRewriteTest, ConflictNamesTheExistingItemWhateverTheOrder)
{
    const TriggerConflict system { m_system.id, m_system.name, m_system.keys };
    // System comes before, between and after the moved items in turn. "S" matches its "s" once
    // normalised, and the item that did not move must be named each time.
    for (const QList<ConfigItem> &items : { QList<ConfigItem> { m_system, m_work, m_mail },
             QList<ConfigItem> { m_work, m_mail, m_system }, QList<ConfigItem> { m_mail, m_system, m_work } }) {
        SCOPED_TRACE(items.first().name.toStdString());
        const auto result = rewriteGroupTrigger(items, m_work.id, { u"ctrl+j"_s, u"w"_s }, { u"ctrl+j"_s, u"S"_s });
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(result.error(), system);
        EXPECT_EQ(result.error().message(), u"This trigger already exists as “System”."_s);
    }
}

TEST_F(GroupRewriteTest, ADescendantCollidingWithAnUntouchedItemIsReported)
{
    // Only the moved "Mail" lands on an existing trigger; the existing item is named.
    const ConfigItem existing = action(u"Existing"_s, { u"ctrl+j"_s, u"x"_s, u"m"_s });
    // Work itself lands on the free "ctrl+j x". Mail becomes "ctrl+j x M" with its space kept,
    // which normalises to the trigger Existing already has.
    const auto result = rewriteGroupTrigger(
        { m_work, m_mail, existing }, m_work.id, { u"ctrl+j"_s, u"w"_s }, { u"ctrl+j"_s, u"x"_s });
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error(), (TriggerConflict { existing.id, existing.name, existing.keys }));
}

TEST_F(GroupRewriteTest, OldDuplicatesAreIgnored)
{
    // The twins share a trigger but neither is under Work. A clash that was there before the move
    // must not block it, so only Work and Mail are counted.
    const ConfigItem twin1 = action(u"Twin 1"_s, { u"ctrl+k"_s, u"t"_s });
    const ConfigItem twin2 = action(u"Twin 2"_s, { u"CTRL+K"_s, u"T"_s });
    const auto result = rewriteGroupTrigger(
        { twin1, m_work, twin2, m_mail }, m_work.id, { u"ctrl+j"_s, u"w"_s }, { u"ctrl+j"_s, u"x"_s });
    ASSERT_TRUE(result.isOk());
    EXPECT_EQ(result.value().updatedCount, 2);
}

TEST(TriggerRulesTest, RewriteConflictChoice)
{
    // The changed set is given directly, so every branch of the choice is reachable.
    const ConfigItem edited = group(u"Edited"_s, { u"a"_s, u"b"_s });
    // A, B and the edited group all normalise to "a b", so the changed set and the list order
    // alone decide which one is reported.
    const ConfigItem a = action(u"A"_s, { u"a"_s, u"b"_s });
    const ConfigItem b = action(u"B"_s, { u"A"_s, u" B"_s });
    const auto conflict = [](const ConfigItem &item) { return TriggerConflict { item.id, item.name, item.keys }; };
    struct Row
    {
        const char *name;
        QList<ConfigItem> items;
        QSet<QUuid> changed;
        std::optional<TriggerConflict> expected;
    };
    // A pair counts only if at least one of its items changed. The unchanged one is named; if both
    // changed, it is the earlier one, unless that is the edited group, in which case the later one
    // is named. In "old duplicate first", A and B are passed over because neither changed, then
    // the edited group clashes with A, so A is reported.
    const std::vector<Row> rows {
        { "neither changed", { a, b }, {}, std::nullopt },
        { "only the later changed: the earlier", { a, b }, { b.id }, conflict(a) },
        { "only the earlier changed: the later", { a, b }, { a.id }, conflict(b) },
        { "both changed: the earlier", { a, b }, { a.id, b.id }, conflict(a) },
        { "both changed, earlier is the group: the later", { edited, b }, { edited.id, b.id }, conflict(b) },
        { "both changed, later is the group: the earlier", { a, edited }, { a.id, edited.id }, conflict(a) },
        { "old duplicate first, then a real one", { a, b, edited }, { edited.id }, conflict(a) },
        { "no duplicates", { a, action(u"C"_s, { u"a"_s }) }, { a.id }, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(findRewriteConflict(row.items, row.changed, edited.id), row.expected);
    }
}

} // namespace
} // namespace pellix
