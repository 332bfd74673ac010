/*
 * Holds the state behind the configuration list: the item tree, its visible rows, the selection,
 * the search and at most one open draft. Items published by the config manager become a tree,
 * which is filtered and flattened into rows; selection and row hints then follow the rows. Edits
 * stay in the draft until confirm() checks it and saves the whole item list through the manager.
 * handleAppear() must run for the keyboard actions to exist, and handleDisappear() takes them
 * away. Callbacks handed out hold a weak pointer, and a generation number tells late results from
 * current ones.
 */
#include "ui/list/ConfigListModel.h"

#include "commands/plugins/ConfigActionTitles.h"
#include "commands/plugins/PluginManager.h"
#include "commands/plugins/PluginSchemaFormRules.h"
#include "config/ConfigManager.h"
#include "config/KeyTokenCodec.h"
#include "config/TriggerRules.h"
#include "engine/KeyRecordingHandler.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/ShortcutRowHintBinding.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// Texts are looked up in the context "ConfigListView", not under this class's name, so
// translations have to be filed there.
QString localized(const char *text)
{
    return QCoreApplication::translate("ConfigListView", text);
}

/// Tokens joined as they are drawn for the user (the Super key named "super").
QString drawnKeys(const QStringList &tokens, const QString &separator)
{
    QStringList drawn;
    for (const QString &token : tokens)
        drawn.append(KeyTokenCodec::displayToken(token));
    return drawn.join(separator);
}

} // namespace

ConfigListModel::ConfigListModel(ConfigListModelDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // The plugin registry function is not among the required ones: plugins() answers with an empty
    // registry without it.
    Q_ASSERT(m_deps.configManager && m_deps.registry && m_deps.engine && m_deps.clipboard && m_deps.executor);
    // Only values published after this moment rebuild; the first one is the current state.
    connect(m_deps.configManager, &ConfigManager::rootItemsChanged, this, [this] {
        // What the file brought in is shown a moment later, built on the load queue: 10,000 items
        // took tens of milliseconds of the main thread at every reload. A change made here is shown
        // at once, so that the next key meets its rows.
        if (const auto queue = m_deps.configManager->loadQueue(); queue && m_deps.configManager->isPublishingFileRead()) {
            // Returns before refreshDeletePrompt(), because the new rows do not exist yet;
            // adoptHierarchy() calls it once they do.
            rebuildHierarchyOn(queue);
            return;
        }
        // Forced, as an existing tree would otherwise just be filtered again and the new items
        // would not show.
        rebuildHierarchy(true);
        refreshDeletePrompt();
    });
}

ConfigListModel::~ConfigListModel()
{
    // The registry has to outlive the model. Its actions are taken out here, and a running
    // recorder is stopped explicitly, since it is shared and dropping this reference need not end
    // it.
    m_deps.registry->unregister(m_keyboardOwner);
    if (m_searchRecorder)
        m_searchRecorder->stop();
}

// MARK: - State

void ConfigListModel::setSelection(const QStringList &ids)
{
    // Duplicates go and the order stays, because the first id is the one that editing, copying and
    // deleting use: b, a, b becomes b, a.
    QStringList unique;
    for (const QString &id : ids)
        if (!unique.contains(id))
            unique.append(id);
    if (unique == m_selection)
        return;
    m_selection = unique;
    Q_EMIT stateChanged();
}

void ConfigListModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    // Not forced: the items are the same, so the existing tree is filtered again without being
    // rebuilt.
    rebuildHierarchy(false);
    Q_EMIT stateChanged();
}

void ConfigListModel::setSearchFocused(bool focused)
{
    if (focused == m_isSearchFocused)
        return;
    m_isSearchFocused = focused;
    // The engine is suspended for as long as the search field has the focus. Recording uses a
    // reason of its own, so ending one does not lift the other.
    if (focused)
        m_deps.engine->addSuspensionReason(kSearchFocusReason);
    else
        m_deps.engine->removeSuspensionReason(kSearchFocusReason);
    Q_EMIT stateChanged();
}

void ConfigListModel::setInlineEditor(const InlineActionEditorState &draft)
{
    // Changes a draft that is already open and does not open one, so a late write from a view
    // cannot bring back an editor that was closed.
    if (!m_inlineEditor || *m_inlineEditor == draft)
        return;
    m_inlineEditor = draft;
    Q_EMIT stateChanged();
}

void ConfigListModel::setGroupEditor(const InlineGroupEditorState &draft)
{
    if (!m_groupEditor || *m_groupEditor == draft)
        return;
    m_groupEditor = draft;
    Q_EMIT stateChanged();
}

void ConfigListModel::dismissSaveError()
{
    m_isSaveErrorPresented = false;
    Q_EMIT stateChanged();
}

// MARK: - Lifecycle and rows

void ConfigListModel::handleAppear()
{
    // The rows come first, since the row hints set by syncKeyboardScope() and the selection check
    // at the end both read them.
    rebuildHierarchy(true);
    m_deps.executor->post([weak = QPointer(this)] {
        if (weak)
            weak->resetSearchState();
    });
    syncKeyboardScope();
    registerListActions();
    reconcileSelection();
}

void ConfigListModel::handleDisappear()
{
    // Both drafts have to be gone before syncKeyboardScope() runs, or it would report an editor as
    // still open.
    m_inlineEditor.reset();
    m_groupEditor.reset();
    setSearchRecording(false);
    endSearchRecorder(true);
    m_deps.engine->removeSuspensionReason(kSearchRecordingReason);
    m_deps.engine->removeSuspensionReason(kSearchFocusReason);
    syncKeyboardScope();
    m_deps.registry->unregister(m_keyboardOwner);
    // Must follow syncKeyboardScope(): with no editor open, that call publishes the list's row
    // hints again, and they would outlast the list.
    m_deps.registry->clearRowHints();
    m_holdsRowHints = false;
    Q_EMIT stateChanged();
}

// Without `force` the tree is built only if there is none yet, and otherwise just the filter is
// applied again. The visible rows are replaced in both cases.
void ConfigListModel::rebuildHierarchy(bool force)
{
    if (force || m_hierarchyRoots.isEmpty()) {
        ++m_hierarchyGeneration; // a tree still being built elsewhere is older
        m_hierarchyRoots = ConfigHierarchyBuilder::build(
            m_deps.configManager->rootItems(), [this](const ConfigItem &item) { return itemTitle(item); });
    }
    m_flatHierarchy = ConfigHierarchyBuilder::flatten(ConfigHierarchyBuilder::filter(m_hierarchyRoots, m_searchText));
    rowsReplaced();
}

