#pragma once

#include "core/Executor.h"
#include "engine/DebugUIVisibility.h"
#include "navigation/AppActionBinding.h"
#include "navigation/AppActionDescriptor.h"
#include "navigation/AppActionID.h"
#include "navigation/AppKeyboardScope.h"
#include "navigation/ConfirmationRequest.h"
#include "navigation/HintTarget.h"
#include "navigation/ShortcutRowHintBinding.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pellix {

class KeyboardFocusResigning;
class SettingsWindowPresenting;

/// A handler that a view registered for one UI action in one scope.
struct AppActionRegistration
{
    /// The view instance that registered it, so that it can remove all of its handlers at once.
    QString owner;
    /// Asked each time the registry decides whether the action is available; none means always.
    std::function<bool()> isEnabled;
    std::function<void()> perform;

    bool answersEnabled() const { return !isEnabled || isEnabled(); }
};

/// A catalogue action paired with one of its bindings that a typed key sequence can still reach.
struct UIBindingMatch
{
    AppActionDescriptor descriptor;
    AppActionBinding binding;
};

struct AppActionRegistryDependencies
{
    /// Runs the pending-sequence timer and deferred work; none means the live main executor.
    MainExecutor *mainExecutor = nullptr;
    /// Not owned; may be set later with `setSettingsWindowPresenter`.
    SettingsWindowPresenting *settingsWindow = nullptr;
    /// Not owned; may be set later with `setKeyboardFocusResigner`.
    KeyboardFocusResigning *keyboardFocus = nullptr;
};

/// How keys inside the application's own windows turn into UI actions: the catalogue of actions,
/// the current keyboard scope, the handlers that visible views registered per scope, and the state
/// of every keyboard mode (command menu, multi-key sequences, hint mode, row hints, confirmation).
/// Main thread only.
///
/// Each published property has its own change signal, emitted after every assignment, also when
/// the value stays the same; only the operations documented as comparing first stay silent when
/// nothing changes. `stateChanged` follows every one of those signals, for observers that redraw
/// everything at once.
///
/// A key token goes through the modes in a fixed order (`handleKeyToken`): a pending confirmation,
/// Escape in a focused field of the inline editor, row-hint mode, hint mode, the command menu, then
/// the single- and multi-key bindings of the current scope.
///
/// Pending UI sequence, state machine:
///   Idle    -> Pending  a key starts a binding longer than itself (1.0 s timer starts)
///   Pending -> Pending  a key continues a longer binding (the timer starts again)
///   Pending -> Idle     a key completes a binding (its action runs); a key continues no binding
///                       (swallowed, nothing runs); the timer fires (an exact match, if any, runs);
///                       a confirmation is requested
class AppActionRegistry : public QObject, public DebugUIVisibility
{
    Q_OBJECT
    Q_PROPERTY(pellix::AppKeyboardScope currentScope READ currentScope WRITE setCurrentScope NOTIFY currentScopeChanged)
    Q_PROPERTY(pellix::AppKeyboardScope commandMenuScope READ commandMenuScope NOTIFY commandMenuScopeChanged)
    Q_PROPERTY(bool isDebugUIVisible READ isDebugUIVisible WRITE setDebugUIVisible NOTIFY isDebugUIVisibleChanged)
    Q_PROPERTY(bool isCommandMenuPresented READ isCommandMenuPresented NOTIFY isCommandMenuPresentedChanged)
    Q_PROPERTY(bool isInlineEditorPresented READ isInlineEditorPresented NOTIFY isInlineEditorPresentedChanged)
    Q_PROPERTY(QString commandMenuQuery READ commandMenuQuery WRITE setCommandMenuQuery NOTIFY commandMenuQueryChanged)
    Q_PROPERTY(bool isHintModePresented READ isHintModePresented NOTIFY isHintModePresentedChanged)
    Q_PROPERTY(QString hintInput READ hintInput NOTIFY hintInputChanged)
    Q_PROPERTY(bool isRowHintModeActive READ isRowHintModeActive NOTIFY isRowHintModeActiveChanged)
    Q_PROPERTY(QString rowHintInput READ rowHintInput NOTIFY rowHintInputChanged)
    Q_PROPERTY(std::optional<pellix::AppActionID> commandMenuSelection READ commandMenuSelection WRITE
            setCommandMenuSelection NOTIFY commandMenuSelectionChanged)
    Q_PROPERTY(QList<pellix::HintResolvedTarget> hintTargets READ hintTargets NOTIFY hintTargetsChanged)
    Q_PROPERTY(QList<pellix::ShortcutRowHintBinding> rowHintBindings READ rowHintBindings NOTIFY rowHintBindingsChanged)
    Q_PROPERTY(std::optional<pellix::ConfirmationRequest> confirmationRequest READ confirmationRequest NOTIFY
            confirmationRequestChanged)

public:
    static constexpr double kPendingUISequenceTimeout = 1.0;

