// The list state: rows and their rebuilds, the selection upkeep, row hints and scope, saving with
// the alert, reload, titles and kind labels, appear and disappear.

#include "ListFixture.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace pellix::test {
namespace {

// Checks the list model by calling its methods and by changing the store beneath it, then
// comparing rows, selection, row hints and scope. A change in the store is published by the
// manager, the model builds a tree from it, and the flat rows follow from the tree and the search
// text; selection and hints are then fitted to those rows. There is no SetUp() here, so a test
// that looks at rows calls handleAppear() itself. Storage errors, real files and a stalled queue
// stand in for the outside world.
class ConfigListStateTest : public ListFixture
{
};

TEST_F(ConfigListStateTest, AppearBuildsRowsRegistersHandlersAndRowHints)
{
    model->handleAppear();
    EXPECT_EQ(rowNames(), (QStringList { u"Apps"_s, u"Browser"_s, u"Term"_s, u"Solo"_s, u"ctrl+k"_s, u"Notes"_s }));
    // The row ctrl+k has no item behind it but still gets a hint, so there are six hints for five
    // stored items.
    EXPECT_EQ(nav.registry->rowHintBindings().size(), 6);
    EXPECT_EQ(nav.registry->registrations().value(AppKeyboardScope::mainList).size(), 12);
    EXPECT_EQ(nav.registry->registrations().value(AppKeyboardScope::inlineEditor).size(), 8);
    // A second appearance without a disappearance between must not add to the registered handlers.
    model->handleAppear();
    EXPECT_EQ(nav.registry->registrations().value(AppKeyboardScope::mainList).size(), 12);

    model->handleDisappear();
    EXPECT_TRUE(nav.registry->registrations().value(AppKeyboardScope::mainList).isEmpty());
    EXPECT_TRUE(nav.registry->registrations().value(AppKeyboardScope::inlineEditor).isEmpty());
    EXPECT_TRUE(nav.registry->rowHintBindings().isEmpty());
}

TEST_F(ConfigListStateTest, AnUnnamedApplicationRowShowsTheNameItsEntryGives)
{
    const auto open = [](const QString &path) {
        return ConfigAction { u"core.application"_s, u"open"_s, { { u"path"_s, JSONValue(path) } } };
    };
    // Only the first path has an entry name. The second is not found in the table, so its row
    // falls back to the last part of the path, gedit-argdump.
    entryNames.insert(u"/usr/share/applications/fc.desktop"_s, u"Fixture Calculator"_s);
    manager->applyDocument({ makeItem(kTerm, "", { u"ctrl+j"_s, u"c"_s }, ItemType::Action,
                                 open(u"/usr/share/applications/fc.desktop"_s)),
                               makeItem(kNotes, "", { u"ctrl+j"_s, u"g"_s }, ItemType::Action,
                                   open(u"/home/me/bin/gedit-argdump"_s)) },
        {});
    model->handleAppear();
    // No item holds ctrl+j alone, so the two actions hang under a row named after the key.
    EXPECT_EQ(rowNames(), (QStringList { u"ctrl+j"_s, u"Fixture Calculator"_s, u"gedit-argdump"_s }));
}

TEST_F(ConfigListStateTest, EmptyConfigurationHasNoRowsButAllHandlers)
{
    manager->applyDocument({}, {});
    model->handleAppear();
    EXPECT_TRUE(model->flatHierarchy().isEmpty());
    EXPECT_TRUE(nav.registry->rowHintBindings().isEmpty());
    EXPECT_EQ(nav.registry->registrations().value(AppKeyboardScope::mainList).size(), 12);
    // With no rows there is no first row to start from, so the move has to leave the selection
    // empty instead of indexing into the list.
    model->moveSelection(1);
    EXPECT_TRUE(model->selection().isEmpty());
    model->beginNewShortcut();
    EXPECT_TRUE(model->inlineEditor());
}

TEST_F(ConfigListStateTest, SearchHidingTheSelectionClearsItForGood)
{
    model->handleAppear();
    model->selectRowFromHint(rowID(kTerm));
    EXPECT_EQ(model->selection(), QStringList { rowID(kTerm) });
    const QList<HierarchyNode> cached = model->hierarchyRoots();

    model->setSearchText(u"browser"_s);
    // Apps does not match the text itself; it stays because its child Browser does.
    EXPECT_EQ(rowNames(), (QStringList { u"Apps"_s, u"Browser"_s }));
    EXPECT_TRUE(model->selection().isEmpty());
    model->setSearchText(u"nothing matches"_s);
    EXPECT_TRUE(model->flatHierarchy().isEmpty());
    EXPECT_TRUE(nav.registry->rowHintBindings().isEmpty());
    model->setSearchText({});
    EXPECT_EQ(model->flatHierarchy().size(), 6);
    EXPECT_TRUE(model->selection().isEmpty()) << "clearing the search does not restore the selection";
    // The lists are compared by value: the tree still has all its nodes after two searches,
    // because the filter applies to the rows made from it.
    EXPECT_EQ(model->hierarchyRoots(), cached) << "searching never rebuilds the tree";
}

TEST_F(ConfigListStateTest, TwoSelectedIdsSurviveWhileOneIsShown)
{
    model->handleAppear();
    // The order matters: Term comes first and is therefore the one that selectedFlatNode() looks
    // for.
    model->setSelection({ rowID(kTerm), rowID(kSolo) });
    model->setSearchText(u"solo"_s);
    EXPECT_EQ(model->selection(), (QStringList { rowID(kTerm), rowID(kSolo) }));
    EXPECT_EQ(model->selectedFlatNode(), std::nullopt) << "the first id is the selected one, and it is hidden";
    // A move replaces the whole selection by one row. The selected id is hidden, so the move
    // counts from the first row shown and ends on Solo.
    model->moveSelection(1);
    EXPECT_EQ(model->selection(), QStringList { rowID(kSolo) });
}

TEST_F(ConfigListStateTest, StoreChangesKeepAPresentSelectionAndDropAVanishedOne)
{
    model->handleAppear();
    model->selectRowFromHint(rowID(kNotes));
    QList<ConfigItem> items = sampleItems();
    // Index 1 is Term in the stored order, where it comes before Browser. Five rows remain, with
    // Notes and its selection among them.
    items.removeAt(1);
    manager->applyDocument(items, {});
    EXPECT_EQ(model->selection(), QStringList { rowID(kNotes) });
    EXPECT_EQ(rowNames().size(), 5);
    items.removeIf([](const ConfigItem &item) { return item.name == u"Notes"_s; });
    manager->applyDocument(items, {});
    EXPECT_TRUE(model->selection().isEmpty());
    // The row ctrl+k existed only to hold Notes, so it goes with its last child.
    EXPECT_FALSE(rowNames().contains(u"ctrl+k"_s));

    // A hint may name a row that is gone by the time it is chosen; an unknown id must not become
    // the selection.
    model->selectRowFromHint(u"no such row"_s);
    EXPECT_TRUE(model->selection().isEmpty());
}

TEST_F(ConfigListStateTest, EditorsMoveTheScopeAndTheRowHints)
{
    model->handleAppear();
    model->beginEditAction(*stored(kTerm), std::nullopt);
    EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::inlineEditor);
    // While an editor is open the list gives up its hints, and cancelling brings back all six.
    EXPECT_TRUE(nav.registry->rowHintBindings().isEmpty());
    model->cancelInlineEditor();
    EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::mainList);
    EXPECT_EQ(nav.registry->rowHintBindings().size(), 6);

    // The store changing under an open editor (the file watcher reading a save back) leaves the
    // row hints to the editor: the list's rows would take "f" and the labels typed after it.
    model->beginEditAction(*stored(kTerm), std::nullopt);
    QList<ConfigItem> items = sampleItems();
    // This removes Term, the very item being edited. The draft stays open, and only the cancel
    // below publishes hints for the five rows left.
    items.removeAt(1);
    manager->applyDocument(items, {});
    EXPECT_TRUE(nav.registry->rowHintBindings().isEmpty());
    model->cancelInlineEditor();
    EXPECT_EQ(nav.registry->rowHintBindings().size(), rowNames().size());

    // Nor does the scope being taken again when the editor's window is activated: the editor's own
    // row hints (its action types) stay.
    model->beginNewShortcut();
    // One made-up binding stands for the editor's own hints. A count of 1 after the sync shows
    // that they were neither cleared nor replaced by the five of the list.
    nav.registry->configureRowHints({ { u"type"_s, u"Some Type"_s } }, true, [](const QString &) {});
    model->syncKeyboardScope();
    EXPECT_EQ(nav.registry->rowHintBindings().size(), 1);
    model->cancelInlineEditor();
    EXPECT_EQ(nav.registry->rowHintBindings().size(), rowNames().size());

    model->beginEditGroup(*stored(kApps));
    EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::inlineEditor);
    // Closing the sheet from the view's side has to do what a cancel does: drop the group's draft
    // and give the scope back to the list.
    model->setEditorSheetPresented(false);
    EXPECT_FALSE(model->groupEditor());
    EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::mainList);
}