// Has to run after each replacement of m_flatHierarchy: selection and hints refer to rows by id
// and may name rows that are gone.
void ConfigListModel::rowsReplaced()
{
    reconcileSelection();
    refreshRowHints();
    Q_EMIT stateChanged();
}

/// A tree and its visible rows built off the main thread.
struct ConfigListModel::BuiltHierarchy
{
    QList<HierarchyNode> roots;
    QList<FlatNode> rows;
    /// The search the rows were filtered by.
    QString searchText;
};

// Takes everything the build needs on the calling thread, builds on `queue` and posts the result
// back to the main executor. The work on the queue does not touch the model; the weak pointer is
// only passed through and is tested on the main executor.
void ConfigListModel::rebuildHierarchyOn(const std::shared_ptr<SerialExecutor> &queue)
{
    // Each request raises the number, so of several overlapping builds only the latest is adopted.
    const quint64 generation = ++m_hierarchyGeneration;
    const QList<ConfigItem> items = m_deps.configManager->rootItems();
    // The titles of unnamed items come from the plugin catalogue and the desktop entries, which
    // are read here; the tree is built on the queue with these.
    QStringList labels(items.size());
    // `labels` has one entry for each item at the same index. Named items keep an empty entry,
    // which spares them the lookup.
    for (qsizetype index = 0; index < items.size(); ++index)
        if (items.at(index).name.trimmed().isEmpty())
            labels[index] = itemTitle(items.at(index));
    QPointer<ConfigListModel> weak(this);
    MainExecutor *main = m_deps.executor;
    queue->post([weak, main, queue, generation, items, labels, searchText = m_searchText] {
        // The builder names an item by the element of `items` it was given.
        const ConfigItem *first = items.constData();
        // Finds the index from the item's address: the element three places after `first` gets
        // labels.at(3). This works only while the builder passes on references into `items`; for a
        // copied item the lookup would lose its meaning.
        const ItemLabelFunction label = [first, &labels](const ConfigItem &item) {
            const auto at = std::distance(first, &item);
            return at >= 0 && at < labels.size() ? labels.at(at) : QString();
        };
        // Shared ownership lets the result travel from the queue to the main executor and back
        // without copying the tree.
        auto built = std::make_shared<BuiltHierarchy>();
        built->roots = ConfigHierarchyBuilder::build(items, label);
        built->rows = ConfigHierarchyBuilder::flatten(ConfigHierarchyBuilder::filter(built->roots, searchText));
        built->searchText = searchText;
        main->post([weak, queue, generation, built = std::move(built)]() mutable {
            if (weak)
                weak->adoptHierarchy(generation, *built);
            // What it replaced goes where it was built.
            queue->post([replaced = std::move(built)] { });
        });
    });
}

// Takes over a finished tree unless a newer build has started: a result numbered 4 is dropped once
// a save has raised the generation to 5. Swapping leaves the old tree and rows in `built`, so the
// caller decides where they are destroyed.
void ConfigListModel::adoptHierarchy(quint64 generation, BuiltHierarchy &built)
{
    if (generation != m_hierarchyGeneration)
        return;
    std::swap(m_hierarchyRoots, built.roots);
    // The search may have changed during the build. Rows filtered by "ab" do not fit a search for
    // "abc", so they are then made again from the new roots.
    if (built.searchText == m_searchText)
        std::swap(m_flatHierarchy, built.rows);
    else
        built.rows = std::exchange(m_flatHierarchy,
            ConfigHierarchyBuilder::flatten(ConfigHierarchyBuilder::filter(m_hierarchyRoots, m_searchText)));
    rowsReplaced();
    refreshDeletePrompt();
}

// Must be called after each opening or closing of a draft, once the members hold the new state. It
// tells the registry whether an editor is open and hands the row hints over between list and
// editor.
void ConfigListModel::syncKeyboardScope()
{
    const bool open = m_inlineEditor || m_groupEditor;
    m_deps.registry->setInlineEditorPresented(open);
    if (!open)
        refreshRowHints();
    else if (std::exchange(m_holdsRowHints, false))
        m_deps.registry->clearRowHints(); // only the list's own: an open editor's stay
}

// One visible id is enough to keep the whole selection: with a and b selected and only b still
// shown, both stay. It is cleared when none of them is left among the rows.
void ConfigListModel::reconcileSelection()
{
    if (m_selection.isEmpty())
        return;
    for (const FlatNode &row : m_flatHierarchy)
        if (m_selection.contains(row.node.id))
            return;
    m_selection.clear();
    Q_EMIT stateChanged();
}

void ConfigListModel::refreshRowHints()
{
    // An open editor owns the row hints (its action types); the list's rows come back when it
    // closes. A rebuild under it (a save read back from the file) must not take "f" from it.
    if (m_inlineEditor || m_groupEditor)
        return;
    QList<ShortcutRowHintTarget> targets;
    targets.reserve(m_flatHierarchy.size());
    for (const FlatNode &row : m_flatHierarchy)
        targets.append({ row.node.id, row.node.name.trimmed() });
    // Remembers that the published hints are the list's, which is how syncKeyboardScope() knows to
    // clear them when an editor opens.
    m_holdsRowHints = true;
    m_deps.registry->configureRowHints(targets, false, [weak = QPointer(this)](const QString &id) {
        if (weak)
            weak->selectRowFromHint(id);
    });
}

// The id is looked up in the present rows, as they may have been replaced since the hints were
// published; an id no longer shown does nothing.
void ConfigListModel::selectRowFromHint(const QString &rowID)
{
    for (const FlatNode &row : m_flatHierarchy) {
        if (row.node.id == rowID) {
            selectOnly(rowID);
            requestScroll();
            return;
        }
    }
}

// Only the first selected id counts, even if others are visible. The row is returned as a copy, so
// it stays usable after a rebuild.
std::optional<FlatNode> ConfigListModel::selectedFlatNode() const
{
    if (m_selection.isEmpty())
        return std::nullopt;
    for (const FlatNode &row : m_flatHierarchy)
        if (row.node.id == m_selection.first())
            return row;
    return std::nullopt;
}

std::optional<int> ConfigListModel::selectedRowIndex() const
{
    if (m_selection.isEmpty())
        return std::nullopt;
    for (int index = 0; index < m_flatHierarchy.size(); ++index)
        if (m_flatHierarchy.at(index).node.id == m_selection.first())
            return index;
    return std::nullopt;
}

