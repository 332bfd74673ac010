// The assembled list screen over a store holding the default configuration, driven by keys as the
// router hands them to the registry: moving, editing in the sheet, deleting, row hints, the search,
// the command menu and hints inside the sheet.

#include "config/ConfigFileDocument.h"
#include "navigation/widgets/CommandMenuSurface.h"
#include "navigation/widgets/HintOverlaySurface.h"
#include "navigation/widgets/ShortcutActionButton.h"
#include "navigation/widgets/ConfirmationModalSurface.h"
#include "ui/editors/action/InlineActionEditorRow.h"
#include "ui/editors/widgets/InlineShortcutRecorder.h"
#include "ui/list/widgets/ConfigListRowModel.h"
#include "ui/list/widgets/ListViewFixture.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Drives the whole list screen by keys and clicks and checks each step on both sides: the state of
// the list model, the registry and the store, and the widgets that show it. press() hands keys to
// the registry, QTest types straight into a focused field, and typeIntoRecorder() goes through the
// key monitors. The model mostly changes at once while sheets, alerts and banners follow through
// the event loop or the executor, so settle() or an advance of the clock stands between an action
// and a look at its widgets. Several tests also watch the reasons for which the triggers or the
// overlay are suspended, which have to be gone once the sheet, prompt or field is left.
class ConfigListScreenTest : public test::ListViewFixture
{
public:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // window that did not become active.
        ASSERT_TRUE(showDefaultItemsActive());
    }

    QString selectedName() const
    {
        // With nothing selected the name is empty, so a comparison with an expected name fails
        // instead of reading a missing row.
        const std::optional<FlatNode> row = list().selectedFlatNode();
        return row ? row->node.name : QString();
    }

    // Finds a row that is shown now: one that is filtered out or deleted gives null. The pointer
    // leads into the model's own list and holds until that list is rebuilt, so a test that goes on
    // to change items copies the id first.
    const FlatNode *flatRow(const QString &name) const
    {
        for (const FlatNode &row : list().flatHierarchy())
            if (row.node.name == name)
                return &row;
        return nullptr;
    }

    // Asks the store and not the rows, which tells a saved change from one that lives in the
    // draft. The stored list holds the children next to their groups, so Finder is found in it as
    // well as System.
    std::optional<ConfigItem> storedNamed(const QString &name) const
    {
        for (const ConfigItem &item : manager->rootItems())
            if (item.name == name)
                return item;
        return std::nullopt;
    }

    QStringList commandMenuIDs() const
    {
        QStringList ids;
        for (const AppActionDescriptor &descriptor : nav.registry->commandMenuEntries())
            ids.append(rawValue(descriptor.id));
        return ids;
    }

    // The recorder gets its keys from the monitors, so press() would not reach it. An ASSERT in a
    // helper leaves the helper only; the test that called it goes on.
    void typeIntoRecorder(const QStringList &tokens)
    {
        for (const QString &token : tokens)
            ASSERT_TRUE(monitors->sendToken(token)) << token.toStdString();
        settle();
    }
};