    /// Uses the live main executor, no settings window and no focus port.
    explicit AppActionRegistry(QObject *parent = nullptr);
    explicit AppActionRegistry(const AppActionRegistryDependencies &dependencies, QObject *parent = nullptr);
    ~AppActionRegistry() override;

    /// The process-wide registry, created on first use on the main thread.
    static AppActionRegistry &shared();

    // Catalogue.

    /// The 26 descriptors in catalogue order, built once; titles are localised at that moment.
    static const QList<AppActionDescriptor> &catalogue();
    static QHash<AppActionID, AppActionDescriptor> descriptorsByID();
    /// The catalogue descriptor (catalogue title, not the display title).
    static std::optional<AppActionDescriptor> descriptor(AppActionID id);

    // Ports the composition root installs once the windows exist.

    void setSettingsWindowPresenter(SettingsWindowPresenting *presenter);
    void setKeyboardFocusResigner(KeyboardFocusResigning *focus);
    SettingsWindowPresenting *settingsWindowPresenter() const { return m_dependencies.settingsWindow; }
    KeyboardFocusResigning *keyboardFocusResigner() const { return m_dependencies.keyboardFocus; }

    // Published state.

    AppKeyboardScope currentScope() const { return m_currentScope; }
    AppKeyboardScope commandMenuScope() const { return m_commandMenuScope; }
    bool isCommandMenuPresented() const { return m_isCommandMenuPresented; }
    bool isDebugUIVisible() const override { return m_isDebugUIVisible; }
    bool isInlineEditorPresented() const { return m_isInlineEditorPresented; }
    const QString &commandMenuQuery() const { return m_commandMenuQuery; }
    std::optional<AppActionID> commandMenuSelection() const { return m_commandMenuSelection; }
    bool isHintModePresented() const { return m_isHintModePresented; }
    const QString &hintInput() const { return m_hintInput; }
    const QList<HintResolvedTarget> &hintTargets() const { return m_hintTargets; }
    bool isRowHintModeActive() const { return m_isRowHintModeActive; }
    const QString &rowHintInput() const { return m_rowHintInput; }
    const QList<ShortcutRowHintBinding> &rowHintBindings() const { return m_rowHintBindings; }
    const std::optional<ConfirmationRequest> &confirmationRequest() const { return m_confirmationRequest; }

    /// Sets the debug overlay flag (the tray's toggle); `toggleDebugUI` inverts it.
    void setDebugUIVisible(bool visible);

    // Unpublished state, for observers and tests.

    const QHash<AppKeyboardScope, QHash<AppActionID, AppActionRegistration>> &registrations() const
    {
        return m_registrations;
    }
    const QHash<QString, HintActionRegistration> &hintActions() const { return m_hintActions; }
    const QList<HintTargetGeometry> &hintTargetGeometries() const { return m_hintTargetGeometries; }
    bool capturesHintTriggerWhenRowHintsEmpty() const { return m_capturesHintTriggerWhenRowHintsEmpty; }
    std::optional<AppKeyboardScope> previousScopeBeforeCommandMenu() const { return m_previousScopeBeforeCommandMenu; }
    const QStringList &pendingUISequenceTokens() const { return m_pendingUISequenceTokens; }
    bool hasPendingUISequenceTimer() const { return m_pendingUISequenceTimer.isActive(); }

    // Registrations and scope.