// Empty for groups and for nodes that have no item of their own, so copying and duplicating are
// offered for actions alone.
std::optional<ConfigItem> ConfigListModel::selectedActionItem() const
{
    const std::optional<FlatNode> row = selectedFlatNode();
    if (!row || !row->node.item || row->node.item->type != ItemType::Action)
        return std::nullopt;
    return row->node.item;
}

// Writes the complete item list together with the current plugin settings. On failure it sets the
// error message and presents it, so callers need only keep their editor open when they get false.
bool ConfigListModel::saveConfiguration(const QList<ConfigItem> &items)
{
    const ConfigResult result = m_deps.configManager->saveConfig(items, m_deps.configManager->pluginSettings());
    if (result)
        return true;
    m_saveErrorMessage = u"Changes were not saved: "_s + result.error().description;
    m_isSaveErrorPresented = true;
    Q_EMIT stateChanged();
    return false;
}

void ConfigListModel::reloadConfiguration()
{
    // A reload still waiting is dropped first, since the one started here takes its place.
    m_deps.configManager->cancelPendingReload();
    m_deps.configManager->loadConfig(true);
}

void ConfigListModel::openConfigurationInEditor()
{
    QPointer<ConfigListModel> self(this);
    // The path is taken now, so a failure reported later names the file that was asked for, even
    // if the current path has changed by then.
    const QString path = m_deps.configManager->currentConfigPath();
    m_deps.configManager->openConfigInEditor([self, path](const std::optional<QString> &failure) {
        if (!self || !failure)
            return;
        self->m_editorOpenFailure = path + u": "_s + *failure;
        Q_EMIT self->stateChanged();
    });
}

void ConfigListModel::dismissEditorOpenFailure()
{
    m_editorOpenFailure.clear();
    Q_EMIT stateChanged();
}

// Each part falls back to its identifier. Plugin names are sought among all descriptors, action
// names among active plugins: an inactive plugin named "Files" with the action "open" reads "Files
// / open".
std::optional<QString> ConfigListModel::actionKindLabel(const ConfigItem &item) const
{
    if (item.type != ItemType::Action || !item.action)
        return std::nullopt;
    const PluginRegistry registry = plugins();
    QString pluginPart = item.action->pluginID;
    for (const PluginDescriptor &descriptor : registry.descriptors) {
        if (descriptor.manifest.id == item.action->pluginID) {
            pluginPart = descriptor.manifest.name;
            break;
        }
    }
    QString actionPart = item.action->actionID;
    if (const auto action
        = PluginManager::actionDescriptor(item.action->pluginID, item.action->actionID, registry.activePluginsByID))
        actionPart = action->name;
    return pluginPart + u" / "_s + actionPart;
}

QString ConfigListModel::itemTitle(const ConfigItem &item) const
{
    if (item.type == ItemType::Action && item.action)
        return displayName(
            item, activeActionDescriptor(item.action->pluginID, item.action->actionID), m_deps.applicationNames);
    return item.name.trimmed();
}

void ConfigListModel::deleteNodeForItem(const QUuid &itemID)
{
    for (const FlatNode &row : m_flatHierarchy) {
        if (row.node.item && row.node.item->id == itemID) {
            // A copy, because deleting saves the items, which can replace m_flatHierarchy and with
            // it the row this loop refers to.
            const HierarchyNode node = row.node;
            deleteNode(node);
            return;
        }
    }
}

// MARK: - Editing

void ConfigListModel::beginNewAction(const std::optional<HierarchyNode> &parent)
{
    m_groupEditor.reset();
    if (parent) {
        m_selection = { parent->id };
        requestScroll();
    }
    InlineActionEditorState draft;
    // Below a parent, the draft starts with the parent's full trigger, also noted as the
    // recorder's starting keys. It carries no existing item id, so confirming creates an item.
    if (parent) {
        draft.initialRecordingKeys = parent->fullKeys;
        draft.keys = parent->fullKeys;
    }
    m_inlineEditor = draft;
    syncKeyboardScope();
    Q_EMIT stateChanged();
}

void ConfigListModel::beginEditAction(
    const ConfigItem &item, std::optional<InlineEditorActivationRequest::Kind> activation)
{
    // Callers may pass any item; one that is not an action goes to the group editor, and the
    // activation request is then dropped.
    if (item.type != ItemType::Action) {
        beginEditGroup(item);
        return;
    }
    m_selection = { uuidText(item.id) };
    requestScroll();
    m_groupEditor.reset();
    std::optional<InlineEditorActivationRequest> request;
    if (activation)
        request = InlineEditorActivationRequest::make(*activation);
    // Only the activation request is replaced, by nothing if none was asked for.
    // m_storedAtEditorOpen also stays, so a change to the file made between the two openings is
    // still noticed on confirming.
    if (m_inlineEditor && m_inlineEditor->existingItemID == item.id) {
        // Reopening the item being edited keeps every unsaved edit.
        m_inlineEditor->activationRequest = request;
    } else {
        InlineActionEditorState draft;
        draft.existingItemID = item.id;
        draft.targetNodeID = uuidText(item.id);
        draft.keys = item.keys;
        draft.existingAction = item.action;
        if (item.action) {
            // Both keys start out equal. As long as they are, validation and saving use the stored
            // identifiers directly and do not parse the key.
            draft.existingActionKey = actionKey(*item.action);
            draft.selectedActionKey = draft.existingActionKey;
            draft.actionParams = item.action->params;
        }
        draft.name = item.name;
        draft.isEnabled = item.isEnabled;
        draft.activationRequest = request;
        m_inlineEditor = draft;
        // The item as it was when editing began; refuseChangedSinceOpened() compares it with the
        // configuration before a save.
        m_storedAtEditorOpen = item;
    }
    syncKeyboardScope();
    Q_EMIT stateChanged();
}

void ConfigListModel::beginEditGroup(const ConfigItem &item)
{
    m_inlineEditor.reset();
    m_selection = { uuidText(item.id) };
    requestScroll();
    InlineGroupEditorState draft;
    draft.existingItemID = item.id;
    draft.targetNodeID = uuidText(item.id);
    // The trigger is kept twice: confirmGroupEditor() compares the two to see whether the keys of
    // nested items have to move as well.
    draft.originalKeys = item.keys;
    draft.keys = item.keys;
    draft.name = item.name;
    draft.isEnabled = item.isEnabled;
    // A group without the setting is edited as if it were off; confirming writes it only when it
    // is on.
    draft.allowsPassthroughPrefix = item.allowsPassthroughPrefix.value_or(false);
    m_groupEditor = draft;
    m_storedAtEditorOpen = item;
    syncKeyboardScope();
    Q_EMIT stateChanged();
}

