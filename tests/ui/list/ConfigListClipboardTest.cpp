// Copy, paste, duplicate and delete, through the model's operations and the delete prompt.

#include "ListFixture.h"

using namespace Qt::StringLiterals;

namespace pellix::test {
namespace {

/// A pasteboard that cannot be cleared.
class StuckClipboard final : public ConfigClipboardWriting
{
public:
    // Zero is the answer that has to make a write fail: both setters below still return true, so
    // the refusal cannot come from them.
    int clearContents() override { return 0; }
    bool setData(const QByteArray &, const QString &) override { return true; }
    bool setString(const QString &, const QString &) override { return true; }
    std::optional<QString> string(const QString &) const override { return std::nullopt; }
    std::optional<QByteArray> data(const QString &) const override { return std::nullopt; }
};

class ConfigListClipboardTest : public ListFixture
{
protected:
    // The model already exists when this runs, and the tests select rows and type keys straight
    // away, so it must have handled its appearance first. No base SetUp is called from here.
    void SetUp() override { model->handleAppear(); }
};

TEST_F(ConfigListClipboardTest, CopyWritesTheSameJSONUnderBothTypes)
{
    // A copy that is not allowed must leave the clipboard untouched, so the test calls
    // copySelection although hasCopyableSelection is already false.
    model->selectRowFromHint(rowID(kApps));
    EXPECT_FALSE(model->hasCopyableSelection());
    model->copySelection();
    EXPECT_TRUE(clipboard.contents.isEmpty()) << "a group row is not copied";
    // The ctrl+k row comes from the keys of Notes, ctrl+k then n. No stored item stands behind it,
    // which is why it is looked up by its text and not by an item id.
    model->selectRowFromHint(row(u"ctrl+k"_s).id);
    EXPECT_FALSE(model->hasCopyableSelection());

    model->selectRowFromHint(rowID(kTerm));
    ASSERT_TRUE(model->hasCopyableSelection());
    model->copySelection();
    const QByteArray json = clipboard.contents.value(configItemPasteboardType());
    // Without this check the next comparison would also hold if neither type had been written,
    // because value() gives an empty array for both.
    EXPECT_FALSE(json.isEmpty());
    EXPECT_EQ(clipboard.contents.value(plainTextPasteboardType()), json);
    EXPECT_EQ(json, *encodeConfigItemForClipboard(*stored(kTerm)));
}

TEST_F(ConfigListClipboardTest, PasteOpensANewDraftFromThePasteboard)
{
    // The text has no id and is set under the plain text type alone, so the paste must accept that
    // type by itself. Its trigger, ctrl+s, belongs to Solo, and isEnabled is false because a new
    // draft is otherwise enabled and a lost flag would go unnoticed.
    clipboard.setString(QString::fromUtf8(R"({"name": "From text", "keys": ["ctrl+s"], "type": "action",
        "isEnabled": false, "action": {"pluginID": "core.shell", "actionID": "run", "params": {"command": "top"}}})"),
        plainTextPasteboardType());
    model->selectRowFromHint(rowID(kSolo));
    ASSERT_TRUE(model->canPaste());
    EXPECT_TRUE(model->pasteSelection());
    const InlineActionEditorState draft = *model->inlineEditor();
    EXPECT_TRUE(draft.isNew());
    EXPECT_EQ(draft.targetNodeID, std::nullopt);
    // The trigger in the text is dropped, not offered for change. The draft asks for the trigger
    // recorder instead, and stays invalid until keys are recorded.
    EXPECT_TRUE(draft.keys.isEmpty());
    EXPECT_TRUE(draft.initialRecordingKeys.isEmpty());
    EXPECT_EQ(draft.name, u"From text"_s);
    EXPECT_FALSE(draft.isEnabled);
    // An action key is the plugin id and the action id joined by "::", here core.shell and run.
    EXPECT_EQ(draft.existingActionKey, u"core.shell::run"_s);
    EXPECT_EQ(draft.selectedActionKey, u"core.shell::run"_s);
    EXPECT_EQ(draft.actionParams, (JSONObject { { u"command"_s, JSONValue(u"top"_s) } }));
    ASSERT_TRUE(draft.activationRequest);
    EXPECT_EQ(draft.activationRequest->kind, InlineEditorActivationRequest::Kind::triggerRecorder);
    // Solo was selected before the paste and still is: a new draft has no row of its own to move
    // the selection to.
    EXPECT_EQ(model->selection(), QStringList { rowID(kSolo) });
    EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::inlineEditor);
    EXPECT_FALSE(model->isEditorDraftValid()) << "nothing is added before a free trigger is recorded";

