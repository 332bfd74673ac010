#pragma once

#include "commands/plugins/ConfigActionTitles.h"
#include "commands/plugins/PluginDescriptor.h"
#include "config/ConfigClipboard.h"
#include "config/ConfigHierarchyBuilder.h"
#include "config/ConfigItem.h"
#include "core/Executor.h"
#include "engine/EngineSuspending.h"
#include "navigation/ConfirmationRequest.h"
#include "ui/editors/EditorDrafts.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

class AppActionRegistry;
class ConfigManager;
class KeyRecordingHandler;

/// What the list model talks to. All are required except `pluginRegistry` (none: no plugins).
struct ConfigListModelDependencies
{
    ConfigManager *configManager = nullptr;
    AppActionRegistry *registry = nullptr;
    EngineSuspending *engine = nullptr;
    /// The plugin catalogue as it is now (discovered descriptors and the active ones).
    std::function<PluginRegistry()> pluginRegistry;
    ConfigClipboardWriting *clipboard = nullptr;
    /// A new recorder for the search: timeout completion, no maximum, no validator.
    std::function<std::unique_ptr<KeyRecordingHandler>()> makeSearchRecorder;
    MainExecutor *executor = nullptr;
    /// Names an unnamed item's application as it names itself; none: by its file name.
    ApplicationNameReading applicationNames;
};

/// The state and operations of the configuration list screen: the trigger tree and its visible
/// rows, the selection, the search (typed or recorded), the two editor drafts and their commits,
/// copy, paste, duplicate and delete, and the list's keyboard handlers. Every change of the
/// configuration builds a whole new item list from the store and saves it; the rows follow the
/// store's publication. The widgets only show this state and forward gestures. Main thread only.
class ConfigListModel : public QObject
{
    Q_OBJECT

public:
    static inline const QString kSearchFocusReason = QStringLiteral("SearchFocus");
    static inline const QString kSearchRecordingReason = QStringLiteral("SearchRecording");

    explicit ConfigListModel(ConfigListModelDependencies dependencies, QObject *parent = nullptr);
    ~ConfigListModel() override;

    // State.

    /// Row ids; the first one is the selected row. The model itself only ever stores one.
    const QStringList &selection() const { return m_selection; }
    /// The list's own multi-selection (modifier clicks).
    void setSelection(const QStringList &ids);
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool isRecordingSearch() const { return m_isRecordingSearch; }
    KeyRecordingHandler *searchRecordingHandler() const { return m_searchRecorder.get(); }
    bool isSearchFocused() const { return m_isSearchFocused; }
    /// The focus binding of the search field: every change adds or removes "SearchFocus".
    void setSearchFocused(bool focused);
    const QList<HierarchyNode> &hierarchyRoots() const { return m_hierarchyRoots; }
    const QList<FlatNode> &flatHierarchy() const { return m_flatHierarchy; }
    const std::optional<InlineActionEditorState> &inlineEditor() const { return m_inlineEditor; }
    const std::optional<InlineGroupEditorState> &groupEditor() const { return m_groupEditor; }
    /// The cards' two-way bindings: a write replaces the open draft; without one it does nothing.
    void setInlineEditor(const InlineActionEditorState &draft);
    void setGroupEditor(const InlineGroupEditorState &draft);
    QUuid selectionScrollRequest() const { return m_selectionScrollRequest; }
    const QString &keyboardOwner() const { return m_keyboardOwner; }
    bool isSaveErrorPresented() const { return m_isSaveErrorPresented; }
    const QString &saveErrorMessage() const { return m_saveErrorMessage; }
    /// The alert's "OK".
    void dismissSaveError();
    /// Why the configuration file could not be opened in the editor, while its alert is up; empty
    /// otherwise.
    const QString &editorOpenFailure() const { return m_editorOpenFailure; }
    /// That alert's "OK".
    void dismissEditorOpenFailure();

    // Lifecycle and rows.

    void handleAppear();
    void handleDisappear();
    void rebuildHierarchy(bool force);
    /// Builds the tree of the store's items on `queue` and shows it on a later main-thread turn,
    /// unless a newer tree came meanwhile.
    void rebuildHierarchyOn(const std::shared_ptr<SerialExecutor> &queue);
    struct BuiltHierarchy;
    /// Takes the built tree in, leaving the one it replaces in `built`.
    void adoptHierarchy(quint64 generation, BuiltHierarchy &built);
    void rowsReplaced();
    void syncKeyboardScope();
    void registerListActions();
    void reconcileSelection();
    void refreshRowHints();
    void selectRowFromHint(const QString &rowID);
    std::optional<FlatNode> selectedFlatNode() const;
    std::optional<int> selectedRowIndex() const;
    std::optional<ConfigItem> selectedActionItem() const;
    /// False after a reported failure (the alert is up).
    bool saveConfiguration(const QList<ConfigItem> &items);
    void reloadConfiguration();
    /// A failure, which comes later, raises its alert.
    void openConfigurationInEditor();
    std::optional<QString> actionKindLabel(const ConfigItem &item) const;
    QString itemTitle(const ConfigItem &item) const;
    void deleteNodeForItem(const QUuid &itemID);

