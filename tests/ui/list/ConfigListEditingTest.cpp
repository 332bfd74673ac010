// The editing flows: what each opening puts into the draft, the action and group gates, and
// what a confirmation writes.

#include "ListFixture.h"

using namespace Qt::StringLiterals;

namespace pellix::test {
namespace {

using Kind = InlineEditorActivationRequest::Kind;

class ConfigListEditingTest : public ListFixture
{
protected:
    void SetUp() override { model->handleAppear(); }

    /// Edits the open action draft through the card's binding.
    void editAction(const std::function<void(InlineActionEditorState &)> &change)
    {
        // An action editor must be open, because the optional is read without a check. The change
        // is made on a copy, and the model sees it only when the whole draft is set.
        InlineActionEditorState draft = *model->inlineEditor();
        change(draft);
        model->setInlineEditor(draft);
    }

    void editGroup(const std::function<void(InlineGroupEditorState &)> &change)
    {
        // Group drafts live in a state of their own, so this needs an open group editor; an open
        // action editor is not enough.
        InlineGroupEditorState draft = *model->groupEditor();
        change(draft);
        model->setGroupEditor(draft);
    }

    QList<QStringList> storedKeys() const
    {
        QList<QStringList> keys;
        for (const ConfigItem &item : manager->rootItems())
            keys.append(item.keys);
        return keys;
    }
};

TEST_F(ConfigListEditingTest, ActionDraftsOfEachOpening)
{
    // The model changes this id when it wants the list to scroll to the selection, so comparing it
    // with a later value shows whether a scroll was asked for.
    const QUuid scroll = model->selectionScrollRequest();
    model->beginNewAction(std::nullopt);
    InlineActionEditorState root = *model->inlineEditor();
    EXPECT_TRUE(root.isNew());
    EXPECT_EQ(root.targetNodeID, std::nullopt);
    EXPECT_TRUE(root.keys.isEmpty());
    EXPECT_TRUE(root.initialRecordingKeys.isEmpty());
    EXPECT_EQ(root.selectedActionKey, std::nullopt);
    EXPECT_TRUE(root.isEnabled);
    EXPECT_EQ(root.activationRequest, std::nullopt);
    // A new action at the root belongs to no row: nothing is selected and no scroll is requested.
    EXPECT_TRUE(model->selection().isEmpty());
    EXPECT_EQ(model->selectionScrollRequest(), scroll);

    // Opened from a group, the draft starts with the group's trigger, both as its keys and as the
    // start of the recording. Recording x then gives ctrl+j, x. The group's row is selected and
    // scrolled to.
    model->beginNewAction(row(u"Apps"_s));
    const InlineActionEditorState under = *model->inlineEditor();
    EXPECT_NE(under.id, root.id);
    EXPECT_EQ(under.keys, QStringList { u"ctrl+j"_s });
    EXPECT_EQ(under.initialRecordingKeys, QStringList { u"ctrl+j"_s });
    EXPECT_EQ(model->selection(), QStringList { rowID(kApps) });
    EXPECT_NE(model->selectionScrollRequest(), scroll);

    // Only this local copy is disabled, the stored Term is not. The draft checked below must
    // therefore be filled from the item passed in, not from the store.
    ConfigItem term = *stored(kTerm);
    term.isEnabled = false;
    model->beginEditAction(term, Kind::name);
    const InlineActionEditorState existing = *model->inlineEditor();
    EXPECT_EQ(existing.existingItemID, term.id);
    EXPECT_EQ(existing.targetNodeID, rowID(kTerm));
    // An existing item brings its full trigger in keys, and the recording does not start from a
    // prefix as it does for a new action under a group.
    EXPECT_TRUE(existing.initialRecordingKeys.isEmpty());
    EXPECT_EQ(existing.keys, term.keys);
    EXPECT_EQ(existing.existingAction, term.action);
    EXPECT_EQ(existing.existingActionKey, u"core.shell::run"_s);
    EXPECT_EQ(existing.selectedActionKey, u"core.shell::run"_s);
    EXPECT_EQ(existing.actionParams, term.action->params);
    EXPECT_EQ(existing.name, u"Term"_s);
    EXPECT_FALSE(existing.isEnabled);
    ASSERT_TRUE(existing.activationRequest);
    EXPECT_EQ(existing.activationRequest->kind, Kind::name);
    EXPECT_EQ(model->selection(), QStringList { rowID(kTerm) });

    // Reopening the item being edited keeps the edits and replaces only the request.
    editAction([](InlineActionEditorState &draft) { draft.name = u"Edited"_s; });
    model->beginEditAction(term, std::nullopt);
    // The item passed again is still named Term, so a draft built anew would have a new id and
    // would lose the edit. Passing no kind also clears the earlier request for the name field.
    EXPECT_EQ(model->inlineEditor()->id, existing.id);
    EXPECT_EQ(model->inlineEditor()->name, u"Edited"_s);
    EXPECT_EQ(model->inlineEditor()->activationRequest, std::nullopt);

    // A group item handed to the action opener opens the group editor.
    model->beginEditAction(*stored(kApps), Kind::name);
    EXPECT_FALSE(model->inlineEditor());
    EXPECT_TRUE(model->groupEditor());
}

TEST_F(ConfigListEditingTest, GroupDraftsOfEachOpening)
{
    ConfigItem apps = *stored(kApps);
    // As with Term above, the flag is set on a local copy to show that the draft is filled from
    // the argument.
    apps.allowsPassthroughPrefix = true;
    model->beginNewAction(std::nullopt);
    model->beginEditGroup(apps);
    EXPECT_FALSE(model->inlineEditor()) << "opening one editor closes the other";
    const InlineGroupEditorState group = *model->groupEditor();
    EXPECT_EQ(group.existingItemID, apps.id);
    EXPECT_EQ(group.targetNodeID, rowID(kApps));
    EXPECT_EQ(group.originalKeys, apps.keys);
    EXPECT_EQ(group.keys, apps.keys);
    EXPECT_EQ(group.name, u"Apps"_s);
    EXPECT_TRUE(group.allowsPassthroughPrefix);
    EXPECT_EQ(group.activationRequest, std::nullopt);
    model->beginEditGroup(apps);
    // This differs from action drafts: opening the same group again drops the unsaved edits, where
    // an action draft would be kept.
    EXPECT_NE(model->groupEditor()->id, group.id) << "every opening is a fresh draft";
    // The item's flag has three states: unset, false and true. The draft has only two, and unset
    // becomes false.
    apps.allowsPassthroughPrefix.reset();
    model->beginEditGroup(apps);
    EXPECT_FALSE(model->groupEditor()->allowsPassthroughPrefix);

    // A prefix row has no stored item, so the draft counts as new although it points at a row. Its
    // keys are filled while originalKeys stays empty; saving such a draft leaves the children's
    // keys alone, as GroupCommits shows.
    model->beginEditIntermediateGroup(row(u"ctrl+k"_s));
    const InlineGroupEditorState implicit = *model->groupEditor();
    EXPECT_TRUE(implicit.isNew());
    EXPECT_EQ(implicit.targetNodeID, row(u"ctrl+k"_s).id);
    EXPECT_TRUE(implicit.originalKeys.isEmpty());
    EXPECT_EQ(implicit.keys, QStringList { u"ctrl+k"_s });
    EXPECT_TRUE(implicit.name.isEmpty());
    EXPECT_TRUE(implicit.isEnabled);
    EXPECT_EQ(model->selection(), QStringList { row(u"ctrl+k"_s).id });

    // editSelection picks the opener by the row.
    model->selectRowFromHint(rowID(kTerm));
    // The action row leads to the action editor, and the requested kind is passed on with it. The
    // prefix row further down leads to a new group draft.
    model->editSelection(Kind::triggerRecorder);
    ASSERT_TRUE(model->inlineEditor());
    EXPECT_EQ(model->inlineEditor()->activationRequest->kind, Kind::triggerRecorder);
    model->selectRowFromHint(row(u"ctrl+k"_s).id);
    model->editSelection(std::nullopt);
    EXPECT_TRUE(model->groupEditor() && model->groupEditor()->isNew());
}

// One case of the table: change turns an empty draft into the case, and valid is the answer
// expected from validateActionDraft.
struct ActionGateRow
{
    const char *name;
    std::function<void(InlineActionEditorState &)> change;
    bool valid;
};

TEST_F(ConfigListEditingTest, ActionGate)
{
    // The plugin must be active for its rules to apply. Its action run requires a name and a
    // command, which the cases on required values depend on.
    installTestPlugin();
    // Fills in a draft that passes every check. A case that calls it first and then spoils one
    // value can only be refused for that value.
    const auto chosen = [](InlineActionEditorState &draft) {
        draft.keys = { u"ctrl+m"_s };
        draft.selectedActionKey = u"test.plugin::run"_s;
        draft.name = u"Named"_s;
        draft.actionParams = { { u"command"_s, JSONValue(u"ls"_s) } };
    };
    const std::vector<ActionGateRow> rows {
        { "complete", chosen, true },
        { "no trigger",
            [&](auto &d) {
                chosen(d);
                d.keys = {};
            },
            false },
        { "a lone modifier tap",
            [&](auto &d) {
                chosen(d);
                // The blank and the capital letter do not hide the modifier: the step is compared
                // in trimmed, lower-case form, and a modifier alone is no complete trigger.
                d.keys = { u" Cmd"_s };
            },
            false },
        { "a blank step",
            [&](auto &d) {
                chosen(d);
                // One good step does not make up for an empty one; every step of the sequence has
                // to hold something.
                d.keys = { u"ctrl+m"_s, u" "_s };
            },
            false },
        { "a tap first, then a key",
            [&](auto &d) {
                chosen(d);
                // A modifier alone is refused only when nothing follows. As the first of two steps
                // it is accepted, because m completes the trigger.
                d.keys = { u"cmd"_s, u"m"_s };
            },
            true },
        { "another item's trigger in other case",
            [&](auto &d) {
                chosen(d);
                // Trimmed and in lower case this is ctrl+s, the trigger of Solo.
                d.keys = { u" CTRL+S"_s };
            },
            false },
        { "a group's trigger",
            [&](auto &d) {
                chosen(d);
                // Groups hold their trigger as items do. An action on ctrl+j itself would collide
                // with Apps, while ctrl+j, x would not.
                d.keys = { u"ctrl+j"_s };
            },
            false },
        { "no action chosen", [](auto &d) { d.keys = { u"ctrl+m"_s }; }, false },
        { "no action chosen, stored action",
            [](auto &d) {
                d.keys = { u"ctrl+m"_s };
                // A stored action stands in for the choice that was not made. Its plugin x is not
                // active, so no name or field is required either.
                d.existingAction = ConfigAction { u"x"_s, u"y"_s, {} };
            },
            true },
        { "a key without separator",
            [&](auto &d) {
                chosen(d);
                // Without "::" the key cannot be split into a plugin and an action.
                d.selectedActionKey = u"test.plugin"_s;
            },
            false },
        { "a key with an empty action",
            [&](auto &d) {
                chosen(d);
                // The separator is there, but the part after it is empty, and both identifiers are
                // needed.
                d.selectedActionKey = u"test.plugin::"_s;
            },
            false },
        { "a stored key holding the separator",
            [](auto &d) {
                d.keys = { u"ctrl+m"_s };
                d.existingAction = ConfigAction { u"a::b"_s, u"c"_s, {} };
                // The text alone does not say where to split: a with b::c, or a::b with c. A
                // choice equal to the stored key is therefore not split, and the stored action is
                // used as it is.
                d.existingActionKey = u"a::b::c"_s;
                d.selectedActionKey = d.existingActionKey;
            },
            true },
        { "required name blank",
            [&](auto &d) {
                chosen(d);
                // A line break counts as blank too, so a name of white space is as good as none.
                d.name = u" \n"_s;
            },
            false },
        { "required field blank",
            [&](auto &d) {
                chosen(d);
                // The field is present but holds only blanks, which is refused just like the
                // absent field in the next case.
                d.actionParams.insert(u"command"_s, JSONValue(u"  "_s));
            },
            false },
        { "required field absent",
            [&](auto &d) {
                chosen(d);
                d.actionParams.clear();
            },
            false },
        { "plugin not active: no checks",
            [](auto &d) {
                d.keys = { u"ctrl+m"_s };
                // What gone.plugin requires is unknown while it is not active, so a draft without
                // name or parameters passes. The trigger is still checked as usual.
                d.selectedActionKey = u"gone.plugin::run"_s;
            },
            true },
    };
    for (const ActionGateRow &gate : rows) {
        SCOPED_TRACE(gate.name);
        // Each case gets a new draft, so nothing set by the one before it can leak in.
        InlineActionEditorState draft;
        gate.change(draft);
        EXPECT_EQ(model->validateActionDraft(draft), gate.valid);
    }

    // An existing item keeps its own trigger; another's is refused also with blanks.
    model->beginEditAction(*stored(kTerm), std::nullopt);
    // Term's own trigger is in the list already; the item being edited must be left out of the
    // comparison, or it could never be saved unchanged.
    EXPECT_TRUE(model->validateActionDraft(*model->inlineEditor()));
    // Steps are compared one by one after trimming and lower-casing, so this equals ctrl+j, b,
    // which Browser holds.
    editAction([](InlineActionEditorState &draft) { draft.keys = { u"ctrl+j"_s, u" B "_s }; });
    EXPECT_FALSE(model->validateActionDraft(*model->inlineEditor()));
    EXPECT_FALSE(model->isEditorDraftValid());
}

TEST_F(ConfigListEditingTest, GroupGate)
{
    // Notes sits below ctrl+k, on ctrl+k, n, but no item holds ctrl+k itself, so the group may
    // take it. Only the empty name stands in the way.
    model->beginEditIntermediateGroup(row(u"ctrl+k"_s));
    EXPECT_FALSE(model->isEditorDraftValid()) << "no name yet";
    editGroup([](InlineGroupEditorState &draft) { draft.name = u"Notes group"_s; });
    EXPECT_TRUE(model->isEditorDraftValid());
    // The rule for a lone modifier holds for groups as well as for actions.
    editGroup([](InlineGroupEditorState &draft) { draft.keys = { u"ctrl"_s }; });
    EXPECT_FALSE(model->isEditorDraftValid());
    editGroup([](InlineGroupEditorState &draft) { draft.keys = { u"ctrl+s"_s }; });
    EXPECT_FALSE(model->isEditorDraftValid()) << "Solo holds it";
}

TEST_F(ConfigListEditingTest, NewActionIsAppendedWithATrimmedNameAndTheSelectionStays)
{
    model->selectRowFromHint(rowID(kApps));
    model->beginNewAction(row(u"Apps"_s));
    editAction([](InlineActionEditorState &draft) {
        // The draft's keys are the full sequence from the root, so the group's ctrl+j has to be
        // repeated in front of x.
        draft.keys = { u"ctrl+j"_s, u"x"_s };
        draft.name = u"  Extra \n"_s;
        draft.selectedActionKey = u"core.shell::run"_s;
        draft.actionParams = { { u"command"_s, JSONValue(u"xeyes"_s) } };
    });
    model->confirm();
    EXPECT_FALSE(model->inlineEditor());
    // Closing the editor must give the keyboard back to the list, otherwise its shortcuts would
    // stay dead.
    EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::mainList);
    const ConfigItem added = manager->rootItems().last();
    EXPECT_EQ(added.name, u"Extra"_s);
    EXPECT_EQ(added.keys, (QStringList { u"ctrl+j"_s, u"x"_s }));
    EXPECT_EQ(added.action, (ConfigAction { u"core.shell"_s, u"run"_s, { { u"command"_s, JSONValue(u"xeyes"_s) } } }));
    EXPECT_FALSE(added.allowsPassthroughPrefix);
    EXPECT_EQ(manager->rootItems().size(), 6);
    // The new item is appended last, but the selection stays on the group it was added from.
    EXPECT_EQ(model->selection(), QStringList { rowID(kApps) });
}

TEST_F(ConfigListEditingTest, RefusedDraftsSaveNothing)
{
    model->beginNewAction(std::nullopt);
    editAction([](InlineActionEditorState &draft) {
        // Shift alone is not a complete trigger, so confirm refuses the draft, keeps the editor
        // open and writes nothing.
        draft.keys = { u"shift"_s };
        draft.selectedActionKey = u"core.shell::run"_s;
    });
    model->confirm();
    EXPECT_TRUE(model->inlineEditor());
    EXPECT_TRUE(m_storage->writes.isEmpty());
}

TEST_F(ConfigListEditingTest, StoredActionWithSeparatorInItsIdentifiersStaysEditable)
{
    QList<ConfigItem> items = sampleItems();
    // Index 4 is Solo. The key for this action reads vendor::tools::launch, and a split at the
    // first separator would give vendor and tools::launch, which is another action.
    items[4].action = ConfigAction { u"vendor::tools"_s, u"launch"_s, { { u"arg"_s, JSONValue(1) } } };
    manager->applyDocument(items, {});
    model->beginEditAction(*stored(kSolo), std::nullopt);
    editAction([](InlineActionEditorState &draft) { draft.name = u"Renamed"_s; });
    model->confirm();
    EXPECT_FALSE(model->inlineEditor());
    EXPECT_EQ(stored(kSolo)->name, u"Renamed"_s);
    // Only the name was edited, so the choice still equals the stored key, and the action comes
    // through whole with its parameters.
    EXPECT_EQ(stored(kSolo)->action, items[4].action);

    // A new pick that does not split into two identifiers never replaces the stored action.
    model->beginEditAction(*stored(kSolo), std::nullopt);
    editAction([](InlineActionEditorState &draft) { draft.selectedActionKey = u"broken"_s; });
    // The chosen key now differs from the stored one and must be split, which fails. Falling back
    // to the stored action here would save something the user did not pick.
    EXPECT_EQ(model->buildActionItem(*model->inlineEditor()), std::nullopt);
    model->confirm();
    EXPECT_TRUE(model->inlineEditor());
    EXPECT_EQ(stored(kSolo)->action, items[4].action);
}

TEST_F(ConfigListEditingTest, GroupCommits)
{
    // A change of case and blanks only: the group takes the keys as typed, nothing else moves.
    model->beginEditGroup(*stored(kApps));
    // Trimmed and in lower case the keys are still ctrl+j, so the trigger counts as unchanged and
    // the children are not rewritten. The name is trimmed on saving, the keys are not.
    editGroup([](InlineGroupEditorState &draft) {
        draft.keys = { u" Ctrl+J"_s };
        draft.name = u" Applications "_s;
        draft.allowsPassthroughPrefix = false;
    });
    model->confirm();
    EXPECT_FALSE(model->groupEditor());
    EXPECT_EQ(stored(kApps)->keys, QStringList { u" Ctrl+J"_s });
    EXPECT_EQ(stored(kApps)->name, u"Applications"_s);
    // A false flag is saved as unset, so the item carries no value for it.
    EXPECT_EQ(stored(kApps)->allowsPassthroughPrefix, std::nullopt);
    EXPECT_EQ(stored(kTerm)->keys, (QStringList { u"ctrl+j"_s, u"t"_s }));

    // A new trigger moves everything below.
    model->beginEditGroup(*stored(kApps));
    // The group is now stored as " Ctrl+J" while its children start with ctrl+j. The old prefix
    // has to be matched in its trimmed, lower-case form, or Term and Browser would be left behind.
    editGroup([](InlineGroupEditorState &draft) {
        draft.keys = { u"ctrl+a"_s };
        draft.allowsPassthroughPrefix = true;
    });
    model->confirm();
    EXPECT_FALSE(model->groupEditor());
    EXPECT_EQ(stored(kApps)->keys, QStringList { u"ctrl+a"_s });
    EXPECT_EQ(stored(kApps)->allowsPassthroughPrefix, true);
    EXPECT_EQ(stored(kTerm)->keys, (QStringList { u"ctrl+a"_s, u"t"_s }));
    EXPECT_EQ(stored(kBrowser)->keys, (QStringList { u"ctrl+a"_s, u"b"_s }));
    // Notes is outside the group's prefix and must not move along.
    EXPECT_EQ(stored(kNotes)->keys, (QStringList { u"ctrl+k"_s, u"n"_s }));

    // An implicit group becomes a group item; its children keep their keys, even when the draft
    // was given other keys.
    model->beginEditIntermediateGroup(row(u"ctrl+k"_s));
    editGroup([](InlineGroupEditorState &draft) {
        draft.name = u"Notes"_s;
        draft.keys = { u"ctrl+q"_s };
    });
    model->confirm();
    // The group item is new, so it is appended at the end with the keys of the draft.
    EXPECT_EQ(manager->rootItems().last().keys, QStringList { u"ctrl+q"_s });
    EXPECT_EQ(manager->rootItems().last().type, ItemType::Group);
    // Notes is not moved to ctrl+q, n: a new group has no earlier trigger whose children could be
    // rewritten.
    EXPECT_EQ(stored(kNotes)->keys, (QStringList { u"ctrl+k"_s, u"n"_s }));
}

TEST_F(ConfigListEditingTest, RewriteConflictAndVanishedItemSaveNothing)
{
    // Moving Apps to ctrl+z would put its child t on the keys of SoloT.
    QList<ConfigItem> items = sampleItems();
    items.append(makeItem("00000000-0000-0000-0000-0000000000f1", "SoloT", { u"ctrl+z"_s, u"t"_s }));
    manager->applyDocument(items, {});
    model->beginEditGroup(*stored(kApps));
    editGroup([](InlineGroupEditorState &draft) { draft.keys = { u"ctrl+z"_s }; });
    // ctrl+z itself is free, so checking the group's own trigger is not enough. The keys that its
    // children would receive have to be checked too.
    EXPECT_FALSE(model->isEditorDraftValid());
    // Calling the group's commit directly shows that it refuses the draft itself and does not
    // count on its caller to have asked first.
    model->confirmGroupEditor();
    EXPECT_TRUE(model->groupEditor());
    EXPECT_TRUE(m_storage->writes.isEmpty());

    // The conflict appears after validation: the commit checks again.
    editGroup([](InlineGroupEditorState &draft) { draft.keys = { u"ctrl+y"_s }; });
    ASSERT_TRUE(model->isEditorDraftValid());
    // Moving Apps to ctrl+y would put Browser on ctrl+y, b, which this item now holds. The draft
    // was valid a moment ago, so an earlier answer cannot be relied on.
    items.append(makeItem("00000000-0000-0000-0000-0000000000f2", "Late", { u"ctrl+y"_s, u"b"_s }));
    manager->applyDocument(items, {});
    model->confirm();
    EXPECT_TRUE(model->groupEditor());
    EXPECT_TRUE(m_storage->writes.isEmpty());

    // The edited items are gone after a reload.
    model->beginEditAction(*stored(kTerm), std::nullopt);
    editAction([](InlineActionEditorState &draft) { draft.name = u"Gone"_s; });
    // The whole document is replaced by one with Solo alone, while the editor still refers to
    // Term.
    manager->applyDocument({ makeItem(kSolo, "Solo", { u"ctrl+s"_s }) }, {});
    model->confirm();
    EXPECT_TRUE(model->inlineEditor());
    // An item can be replaced only if its id is in the list. An unknown id is reported as false
    // and is not appended instead.
    EXPECT_FALSE(model->replaceItem(makeItem(kTerm, "Term", { u"ctrl+t"_s })));
    EXPECT_TRUE(m_storage->writes.isEmpty());
}

TEST_F(ConfigListEditingTest, AnItemChangedOrRemovedInTheFileWhileItsEditorIsOpenIsNotUndoneUnasked)
{
    // One item changed behind an open editor. The change is always to a value the draft leaves
    // alone, because saving writes the whole item and would quietly put the old value back.
    struct Row
    {
        const char *name;
        const char *id;
        std::function<void(ConfigItem &)> changeInFile;
        /// Whether the file's change still shows after the edit is saved over it.
        std::function<bool(const ConfigItem &)> fileChangeKept;
    };
    const std::vector<Row> rows {
        { "an action's command edited by hand", kTerm,
            [](ConfigItem &item) { item.action->params.insert(u"command"_s, JSONValue(u"xterm -e top"_s)); },
            [](const ConfigItem &item) { return item.action->params.value(u"command"_s) == JSONValue(u"xterm -e top"_s); } },
        { "a group made a passthrough prefix by hand", kApps,
            [](ConfigItem &item) { item.allowsPassthroughPrefix = true; },
            [](const ConfigItem &item) { return item.allowsPassthroughPrefix == true; } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        manager->applyDocument(sampleItems(), {});
        // The save at the end of the previous case is cleared away, so the check for no writes
        // below speaks of this case alone.
        m_storage->writes.clear();
        // A copy from before the change. Its id finds the item again after the reload, and its
        // name is the one the message must quote.
        const ConfigItem opened = *stored(row.id);
        // This opener serves both cases, as it hands a group item on to the group editor.
        model->beginEditAction(opened, std::nullopt);
        if (opened.type == ItemType::Action)
            editAction([](InlineActionEditorState &draft) { draft.name = u"Mine"_s; });
        else
            editGroup([](InlineGroupEditorState &draft) { draft.name = u"Mine"_s; });

        // The file's reload while the editor is open.
        QList<ConfigItem> items = sampleItems();
        for (ConfigItem &item : items)
            if (item.id == opened.id)
                row.changeInFile(item);
        // The reload replaces the stored items but leaves the draft as it was, with the values
        // from before the change.
        manager->applyDocument(items, {});

        // The first confirm finds that the stored item is no longer the one the editor was opened
        // on, so it shows the message instead of saving.
        model->confirm();
        EXPECT_TRUE(m_storage->writes.isEmpty()) << "the draft would undo the file's change";
        EXPECT_TRUE(model->inlineEditor() || model->groupEditor()) << "the edit stays open";
        EXPECT_TRUE(model->isSaveErrorPresented());
        EXPECT_TRUE(model->saveErrorMessage().contains(
            u"\""_s + opened.name + u"\" was changed in the configuration file while you edited it"_s))
            << model->saveErrorMessage().toStdString();
        EXPECT_TRUE(row.fileChangeKept(*stored(row.id)));

        // Told once: confirming again saves the edit over it.
        model->dismissSaveError();
        // The user has now been told, so this confirm goes through. The draft replaces the whole
        // item, and the file's change is lost with it.
        model->confirm();
        EXPECT_FALSE(model->isSaveErrorPresented());
        EXPECT_FALSE(model->inlineEditor() || model->groupEditor());
        EXPECT_EQ(stored(row.id)->name, u"Mine"_s);
        EXPECT_FALSE(row.fileChangeKept(*stored(row.id)));
    }

    // Removed from the file: nothing to save over, however often it is confirmed.
    manager->applyDocument(sampleItems(), {});
    // The reset brings Term back under its own name, and the cleared list makes the final check
    // cover only the removed item.
    m_storage->writes.clear();
    model->beginEditAction(*stored(kTerm), std::nullopt);
    editAction([](InlineActionEditorState &draft) { draft.name = u"Mine"_s; });
    QList<ConfigItem> withoutTerm = sampleItems();
    // Index 1 is Term in the sample items.
    withoutTerm.removeAt(1);
    manager->applyDocument(withoutTerm, {});
    // Two rounds, because a changed item is let through on the second confirm. A removed one must
    // be refused again, with the message shown anew after it was dismissed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        model->confirm();
        EXPECT_TRUE(model->isSaveErrorPresented());
        EXPECT_TRUE(model->saveErrorMessage().contains(u"\"Term\" is no longer in the configuration file"_s))
            << model->saveErrorMessage().toStdString();
        EXPECT_TRUE(model->inlineEditor());
        model->dismissSaveError();
    }
    EXPECT_TRUE(m_storage->writes.isEmpty());
    // The refused draft is still open. Reopening Term would otherwise keep it, since an action
    // draft for the same item is not rebuilt.
    model->cancelInlineEditor();

    // A reload that left the item as it was (an outside edit of another item) is no conflict.
    manager->applyDocument(sampleItems(), {});
    model->beginEditAction(*stored(kTerm), std::nullopt);
    editAction([](InlineActionEditorState &draft) { draft.name = u"Mine"_s; });
    QList<ConfigItem> items = sampleItems();
    // Index 4 is Solo, so the reload changes the document but not the item being edited. The
    // comparison has to be made per item.
    items[4].name = u"Elsewhere"_s;
    manager->applyDocument(items, {});
    model->confirm();
    EXPECT_FALSE(model->isSaveErrorPresented());
    EXPECT_FALSE(model->inlineEditor());
    EXPECT_EQ(stored(kTerm)->name, u"Mine"_s);
    // Saving Term replaces only that item in the current list, so the outside change to Solo
    // survives. Writing back the list from when the editor opened would undo it.
    EXPECT_EQ(stored(kSolo)->name, u"Elsewhere"_s);
}

TEST_F(ConfigListEditingTest, FocusRequestsToggleAndCancel)
{
    EXPECT_FALSE(model->canEditName());
    model->beginEditGroup(*stored(kApps));
    model->toggleDraftEnabled();
    EXPECT_TRUE(model->groupEditor()->isEnabled) << "the toggle is for action drafts";
    // Asking a group draft for the name field has no effect; the request stays empty.
    model->activateInlineEditor(Kind::name);
    EXPECT_EQ(model->groupEditor()->activationRequest, std::nullopt);
    // The trigger recorder, in contrast, can be requested for groups and actions alike.
    model->editTrigger();
    ASSERT_TRUE(model->groupEditor()->activationRequest);
    EXPECT_EQ(model->groupEditor()->activationRequest->kind, Kind::triggerRecorder);

    model->beginNewAction(std::nullopt);
    EXPECT_TRUE(model->canEditName());
    EXPECT_FALSE(model->canGoBackToActionTypes());
    model->editTrigger();
    // The first request is kept because the second has the same kind. They must still compare
    // unequal, or a view that watches for changes would not react when the user asks twice.
    const auto first = model->inlineEditor()->activationRequest;
    model->editTrigger();
    EXPECT_NE(model->inlineEditor()->activationRequest, first) << "a repeated request is a new one";
    model->toggleDraftEnabled();
    EXPECT_FALSE(model->inlineEditor()->isEnabled);
    model->toggleDraftEnabled();
    EXPECT_TRUE(model->inlineEditor()->isEnabled);

    EXPECT_EQ(model->editorSubmitTitle(), u"Save"_s);
    // The hint ids contain the draft's id, so the hints of two drafts opened one after the other
    // are never mixed up.
    EXPECT_EQ(model->editorCancelHintID(), u"main.editor."_s + uuidText(model->inlineEditor()->id) + u".cancel"_s);
    model->cancelInlineEditor();
    EXPECT_FALSE(model->inlineEditor());
    // With no editor open there is no draft id to use, and a general id takes its place.
    EXPECT_EQ(model->editorConfirmHintID(), u"main.editor.confirm"_s);
    model->beginEditGroup(*stored(kApps));
    // The title is Update for a group that is already stored, while the new action above had Save.
    EXPECT_EQ(model->editorSubmitTitle(), u"Update"_s);
    EXPECT_EQ(
        model->editorConfirmHintID(), u"main.groupEditor."_s + uuidText(model->groupEditor()->id) + u".confirm"_s);
    model->closeEditors();
    EXPECT_FALSE(model->isEditorSheetPresented());
    // Toggling, requesting focus and cancelling work on the draft alone, so none of the steps
    // above may reach the storage.
    EXPECT_TRUE(m_storage->writes.isEmpty());
}

} // namespace
} // namespace pellix::test
