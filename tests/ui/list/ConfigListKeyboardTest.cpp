// Keys through the registry as the router hands them over, the handlers' enabled tests, and the
// search: focus, recording with a recorder over a fake monitor, and their suspension reasons.

#include "ListFixture.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace pellix::test {
namespace {

// Drives the list by key tokens and checks the selection, the drafts, the stored items and the
// engine's suspension reasons that come of them. Tokens go through type() into the registry, whose
// handlers act on the model; the model then saves through the manager or moves the registry's
// scope to an editor. Search recording takes another way: record() sends tokens to the fake
// monitors, and the recorder's reports come back through the executor. Time is virtual, so queued
// work runs when a test drains or advances the executor, and a check made earlier still sees the
// old state.
class ConfigListKeyboardTest : public ListFixture
{
protected:
    void SetUp() override
    {
        model->handleAppear();
        // handleAppear() queues a reset of the search for the next turn. Running it here keeps it
        // from ending a recording or a search focus that a test starts later.
        nav.executor.drain();
    }

    bool enabled(AppActionID id, AppKeyboardScope scope) const
    {
        // The registration is looked up afresh on each call, so the answer follows the model's
        // state at that moment. An id that is not registered gives a default-constructed
        // registration instead of a failure, so check the scope as well as the id when adding a
        // case.
        return nav.registry->registrations().value(scope).value(id).answersEnabled();
    }

    /// Plays keys into the running search recorder and delivers its reports.
    void record(const QStringList &tokens)
    {
        // ASSERT_TRUE returns from this helper only: after a token that no monitor takes, the
        // drain below is skipped but the calling test goes on.
        for (const QString &token : tokens)
            ASSERT_TRUE(monitors->sendToken(token)) << token.toStdString();
        nav.executor.drain();
    }
};

TEST_F(ConfigListKeyboardTest, SelectionMovesClampAndStartFromTheTop)
{
    // With nothing selected the move starts from row 0, so one step down lands on row 1, Browser,
    // and not on Apps.
    type({ u"j"_s });
    EXPECT_EQ(model->selection(), QStringList { row(u"Browser"_s).id }) << "nothing selected counts as the first row";
    // The first k goes from Browser to Apps, the second has nowhere to go and must leave the
    // selection there.
    type({ u"k"_s, u"k"_s });
    EXPECT_EQ(model->selection(), QStringList { rowID(kApps) });
    // The request is an id that is compared for change, so a clamped move has to leave the old one
    // in place or the view would scroll for nothing.
    const QUuid scroll = model->selectionScrollRequest();
    type({ u"up"_s });
    EXPECT_EQ(model->selectionScrollRequest(), scroll) << "no move, no scroll";
    // Five steps lead from Apps, row 0, to Notes, row 5; the other three press against the end and
    // must not wrap around.
    for (int step = 0; step < 8; ++step)
        type({ u"down"_s });
    EXPECT_EQ(model->selection(), QStringList { rowID(kNotes) });

    model->setSelection({});
    // Upwards from no selection also counts from row 0 and clamps there, so k selects the first
    // row and not the last.
    type({ u"k"_s });
    EXPECT_EQ(model->selection(), QStringList { rowID(kApps) });
}

TEST_F(ConfigListKeyboardTest, JJReturnOpensTheThirdRow)
{
    // The first j selects Browser, the second Term, which is the third row on screen although it
    // is the second item in the store.
    type({ u"j"_s, u"j"_s, u"return"_s });
    ASSERT_TRUE(model->inlineEditor());
    EXPECT_EQ(model->inlineEditor()->existingItemID, uuid(kTerm));
    EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::inlineEditor);

    type({ u"escape"_s });
    EXPECT_FALSE(model->inlineEditor()) << "Escape in the editor discards the draft";
    EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::mainList);
    // The fixture clears the recorded writes after loading the samples, so an empty list proves
    // that opening and discarding a draft saved nothing.
    EXPECT_TRUE(m_storage->writes.isEmpty());
}

TEST_F(ConfigListKeyboardTest, DDReturnDeletes)
{
    type({ u"j"_s, u"j"_s, u"d"_s, u"d"_s });
    // The second d only asks; nothing is deleted until Return, typed through the same registry,
    // answers the request.
    ASSERT_TRUE(nav.registry->confirmationRequest());
    type({ u"return"_s });
    EXPECT_FALSE(storedNames().contains(u"Term"_s));
    EXPECT_EQ(manager->rootItems().size(), 4);
}

TEST_F(ConfigListKeyboardTest, YYPPastesACopy)
{
    type({ u"j"_s, u"j"_s, u"y"_s, u"y"_s, u"p"_s });
    nav.executor.advance(1.5);
    ASSERT_TRUE(model->inlineEditor());
    // The paste opens a draft and stores nothing yet. It takes the name of the copied item but no
    // keys, since the original still holds ctrl+j t.
    EXPECT_TRUE(model->inlineEditor()->isNew());
    EXPECT_EQ(model->inlineEditor()->name, u"Term"_s);
    EXPECT_TRUE(model->inlineEditor()->keys.isEmpty());
}