    // The draft is handed out as a copy. A change reaches the model only when the whole state is
    // given back through setInlineEditor.
    InlineActionEditorState recorded = draft;
    recorded.keys = { u"ctrl+s"_s };
    model->setInlineEditor(recorded);
    EXPECT_FALSE(model->isEditorDraftValid()) << "the copied trigger is taken";
    // ctrl+p is held by none of the five sample items, so confirm goes through and appends the
    // draft as the sixth, at the end of the list.
    recorded.keys = { u"ctrl+p"_s };
    model->setInlineEditor(recorded);
    model->confirm();
    EXPECT_EQ(manager->rootItems().size(), 6);
    EXPECT_EQ(manager->rootItems().last().name, u"From text"_s);
    EXPECT_NE(manager->rootItems().last().id, uuid(kSolo));

    // The earlier confirm closed the editor, so an editor found after this refused paste could
    // only have come from the group text.
    clipboard.clearContents();
    clipboard.setString(
        QString::fromUtf8(R"({"name": "G", "keys": ["g"], "type": "group"})"), plainTextPasteboardType());
    EXPECT_FALSE(model->canPaste());
    EXPECT_FALSE(model->pasteSelection());
    EXPECT_FALSE(model->inlineEditor());
}

TEST_F(ConfigListClipboardTest, DuplicateReplacesTheClipboardAndPastes)
{
    // The old text is not a config item. If the duplicate were pasted from what was there before,
    // no Browser draft could open.
    clipboard.setString(u"something else"_s, plainTextPasteboardType());
    model->selectRowFromHint(rowID(kBrowser));
    model->duplicateSelection();
    ASSERT_TRUE(model->inlineEditor());
    EXPECT_EQ(model->inlineEditor()->name, u"Browser"_s);
    EXPECT_TRUE(model->inlineEditor()->keys.isEmpty());
    EXPECT_EQ(clipboard.contents.value(plainTextPasteboardType()), *encodeConfigItemForClipboard(*stored(kBrowser)));
}

// Whatever id the clipboard's text carries, a pasted or duplicated item is another item: deleting
// the one it came from leaves it.
TEST_F(ConfigListClipboardTest, APastedOrDuplicatedItemIsAnItemOfItsOwn)
{
    // Each row is one way to bring a copy of Term into the editor; the steps after it are the same
    // for all three.
    const struct
    {
        const char *name;
        std::function<void(ConfigListModel &, FakeConfigClipboard &)> paste;
    } rows[] = {
        { "duplicated", [](ConfigListModel &list, FakeConfigClipboard &) { list.duplicateSelection(); } },
        { "copied and pasted",
            [](ConfigListModel &list, FakeConfigClipboard &) {
                list.copySelection();
                list.pasteSelection();
            } },
        { "pasted from a text editor with the listed item's id",
            [](ConfigListModel &list, FakeConfigClipboard &pasteboard) {
                // This text carries an id as well. If the paste kept it, six items would share
                // five ids and the count below would fail.
                pasteboard.clearContents();
                pasteboard.setString(QString::fromUtf8(R"({"id": "00000000-0000-0000-0000-0000000000c1",
                    "name": "Term", "keys": ["ctrl+j", "t"], "type": "action",
                    "action": {"pluginID": "core.shell", "actionID": "run", "params": {"command": "echo Term"}}})"),
                    plainTextPasteboardType());
                list.pasteSelection();
            } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each pass starts from the five sample items again, since the one before it deleted Term
        // and left its pasted copy behind.
        manager->applyDocument(sampleItems(), {});
        model->selectRowFromHint(rowID(kTerm));
        row.paste(*model, clipboard);
        ASSERT_TRUE(model->inlineEditor());
        InlineActionEditorState recorded = *model->inlineEditor();
        // A pasted draft has no keys, and confirm refuses it without a free trigger. Term's own
        // ctrl+j, t would be refused as taken.
        recorded.keys = { u"ctrl+p"_s };
        model->setInlineEditor(recorded);
        model->confirm();
        // A closed editor means the draft was saved. Had it been refused, last() would still be
        // Solo and the checks below would look at the wrong item.
        ASSERT_FALSE(model->inlineEditor());
        const ConfigItem pasted = manager->rootItems().last();
        EXPECT_EQ(pasted.name, u"Term"_s);
        // The set folds equal ids together, so six entries for six items prove that none is
        // shared.
        QSet<QUuid> ids;
        for (const ConfigItem &item : manager->rootItems())
            ids.insert(item.id);
        EXPECT_EQ(ids.size(), 6);

        // Deletion goes by id. The copy has the same name as Term, and only its different id keeps
        // it in the list, still in last place.
        model->deleteNodeForItem(uuid(kTerm));
        EXPECT_EQ(storedNames(), (QStringList { u"Apps"_s, u"Browser"_s, u"Notes"_s, u"Solo"_s, u"Term"_s }));
        EXPECT_EQ(manager->rootItems().last().id, pasted.id);
    }
}