// For a node that exists only as a common prefix and has no item. The draft gets its full trigger
// but no item id, so confirming creates a group with a new id.
void ConfigListModel::beginEditIntermediateGroup(const HierarchyNode &node)
{
    m_inlineEditor.reset();
    m_selection = { node.id };
    requestScroll();
    InlineGroupEditorState draft;
    draft.targetNodeID = node.id;
    draft.keys = node.fullKeys;
    m_groupEditor = draft;
    syncKeyboardScope();
    Q_EMIT stateChanged();
}

void ConfigListModel::editSelection(std::optional<InlineEditorActivationRequest::Kind> activation)
{
    const std::optional<FlatNode> row = selectedFlatNode();
    if (!row)
        return;
    // The missing item is ruled out first, as the branches below read it.
    if (!row->node.item)
        beginEditIntermediateGroup(row->node);
    else if (row->node.item->type == ItemType::Action)
        beginEditAction(*row->node.item, activation);
    else
        beginEditGroup(*row->node.item);
}

void ConfigListModel::activateInlineEditor(InlineEditorActivationRequest::Kind kind)
{
    if (!m_inlineEditor)
        return;
    m_inlineEditor->activationRequest = InlineEditorActivationRequest::make(kind);
    Q_EMIT stateChanged();
}

void ConfigListModel::editTrigger()
{
    if (m_inlineEditor)
        activateInlineEditor(InlineEditorActivationRequest::Kind::triggerRecorder);
    else if (m_groupEditor)
        activateGroupTriggerRecorder();
}

void ConfigListModel::activateGroupTriggerRecorder()
{
    if (!m_groupEditor)
        return;
    m_groupEditor->activationRequest
        = InlineEditorActivationRequest::make(InlineEditorActivationRequest::Kind::triggerRecorder);
    Q_EMIT stateChanged();
}

// Stands for "an action draft is open": the commands for the name, the action type, its search and
// the enabled switch all depend on it.
bool ConfigListModel::canEditName() const
{
    return m_inlineEditor.has_value();
}

bool ConfigListModel::canGoBackToActionTypes() const
{
    return m_inlineEditor && m_inlineEditor->selectedActionKey;
}

void ConfigListModel::toggleDraftEnabled()
{
    if (!m_inlineEditor)
        return;
    m_inlineEditor->isEnabled = !m_inlineEditor->isEnabled;
    Q_EMIT stateChanged();
}

// Bound in both the list and the editor scope; without an open draft it does nothing.
void ConfigListModel::confirm()
{
    if (m_inlineEditor)
        confirmActionEditor();
    else if (m_groupEditor)
        confirmGroupEditor();
}

bool ConfigListModel::validateActionDraft(const InlineActionEditorState &draft) const
{
    if (draft.keys.isEmpty())
        return false;
    // The key rules of a saved item: no blank step, not one lone modifier tap.
    if (!isValidTrigger(draft.keys))
        return false;
    // The draft's own id is passed along, so that an edited item can be told from the others and
    // keep its trigger.
    if (findTriggerConflict(draft.keys, draft.existingItemID, m_deps.configManager->rootItems()))
        return false;
    // With no action type chosen, the draft is valid only if it came with an action, which
    // buildActionItem() then keeps unchanged.
    if (!draft.selectedActionKey)
        return draft.existingAction.has_value();

    QString pluginID;
    QString actionID;
    if (draft.existingAction && draft.existingActionKey == draft.selectedActionKey) {
        // The stored action is kept as it is, also when its identifiers hold "::".
        pluginID = draft.existingAction->pluginID;
        actionID = draft.existingAction->actionID;
    } else {
        std::tie(pluginID, actionID) = parseActionKey(*draft.selectedActionKey);
        if (pluginID.isEmpty() || actionID.isEmpty())
            return false;
    }
    const std::optional<PluginActionDescriptor> descriptor = activeActionDescriptor(pluginID, actionID);
    // Without an active descriptor there are no rules to check the name and parameters by. The
    // draft passes, so an item whose plugin is not active can still get a new trigger.
    if (!descriptor)
        return true;
    if (descriptor->itemName && descriptor->itemName->required && draft.name.trimmed().isEmpty())
        return false;
    // Only the fields visible with the present parameters are checked; a required field that is
    // hidden does not block the save.
    return PluginSchemaFormRules::missingRequiredFields(
        draft.actionParams, descriptor->visibleFields(pluginID, draft.actionParams))
        .isEmpty();
}

bool ConfigListModel::validateGroupDraft(const InlineGroupEditorState &draft) const
{
    return canSaveGroupDraft(draft, m_deps.configManager->rootItems());
}

// The action comes from the chosen type, or from the stored action if none is chosen; with neither
// there is no item. A chosen type equal to the stored one keeps its identifiers but takes the
// draft's parameters.
std::optional<ConfigItem> ConfigListModel::buildActionItem(const InlineActionEditorState &draft) const
{
    std::optional<ConfigAction> action;
    if (draft.selectedActionKey) {
        ConfigAction chosen;
        if (draft.existingAction && draft.existingActionKey == draft.selectedActionKey) {
            chosen.pluginID = draft.existingAction->pluginID;
            chosen.actionID = draft.existingAction->actionID;
        } else {
            std::tie(chosen.pluginID, chosen.actionID) = parseActionKey(*draft.selectedActionKey);
            // Empty identifiers would overwrite the stored action with nothing runnable.
            if (chosen.pluginID.isEmpty() || chosen.actionID.isEmpty())
                return std::nullopt;
        }
        // Without a descriptor the draft's parameters are stored as they are, so those of an
        // inactive plugin are not lost.
        const auto descriptor = activeActionDescriptor(chosen.pluginID, chosen.actionID);
        chosen.params
            = descriptor ? descriptor->normalizedParameters(chosen.pluginID, draft.actionParams) : draft.actionParams;
        action = chosen;
    } else if (draft.existingAction) {
        action = draft.existingAction;
    } else {
        return std::nullopt;
    }
    // Built from scratch and not from the stored item: a field that is not set here goes back to
    // its default when an item is edited.
    ConfigItem item;
    item.id = draft.existingItemID.value_or(QUuid::createUuid());
    item.name = draft.name.trimmed();
    item.keys = draft.keys;
    item.type = ItemType::Action;
    item.action = action;
    item.isEnabled = draft.isEnabled;
    return item;
}