// A block copied in a text editor keeps its "id"; the copy is an item of its own, which every key
// of the list reaches, and an edit or a delete of one of the two leaves the other as it was.
TEST_F(ConfigListKeyboardTest, ItemsThatShareAnIDInTheFileAreReachedEditedAndDeletedOneByOne)
{
    const QString shared = u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s;
    {
        // The load reads from disk, so the document goes into a real file at the manager's path.
        // The inner scope closes the file, and so flushes it, before loadConfig() runs.
        QFile file(manager->currentConfigPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"items": [
            {"id": "0E7C4A57-3B5D-4C9B-9F6A-1A2B3C4D5E6F", "name": "Root", "keys": ["ctrl+j"], "type": "group"},
            {"id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "name": "Twin1", "keys": ["ctrl+j", "a"], "type": "action",
             "action": {"pluginID": "core.shell", "actionID": "run", "params": {"command": "echo 1"}}},
            {"id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "name": "Twin2", "keys": ["ctrl+j", "b"], "type": "action",
             "action": {"pluginID": "core.shell", "actionID": "run", "params": {"command": "echo 2"}}},
            {"id": "9B2D3C1E-6A7F-4E21-8C5B-2F1A0D9E8C7B", "name": "Other", "keys": ["ctrl+j", "c"], "type": "action",
             "action": {"pluginID": "core.shell", "actionID": "run", "params": {"command": "echo 3"}}}
        ], "pluginSettings": {}})");
    }
    manager->loadConfig(false);
    nav.executor.drain();
    const auto joined = [](const QStringList &names) { return names.join(u", "_s).toStdString(); };
    ASSERT_EQ(joined(rowNames()), "Root, Twin1, Twin2, Other");
    const QList<ConfigItem> loaded = manager->rootItems();
    ASSERT_EQ(loaded.size(), 4);
    // The order in the file decides: Twin1 comes first and keeps the shared id, while Twin2 gets a
    // new one on loading. Its keys, checked next, must come through unchanged.
    EXPECT_EQ(uuidText(loaded.at(1).id).toStdString(), shared.toStdString()) << "the first item with the id keeps it";
    EXPECT_EQ(loaded.at(2).keys, (QStringList { u"ctrl+j"_s, u"b"_s }));
    QSet<QUuid> ids;
    for (const ConfigItem &item : loaded)
        ids.insert(item.id);
    EXPECT_EQ(ids.size(), 4) << "every item has an id of its own";
    const QUuid second = loaded.at(2).id;

    QStringList visited;
    // From no selection k selects the first row, so the loop below starts at Root.
    type({ u"k"_s });
    for (int step = 0; step < 4; ++step) {
        // The name is read before each j, so four rounds note rows 0 to 3. The last j is clamped,
        // which leaves Other selected for the steps after the loop.
        visited.append(model->selectedFlatNode() ? model->selectedFlatNode()->node.name : QString());
        type({ u"j"_s });
    }
    EXPECT_EQ(joined(visited), "Root, Twin1, Twin2, Other") << "j reaches every row";
    // A set drops repeated labels, so four entries mean that no two rows share one, the twins
    // included.
    QSet<QString> labels;
    for (const ShortcutRowHintBinding &binding : nav.registry->rowHintBindings())
        labels.insert(binding.sequence);
    EXPECT_EQ(labels.size(), 4) << "a hint label for each row";

    // Other is selected; the row above it is the second twin.
    type({ u"k"_s, u"return"_s });
    ASSERT_TRUE(model->inlineEditor());
    // Comparing with the id given on loading shows that Return opened Twin2; a lookup by the id
    // written in the file would have found Twin1.
    ASSERT_EQ(model->inlineEditor()->existingItemID, second);
    InlineActionEditorState renamed = *model->inlineEditor();
    renamed.name = u"Second"_s;
    model->setInlineEditor(renamed);
    type({ u"return"_s });
    EXPECT_FALSE(model->inlineEditor());
    // The name changes in place: Twin1 stays as it was and the order in the store is kept.
    EXPECT_EQ(joined(storedNames()), "Root, Twin1, Second, Other");

    // This relies on the selection staying on Second after the save: one k then reaches Twin1, as
    // the title of the request confirms.
    type({ u"k"_s, u"d"_s, u"d"_s });
    ASSERT_TRUE(nav.registry->confirmationRequest());
    EXPECT_EQ(nav.registry->confirmationRequest()->title.toStdString(), "Delete Twin1?");
    type({ u"return"_s });
    EXPECT_EQ(joined(storedNames()), "Root, Second, Other");
    EXPECT_EQ(joined(rowNames()), "Root, Second, Other");

    // The saves write the second item's own id.
    ASSERT_FALSE(m_storage->writes.isEmpty());
    const auto written = decodeConfigData(m_storage->writes.last());
    ASSERT_TRUE(written);
    ASSERT_EQ(written.value().items.size(), 3);
    EXPECT_EQ(written.value().items.at(1).id, second);
    // Twin1, the one holder of the shared id, is deleted, so the id has to be gone from the saved
    // text too. Finding it would mean that Second was written with the id it had in the file.
    EXPECT_FALSE(m_storage->writes.last().contains(shared.toUtf8()));
}