TEST_F(ConfigListScreenTest, MovingEditingAndSavingAnActionInTheSheet)
{
    QSignalSpy scrolls(view->content(), &ConfigListContent::scrolledToRow);
    press({ u"j"_s, u"j"_s });
    // Moves the executor's clock far enough for the delayed scroll request to run; without it the
    // spy would still be empty.
    nav.executor.advance(0.02);
    ASSERT_EQ(selectedName(), u"Finder"_s);
    ASSERT_FALSE(scrolls.isEmpty()) << "a keyboard move asks the list to scroll";
    EXPECT_EQ(scrolls.last().at(0).toString(), list().selection().first());
    EXPECT_FALSE(view->content()->editButton(list().selection().first()) == nullptr)
        << "the selected row shows its buttons";

    press({ u"return"_s });
    ConfigListEditorSheet *sheet = view->editorSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isModal());
    // From here on the same keys mean something else: Return saves the sheet instead of opening
    // one, and Escape leaves a field or the sheet.
    EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::inlineEditor);
    InlineActionEditorRow *card = sheet->actionCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(sheet->footer()->confirmButton()->title(), u"Update"_s);
    EXPECT_GE(sheet->width(), ConfigListEditorSheet::kMinimumWidth);
    EXPECT_LE(sheet->height(), ConfigListEditorSheet::kMaximumHeight);

    QLineEdit *name = card->plainNameField();
    ASSERT_NE(name, nullptr);
    // The old name is selected as a whole, so the typed text replaces it and is not added to
    // "Finder".
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, u"Files"_s);
    // The draft follows the typing, before anything is saved.
    EXPECT_EQ(list().inlineEditor()->name, u"Files"_s);

    press({ u"escape"_s }); // leaves the name field, the sheet stays
    ASSERT_NE(view->editorSheet(), nullptr);
    press({ u"shift+t"_s });
    // The recorder does not start within the key press itself: the clock has to move on and the
    // pending work has to run.
    nav.executor.advance(0.1);
    settle();
    ASSERT_TRUE(card->recorder()->controller().isRecording()) << "Edit Trigger reaches the card's recorder";
    // The closing "return" ends the recording and does not become part of the keys, which are
    // "ctrl+k" and "x" alone.
    typeIntoRecorder({ u"ctrl+k"_s, u"x"_s, u"return"_s });
    EXPECT_EQ(list().inlineEditor()->keys, (QStringList { u"ctrl+k"_s, u"x"_s }));

    // This Return goes to the registry, now that the recorder no longer listens, and saves the
    // draft.
    press({ u"return"_s });
    EXPECT_FALSE(list().isEditorSheetPresented());
    const std::optional<ConfigItem> saved = storedNamed(u"Files"_s);
    ASSERT_TRUE(saved.has_value()) << "the store has the edited item";
    EXPECT_EQ(saved->keys, (QStringList { u"ctrl+k"_s, u"x"_s }));
    // The model has closed the sheet already; its widget goes with the pending work.
    settle();
    EXPECT_EQ(view->editorSheet(), nullptr);
    EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::mainList);
    EXPECT_TRUE(engine.reasons.isEmpty());
}

// The sheet keeps the global triggers quiet while the keys go to it, to a window it opened or to
// the window it opened from. Another window of the application taking the focus, as the choices a
// trigger offers do, gets the triggers back: quiet then, the engine closed those choices at once.
TEST_F(ConfigListScreenTest, TheSheetQuietsTheTriggersOnlyWhileTheKeysGoToIt)
{
    const QString sheetReason = u"EditorSheet"_s;
    list().selectRowFromHint(flatRow(u"Finder"_s)->node.id);
    list().editSelection(std::nullopt);
    // Runs the queued work without waiting for the window system, so the sheet is visible while
    // the main window is still the active one. That moment is what the next checks are about.
    nav.executor.drain();
    ConfigListEditorSheet *sheet = view->editorSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    ASSERT_EQ(QApplication::activeWindow(), &window) << "the sheet is not active yet";
    EXPECT_TRUE(engine.reasons.contains(sheetReason)) << "keys typed right behind the opening key are the sheet's";
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    EXPECT_TRUE(engine.reasons.contains(sheetReason));

    // A window without a parent does not belong to the sheet, which is what makes it another
    // window of the application here.
    QWidget choices(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    choices.resize(300, 200);
    choices.show();
    choices.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&choices));
    EXPECT_FALSE(engine.reasons.contains(sheetReason)) << "the application's other window suspended the triggers";

    // With the sheet as its parent the dialog counts as part of it, so the suspension has to come
    // back though the sheet itself is not active.
    QDialog question(sheet);
    question.show();
    question.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&question));
    EXPECT_TRUE(engine.reasons.contains(sheetReason)) << "a window the sheet opened has the keys";
    // Both helper windows are hidden before the sheet is activated, so neither can keep or take
    // back the keys.
    question.hide();
    choices.hide();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    EXPECT_TRUE(engine.reasons.contains(sheetReason));

    list().closeEditors();
    settle();
    EXPECT_FALSE(engine.reasons.contains(sheetReason));
}