bool ConfigListModel::appendItem(const ConfigItem &item)
{
    // The change is made to a copy of the list, and the model's own rows are left alone here.
    QList<ConfigItem> items = m_deps.configManager->rootItems();
    items.append(item);
    return saveConfiguration(items);
}

// Keeps the item's place in the list. If the id is no longer there nothing is saved, and the false
// return leaves the editor open.
bool ConfigListModel::replaceItem(const ConfigItem &item)
{
    QList<ConfigItem> items = m_deps.configManager->rootItems();
    for (ConfigItem &existing : items) {
        if (existing.id == item.id) {
            existing = item;
            return saveConfiguration(items);
        }
    }
    return false;
}

// Returns true if the save has to stop because the stored item no longer equals the one the editor
// was opened with. It then presents the reason; the draft stays open.
bool ConfigListModel::refuseChangedSinceOpened(const QUuid &id)
{
    // Without a snapshot for this id there is nothing to compare with, and the save goes on.
    if (!m_storedAtEditorOpen || m_storedAtEditorOpen->id != id)
        return false;
    const QList<ConfigItem> items = m_deps.configManager->rootItems();
    const auto stored
        = std::find_if(items.cbegin(), items.cend(), [&id](const ConfigItem &item) { return item.id == id; });
    if (stored != items.cend() && *stored == *m_storedAtEditorOpen)
        return false;
    // A removed item can be named only from the snapshot. An unnamed one is shown by its trigger:
    // keys drawn as "a" and "b" read "a -> b".
    const ConfigItem &shown = stored != items.cend() ? *stored : *m_storedAtEditorOpen;
    const QString name = shown.name.trimmed().isEmpty() ? drawnKeys(shown.keys, u" -> "_s) : shown.name.trimmed();
    if (stored == items.cend()) {
        // Nothing to save the edit over; pressing confirm must not look like it did nothing.
        m_saveErrorMessage = u"Changes were not saved: "_s
            + localized("\"%1\" is no longer in the configuration file: it was removed or changed there while you "
                        "edited it. Your edit is still open; close it to keep the file's version.")
                  .arg(name);
    } else {
        // The draft holds every field as it was, so saving it would silently undo the file's change.
        m_saveErrorMessage = u"Changes were not saved: "_s
            + localized("\"%1\" was changed in the configuration file while you edited it. Your edit is still "
                        "open: confirm it again to save it over that change, or close it to keep the file's version.")
                  .arg(name);
        // The snapshot moves to the present version, so the next confirm passes unless the item
        // changes again. For a removed item it does not move, and each confirm is refused while
        // the item is missing.
        m_storedAtEditorOpen = *stored;
    }
    m_isSaveErrorPresented = true;
    Q_EMIT stateChanged();
    return true;
}

void ConfigListModel::confirmActionEditor()
{
    // The draft is validated before the comparison with the file, because a refusal there moves
    // the snapshot. An invalid draft must not use up that one warning.
    if (!m_inlineEditor || !validateActionDraft(*m_inlineEditor))
        return;
    if (m_inlineEditor->existingItemID && refuseChangedSinceOpened(*m_inlineEditor->existingItemID))
        return;
    const std::optional<ConfigItem> item = buildActionItem(*m_inlineEditor);
    if (!item)
        return;
    // Each failure from here on leaves the draft open with its edits; it is closed only after a
    // successful save.
    const bool saved = m_inlineEditor->isNew() ? appendItem(*item) : replaceItem(*item);
    if (!saved)
        return;
    m_inlineEditor.reset();
    syncKeyboardScope();
    Q_EMIT stateChanged();
}

void ConfigListModel::confirmGroupEditor()
{
    if (!m_groupEditor || !validateGroupDraft(*m_groupEditor))
        return;
    if (m_groupEditor->existingItemID && refuseChangedSinceOpened(*m_groupEditor->existingItemID))
        return;
    const InlineGroupEditorState draft = *m_groupEditor;
    const QString name = draft.name.trimmed();
    // A group needs a name that is more than blanks; without one nothing is saved and the editor
    // stays open.
    if (name.isEmpty())
        return;
    ConfigItem item;
    item.id = draft.existingItemID.value_or(QUuid::createUuid());
    item.name = name;
    item.keys = draft.keys;
    item.type = ItemType::Group;
    item.isEnabled = draft.isEnabled;
    // When off, the setting is left out of the item, not stored as false.
    if (draft.allowsPassthroughPrefix)
        item.allowsPassthroughPrefix = true;

    bool saved = false;
    if (draft.isNew()) {
        saved = appendItem(item);
    } else if (normalizedKeys(draft.originalKeys) == normalizedKeys(draft.keys)) {
        // The trigger is the same after normalizing, so nested items keep their keys and the group
        // alone is replaced.
        saved = replaceItem(item);
    } else {
        QList<ConfigItem> items = m_deps.configManager->rootItems();
        const auto found = std::find_if(
            items.begin(), items.end(), [&](const ConfigItem &existing) { return existing.id == item.id; });
        if (found == items.end())
            return;
        // Name, enabled state and passthrough first; the rewrite then moves the keys of all.
        *found = item;
        // The group gets its old keys back for the moment: the rewrite is told to go from the old
        // trigger to the new one, so the items it receives must still hold the old.
        found->keys = draft.originalKeys;
        auto rewritten = rewriteGroupTrigger(items, item.id, draft.originalKeys, draft.keys);
        if (!rewritten)
            return;
        // The group and its moved items are saved in one write, so the configuration does not hold
        // a half-moved group.
        saved = saveConfiguration(rewritten.value().items);
    }
    if (!saved)
        return;
    m_groupEditor.reset();
    syncKeyboardScope();
    Q_EMIT stateChanged();
}

void ConfigListModel::cancelInlineEditor()
{
    // Closes the open draft without saving. With none open it returns early, and neither the
    // keyboard scope nor the views hear of it.
    if (m_inlineEditor)
        m_inlineEditor.reset();
    else if (m_groupEditor)
        m_groupEditor.reset();
    else
        return;
    syncKeyboardScope();
    Q_EMIT stateChanged();
}

void ConfigListModel::closeActionEditor()
{
    m_inlineEditor.reset();
    syncKeyboardScope();
    Q_EMIT stateChanged();
}

void ConfigListModel::closeGroupEditor()
{
    m_groupEditor.reset();
    syncKeyboardScope();
    Q_EMIT stateChanged();
}