TEST_F(ConfigListKeyboardTest, EnabledTestsFollowTheSelectionAndTheDraft)
{
    using ID = AppActionID;
    constexpr auto list = AppKeyboardScope::mainList;
    constexpr auto editor = AppKeyboardScope::inlineEditor;
    // Nothing has been copied yet, so there is nothing to paste. The same test turns true after
    // copySelection() further down.
    EXPECT_FALSE(enabled(ID::pasteSelection, list));
    // Apps is a group: it can be edited and deleted, but copying and duplicating are left to
    // actions such as Term.
    model->selectRowFromHint(rowID(kApps));
    EXPECT_FALSE(enabled(ID::copySelection, list));
    EXPECT_FALSE(enabled(ID::duplicateSelection, list));
    EXPECT_TRUE(enabled(ID::deleteSelection, list));
    EXPECT_TRUE(enabled(ID::editSelection, list));
    model->selectRowFromHint(rowID(kTerm));
    EXPECT_TRUE(enabled(ID::copySelection, list));
    model->copySelection();
    EXPECT_TRUE(enabled(ID::pasteSelection, list));

    // A group's draft has no action part, so the commands for it are off, while recording the
    // trigger, confirming and cancelling stay on.
    model->beginEditGroup(*stored(kApps));
    for (ID id :
        { ID::editName, ID::editAction, ID::focusActionTypeSearch, ID::toggleActionEnabled, ID::backToActionTypes })
        EXPECT_FALSE(enabled(id, editor)) << rawValue(id).toStdString();
    for (ID id : { ID::editTrigger, ID::confirm, ID::cancel })
        EXPECT_TRUE(enabled(id, editor)) << rawValue(id).toStdString();
    model->beginNewAction(std::nullopt);
    EXPECT_TRUE(enabled(ID::editName, editor));
    // A new action starts without an action type, so there is no choice to go back from; the draft
    // of Term below has one.
    EXPECT_FALSE(enabled(ID::backToActionTypes, editor));
    model->beginEditAction(*stored(kTerm), std::nullopt);
    EXPECT_TRUE(enabled(ID::backToActionTypes, editor));

    // In the editor's scope t switches the draft's enabled flag, and shift+t asks the view to
    // start the trigger recorder. Both change the draft alone.
    type({ u"t"_s });
    EXPECT_FALSE(model->inlineEditor()->isEnabled);
    type({ u"shift+t"_s });
    ASSERT_TRUE(model->inlineEditor()->activationRequest);
    EXPECT_EQ(model->inlineEditor()->activationRequest->kind, InlineEditorActivationRequest::Kind::triggerRecorder);
}

TEST_F(ConfigListKeyboardTest, SearchFocusSuspendsTheEngineUntilEscape)
{
    model->setSearchText(u"term"_s);
    type({ u"slash"_s });
    EXPECT_TRUE(model->isSearchFocused());
    EXPECT_TRUE(engine.reasons.contains(u"SearchFocus"_s));
    // type() passes false as the second argument, so Escape for the focused search is handed to
    // the registry directly with true.
    nav.registry->handleKeyToken(u"escape"_s, true);
    EXPECT_FALSE(model->isSearchFocused());
    EXPECT_FALSE(engine.reasons.contains(u"SearchFocus"_s));
    // Escape gives up the focus only; the text, and with it the filter, stays.
    EXPECT_EQ(model->searchText(), u"term"_s);

    model->focusSearch();
    // Leaving the application must release the focus too, or its suspension reason would keep the
    // engine stopped with nobody typing in the field.
    model->applicationDidResignActive();
    EXPECT_FALSE(model->isSearchFocused());
    EXPECT_TRUE(engine.reasons.isEmpty());
}