TEST_F(ConfigListScreenTest, RowHintsSelectAndDeleteRemovesTheItemWithItsChildren)
{
    // Over the list, "f" starts the row hints and is already the first letter of each row's label.
    press({ u"f"_s });
    ASSERT_TRUE(nav.registry->isRowHintModeActive());
    EXPECT_TRUE(overlaySuspension->reasons.contains(view->overlayHost()->suspensionKey()));
    const FlatNode *system = flatRow(u"System"_s);
    ASSERT_NE(system, nullptr);
    QString label;
    // The label is looked up by the row's id, since which letters a row gets depends on its place
    // in the list.
    for (const ShortcutRowHintBinding &binding : nav.registry->rowHintBindings())
        if (binding.id == system->node.id)
            label = binding.sequence;
    ASSERT_EQ(label.size(), 2);
    // The first of the two letters was typed with "f" above, so only the rest is sent: for a label
    // "fk" that is "k".
    press({ label.mid(1) });
    EXPECT_FALSE(nav.registry->isRowHintModeActive());
    ASSERT_EQ(selectedName(), u"System"_s);

    // The first "d" alone does not delete; the second completes the sequence, and even then a
    // confirmation comes first.
    press({ u"d"_s, u"d"_s });
    ASSERT_TRUE(nav.registry->confirmationRequest().has_value());
    EXPECT_EQ(nav.registry->confirmationRequest()->title, u"Delete System?"_s);
    ASSERT_NE(view->overlayHost()->confirmation(), nullptr);
    EXPECT_TRUE(view->overlayHost()->confirmation()->isVisible());

    press({ u"return"_s });
    EXPECT_FALSE(storedNamed(u"System"_s).has_value());
    EXPECT_FALSE(storedNamed(u"Finder"_s).has_value()) << "a child goes with its group";
    EXPECT_FALSE(storedNamed(u"Terminal"_s).has_value());
    EXPECT_TRUE(storedNamed(u"Chrome"_s).has_value());
    EXPECT_EQ(flatRow(u"Finder"_s), nullptr);
    // The selected row is gone and no neighbour is selected in its place, so a further key cannot
    // act on a row the user did not choose.
    EXPECT_TRUE(list().selection().isEmpty());
    EXPECT_TRUE(overlaySuspension->reasons.isEmpty());
}