void ConfigListModel::closeEditors()
{
    m_inlineEditor.reset();
    m_groupEditor.reset();
    syncKeyboardScope();
    Q_EMIT stateChanged();
}

// MARK: - Editor sheet

void ConfigListModel::setEditorSheetPresented(bool presented)
{
    // Only closing is handled, which discards the draft; opening happens through the begin
    // functions, which set one.
    if (!presented)
        closeEditors();
}

// The hint id contains the draft's own id, and the last form serves when no editor is open. The
// confirm button's id is formed the same way.
QString ConfigListModel::editorCancelHintID() const
{
    if (m_inlineEditor)
        return u"main.editor."_s + uuidText(m_inlineEditor->id) + u".cancel"_s;
    if (m_groupEditor)
        return u"main.groupEditor."_s + uuidText(m_groupEditor->id) + u".cancel"_s;
    return u"main.editor.cancel"_s;
}

QString ConfigListModel::editorConfirmHintID() const
{
    if (m_inlineEditor)
        return u"main.editor."_s + uuidText(m_inlineEditor->id) + u".confirm"_s;
    if (m_groupEditor)
        return u"main.groupEditor."_s + uuidText(m_groupEditor->id) + u".confirm"_s;
    return u"main.editor.confirm"_s;
}

QString ConfigListModel::editorSubmitTitle() const
{
    // With no draft open the title is that of a new item, "Save".
    const bool isNew = m_inlineEditor ? m_inlineEditor->isNew() : m_groupEditor ? m_groupEditor->isNew() : true;
    return isNew ? localized("Save") : localized("Update");
}

bool ConfigListModel::isEditorDraftValid() const
{
    if (m_inlineEditor)
        return validateActionDraft(*m_inlineEditor);
    if (m_groupEditor)
        return validateGroupDraft(*m_groupEditor);
    return false;
}

// MARK: - Copy, paste, duplicate, delete

bool ConfigListModel::hasCopyableSelection() const
{
    return selectedActionItem().has_value();
}

void ConfigListModel::copySelection()
{
    if (const std::optional<ConfigItem> item = selectedActionItem())
        writePasteboard(*item);
}

bool ConfigListModel::writePasteboard(const ConfigItem &item)
{
    return copyConfigItemToClipboard(*m_deps.clipboard, item);
}

bool ConfigListModel::canPaste() const
{
    // Reads the clipboard at each call. The conditions are the same as in pasteSelection(), which
    // reads it again because the content can change between the two.
    const std::optional<ConfigItem> item = readConfigItemFromClipboard(*m_deps.clipboard);
    return item && item->type == ItemType::Action && item->action;
}

bool ConfigListModel::pasteSelection()
{
    const std::optional<ConfigItem> item = readConfigItemFromClipboard(*m_deps.clipboard);
    if (!item || item->type != ItemType::Action || !item->action)
        return false;
    beginPastedAction(*item);
    return true;
}

void ConfigListModel::beginPastedAction(const ConfigItem &item)
{
    if (item.type != ItemType::Action || !item.action)
        return;
    m_groupEditor.reset();
    // The pasted item's id and trigger are left out on purpose of saving a separate item: the
    // draft takes over action, name and enabled state and asks for the trigger recorder at once.
    InlineActionEditorState draft;
    draft.existingAction = item.action;
    draft.existingActionKey = actionKey(*item.action);
    draft.selectedActionKey = draft.existingActionKey;
    draft.name = item.name;
    draft.actionParams = item.action->params;
    draft.isEnabled = item.isEnabled;
    draft.activationRequest = InlineEditorActivationRequest::make(InlineEditorActivationRequest::Kind::triggerRecorder);
    m_inlineEditor = draft;
    syncKeyboardScope();
    Q_EMIT stateChanged();
}

void ConfigListModel::duplicateSelection()
{
    const std::optional<ConfigItem> item = selectedActionItem();
    // Duplicating goes through the clipboard and replaces what it held. If writing fails nothing
    // is pasted, as an older item could still be there.
    if (item && writePasteboard(*item))
        pasteSelection();
}

void ConfigListModel::deleteSelection()
{
    // Deleting waits until the editor is closed; deleteNode() checks again, since a draft may be
    // opened while the prompt is shown.
    if (m_inlineEditor || m_groupEditor)
        return;
    const std::optional<FlatNode> row = selectedFlatNode();
    if (!row || !row->node.item)
        return;
    const ConfirmationRequest request = deletePrompt(*row->node.item);
    // The prompt's id and the item's id are kept so that refreshDeletePrompt() can recognise this
    // prompt and update it when the items change.
    m_deletePromptID = request.id;
    m_deletePromptItemID = row->node.item->id;
    m_deps.registry->requestConfirmation(request);
}

ConfirmationRequest ConfigListModel::deletePrompt(const ConfigItem &item)
{
    ConfirmationRequest request;
    request.title = u"Delete "_s + itemTitle(item) + u"?"_s;
    request.message = localized("This operation will delete the selected shortcut and all nested items.");
    request.confirmTitle = localized("Confirm [enter]");
    request.cancelTitle = localized("Cancel [esc]");
    request.confirmIsDestructive = true;
    // Holds the item's id, not the item, so confirming acts on the tree as it is at that moment.
    request.confirmAction = [weak = QPointer(this), id = item.id] {
        if (weak)
            weak->deleteNodeForItem(id);
    };
    request.cancelAction = [] {};
    return request;
}

// Keeps a waiting delete prompt in step with the items: it is withdrawn if its item is gone and
// renewed if the title changed. It has to run after the rows were replaced.
void ConfigListModel::refreshDeletePrompt()
{
    const std::optional<ConfirmationRequest> &pending = m_deps.registry->confirmationRequest();
    // Another prompt may have taken the place of this one, or it was answered. The stored id is
    // then forgotten, so that a foreign prompt is left alone.
    if (m_deletePromptID.isNull() || !pending || pending->id != m_deletePromptID) {
        m_deletePromptID = QUuid();
        return;
    }
    const QList<ConfigItem> items = m_deps.configManager->rootItems();
    const auto item = std::find_if(
        items.cbegin(), items.cend(), [this](const ConfigItem &candidate) { return candidate.id == m_deletePromptItemID; });
    if (item == items.cend()) {
        m_deps.registry->withdrawConfirmation(m_deletePromptID);
        m_deletePromptID = QUuid();
        return;
    }
    ConfirmationRequest updated = deletePrompt(*item);
    // Of the texts, only the title depends on the item, so an equal title means there is nothing
    // to show anew.
    if (updated.title == pending->title)
        return;
    // The renewed prompt keeps the old id, or the next refresh would take it for someone else's.
    updated.id = m_deletePromptID;
    m_deps.registry->requestConfirmation(updated);
}