TEST_F(ConfigListStateTest, FailedSaveShowsTheAlertKeepsTheDraftAndRetries)
{
    model->handleAppear();
    model->beginEditAction(*stored(kTerm), std::nullopt);
    InlineActionEditorState draft = *model->inlineEditor();
    draft.name = u"Terminal"_s;
    model->setInlineEditor(draft);
    // The error stays set on the fake storage until it is reset, so further saves would fail as
    // well.
    m_storage->writeError = ConfigStorageProviderError::fileSystem(
        u"Could not write"_s, u"/x/config.json"_s, u"No space left on device"_s, 28);

    model->confirm();
    EXPECT_TRUE(model->isSaveErrorPresented());
    EXPECT_TRUE(model->saveErrorMessage().startsWith(u"Changes were not saved: "_s))
        << model->saveErrorMessage().toStdString();
    // The message must be longer than its fixed beginning, so the reason for the failure is in it.
    EXPECT_GT(model->saveErrorMessage().size(), u"Changes were not saved: "_s.size());
    // The store and the rows keep the old name while the draft keeps the new one, so a retry needs
    // no typing again.
    EXPECT_EQ(stored(kTerm)->name, u"Term"_s);
    EXPECT_TRUE(rowNames().contains(u"Term"_s));
    EXPECT_EQ(model->inlineEditor(), draft);
    EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::inlineEditor);

    model->dismissSaveError();
    // Clearing the error is all that changes between the two attempts; the second confirm() saves
    // the same draft.
    m_storage->writeError.reset();
    model->confirm();
    EXPECT_FALSE(model->inlineEditor());
    EXPECT_EQ(stored(kTerm)->name, u"Terminal"_s);
    EXPECT_TRUE(rowNames().contains(u"Terminal"_s));
}