    // Editing.

    void beginNewAction(const std::optional<HierarchyNode> &parent);
    void beginEditAction(const ConfigItem &item, std::optional<InlineEditorActivationRequest::Kind> activation);
    void beginEditGroup(const ConfigItem &item);
    void beginEditIntermediateGroup(const HierarchyNode &node);
    void editSelection(std::optional<InlineEditorActivationRequest::Kind> activation);
    void activateInlineEditor(InlineEditorActivationRequest::Kind kind);
    void editTrigger();
    void activateGroupTriggerRecorder();
    bool canEditName() const;
    bool canGoBackToActionTypes() const;
    void toggleDraftEnabled();
    void confirm();
    void confirmActionEditor();
    void confirmGroupEditor();
    bool validateActionDraft(const InlineActionEditorState &draft) const;
    bool validateGroupDraft(const InlineGroupEditorState &draft) const;
    std::optional<ConfigItem> buildActionItem(const InlineActionEditorState &draft) const;
    bool appendItem(const ConfigItem &item);
    bool replaceItem(const ConfigItem &item);
    /// Whether the stored item `id` changed or went away (an edit of the file) since its editor
    /// opened; then nothing is saved and the alert says so. A changed item is refused once:
    /// confirming again saves over that change.
    bool refuseChangedSinceOpened(const QUuid &id);
    void cancelInlineEditor();
    void closeActionEditor();
    void closeGroupEditor();
    void closeEditors();

    // The editor sheet's derived values.

    bool isEditorSheetPresented() const { return m_inlineEditor || m_groupEditor; }
    /// Writing false (the window dismissed the sheet) discards both drafts; true does nothing.
    void setEditorSheetPresented(bool presented);
    QString editorCancelHintID() const;
    QString editorConfirmHintID() const;
    QString editorSubmitTitle() const;
    bool isEditorDraftValid() const;

    // Copy, paste, duplicate, delete.

    bool hasCopyableSelection() const;
    void copySelection();
    bool writePasteboard(const ConfigItem &item);
    bool canPaste() const;
    bool pasteSelection();
    void beginPastedAction(const ConfigItem &item);
    void duplicateSelection();
    void deleteSelection();
    /// The row's own Delete: removes at once, with everything under the node in the whole tree.
    void deleteNode(const HierarchyNode &node);

    // Keyboard-only operations and the search.

    void moveSelection(int delta);
    void focusSearch();
    void beginNewShortcut();
    void clearSearchFocus();
    void startSearchRecording();
    void stopSearchRecording();
    /// Escape on the list: the recording, then a draft, then the search focus.
    void cancel();
    void applicationDidResignActive();
    void resetSearchState();

Q_SIGNALS:
    /// After every change of the state above.
    void stateChanged();

private:
    PluginRegistry plugins() const;
    std::optional<PluginActionDescriptor> activeActionDescriptor(
        const QString &pluginID, const QString &actionID) const;
    void selectOnly(const QString &id);
    void requestScroll();
    void setSearchRecording(bool recording);
    /// Stops the held recorder; its completion, when asked for, is queued as an empty result.
    void endSearchRecorder(bool reportCompletion);
    void searchRecordingDidUpdate(quint64 generation, const QStringList &tokens);
    void searchRecordingDidFinish(quint64 generation, const QStringList &tokens);
    void collectItemIDs(const HierarchyNode &node, QSet<QUuid> &ids) const;
    ConfirmationRequest deletePrompt(const ConfigItem &item);
    /// After a reload: the pending delete prompt shows its item as it is now, or closes when the
    /// item is gone.
    void refreshDeletePrompt();
    const HierarchyNode *findNode(const QList<HierarchyNode> &nodes, const QString &id) const;

    ConfigListModelDependencies m_deps;
    QStringList m_selection;
    std::optional<InlineGroupEditorState> m_groupEditor;
    QString m_searchText;
    bool m_isRecordingSearch = false;
    std::shared_ptr<KeyRecordingHandler> m_searchRecorder;
    /// Which recording the queued callbacks belong to; a restart makes the older ones stale.
    quint64 m_recordingGeneration = 0;
    QList<HierarchyNode> m_hierarchyRoots;
    QList<FlatNode> m_flatHierarchy;
    /// Counts the trees built; one built off the main thread is shown only if none came after it.
    quint64 m_hierarchyGeneration = 0;
    std::optional<InlineActionEditorState> m_inlineEditor;
    QUuid m_selectionScrollRequest = QUuid::createUuid();
    bool m_isSearchFocused = false;
    QString m_keyboardOwner = QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool m_isSaveErrorPresented = false;
    /// The registry's row hints are the list's rows (not an open editor's).
    bool m_holdsRowHints = false;
    QString m_saveErrorMessage;
    QString m_editorOpenFailure;
    /// The stored item as it was when an editor opened on it.
    std::optional<ConfigItem> m_storedAtEditorOpen;
    /// The delete prompt this list raised and the item it asks about, while it may be pending.
    QUuid m_deletePromptID;
    QUuid m_deletePromptItemID;
};

} // namespace pellix