void ConfigListModel::deleteNode(const HierarchyNode &node)
{
    // A draft may be about to write into this subtree; the editor must be closed first.
    if (m_inlineEditor || m_groupEditor)
        return;
    QSet<QUuid> ids;
    // A row can come from the filtered tree, which may lack children the search hides. The
    // unfiltered node is used so that these go too: if a search shows one of a group's three
    // items, deleting the group removes all three.
    const HierarchyNode *full = findNode(m_hierarchyRoots, node.id);
    collectItemIDs(full ? *full : node, ids);
    QList<ConfigItem> items = m_deps.configManager->rootItems();
    items.removeIf([&](const ConfigItem &item) { return ids.contains(item.id); });
    // The result is not needed, because saveConfiguration() presents a failure itself.
    saveConfiguration(items);
}

void ConfigListModel::collectItemIDs(const HierarchyNode &node, QSet<QUuid> &ids) const
{
    // A node without an item adds no id of its own, but its children are still visited.
    if (node.item)
        ids.insert(node.item->id);
    if (node.children)
        for (const HierarchyNode &child : *node.children)
            collectItemIDs(child, ids);
}

// Searches depth first. The pointer leads into the given tree and is valid only until that tree is
// replaced.
const HierarchyNode *ConfigListModel::findNode(const QList<HierarchyNode> &nodes, const QString &id) const
{
    for (const HierarchyNode &node : nodes) {
        if (node.id == id)
            return &node;
        if (node.children)
            if (const HierarchyNode *found = findNode(*node.children, id))
                return found;
    }
    return nullptr;
}

// MARK: - Keyboard

void ConfigListModel::registerListActions()
{
    AppActionRegistry &registry = *m_deps.registry;
    // Clears the owner's earlier actions first, so that appearing again does not register them
    // twice.
    registry.unregister(m_keyboardOwner);
    const QPointer<ConfigListModel> weak(this);
    // Turns a const member test into an enabled check that asks the model at each call and answers
    // false once the model is gone.
    const auto when = [weak](bool (ConfigListModel::*test)() const) {
        return [weak, test] { return weak && (weak.data()->*test)(); };
    };
    const auto run = [weak](std::function<void(ConfigListModel &)> perform) {
        return [weak, perform] {
            if (weak)
                perform(*weak);
        };
    };
    const auto add = [&](AppActionID id, AppKeyboardScope scope, std::function<bool()> isEnabled,
                         std::function<void(ConfigListModel &)> perform) {
        // Each action is filed under m_keyboardOwner, the key by which handleDisappear() and the
        // destructor remove them together.
        registry.registerAction(id, scope, m_keyboardOwner, std::move(isEnabled), run(std::move(perform)));
    };
    const auto always = [] { return true; };
    using ID = AppActionID;
    using Kind = InlineEditorActivationRequest::Kind;
    constexpr AppKeyboardScope list = AppKeyboardScope::mainList;
    constexpr AppKeyboardScope editor = AppKeyboardScope::inlineEditor;

    add(ID::listSelectNext, list, always, [](ConfigListModel &m) { m.moveSelection(1); });
    add(ID::listSelectPrevious, list, always, [](ConfigListModel &m) { m.moveSelection(-1); });
    add(ID::focusSearch, list, always, [](ConfigListModel &m) { m.focusSearch(); });
    add(ID::newShortcut, list, always, [](ConfigListModel &m) { m.beginNewShortcut(); });
    add(ID::newRowShortcut, list, always, [](ConfigListModel &m) { m.beginNewShortcut(); });
    add(ID::copySelection, list, when(&ConfigListModel::hasCopyableSelection),
        [](ConfigListModel &m) { m.copySelection(); });
    add(ID::pasteSelection, list, when(&ConfigListModel::canPaste), [](ConfigListModel &m) { m.pasteSelection(); });
    add(ID::duplicateSelection, list, when(&ConfigListModel::hasCopyableSelection),
        [](ConfigListModel &m) { m.duplicateSelection(); });
    add(ID::editSelection, list, always, [](ConfigListModel &m) { m.editSelection(std::nullopt); });
    add(ID::deleteSelection, list, always, [](ConfigListModel &m) { m.deleteSelection(); });
    add(ID::confirm, list, always, [](ConfigListModel &m) { m.confirm(); });
    add(ID::cancel, list, always, [](ConfigListModel &m) { m.cancel(); });
    add(ID::editTrigger, editor, always, [](ConfigListModel &m) { m.editTrigger(); });
    add(ID::editName, editor, when(&ConfigListModel::canEditName),
        [](ConfigListModel &m) { m.activateInlineEditor(Kind::name); });
    add(ID::editAction, editor, when(&ConfigListModel::canEditName),
        [](ConfigListModel &m) { m.activateInlineEditor(Kind::actionTypePicker); });
    add(ID::backToActionTypes, editor, when(&ConfigListModel::canGoBackToActionTypes),
        [](ConfigListModel &m) { m.activateInlineEditor(Kind::actionTypePicker); });
    add(ID::focusActionTypeSearch, editor, when(&ConfigListModel::canEditName),
        [](ConfigListModel &m) { m.activateInlineEditor(Kind::actionTypeSearch); });
    add(ID::toggleActionEnabled, editor, when(&ConfigListModel::canEditName),
        [](ConfigListModel &m) { m.toggleDraftEnabled(); });
    add(ID::confirm, editor, always, [](ConfigListModel &m) { m.confirm(); });
    // In the editor scope, cancel closes just the draft; the list's cancel also ends a recording
    // or the search focus.
    add(ID::cancel, editor, always, [](ConfigListModel &m) { m.cancelInlineEditor(); });
}

void ConfigListModel::moveSelection(int delta)
{
    if (m_flatHierarchy.isEmpty())
        return;
    const int current = selectedRowIndex().value_or(0);
    // The ends hold and do not wrap round: with three rows, one step down from row 2 gives 3,
    // which is clamped to 2.
    const int target = std::clamp(current + delta, 0, int(m_flatHierarchy.size()) - 1);
    const QString id = m_flatHierarchy.at(target).node.id;
    // Compared with a list of one id, so a step reduces a selection of several rows to one, even
    // if the target was among them.
    if (m_selection == QStringList { id })
        return;
    m_selection = { id };
    requestScroll();
    Q_EMIT stateChanged();
}

