// The drafts' identity rules, the action key and its parser, and the group trigger checks over a
// small item list.

#include "ui/editors/EditorDrafts.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Checks the value types and free functions that the inline editors build on. An action key is
// split and joined again, requests and drafts are compared as whole values, and key lists are
// judged as triggers. The last tests run groupTriggerConflict and canSaveGroupDraft over a
// fixture's flat item list, where a group's children are the items whose keys begin with the
// group's keys. Each draft is checked against that list as it stands at the call.
TEST(EditorDraftsTest, ActionKeyParsesOnlyWithExactlyOneSeparator)
{
    struct Row
    {
        QString key;
        QString pluginID;
        QString actionID;
    };
    // With exactly one separator each half is returned as written, blanks and case included, and
    // one half may be empty: "::open" gives an empty plugin and "open". With none or with two, as
    // in "a::b::c", both halves come back empty.
    const std::vector<Row> rows {
        { u"core.shortcut::press"_s, u"core.shortcut"_s, u"press"_s },
        { u"core.shortcut"_s, {}, {} },
        { u"a::b::c"_s, {}, {} },
        { u"::open"_s, {}, u"open"_s },
        { u"core.application::"_s, u"core.application"_s, {} },
        { u"::"_s, {}, {} },
        { {}, {}, {} },
        { u" Core ::Open"_s, u" Core "_s, u"Open"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        const auto [pluginID, actionID] = parseActionKey(row.key);
        EXPECT_EQ(pluginID, row.pluginID);
        EXPECT_EQ(actionID, row.actionID);
    }
    EXPECT_EQ(actionKey(u"core.application"_s, u"open"_s), u"core.application::open"_s);
    // An identifier holding the separator does not come back.
    EXPECT_EQ(parseActionKey(actionKey(u"a::b"_s, u"c"_s)), (std::pair<QString, QString> {}));
}

TEST(EditorDraftsTest, RequestsAndDraftsCompareByEveryField)
{
    using Kind = InlineEditorActivationRequest::Kind;
    const auto first = InlineEditorActivationRequest::make(Kind::triggerRecorder);
    const auto second = InlineEditorActivationRequest::make(Kind::triggerRecorder);
    // Two requests of the same kind still differ, which lets a repeated request count as a new
    // one.
    EXPECT_NE(first, second);
    const auto copy = first;
    EXPECT_EQ(copy, first);
    // The copy keeps everything else, so the kind alone makes the difference.
    auto otherKind = first;
    otherKind.kind = Kind::name;
    EXPECT_NE(otherKind, first);

    InlineGroupEditorState group;
    EXPECT_TRUE(group.isNew());
    InlineGroupEditorState same = group;
    EXPECT_EQ(same, group);
    same.allowsPassthroughPrefix = true;
    EXPECT_NE(same, group);
    // Each new draft gets its own id. The copy above equals its source because copying carries the
    // id along.
    EXPECT_NE(InlineGroupEditorState {}.id, InlineGroupEditorState {}.id);

    InlineActionEditorState action;
    // An existing item's id is what makes a draft count as an edit and not as new.
    action.existingItemID = QUuid::createUuid();
    EXPECT_FALSE(action.isNew());
    InlineActionEditorState edited = action;
    edited.actionParams.insert(u"path"_s, JSONValue(u"/bin/sh"_s));
    EXPECT_NE(edited, action);
}

TEST(EditorDraftsTest, GroupTriggerKeyRules)
{
    struct Row
    {
        QStringList keys;
        bool valid;
    };
    // A lone modifier is refused even with blanks or capitals around it, while the single entry
    // "cmd+shift" is accepted. One blank entry spoils the whole list, so "ctrl+j" followed by
    // blanks is refused although "ctrl+j" alone passes.
    const std::vector<Row> rows {
        { {}, false },
        { { u"cmd"_s }, false },
        { { u" CMD "_s }, false },
        { { u"shift"_s }, false },
        { { u"cmd"_s, u"g"_s }, true },
        { { u"ctrl+j"_s, u"  "_s }, false },
        { { u""_s }, false },
        { { u"cmd+shift"_s }, true },
        { { u"ctrl+j"_s }, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.keys.join(u'|').toStdString());
        EXPECT_EQ(isValidGroupTrigger(row.keys), row.valid);
        // Both checks must agree on each row; a rule changed in one has to be changed in the
        // other.
        EXPECT_EQ(isValidTrigger(row.keys), row.valid);
    }
}

// Builds an item with a fresh id, so two items with equal keys can still be told apart. Only the
// action type gets an action; a group is left without one.
ConfigItem item(const char *name, QStringList keys, ItemType type = ItemType::Action, bool enabled = true)
{
    ConfigItem result;
    result.id = QUuid::createUuid();
    result.name = QString::fromUtf8(name);
    result.keys = std::move(keys);
    result.type = type;
    result.isEnabled = enabled;
    if (type == ItemType::Action)
        result.action = ConfigAction { u"core.shell"_s, u"run"_s, {} };
    return result;
}

class GroupTriggerConflictTest : public testing::Test
{
protected:
    // ctrl+j (group) > ctrl+j a, ctrl+j b; ctrl+k (disabled action); ctrl+l a (action).
    QList<ConfigItem> items {
        item("J", { u"ctrl+j"_s }, ItemType::Group),
        item("JA", { u"ctrl+j"_s, u"a"_s }),
        item("JB", { u"ctrl+j"_s, u"b"_s }),
        item("K", { u"ctrl+k"_s }, ItemType::Action, false),
        item("LA", { u"ctrl+l"_s, u"a"_s }),
    };

    // A draft that edits J, which must therefore stay first in the list. The id lets the check
    // leave J itself out, and the original keys tell which items are its children and would move
    // along.
    InlineGroupEditorState existing(QStringList keys) const
    {
        InlineGroupEditorState draft;
        draft.existingItemID = items.at(0).id;
        draft.originalKeys = items.at(0).keys;
        draft.keys = std::move(keys);
        draft.name = u"J"_s;
        return draft;
    }

    // Reduces the conflict to its name, so one comparison covers both the item found and no
    // conflict.
    std::optional<QString> conflictName(const InlineGroupEditorState &draft) const
    {
        const auto conflict = groupTriggerConflict(draft, items);
        return conflict ? std::optional(conflict->name) : std::nullopt;
    }
};

TEST_F(GroupTriggerConflictTest, NewAndExistingGroups)
{
    InlineGroupEditorState fresh;
    fresh.name = u"New"_s;
    fresh.keys = { u" Ctrl+K "_s };
    EXPECT_EQ(conflictName(fresh), u"K"_s) << "case and blanks do not matter; a disabled item counts";
    fresh.keys = { u"ctrl+m"_s };
    EXPECT_EQ(conflictName(fresh), std::nullopt);
    fresh.keys = {};
    EXPECT_EQ(conflictName(fresh), std::nullopt) << "an invalid trigger is no conflict";
    // A new draft has no item of its own to leave out, so J's keys count as taken.
    fresh.keys = { u"ctrl+j"_s };
    EXPECT_EQ(conflictName(fresh), u"J"_s);

    EXPECT_EQ(conflictName(existing({ u" CTRL+J"_s })), std::nullopt) << "unchanged: not in conflict with itself";
    // The twin has J's keys but another id, so it is reported where J itself is skipped.
    items.append(item("Twin", { u"ctrl+j"_s }));
    EXPECT_EQ(conflictName(existing({ u"ctrl+j"_s })), u"Twin"_s);
    // The checks below expect the fixture's five items again.
    items.removeLast();

    // Moving to ctrl+l puts the child "a" on the keys of LA although ctrl+l itself is free.
    EXPECT_EQ(conflictName(existing({ u"ctrl+l"_s })), u"LA"_s);
    // The children would land on ctrl+m a and ctrl+m b, and both are free.
    EXPECT_EQ(conflictName(existing({ u"ctrl+m"_s })), std::nullopt);
}

TEST_F(GroupTriggerConflictTest, AcceptanceNeedsTriggerNameAndNoConflict)
{
    // Starts from a draft that can be saved; each change below then breaks one condition at a
    // time.
    InlineGroupEditorState draft = existing({ u"ctrl+m"_s });
    EXPECT_TRUE(canSaveGroupDraft(draft, items));
    // A name of nothing but whitespace counts as missing.
    draft.name = u" \n"_s;
    EXPECT_FALSE(canSaveGroupDraft(draft, items));
    // The name is restored first, so the next refusal can only come from the trigger.
    draft.name = u"J"_s;
    draft.keys = { u"cmd"_s };
    EXPECT_FALSE(canSaveGroupDraft(draft, items));
    // A valid trigger that is refused because the child JA would move onto LA's keys.
    draft.keys = { u"ctrl+l"_s };
    EXPECT_FALSE(canSaveGroupDraft(draft, items));
}

} // namespace
} // namespace pellix