TEST_F(ConfigListStateTest, ReloadCancelsThePendingReloadAndLoadsOnce)
{
    model->handleAppear();
    {
        QFile file(m_storage->configPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"([{"name": "Loaded", "keys": ["ctrl+l"], "type": "group"}])");
    }
    int publications = 0;
    // Connected after handleAppear(), so the count covers only what the reload below publishes.
    QObject::connect(manager.get(), &ConfigManager::rootItemsChanged, [&publications] { ++publications; });
    manager->scheduleReload();
    ASSERT_TRUE(manager->hasPendingReload());

    model->reloadConfiguration();
    EXPECT_FALSE(manager->hasPendingReload());
    EXPECT_EQ(rowNames(), QStringList { u"Loaded"_s });
    // Two seconds would be enough for the scheduled reload to run. The count of 1 shows that it
    // was cancelled and not merely overtaken.
    nav.executor.advance(2.0);
    EXPECT_EQ(publications, 1);
}

TEST_F(ConfigListStateTest, RowsOfAReloadAreBuiltOnTheLoadQueueAndANewerChangeWins)
{
    // A store that reads reloads on a load queue, as pellix's does.
    ManualExecutor::Serial &queue = nav.executor.serial();
    const QString path = m_storage->configPath();
    ConfigManagerDependencies dependencies;
    auto storage = std::make_unique<FakeConfigStorageProvider>(path);
    // The old provider goes away with the old manager, so the fixture's pointer has to move to the
    // new one before ownership is handed on.
    m_storage = storage.get();
    dependencies.storageProvider = std::move(storage);
    dependencies.mainExecutor = &nav.executor;
    // The queue belongs to the executor, so the shared pointer gets a deleter that does nothing;
    // the default one would delete a part of nav.
    dependencies.loadQueue = std::shared_ptr<SerialExecutor>(&queue, [](SerialExecutor *) { });
    // The model holds a plain pointer to the manager, so it has to be gone before the assignment
    // below destroys the old one.
    model.reset();
    manager = std::make_unique<ConfigManager>(std::move(dependencies));
    manager->applyDocument(sampleItems(), {});
    makeModel();
    model->handleAppear();
    nav.executor.drain();
    const QStringList before = rowNames();
    ASSERT_EQ(before.size(), 6);

    {
        QFile file(m_storage->configPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"([{"name": "Loaded", "keys": ["ctrl+l"], "type": "group"}])");
    }
    // The queue stops once the read is published: what the list builds from it is left there.
    QStringList rowsAtPublication;
    // This slot stays connected for the rest of the test, so a later publication stalls the queue
    // again. That is why stalled is reset before each drain that should finish a tree.
    QObject::connect(manager.get(), &ConfigManager::rootItemsChanged, [&] {
        rowsAtPublication = rowNames();
        queue.stalled = true;
    });
    manager->scheduleReload();
    nav.executor.advance(2.0);
    // The store already has the new items while the rows are still the six old ones: reading and
    // building the tree are separate jobs on the queue.
    ASSERT_EQ(storedNames(), QStringList { u"Loaded"_s });
    EXPECT_EQ(rowsAtPublication, before) << "the tree of the reload was built on the main thread";
    EXPECT_EQ(rowNames(), before);
    queue.stalled = false;
    nav.executor.drain();
    EXPECT_EQ(rowNames(), QStringList { u"Loaded"_s });

    // A change made in the window shows at once, and a tree of an earlier reload still being built
    // does not replace it.
    {
        QFile file(m_storage->configPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"([{"name": "Reloaded", "keys": ["ctrl+r"], "type": "group"}])");
    }
    manager->scheduleReload();
    nav.executor.advance(2.0);
    ASSERT_EQ(storedNames(), QStringList { u"Reloaded"_s });
    // At this point the tree for Reloaded waits on the stalled queue. The save must show its rows
    // without that queue, and the late tree has to be dropped when it arrives.
    ASSERT_TRUE(manager->saveConfig(sampleItems(), {}).isOk());
    EXPECT_EQ(rowNames(), before);
    queue.stalled = false;
    nav.executor.drain();
    EXPECT_EQ(rowNames(), before) << "an older tree replaced the newer rows";
}