TEST_F(ConfigListClipboardTest, AFailedClipboardWriteNeitherCopiesNorPastes)
{
    // The model receives a plain pointer to this clipboard. It is declared before the model so
    // that it is destroyed after it.
    StuckClipboard stuck;
    ConfigListModelDependencies deps;
    deps.configManager = manager.get();
    deps.registry = nav.registry.get();
    deps.engine = &engine;
    deps.clipboard = &stuck;
    deps.executor = &nav.executor;
    ConfigListModel other(deps);
    other.handleAppear();
    other.selectRowFromHint(rowID(kTerm));
    EXPECT_FALSE(other.writePasteboard(*stored(kTerm)));
    // Duplicating is a copy followed by a paste. When the write fails it must stop there, or it
    // would open a draft from whatever the clipboard held before.
    other.duplicateSelection();
    EXPECT_FALSE(other.inlineEditor());
}

TEST_F(ConfigListClipboardTest, DeletePromptAndItsAnswers)
{
    model->selectRowFromHint(rowID(kApps));
    model->deleteSelection();
    ASSERT_TRUE(nav.registry->confirmationRequest());
    // The request is gone once it is answered, so the test keeps a copy to compare its texts.
    const ConfirmationRequest prompt = *nav.registry->confirmationRequest();
    EXPECT_EQ(prompt.title, u"Delete Apps?"_s);
    EXPECT_EQ(prompt.message, u"This operation will delete the selected shortcut and all nested items."_s);
    EXPECT_EQ(prompt.confirmTitle, u"Confirm [enter]"_s);
    EXPECT_EQ(prompt.cancelTitle, u"Cancel [esc]"_s);
    EXPECT_TRUE(prompt.confirmIsDestructive);

    // Escape answers the prompt with cancel: all five items stay, and so does the selection, so
    // the user is back where they were.
    type({ u"escape"_s });
    EXPECT_FALSE(nav.registry->confirmationRequest());
    EXPECT_EQ(manager->rootItems().size(), 5);
    EXPECT_EQ(model->selection(), QStringList { rowID(kApps) });

    // The search hides Term; the group goes with both children.
    model->setSearchText(u"browser"_s);
    model->selectRowFromHint(rowID(kApps));
    model->deleteSelection();
    type({ u"return"_s });
    // The children are taken from the stored items, not from the visible rows. Five items less
    // Apps, Term and Browser leave two.
    EXPECT_EQ(storedNames(), (QStringList { u"Notes"_s, u"Solo"_s }));
    EXPECT_TRUE(model->selection().isEmpty());
}

TEST_F(ConfigListClipboardTest, APendingDeletePromptFollowsItsItemThroughAReload)
{
    model->selectRowFromHint(rowID(kApps));
    model->deleteSelection();
    ASSERT_EQ(nav.registry->confirmationRequest()->title, u"Delete Apps?"_s);

    // Renamed outside and reloaded: the prompt names the item as it is now.
    QList<ConfigItem> items = manager->rootItems();
    for (ConfigItem &item : items)
        if (item.id == uuid(kApps))
            item.name = u"Programs"_s;
    // Applying a document stands for the reload. The open prompt must be matched to its item by
    // id, as the name it was opened with no longer exists.
    manager->applyDocument(items, {});
    ASSERT_TRUE(nav.registry->confirmationRequest());
    EXPECT_EQ(nav.registry->confirmationRequest()->title, u"Delete Programs?"_s);
    // A prompt whose title was renewed must still be wired to its answers.
    type({ u"escape"_s });
    EXPECT_FALSE(nav.registry->confirmationRequest());
    EXPECT_EQ(manager->rootItems().size(), 5) << "escape still cancels";

    // Deleted outside: the prompt closes.
    model->selectRowFromHint(rowID(kApps));
    model->deleteSelection();
    ASSERT_TRUE(nav.registry->confirmationRequest());
    // Only Apps is taken out. Term and Browser stay below ctrl+j, so the prompt has to close
    // because its item is gone, not because the keys are unused.
    items.removeIf([](const ConfigItem &item) { return item.id == uuid(kApps); });
    manager->applyDocument(items, {});
    EXPECT_FALSE(nav.registry->confirmationRequest());
}