    /// Stores the handler for the action in the scope, replacing any earlier one whatever its owner.
    void registerAction(AppActionID id, AppKeyboardScope scope, const QString &owner, std::function<bool()> isEnabled,
        std::function<void()> perform);
    /// Removes every handler of the owner from every scope; the scopes' tables stay, maybe empty.
    void unregister(const QString &owner);
    /// Ignores `global`, `commandMenu`, the current scope, and every request while the command
    /// menu is open. Row-hint mode survives only a change to `mainList`.
    void setCurrentScope(AppKeyboardScope scope);
    /// Records whether an inline editor is open and moves the scope with it.
    void setInlineEditorPresented(bool presented);
    /// The catalogue entries that can run in the scope, in catalogue order: built-in actions, and
    /// those with a handler registered under that very scope that answers enabled now.
    QList<AppActionDescriptor> availableDescriptors(AppKeyboardScope scope) const;

    // Command menu.

    /// The descriptor as menus show it: the debug action reads "Hide Debug UI" while the debug UI
    /// is visible and "Show Debug UI" otherwise.
    AppActionDescriptor displayDescriptor(const AppActionDescriptor &descriptor) const;
    QList<AppActionDescriptor> displayDescriptors(const QList<AppActionDescriptor> &descriptors) const;
    /// Priority descending, then title by code points of the composed form, stable.
    static void sortInDisplayOrder(QList<AppActionDescriptor> &descriptors);
    /// The tray's actions menu: display forms of the descriptors flagged for it, in display order.
    QList<AppActionDescriptor> commandsMenuDescriptors() const;
    /// The open menu's entries for the query (none: the stored query), in display order.
    QList<AppActionDescriptor> commandMenuEntries(const std::optional<QString> &query = std::nullopt) const;
    void openCommandMenu();
    void closeCommandMenu();
    /// Keeps the selection among the entries while the menu is open.
    void syncCommandMenuSelection();
    /// Moves the selection by `step`, clamped to the entries (no wrap-around).
    void moveCommandMenuSelection(int step);
    /// Closes the menu and runs the selected action in the menu's context; false without a selection
    /// (the menu then stays open) or when the action could not run.
    bool executeCommandMenuSelection();
    /// Compares first: an equal text changes nothing.
    void setCommandMenuQuery(const QString &query);
    /// Compares first; no sync follows.
    void setCommandMenuSelection(std::optional<AppActionID> selection);

    // Key routing.

    /// Routes one key token; true means handled, so the key event is swallowed.
    bool handleKeyToken(const QString &token, bool isTextInputFocused);
    /// Runs one action (none: in the current scope). Built-in actions are handled here, every other
    /// action by the handler registered in the scope.
    bool perform(AppActionID id, std::optional<AppKeyboardScope> scope = std::nullopt);
    /// Whether a key may act while a text input has the keyboard focus.
    bool allowsTokenDuringTextInput(const QString &token) const;
    /// Whether one of the action's bindings is exactly this one key.
    static bool bindingMatchesToken(AppActionID id, const QString &token);
    bool handleUISequenceToken(const QString &token);
    /// Every (available action, binding) whose binding begins with the tokens, in catalogue order.
    QList<UIBindingMatch> uiBindingMatches(const QStringList &tokens, AppKeyboardScope scope) const;
    void restartPendingUISequenceTimer();
    void handlePendingUISequenceTimeout();
    void clearPendingUISequence();
    /// Performs `toggleHintMode` one turn of the main queue later, so the key event that asked for
    /// it has been swallowed before the mode opens. `HintToggle::targetsOnly` opens the labels over
    /// hint targets even where "f" would otherwise start row hints (an open menu's targets).
    enum class HintToggle { byScope, targetsOnly };
    void toggleHintModeAsync(HintToggle kind = HintToggle::byScope);
    /// Runs a toggle that `toggleHintModeAsync` queued and that has not run yet; the key router
    /// calls it before judging the next key, so a label typed at once after "f" finds the mode open.
    void runPendingHintToggle();
    bool hasPendingHintToggle() const { return m_pendingHintToggle.has_value(); }

    // Hint mode.

    void registerHintAction(const QString &id, std::function<void()> perform);
    void unregisterHintAction(const QString &id);
    /// Takes the visible targets pushed by the overlay host; an identical push changes nothing.
    void updateHintTargetGeometries(QList<HintTargetGeometry> geometries);
    void refreshHintTargets();
    bool hasHintTargets() const;
    static QList<HintResolvedTarget> makeHintTargets(
        const QList<HintTargetGeometry> &geometries, const QStringList &labels);
    /// The letter a key token contributes to a hint label: one of a-z or ";".
    static std::optional<QString> hintCharacter(const QString &token);
    /// Always true: every key is swallowed while hint mode is open.
    bool handleHintInput(const QString &token);