// A prompt up while the file is edited by hand asks about the item as the list shows it: each of
// several renames in a row is drawn as it is reloaded, and an item removed from the file takes its
// prompt away, without deleting anything.
TEST_F(ConfigListScreenTest, ADeletePromptFollowsItsItemThroughEditsOfTheFile)
{
    const FlatNode *finder = flatRow(u"Finder"_s);
    ASSERT_NE(finder, nullptr);
    // The id is copied because the pointer does not survive the reloads below.
    const QUuid id = finder->node.item->id;
    list().selectRowFromHint(finder->node.id);
    press({ u"d"_s, u"d"_s });
    ASSERT_NE(view->overlayHost()->confirmation(), nullptr);
    // Looks the prompt up anew at each call, as a reload may put another one in its place.
    const auto shownTitle = [this] { return view->overlayHost()->confirmation()->titleLabel()->text(); };
    EXPECT_EQ(shownTitle(), u"Delete Finder?"_s);

    // Goes the way of an edit by hand: the items are encoded into the real file, which is closed
    // so that its content is complete before the manager reads it.
    const auto reloadWith = [this](const QList<ConfigItem> &items) {
        ConfigFileDocument document;
        document.items = items;
        QFile file(manager->currentConfigPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(document.encode().value());
        file.close();
        manager->loadConfig(false);
        settle();
    };
    for (const QString &name : { u"Rename 1"_s, u"Rename 2"_s, u"Rename 3"_s }) {
        // A copy of the stored items is changed, so a new name can reach the list only by way of
        // the file.
        QList<ConfigItem> items = manager->rootItems();
        for (ConfigItem &item : items)
            if (item.id == id)
                item.name = name;
        reloadWith(items);
        // Selection follows the id and not the name, so the row stays selected through a rename.
        EXPECT_EQ(selectedName(), name);
        ASSERT_NE(view->overlayHost()->confirmation(), nullptr) << name.toStdString();
        EXPECT_EQ(shownTitle(), u"Delete "_s + name + u"?"_s);
    }

    // Taken before the item leaves the file, so the last check can tell that one loss from a
    // second one.
    const qsizetype count = manager->rootItems().size();
    QList<ConfigItem> items = manager->rootItems();
    items.removeIf([&id](const ConfigItem &item) { return item.id == id; });
    reloadWith(items);
    EXPECT_FALSE(nav.registry->confirmationRequest().has_value());
    EXPECT_EQ(view->overlayHost()->confirmation(), nullptr);
    EXPECT_TRUE(list().selection().isEmpty()) << "the selected row went with its item";
    EXPECT_TRUE(overlaySuspension->reasons.isEmpty());
    // With the prompt gone, Return must not confirm anything: one item fewer than before is the
    // one removed from the file.
    press({ u"return"_s });
    EXPECT_EQ(manager->rootItems().size(), count - 1) << "nothing else was deleted";
}

TEST_F(ConfigListScreenTest, SearchFieldFocusFilterAndEscapeKeepsTheText)
{
    press({ u"slash"_s });
    QLineEdit *field = view->topBar()->searchField();
    ASSERT_TRUE(field->hasFocus());
    EXPECT_TRUE(engine.reasons.contains(ConfigListModel::kSearchFocusReason));

    // Sent to the field itself, as typing into a focused field is; the filter is then expected to
    // follow without any further key.
    QTest::keyClicks(field, u"chrome"_s);
    EXPECT_EQ(list().searchText(), u"chrome"_s);
    EXPECT_TRUE(view->topBar()->clearButton()->isVisible());
    QStringList shown;
    // Collects the titles from top to bottom, so the comparison covers the order of the rows too.
    for (int row = 0; row < view->content()->rows().rowCount(); ++row)
        shown.append(view->content()->rows().title(row));
    EXPECT_EQ(shown, (QStringList { u"Rezuze Vuz"_s, u"Work"_s, u"Chrome"_s })) << "ancestors stay with the match";

    // Escape gives the focus back and ends the suspension but leaves text and filter; the clear
    // button is what removes them.
    press({ u"escape"_s });
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(list().isSearchFocused());
    EXPECT_EQ(field->text(), u"chrome"_s);
    EXPECT_FALSE(engine.reasons.contains(ConfigListModel::kSearchFocusReason));

    view->topBar()->clearButton()->click();
    EXPECT_EQ(view->content()->rows().rowCount(), 6);
    EXPECT_FALSE(view->topBar()->clearButton()->isVisible());
}

TEST_F(ConfigListScreenTest, CommandMenuOffersCopyAndDuplicateOnlyForActions)
{
    // Opens the menu on the named row, reads it and closes it again, so the next call starts from
    // the list. It uses EXPECT because GoogleTest's ASSERT cannot be used in a function that
    // returns a value.
    const auto menuFor = [this](const QString &name) {
        list().selectRowFromHint(flatRow(name)->node.id);
        press({ u"shift+slash"_s });
        EXPECT_TRUE(nav.registry->isCommandMenuPresented());
        EXPECT_NE(view->overlayHost()->commandMenu(), nullptr);
        // Read while the menu is still open, before Escape takes it away.
        const QStringList ids = commandMenuIDs();
        press({ u"escape"_s });
        EXPECT_FALSE(nav.registry->isCommandMenuPresented());
        return ids;
    };
    // The group's menu still has to offer Edit, so the two missing entries are not the sign of an
    // empty menu.
    const QStringList group = menuFor(u"Work"_s);
    EXPECT_FALSE(group.contains(u"config.copySelection"_s));
    EXPECT_FALSE(group.contains(u"config.duplicateSelection"_s));
    EXPECT_TRUE(group.contains(u"config.editSelection"_s));
    const QStringList action = menuFor(u"Chrome"_s);
    EXPECT_TRUE(action.contains(u"config.copySelection"_s));
    EXPECT_TRUE(action.contains(u"config.duplicateSelection"_s));
}

TEST_F(ConfigListScreenTest, HintsInsideTheSheetLabelTheCardAndFocusAField)
{
    list().selectRowFromHint(flatRow(u"Chrome"_s)->node.id);
    press({ u"return"_s });
    ConfigListEditorSheet *sheet = view->editorSheet();
    ASSERT_NE(sheet, nullptr);
    // One overlay host serves both windows: it moves to the sheet while that is open and returns
    // to the view afterwards, as the end of the test checks.
    ASSERT_EQ(view->overlayHost()->activeRoot(), sheet) << "the window's host covers the open sheet";

    press({ u"f"_s });
    ASSERT_TRUE(nav.registry->isHintModePresented());
    QString nameLabel;
    // Goes through each target on offer, both to rule out rows of the covered list and to find the
    // label of the Name field.
    for (const HintResolvedTarget &target : nav.registry->hintTargets()) {
        EXPECT_FALSE(target.id.startsWith(u"main.row."_s)) << "the list under the sheet is not labelled";
        if (target.title == u"Name"_s)
            nameLabel = target.label;
    }
    ASSERT_FALSE(nameLabel.isEmpty());
    EXPECT_TRUE(view->overlayHost()->hintOverlay()->isVisible());
    EXPECT_EQ(view->overlayHost()->hintOverlay()->window(), sheet) << "badges are drawn in the sheet";

    // The label may have one letter or more, so it is typed letter by letter; the last one picks
    // the target and ends the hint mode.
    for (const QChar character : nameLabel)
        press({ QString(character) });
    EXPECT_FALSE(nav.registry->isHintModePresented());
    EXPECT_TRUE(sheet->actionCard()->plainNameField()->hasFocus());

    press({ u"escape"_s });
    EXPECT_FALSE(sheet->actionCard()->plainNameField()->hasFocus()) << "the first Escape leaves the field";
    ASSERT_TRUE(list().isEditorSheetPresented());
    // The field no longer has the focus, so this second Escape is the sheet's and closes it.
    press({ u"escape"_s });
    settle();
    EXPECT_FALSE(list().isEditorSheetPresented());
    EXPECT_EQ(view->overlayHost()->activeRoot(), view) << "the host is back over the list";
}

TEST_F(ConfigListScreenTest, FailedSaveShowsTheAlertOverTheSheetAndOKOnlyDismissesIt)
{
    list().selectRowFromHint(flatRow(u"Chrome"_s)->node.id);
    press({ u"return"_s });
    ConfigListEditorSheet *sheet = view->editorSheet();
    ASSERT_NE(sheet, nullptr);
    // Toggles the enabled flag in the draft; the stored item must keep its old value until a save
    // succeeds.
    press({ u"t"_s });
    EXPECT_FALSE(list().inlineEditor()->isEnabled);
    EXPECT_EQ(sheet->footer()->statusButton()->title(), u"Disabled"_s) << "the status follows the draft";
    // Makes the storage refuse each write until the error is reset further down.
    m_storage->writeError = ConfigStorageProviderError::fileSystem(
        u"Could not write"_s, u"/x/config.json"_s, u"No space left on device"_s, 28);

    press({ u"return"_s });
    // press() has returned and the alert is already up, so the alert does not block in an event
    // loop of its own.
    QMessageBox *alert = view->saveErrorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), u"Couldn\u2019t Save Configuration"_s);
    EXPECT_TRUE(alert->informativeText().startsWith(u"Changes were not saved: "_s));
    EXPECT_EQ(alert->parentWidget(), sheet) << "shown over the sheet the save came from";
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_TRUE(storedNamed(u"Chrome"_s)->isEnabled) << "nothing was saved";

    alert->buttons().first()->click();
    settle();
    EXPECT_EQ(view->saveErrorAlert(), nullptr);
    EXPECT_FALSE(list().isSaveErrorPresented());
    ASSERT_TRUE(list().inlineEditor().has_value()) << "the draft stays for another try";
    // The same sheet object, not a new one, so what was entered in it is still there.
    EXPECT_EQ(view->editorSheet(), sheet);

    // With the error gone the same draft is saved, this time by the button, which has to do what
    // Return does.
    m_storage->writeError.reset();
    sheet->footer()->confirmButton()->click();
    settle();
    EXPECT_FALSE(storedNamed(u"Chrome"_s)->isEnabled);
    EXPECT_EQ(view->editorSheet(), nullptr);
}