TEST_F(ConfigListClipboardTest, DeleteTitlesAndRowsThatCannotBeDeleted)
{
    // The first two sample items are Apps, a group, and Term, an action. Both lose their names to
    // show that their titles are built differently.
    QList<ConfigItem> items = sampleItems();
    items[0].name.clear();
    items[1].name.clear();
    manager->applyDocument(items, {});
    model->selectRowFromHint(rowID(kApps));
    model->deleteSelection();
    // A group without a name gets no substitute, so nothing stands between the word and the
    // question mark.
    EXPECT_EQ(nav.registry->confirmationRequest()->title, u"Delete ?"_s);
    type({ u"escape"_s });
    model->selectRowFromHint(rowID(kTerm));
    model->deleteSelection();
    EXPECT_EQ(nav.registry->confirmationRequest()->title, u"Delete "_s + model->itemTitle(items[1]) + u"?"_s);
    // The comparison above would also pass if itemTitle gave an empty text. This line makes sure
    // that an unnamed action really gets a title.
    EXPECT_NE(nav.registry->confirmationRequest()->title, u"Delete ?"_s);
    type({ u"escape"_s });

    model->selectRowFromHint(row(u"ctrl+k"_s).id);
    model->deleteSelection();
    EXPECT_FALSE(nav.registry->confirmationRequest()) << "a prefix row cannot be deleted from the keyboard";
    model->selectRowFromHint(rowID(kSolo));
    model->beginEditAction(*stored(kSolo), std::nullopt);
    model->deleteSelection();
    EXPECT_FALSE(nav.registry->confirmationRequest()) << "not while an editor is open";
}

TEST_F(ConfigListClipboardTest, RowDeleteRemovesAtOnceAndTheLastItemLeavesAnEmptyList)
{
    // Deleting through a row asks no question, and it works on a prefix row too: everything below
    // ctrl+k goes, which here is Notes.
    model->deleteNode(row(u"ctrl+k"_s));
    EXPECT_FALSE(storedNames().contains(u"Notes"_s));
    // Apps takes Term and Browser with it, so Solo is the only item left.
    model->deleteNode(row(u"Apps"_s));
    EXPECT_EQ(storedNames(), QStringList { u"Solo"_s });
    model->deleteNode(row(u"Solo"_s));
    EXPECT_TRUE(manager->rootItems().isEmpty());
    ASSERT_FALSE(m_storage->writes.isEmpty());
    // The last write is decoded to show that an empty list was really saved, and that deleting the
    // last item does not skip the write.
    const auto written = decodeConfigData(m_storage->writes.last());
    ASSERT_TRUE(written);
    EXPECT_TRUE(written.value().items.isEmpty());
    EXPECT_TRUE(model->flatHierarchy().isEmpty());
}

TEST_F(ConfigListClipboardTest, RowDeleteDoesNothingWhileAnEditorIsOpen)
{
    model->beginEditGroup(*stored(kApps));
    model->deleteNode(row(u"Apps"_s));
    EXPECT_EQ(manager->rootItems().size(), 5);
    EXPECT_TRUE(m_storage->writes.isEmpty());
    // The group editor is closed first, so that in the second half only the new action's editor
    // can hold the deletion back.
    model->closeEditors();
    model->beginNewAction(std::nullopt);
    model->deleteNode(row(u"Solo"_s));
    EXPECT_EQ(manager->rootItems().size(), 5);
}

TEST_F(ConfigListClipboardTest, ConfirmedPromptForAnItemThatVanishedDoesNothing)
{
    model->selectRowFromHint(rowID(kSolo));
    model->deleteSelection();
    QList<ConfigItem> items = sampleItems();
    // Solo is the last sample item, so this removes the very item the prompt asks about.
    items.removeLast();
    manager->applyDocument(items, {});
    // The reload has already closed the prompt. Return must then delete nothing else, and four
    // items remain.
    type({ u"return"_s });
    EXPECT_EQ(manager->rootItems().size(), 4);
    // A reload alone writes nothing, so a write here could only come from the deletion.
    EXPECT_TRUE(m_storage->writes.isEmpty());
}

} // namespace
} // namespace pellix::test