    // Row hints.

    /// Installs the rows of the visible list. A configuration that differs from the stored one ends
    /// row-hint mode; an unchanged one keeps it and its typed input. The callback is always replaced.
    void configureRowHints(const QList<ShortcutRowHintTarget> &targets, bool capturesHintTriggerWhenEmpty,
        std::function<void(const QString &rowID)> onSelect);
    void clearRowHints();
    /// Always true: every key is swallowed while row-hint mode is active.
    bool handleRowHintInput(const QString &token);

    // Confirmation.

    /// Ends every other keyboard mode and publishes the request, replacing a pending one silently.
    void requestConfirmation(const ConfirmationRequest &request);
    /// Closes the request with this id if it is pending; neither of its actions runs.
    void withdrawConfirmation(const QUuid &requestID);

Q_SIGNALS:
    void currentScopeChanged(pellix::AppKeyboardScope scope);
    void commandMenuScopeChanged(pellix::AppKeyboardScope scope);
    void isCommandMenuPresentedChanged(bool presented);
    void isDebugUIVisibleChanged(bool visible);
    void isInlineEditorPresentedChanged(bool presented);
    void commandMenuQueryChanged(const QString &query);
    void commandMenuSelectionChanged(std::optional<pellix::AppActionID> selection);
    void isHintModePresentedChanged(bool presented);
    void hintInputChanged(const QString &input);
    void hintTargetsChanged(const QList<pellix::HintResolvedTarget> &targets);
    void isRowHintModeActiveChanged(bool active);
    void rowHintInputChanged(const QString &input);
    void rowHintBindingsChanged(const QList<pellix::ShortcutRowHintBinding> &bindings);
    void confirmationRequestChanged(const std::optional<pellix::ConfirmationRequest> &request);
    /// After every published assignment.
    void stateChanged();

private:
    template <typename T, typename Signal> void publish(T &field, T value, Signal signal);

    MainExecutor &mainExecutor();
    bool performToggleHintMode();
    bool toggleTargetHintMode();
    bool performCancel(std::optional<AppKeyboardScope> scope);
    bool performConfirm(std::optional<AppKeyboardScope> scope);
    bool performRegisteredHandler(AppActionID id, std::optional<AppKeyboardScope> scope);
    void closeHintMode();
    void endRowHintMode();

    AppActionRegistryDependencies m_dependencies;

    // Published.
    AppKeyboardScope m_currentScope = AppKeyboardScope::mainList;
    AppKeyboardScope m_commandMenuScope = AppKeyboardScope::mainList;
    bool m_isCommandMenuPresented = false;
    bool m_isDebugUIVisible = false;
    bool m_isInlineEditorPresented = false;
    QString m_commandMenuQuery;
    std::optional<AppActionID> m_commandMenuSelection;
    bool m_isHintModePresented = false;
    QString m_hintInput;
    QList<HintResolvedTarget> m_hintTargets;
    bool m_isRowHintModeActive = false;
    QString m_rowHintInput;
    QList<ShortcutRowHintBinding> m_rowHintBindings;
    std::optional<ConfirmationRequest> m_confirmationRequest;

    // Not published.
    QHash<AppKeyboardScope, QHash<AppActionID, AppActionRegistration>> m_registrations;
    QHash<QString, HintActionRegistration> m_hintActions;
    QList<HintTargetGeometry> m_hintTargetGeometries;
    std::function<void(const QString &)> m_rowHintSelectionAction;
    bool m_capturesHintTriggerWhenRowHintsEmpty = false;
    std::optional<AppKeyboardScope> m_previousScopeBeforeCommandMenu;
    QStringList m_pendingUISequenceTokens;
    TimerHandle m_pendingUISequenceTimer;
    /// A hint toggle queued by `toggleHintModeAsync` that has not run yet.
    std::optional<HintToggle> m_pendingHintToggle;
};

template <typename T, typename Signal> void AppActionRegistry::publish(T &field, T value, Signal signal)
{
    field = std::move(value);
    Q_EMIT(this->*signal)(field);
    Q_EMIT stateChanged();
}

} // namespace pellix