TEST_F(ConfigListStateTest, TitlesAndKindLabels)
{
    installTestPlugin();
    // Copied from the test plugin with its action list, but never put among the active plugins, so
    // it counts as discovered only.
    PluginDescriptor inactive = plugins.descriptors.first();
    inactive.manifest.id = u"off.plugin"_s;
    inactive.manifest.name = u"Off Plugin"_s;
    plugins.descriptors.append(inactive);

    const ConfigItem active
        = makeItem(kSolo, "", { u"x"_s }, ItemType::Action, ConfigAction { u"test.plugin"_s, u"run"_s, {} });
    const ConfigItem discovered
        = makeItem(kSolo, "", { u"x"_s }, ItemType::Action, ConfigAction { u"off.plugin"_s, u"run"_s, {} });
    const ConfigItem missing
        = makeItem(kSolo, "", { u"x"_s }, ItemType::Action, ConfigAction { u"gone.plugin"_s, u"act"_s, {} });
    EXPECT_EQ(model->actionKindLabel(active), u"Test Plugin / Run Command"_s);
    // A plugin that is not active lends its own name, but its action is shown by id, although the
    // copied manifest has a name for it. A plugin that is not known at all shows both ids.
    EXPECT_EQ(model->actionKindLabel(discovered), u"Off Plugin / run"_s);
    EXPECT_EQ(model->actionKindLabel(missing), u"gone.plugin / act"_s);
    EXPECT_EQ(model->actionKindLabel(*stored(kApps)), std::nullopt);

    // Blanks and line breaks around a name are trimmed. A group without a name stays empty, since
    // it has no action to take a summary from.
    EXPECT_EQ(model->itemTitle(makeItem(kApps, "  Apps \n", { u"x"_s }, ItemType::Group)), u"Apps"_s);
    EXPECT_EQ(model->itemTitle(makeItem(kApps, "", { u"x"_s }, ItemType::Group)), u""_s);
    EXPECT_FALSE(model->itemTitle(missing).isEmpty()) << "an unnamed action is named by its summary";
}

} // namespace
} // namespace pellix::test