TEST_F(ConfigListScreenTest, AConfigurationFileThatCannotBeOpenedIsSaidOverTheWindow)
{
    showAndAppear();
    m_editor->failure = u"no application here opens it (xdg-open: no method available, exit status 3)"_s;
    view->topBar()->editConfigButton()->click();
    // The request arrives at once with the path of the configuration, but its answer comes through
    // the event loop; hence no alert until settle() has run.
    EXPECT_EQ(m_editor->opened, QStringList { manager->currentConfigPath() });
    EXPECT_EQ(view->editorOpenFailureAlert(), nullptr) << "the opener answers later";
    settle();

    QMessageBox *alert = view->editorOpenFailureAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), u"Couldn\u2019t Open Configuration File"_s);
    EXPECT_EQ(alert->informativeText(),
        manager->currentConfigPath() + u": no application here opens it (xdg-open: no method available, exit status 3)"_s);
    // No sheet is open here, so the alert belongs to the main window.
    EXPECT_EQ(alert->parentWidget(), view->window());
    ASSERT_EQ(alert->buttons().size(), 1);

    alert->buttons().first()->click();
    settle();
    EXPECT_EQ(view->editorOpenFailureAlert(), nullptr);
    // Dismissing the alert also clears the failure in the model, or it would count as still to be
    // shown.
    EXPECT_TRUE(list().editorOpenFailure().isEmpty());

    // An open that works says nothing.
    m_editor->failure.reset();
    view->topBar()->editConfigButton()->click();
    settle();
    EXPECT_EQ(view->editorOpenFailureAlert(), nullptr);
}