TEST_F(ConfigListKeyboardTest, RecordedSearchShowsTokensLiveAndKeepsThemWhenFinished)
{
    model->setSearchText(u"typed"_s);
    model->startSearchRecording();
    nav.executor.drain();
    EXPECT_TRUE(model->isRecordingSearch());
    EXPECT_TRUE(engine.reasons.contains(u"SearchRecording"_s));
    EXPECT_EQ(model->searchText(), u""_s) << "starting empties a typed text";

    record({ u"ctrl+j"_s });
    EXPECT_EQ(model->searchText(), u"ctrl+j"_s);
    record({ u"s"_s });
    // The tokens are joined with a plus sign: ctrl+j followed by s shows as ctrl+j+s.
    EXPECT_EQ(model->searchText(), u"ctrl+j+s"_s);
    // The fixture's recorders complete by timeout, so a second without a key ends the recording.
    // The drain then delivers what that end has queued.
    nav.executor.advance(1.0);
    nav.executor.drain();
    EXPECT_FALSE(model->isRecordingSearch());
    EXPECT_FALSE(engine.reasons.contains(u"SearchRecording"_s));
    EXPECT_EQ(model->searchText(), u"ctrl+j+s"_s);
    EXPECT_EQ(model->searchRecordingHandler(), nullptr);

    // The search field names the Super key as the rows draw it.
    model->startSearchRecording();
    nav.executor.drain();
    record({ u"cmd+k"_s });
    EXPECT_EQ(model->searchText(), u"super+k"_s);
}

TEST_F(ConfigListKeyboardTest, EscapeInTheRecorderOrTheListEndsTheRecordingEmpty)
{
    model->startSearchRecording();
    // Escape is not added to the text: it ends the recording and drops the ctrl+j recorded before
    // it.
    record({ u"ctrl+j"_s, u"escape"_s });
    EXPECT_FALSE(model->isRecordingSearch());
    EXPECT_EQ(model->searchText(), u""_s);
    EXPECT_TRUE(engine.reasons.isEmpty());

    model->startSearchRecording();
    record({ u"ctrl+k"_s });
    EXPECT_EQ(model->searchText(), u"ctrl+k"_s);
    model->cancel();
    nav.executor.drain();
    EXPECT_FALSE(model->isRecordingSearch());
    EXPECT_EQ(model->searchText(), u""_s);
    EXPECT_TRUE(engine.reasons.isEmpty());
    // All six rows are back, so the filter for ctrl+k went away together with the text.
    EXPECT_EQ(model->flatHierarchy().size(), 6);
}

TEST_F(ConfigListKeyboardTest, RecordPressedAgainRestartsAndTheOldCompletionIsIgnored)
{
    model->startSearchRecording();
    record({ u"ctrl+j"_s });
    model->startSearchRecording();
    // The end of the first recorder is still queued after the restart. Draining delivers it while
    // the second one runs, which is the case the next checks are for.
    nav.executor.drain();
    EXPECT_EQ(recordersMade, 2);
    EXPECT_TRUE(model->isRecordingSearch()) << "the first recorder's end must not end the second recording";
    EXPECT_TRUE(engine.reasons.contains(u"SearchRecording"_s));
    ASSERT_NE(model->searchRecordingHandler(), nullptr);

    record({ u"s"_s });
    // The ctrl+j of the first recording is not carried over. Return then finishes without being
    // recorded, so the text stays at s.
    EXPECT_EQ(model->searchText(), u"s"_s);
    record({ u"return"_s });
    EXPECT_FALSE(model->isRecordingSearch());
    EXPECT_EQ(model->searchText(), u"s"_s);
    EXPECT_TRUE(engine.reasons.isEmpty());
}

TEST_F(ConfigListKeyboardTest, RecordingEndsRowHintModeAndDisappearTearsEverythingDown)
{
    type({ u"f"_s });
    ASSERT_TRUE(nav.registry->isRowHintModeActive());
    model->startSearchRecording();
    EXPECT_FALSE(nav.registry->isRowHintModeActive());
    // Recording, search focus and an open draft are piled up so that one handleDisappear() has to
    // end them all and leave no suspension reason behind.
    model->focusSearch();
    model->beginNewShortcut();
    model->handleDisappear();
    nav.executor.drain();
    EXPECT_FALSE(model->isRecordingSearch());
    EXPECT_EQ(model->searchRecordingHandler(), nullptr);
    EXPECT_TRUE(engine.reasons.isEmpty());
    EXPECT_FALSE(model->inlineEditor());
    EXPECT_TRUE(nav.registry->registrations().value(AppKeyboardScope::mainList).isEmpty());
}

TEST_F(ConfigListKeyboardTest, AppearResetsTheSearchOneTurnLater)
{
    model->startSearchRecording();
    model->focusSearch();
    model->handleAppear();
    // The reset has only been queued, so the recording is still running here; the drain is the
    // turn in which it ends.
    EXPECT_TRUE(model->isRecordingSearch());
    nav.executor.drain();
    EXPECT_FALSE(model->isRecordingSearch());
    EXPECT_FALSE(model->isSearchFocused());
    EXPECT_TRUE(engine.reasons.isEmpty());
}

} // namespace
} // namespace pellix::test
