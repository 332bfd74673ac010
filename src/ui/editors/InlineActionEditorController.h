#pragma once

#include "commands/plugins/PluginActionReference.h"
#include "config/ConfigItem.h"
#include "core/Executor.h"
#include "ui/editors/ActionTypeHintList.h"
#include "ui/editors/EditorDrafts.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

class AppActionRegistry;
class KeyHold;

/// The behaviour of the action editor card, without widgets: which block has the keyboard, the
/// type picker and its filter and row hints, choosing a type, the activation requests the list's
/// keyboard actions send, and whether a text input holds the keyboard. Every edit is written
/// through the draft binding at once; the list validates, commits and saves. Main thread only.
///
/// Activation requests: dispatching copies the draft's pending request and handles it on the next
/// turn of the main queue. A request is current while the draft still holds one with its id;
/// every step checks that first, so a replaced or cleared request is never served. A hint target
/// that is not registered yet is tried once more 0.05 s later; after that the request stays
/// pending until it is dispatched again (the card appears, the request or the selected type
/// changes, or a type is chosen).
///
/// While the type picker is shown, the parameters block (name field and form fields) is hidden
/// and counts as having no hint targets, so a request for one of them waits until the parameters
/// show instead of editing a field the user cannot see.
class InlineActionEditorController : public QObject
{
    Q_OBJECT

public:
    enum class ActiveBlock { action, trigger };

    /// A two-way binding to the list's draft; `get` gives null once the draft is gone.
    struct DraftBinding
    {
        std::function<const InlineActionEditorState *()> get;
        std::function<void(const InlineActionEditorState &)> set;
    };

    struct Dependencies
    {
        AppActionRegistry *registry = nullptr;
        /// Null: the live main queue.
        MainExecutor *executor = nullptr;
        /// The plugin catalogue as it is now; read at every question, never cached.
        std::function<PluginRegistry()> plugins;
        /// The configured items, for the trigger conflict check.
        std::function<QList<ConfigItem>()> items;
        /// Whether a text input of the key window holds the keyboard now.
        std::function<bool()> isTextInputFocused;
    };

    InlineActionEditorController(DraftBinding draft, Dependencies dependencies,
        std::function<void()> restoreMainRowHints, QObject *parent = nullptr);
    /// Runs `restoreMainRowHints` when the card appeared and did not disappear yet.
    ~InlineActionEditorController() override;

    /// "main.editor." and the draft's id in upper-case hyphenated form.
    QString hintPrefix() const;

    // View state.

    std::optional<ActiveBlock> activeBlock() const { return m_activeBlock; }
    bool isActionTypePickerPresented() const { return m_isActionTypePickerPresented; }
    const QString &actionTypeFilter() const { return m_actionTypeFilter; }
    void setActionTypeFilter(const QString &filter);
    bool isActionTypeFilterFocused() const { return m_isActionTypeFilterFocused; }
    void setActionTypeFilterFocused(bool focused);
    bool isNameFocused() const { return m_isNameFocused; }
    void setNameFocused(bool focused);
    bool isTextInputFocused() const { return m_isTextInputFocused; }
    bool isTriggerRecorderActive() const { return m_isTriggerRecorderActive; }
    /// Whether a letter typed now is text of a field or a step of the trigger rather than a
    /// command of the card.
    bool takesLetters() const { return m_isTextInputFocused || m_isTriggerRecorderActive; }
    /// The trigger recorder's `onRecordingChange`.
    void setTriggerRecorderActive(bool active);

    // Lifecycle.

    /// A new draft without a type opens on the picker; then the text focus is read and any pending
    /// request dispatched.
    void handleAppear();
    /// Runs `restoreMainRowHints`, once however often the card disappears.
    void handleDisappear();
    /// Tells the controller the draft may have changed: a new request id or selected key
    /// dispatches the pending request. Unchanged values do nothing.
    void draftDidChange();

    // Activation requests.

    void dispatchActivationRequest();
    void handleActivationRequest(const InlineEditorActivationRequest &request);
    /// The Edit trigger button: a fresh request for the recorder.
    void requestTriggerRecorder();

    // The type picker.

    QList<PluginActionReference> actionReferences() const;
    QList<ActionTypeHintList::Item> actionTypeItems() const;
    /// The references the picker lists for the current filter, in reference order.
    QList<PluginActionReference> filteredActionReferences() const;
    QHash<QString, ShortcutRowHintBinding> actionTypeRowHintBindings() const;
    /// Publishes the picker's row hints while it has the keyboard, clears them otherwise.
    void syncActionTypeRowHints();
    void selectActionReference(const PluginActionReference &reference);
    /// Chooses a type: applies it unless it is already selected, then closes the picker.
    void selectActionType(const QString &key);
    /// Sets the key and its parameters (the saved ones for the item's own type, else the
    /// defaults); a key that does not resolve changes nothing.
    void applySelectedActionKey(const QString &key);
    /// The back button and the Backspace action: shows the picker, keeps the draft.
    void showActionTypePicker();

    // The parameters block and footer.

    void toggleEnabled();
    void focusNameField();
    /// The "[⌫]" hint is dimmed while Backspace would edit a field or be recorded.
    bool isBackspaceHintDimmed() const;
    /// The footer's status key: the first binding of the enable toggle, "T" by default.
    static QString statusKeyLabel();

    // Text input tracking.

    void refreshTextInputFocus();
    /// A text input began editing: read at once.
    void textInputDidBeginEditing();
    /// A text input ended editing: read on the next turn, once the keyboard has moved on.
    void textInputDidEndEditing();

Q_SIGNALS:
    /// After every change of the view state above or of the draft made here.
    void stateChanged();
    /// The picker's filter field should take the keyboard.
    void actionTypeFilterFocusRequested();

private:
    const InlineActionEditorState *draft() const { return m_draft.get(); }
    void writeDraft(const InlineActionEditorState &draft);
    bool isCurrent(const InlineEditorActivationRequest &request) const;
    void clearRequest();
    /// The hint action under the id, unless it belongs to a block that is hidden now.
    std::function<void()> visibleHintAction(const QString &id) const;
    /// `hold` keeps the keys typed meanwhile back until the request has moved the focus or given up.
    void handleActivationRequest(const InlineEditorActivationRequest &request, KeyHold hold);
    void runHintOrRetry(const InlineEditorActivationRequest &request, const QString &id, KeyHold hold);
    void retryHintActivation(const InlineEditorActivationRequest &request, const QString &id, KeyHold hold);
    void setActiveBlock(ActiveBlock block);
    void setActionTypePickerPresented(bool presented);
    void post(Task task);
    void postAfter(double seconds, Task task);

    DraftBinding m_draft;
    Dependencies m_deps;
    std::function<void()> m_restoreMainRowHints;
    std::optional<ActiveBlock> m_activeBlock;
    bool m_isActionTypePickerPresented = false;
    QString m_actionTypeFilter;
    bool m_isActionTypeFilterFocused = false;
    bool m_isNameFocused = false;
    bool m_isTextInputFocused = false;
    bool m_isTriggerRecorderActive = false;
    bool m_hasAppeared = false;
    bool m_hasDisappeared = false;
    /// The observed draft values; absent before the first look.
    std::optional<std::optional<QUuid>> m_observedRequestID;
    std::optional<std::optional<QString>> m_observedActionKey;
    std::optional<QUuid> m_queuedRequestID;
    /// Queued work holds a weak copy, so it does nothing once the controller is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pellix