// The banner says what is in use meanwhile (the items of before, or nothing at all), then the
// failure, naming the file once, and what makes it load.
TEST_F(ConfigListScreenTest, ABrokenConfigurationFileIsShownOverTheListUntilItLoads)
{
    showAndAppear();
    QLabel *banner = view->loadErrorBanner();
    // The banner exists from the start and is merely hidden, so one pointer serves the whole test.
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->isVisible());
    const QList<ConfigItem> items = manager->rootItems();
    const QString path = manager->currentConfigPath();

    // The file is closed when the lambda returns, so its content is written out before
    // loadConfig() reads it.
    const auto writeConfig = [&path](const QByteArray &content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    // The two cases differ in what is in use when the load fails, and so in the first line of the
    // banner; the rest of its text is the same.
    const struct
    {
        const char *name;
        QList<ConfigItem> before;
        QString inUse;
    } rows[] = {
        { "items loaded before", items,
            u"The configuration file could not be loaded, so the list and the triggers stay as they were."_s },
        // As at a start over a broken file.
        { "nothing loaded", {}, u"No configuration is loaded, so no item is listed and no trigger is active."_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Sets the starting state of each turn by hand; the second turn empties the list, whatever
        // the first one left loaded.
        manager->applyDocument(row.before, {});
        settle();
        // Counted once the rows have settled, and zero in the second turn: a failed load has to
        // leave this number as it is.
        const qsizetype listed = list().flatHierarchy().size();
        writeConfig("{\"items\": [");
        manager->loadConfig(false);
        settle();
        EXPECT_TRUE(banner->isVisible());
        EXPECT_EQ(banner->text().toStdString(),
            QString(row.inUse + u"\n"_s + path
                + u": line 1, column 12: not valid JSON (a value is missing)\nFix the file; it loads as soon as it is saved."_s)
                .toStdString());
        EXPECT_EQ(banner->text().count(path), 1) << "the file is named once";
        EXPECT_LT(banner->geometry().bottom(), view->content()->geometry().top()) << "over the list";
        EXPECT_EQ(list().flatHierarchy().size(), listed) << "the items of before stay listed";

        // One group is listed after the repair, so the count of 1 shows that the new file is in
        // use and not the items of before.
        writeConfig(R"({"items": [{"name": "Fixed", "keys": ["ctrl+f"], "type": "group"}], "pluginSettings": {}})");
        manager->loadConfig(false);
        settle();
        EXPECT_FALSE(banner->isVisible());
        EXPECT_EQ(list().flatHierarchy().size(), 1);
    }
}

// Reload over a file that went away writes the default configuration; when that write fails,
// the window says so, as it says every failed save.
TEST_F(ConfigListScreenTest, AFailedWriteOfTheDefaultConfigurationAtReloadIsShownInTheWindow)
{
    showAndAppear();
    QLabel *banner = view->loadErrorBanner();
    const QString path = manager->currentConfigPath();
    // The file has to be gone both from the storage and from the disk, or the reload would find
    // one and write no default.
    m_storage->files.clear();
    QFile::remove(path);
    m_storage->writeError
        = ConfigStorageProviderError::fileSystem(u"Could not write"_s, path, u"Read-only file system"_s, EROFS);

    view->topBar()->reloadButton()->click();
    settle();
    EXPECT_TRUE(banner->isVisible());
    // The first line is that of a broken file, since items are loaded here too. The last one names
    // Reload instead, because there is no file to fix: the default one still has to be written.
    EXPECT_EQ(banner->text(),
        u"The configuration file could not be loaded, so the list and the triggers stay as they were.\n"
        u"Pellix! could not write the default configuration: Could not write "_s
            + path + u": Read-only file system\nOnce the file can be written, choose Reload in the main window."_s);
    EXPECT_FALSE(list().flatHierarchy().isEmpty()) << "the items of before stay listed";

    // The next Reload can write the default configuration, and that success is what hides the
    // banner.
    m_storage->writeError.reset();
    view->topBar()->reloadButton()->click();
    settle();
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(ConfigListScreenTest, TopBarControlsAreHintTargetsInTheirOrder)
{
    QHash<QString, int> priorities;
    for (const HintTargetGeometry &target : nav.registry->hintTargetGeometries())
        priorities.insert(target.id, target.priority);
    const QList<std::pair<QString, int>> expected {
        { u"main.toolbar.add"_s, 20 },
        { u"main.toolbar.reload"_s, 20 },
        { u"main.toolbar.editConfig"_s, 20 },
        { u"main.search.field"_s, 15 },
        { u"main.search.record"_s, 10 },
    };
    // A target that is missing reads as -1, which matches none of the expected priorities, so it
    // fails here by name.
    for (const auto &[id, priority] : expected)
        EXPECT_EQ(priorities.value(id, -1), priority) << id.toStdString();
    EXPECT_FALSE(priorities.contains(u"main.search.clear"_s)) << "no clear button while the field is empty";

    // The Add target starts a new action at the root, like the button.
    nav.registry->hintActions().value(u"main.toolbar.add"_s).perform();
    settle();
    ASSERT_TRUE(list().inlineEditor().has_value());
    EXPECT_TRUE(list().inlineEditor()->keys.isEmpty());
    EXPECT_EQ(view->editorSheet()->footer()->confirmButton()->title(), u"Save"_s);
    // Nothing has been entered yet, so the form is not ready to be saved.
    EXPECT_FALSE(view->editorSheet()->footer()->isValid());
    // Closes the sheet again, so the recording below starts from the list.
    press({ u"escape"_s });

    // The record button starts a search by keys and suspends the triggers while it runs.
    view->topBar()->recordButton()->click();
    settle();
    EXPECT_TRUE(list().isRecordingSearch());
    EXPECT_TRUE(engine.reasons.contains(ConfigListModel::kSearchRecordingReason));
    // The field shows the tokens joined by a plus sign: "ctrl+j" and "w" become "ctrl+j+w".
    typeIntoRecorder({ u"ctrl+j"_s, u"w"_s });
    EXPECT_EQ(view->topBar()->searchField()->text(), u"ctrl+j+w"_s);
    // No closing key is sent: the recording ends by itself once the clock has passed its waiting
    // time, and the text and the filter stay.
    nav.executor.advance(1.1);
    settle();
    EXPECT_FALSE(list().isRecordingSearch());
    EXPECT_EQ(view->topBar()->searchField()->text(), u"ctrl+j+w"_s);
    EXPECT_FALSE(engine.reasons.contains(ConfigListModel::kSearchRecordingReason));
    EXPECT_NE(flatRow(u"Work"_s), nullptr);
    EXPECT_EQ(flatRow(u"System"_s), nullptr) << "the recorded keys filter the rows";
}

TEST_F(ConfigListScreenTest, SheetDismissedByTheWindowDiscardsTheDraft)
{
    list().selectRowFromHint(flatRow(u"Work"_s)->node.id);
    press({ u"return"_s });
    ASSERT_NE(view->editorSheet(), nullptr);
    ASSERT_NE(view->editorSheet()->groupCard(), nullptr);
    EXPECT_EQ(view->editorSheet()->footer()->statusButton(), nullptr) << "no Enabled button for a group";
    // Closes the dialog from the widget's side, without the model being asked first; the model
    // still has to drop its draft and give the keys back to the list.
    view->editorSheet()->reject();
    settle();
    EXPECT_FALSE(list().groupEditor().has_value());
    EXPECT_EQ(nav.registry->currentScope(), AppKeyboardScope::mainList);
}

} // namespace
} // namespace pellix