void ConfigListModel::focusSearch()
{
    setSearchFocused(true);
}

void ConfigListModel::beginNewShortcut()
{
    beginNewAction(std::nullopt);
}

// MARK: - Search

void ConfigListModel::clearSearchFocus()
{
    setSearchFocused(false);
    // Repeats the removal because setSearchFocused() returns early when the flag is already off;
    // the engine must not stay suspended through a leftover reason.
    m_deps.engine->removeSuspensionReason(kSearchFocusReason);
}

void ConfigListModel::startSearchRecording()
{
    // A press during a recording restarts it; the earlier recorder's reports, queued until the
    // new recording runs, belong to an older generation and are ignored.
    endSearchRecorder(true);
    // Row-hint mode is ended through the registry's own cancel action before the recorder starts
    // to take keys.
    if (m_deps.registry->isRowHintModeActive())
        m_deps.registry->perform(AppActionID::cancel);
    setSearchRecording(true);
    m_deps.engine->addSuspensionReason(kSearchRecordingReason);

    const quint64 generation = ++m_recordingGeneration;
    std::shared_ptr<KeyRecordingHandler> recorder = m_deps.makeSearchRecorder();
    const QPointer<ConfigListModel> weak(this);
    // The recorder's callbacks only post to the executor. The model is read and changed there,
    // with the generation carried along to sort out old reports.
    MainExecutor *executor = m_deps.executor;
    recorder->setOnUpdate([weak, executor, generation](const QStringList &tokens) {
        executor->post([weak, generation, tokens] {
            if (weak)
                weak->searchRecordingDidUpdate(generation, tokens);
        });
    });
    recorder->setOnCompletion([weak, executor, generation](const QStringList &tokens) {
        executor->post([weak, generation, tokens] {
            if (weak)
                weak->searchRecordingDidFinish(generation, tokens);
        });
    });
    m_searchRecorder = recorder;
    // Started last, with both callbacks and the member in place, so that a report made during the
    // start finds everything ready.
    recorder->start();
}

// The generation is not raised, so what the recorder reports on stopping is still accepted a turn
// later. The flag and the engine's suspension end at once, without waiting for it.
void ConfigListModel::stopSearchRecording()
{
    if (m_searchRecorder) {
        // The recorder's own stop reports the empty update that clears the text.
        m_searchRecorder->stop();
        m_searchRecorder.reset();
    }
    setSearchRecording(false);
    m_deps.engine->removeSuspensionReason(kSearchRecordingReason);
}

void ConfigListModel::endSearchRecorder(bool reportCompletion)
{
    if (!m_searchRecorder)
        return;
    // The member is emptied before the recorder is stopped, and the local reference keeps the
    // recorder alive until its stop() has returned.
    const std::shared_ptr<KeyRecordingHandler> recorder = std::exchange(m_searchRecorder, nullptr);
    recorder->stop();
    if (!reportCompletion)
        return;
    // Delivered like the recorder's own report: one queue turn later, for its own recording.
    m_deps.executor->post([weak = QPointer(this), generation = m_recordingGeneration] {
        if (weak)
            weak->searchRecordingDidFinish(generation, {});
    });
}

// Ends one thing per press, in this order: the recording, the open draft, the search focus. An
// open draft thus survives the press that stops a recording.
void ConfigListModel::cancel()
{
    if (m_isRecordingSearch) {
        stopSearchRecording();
    } else if (m_inlineEditor) {
        m_inlineEditor.reset();
        syncKeyboardScope();
        Q_EMIT stateChanged();
    } else if (m_groupEditor) {
        m_groupEditor.reset();
        syncKeyboardScope();
        Q_EMIT stateChanged();
    } else if (m_isSearchFocused) {
        clearSearchFocus();
    }
}

void ConfigListModel::applicationDidResignActive()
{
    // Losing the application's focus ends the search focus and row-hint mode; an open draft stays.
    clearSearchFocus();
    if (m_deps.registry->isRowHintModeActive())
        m_deps.registry->perform(AppActionID::cancel);
}

void ConfigListModel::resetSearchState()
{
    clearSearchFocus();
    setSearchRecording(false);
    endSearchRecorder(true);
    m_deps.engine->removeSuspensionReason(kSearchRecordingReason);
}

void ConfigListModel::searchRecordingDidUpdate(quint64 generation, const QStringList &tokens)
{
    // Reports arrive a queue turn late, and a new recording may have begun meanwhile; those of an
    // older one must not overwrite its text.
    if (generation != m_recordingGeneration)
        return;
    // Keys drawn as "ctrl" and "k" search for "ctrl+k"; an empty update clears the search.
    setSearchText(drawnKeys(tokens, u"+"_s));
}

void ConfigListModel::searchRecordingDidFinish(quint64 generation, const QStringList &tokens)
{
    if (generation != m_recordingGeneration)
        return;
    // An empty completion comes from a recording that was ended without keys, and it leaves the
    // search text as it is.
    if (!tokens.isEmpty())
        setSearchText(drawnKeys(tokens, u"+"_s));
    setSearchRecording(false);
    m_deps.engine->removeSuspensionReason(kSearchRecordingReason);
    // Dropped here, one queue turn after the recorder reported: never inside its own call.
    m_searchRecorder.reset();
}

void ConfigListModel::setSearchRecording(bool recording)
{
    if (recording == m_isRecordingSearch)
        return;
    m_isRecordingSearch = recording;
    Q_EMIT stateChanged();
}

// MARK: - Helpers

PluginRegistry ConfigListModel::plugins() const
{
    // Asked for anew at each call, so titles and checks follow the plugins as they are now.
    // Without a provider, lookups see an empty registry.
    return m_deps.pluginRegistry ? m_deps.pluginRegistry() : PluginRegistry {};
}

std::optional<PluginActionDescriptor> ConfigListModel::activeActionDescriptor(
    const QString &pluginID, const QString &actionID) const
{
    return PluginManager::actionDescriptor(pluginID, actionID, plugins().activePluginsByID);
}

void ConfigListModel::selectOnly(const QString &id)
{
    if (m_selection == QStringList { id })
        return;
    m_selection = { id };
    Q_EMIT stateChanged();
}

void ConfigListModel::requestScroll()
{
    // A new id for each request makes asking for the same row twice a visible change, so the view
    // can scroll again.
    m_selectionScrollRequest = QUuid::createUuid();
    Q_EMIT stateChanged();
}

} // namespace pellix
