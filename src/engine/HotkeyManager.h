#pragma once

#include "config/ConfigFileDocument.h"
#include "config/ConfigItem.h"
#include "config/KeyTokenCodec.h"
#include "config/KeyboardTokenStream.h"
#include "core/Executor.h"
#include "engine/HotkeyLookupIndex.h"
#include "engine/KeyEventDecision.h"
#include "engine/LocalKeyMonitoring.h"
#include "engine/RunningApplicationResolver.h"
#include "engine/SuggestionOverlayState.h"
#include "windows/PluginDynamicChoice.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace pellix {

class DebugUIVisibility;
class Clock;
class Command;
class ConfigManager;
class KeyboardMonitorCreating;
class KeyboardMonitoring;
class PluginDynamicChoiceRegistry;
class SuggestionOverlayPresenting;
class UserDefaults;

/// The first key of a passthrough group reached the application; the engine waits for a
/// continuation.
struct PendingPassthroughSequence
{
    /// The tokens already let through (the first token as received).
    QStringList sequence;
    /// The normalized keys of every qualifying passthrough group, in item order.
    QList<QStringList> allowedGroupPrefixes;
    /// Some qualifying group has a one-token trigger: any continuation the index accepts is allowed.
    bool allowsAnyContinuation = false;

    friend bool operator==(const PendingPassthroughSequence &, const PendingPassthroughSequence &) = default;
};

/// An offered dynamic choice: labelled entries the user picks by typing a label.
struct DynamicChoiceState
{
    struct LabeledChoice
    {
        QString label;
        PluginDynamicChoice choice;

        friend bool operator==(const LabeledChoice &, const LabeledChoice &) = default;
    };

    /// Names this offer; a background refresh applies only to the offer with the same id.
    QUuid id;
    ConfigItem item;
    QStringList baseSequence;
    std::optional<QString> title;
    QList<LabeledChoice> labeledChoices;
    /// Rows shown earlier in this offer that a refresh took away, with the labels they had: a
    /// label the user may have read is not handed to another row while the offer lasts.
    QList<LabeledChoice> goneChoices;
    /// The label typed so far, each key lowercased.
    QString input;
};

/// The state of the key-sequence machine.
///
/// Transitions (token = one key token; "swallow" is the answer of `handleKeyToken`):
/// - any state, empty token or engine suspended: unchanged, pass.
/// - SelectionFeedback: the global monitor holds the keys of the pause, when its tap can, and hands
///   them over once the pause has ended. A token that arrives while it holds (Escape too): unchanged,
///   swallow, handled after the continuation in typing order. Any other token (or one over the
///   queue's limit) ends the pause at once and is then handled like a token typed after it.
/// - Idle, a token that starts no sequence, or Escape: Idle, pass.
/// - Idle, first key of an enabled passthrough group: PendingPassthrough, pass.
/// - Idle, first key of an exact action nothing extends: ListingChoices when the action may offer
///   choices, else the action runs and the state is Idle; swallow.
/// - ListingChoices: the choices are listed off the main thread, after the key has been answered.
///   The monitor holds the keys typed meanwhile, when its tap can; one that reaches the engine
///   anyway: unchanged, swallow, handled once the listing is in, in typing order (one over the
///   queue's limit gives the choice up and is decided in Idle). Escape: Idle, swallow. The listing
///   in: DynamicChoice, or the action runs when it offers no choice; then the keys of the wait.
/// - Idle, first key of a sequence: Capture (a lone modifier tap shows no overlay), swallow.
/// - PendingPassthrough, allowed continuation: Capture or SelectionFeedback (or the action runs),
///   swallow; any other token (Escape too): Idle, pass; passthrough timer: Idle.
/// - Capture, accepted token: SelectionFeedback, or Capture one step deeper, or the action runs;
///   swallow.
/// - Capture, invalid token: FrozenOverlay and pass when the frozen-overlay setting is on and an
///   overlay is shown; otherwise Idle, overlay hidden, swallow.
/// - Capture, DynamicChoice or FrozenOverlay, Escape: Idle, overlay hidden, swallow.
/// - Capture, ListingChoices or DynamicChoice, step timer: Idle, overlay hidden.
/// - SelectionFeedback, its deferred step with the same id: Capture one step deeper, the action
///   runs, ListingChoices, or the chosen dynamic entry is activated.
/// - DynamicChoice, other tokens: see `handleDynamicChoiceInput`.
/// - FrozenOverlay, any token but Escape: unchanged, pass.
class InteractionState
{
public:
    enum class Kind { PendingPassthrough, Capture, DynamicChoice, SelectionFeedback, Idle, FrozenOverlay, ListingChoices };

    struct Capture
    {
        QStringList sequence;
    };
    struct SelectionFeedback
    {
        QUuid id;
        QStringList sequence;
    };
    struct Idle
    {
    };
    struct FrozenOverlay
    {
    };
    struct ListingChoices
    {
        /// Names this wait; a listing answers only the wait with the same id.
        QUuid id;
        QStringList sequence;
    };

    InteractionState() = default;
    static InteractionState idle() { return InteractionState(Idle {}); }
    static InteractionState frozenOverlay() { return InteractionState(FrozenOverlay {}); }
    static InteractionState capture(QStringList sequence) { return InteractionState(Capture { std::move(sequence) }); }
    static InteractionState pendingPassthrough(PendingPassthroughSequence pending)
    {
        return InteractionState(std::move(pending));
    }
    static InteractionState dynamicChoice(DynamicChoiceState state) { return InteractionState(std::move(state)); }
    static InteractionState selectionFeedback(QUuid id, QStringList sequence)
    {
        return InteractionState(SelectionFeedback { id, std::move(sequence) });
    }
    static InteractionState listingChoices(QUuid id, QStringList sequence)
    {
        return InteractionState(ListingChoices { id, std::move(sequence) });
    }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool is(Kind kind) const { return this->kind() == kind; }

    /// Capture: its tokens; DynamicChoice: its base sequence; SelectionFeedback and ListingChoices:
    /// their sequence; every other state: empty.
    QStringList sequence() const;

    const PendingPassthroughSequence *pendingPassthroughIf() const { return std::get_if<0>(&m_value); }
    const DynamicChoiceState *dynamicChoiceIf() const { return std::get_if<2>(&m_value); }
    const SelectionFeedback *selectionFeedbackIf() const { return std::get_if<3>(&m_value); }
    const ListingChoices *listingChoicesIf() const { return std::get_if<6>(&m_value); }

private:
    template <typename T>
    explicit InteractionState(T value)
        : m_value(std::move(value))
    { }

    std::variant<PendingPassthroughSequence, Capture, DynamicChoiceState, SelectionFeedback, Idle, FrozenOverlay,
        ListingChoices>
        m_value { Idle {} };
};

/// Makes the runnable command of an action item, or nothing when no handler exists. Called on the
/// main thread with the configuration path and plugin settings in use.
using CommandMaker = std::function<std::shared_ptr<const Command>(
    const ConfigItem &item, const QString &configPath, const PluginSettings &pluginSettings)>;

class CommandExecutor;

/// The live command maker: the command executor's factory.
CommandMaker makeCommandMaker(CommandExecutor &executor);

/// Everything the engine talks to. References must outlive the engine.
struct HotkeyManagerDependencies
{
    MainExecutor &mainExecutor;
    const Clock &clock;
    /// The serial command queue ("com.quorlenhaven.pellix.hotkeys.command-execution").
    SerialExecutor &commandQueue;
    KeyboardMonitorCreating &keyboardMonitorFactory;
    SuggestionOverlayPresenting &overlayPresenter;
    PluginDynamicChoiceRegistry &dynamicChoiceRegistry;
    DebugUIVisibility &debugUIVisibility;
    /// Read anew at every use: step timeouts, the frozen-overlay flag, demo mode, tap threshold.
    UserDefaults &userDefaults;
    CommandMaker commandMaker;
    RunningApplicationResolver applicationStatusResolver;
    /// The name of an action row whose item has a blank name: the action's summary as the plugin
    /// catalogue describes it. Empty: such rows have no name.
    std::function<std::optional<QString>(const ConfigAction &action)> actionSummaryProvider;
    /// The path of the configuration file in use and its plugin settings, read when an action runs.
    std::function<QString()> configPathProvider;
    std::function<PluginSettings()> pluginSettingsProvider;
    /// Whether the process may watch and post keyboard events (the Accessibility permission).
    std::function<bool()> accessibilityTrustedProvider;
};

/// The trigger engine: matches the session's key tokens against the configured trigger sequences,
/// drives the suggestion overlay and hands completed actions to the command queue. Main thread only;
/// every timer and queued result holds the engine weakly and does nothing once it is gone.
class HotkeyManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<pellix::ConfigItem> rootItems READ rootItems WRITE setRootItems NOTIFY rootItemsChanged)
    Q_PROPERTY(QStringList debugTokens READ debugTokens NOTIFY debugTokensChanged)
    Q_PROPERTY(QStringList hintOptions READ hintOptions NOTIFY hintOptionsChanged)
    Q_PROPERTY(QList<pellix::SuggestionOptionPresentation> hintOptionsWithNames READ hintOptionsWithNames NOTIFY
            hintOptionsWithNamesChanged)
    Q_PROPERTY(QStringList currentSequence READ currentSequence NOTIFY currentSequenceChanged)
    Q_PROPERTY(std::optional<QString> lastPressedKey READ lastPressedKey NOTIFY lastPressedKeyChanged)
    Q_PROPERTY(bool axTrusted READ axTrusted WRITE setAxTrusted NOTIFY axTrustedChanged)
    Q_PROPERTY(std::optional<QString> lastTriggerInfo READ lastTriggerInfo NOTIFY lastTriggerInfoChanged)
    Q_PROPERTY(bool isSuspended READ isSuspended NOTIFY isSuspendedChanged)

public:
    using InteractionState = pellix::InteractionState;
    using DynamicChoiceState = pellix::DynamicChoiceState;

    /// Seconds after which a success message ("Executed:", "Launched:") is cleared.
    static constexpr double kTriggerInfoClearDelay = 3.0;

    explicit HotkeyManager(HotkeyManagerDependencies dependencies, QObject *parent = nullptr);
    ~HotkeyManager() override;

    // Published state.
    const QList<ConfigItem> &rootItems() const { return m_rootItems; }
    /// Rebuilds the lookup index at once; an open sequence continues against the new items.
    void setRootItems(const QList<ConfigItem> &items);
    /// Follows the store's published items: the current list and every later one reach
    /// `setRootItems` on a later main-thread turn, never inside the store's own publication. Where
    /// the store reads reloads on a load queue, each later list's lookup index is built there and
    /// only swapped in on the main thread, and what it replaces is dropped there too. The store
    /// must outlive the engine.
    void subscribeToConfiguration(ConfigManager &configManager);
    QStringList debugTokens() const { return m_debugTokens; }
    QStringList hintOptions() const { return m_hintOptions; }
    QList<SuggestionOptionPresentation> hintOptionsWithNames() const { return m_hintOptionsWithNames; }
    QStringList currentSequence() const { return m_currentSequence; }
    std::optional<QString> lastPressedKey() const { return m_lastPressedKey; }
    bool axTrusted() const { return m_axTrusted; }
    void setAxTrusted(bool trusted);
    std::optional<QString> lastTriggerInfo() const { return m_lastTriggerInfo; }
    bool isSuspended() const { return m_isSuspended; }

    // Read-only views of the machine, for the debug overlay and tests.
    const InteractionState &interactionState() const { return m_interactionState; }
    const std::optional<SuggestionOverlayState> &currentOverlayState() const { return m_currentOverlayState; }
    const QStringList &allPressedKeys() const { return m_allPressedKeys; }
    QStringList suspensionReasons() const;
    bool isLocalOn() const { return m_isLocalOn; }
    bool isGlobalOn() const { return m_isGlobalOn; }
    const HotkeyLookupIndex &hotkeyIndex() const { return m_hotkeyIndex; }

    /// Asks for the open choices again (windows came, went or changed): the answer replaces them,
    /// rows that stay keep their labels. One request is on its way at a time; asking meanwhile
    /// asks once more after its answer. Nothing happens while no choices are open.
    void refreshShownDynamicChoices();

    // Suspension: while any named reason is held, every token passes untouched.
    void addSuspensionReason(const QString &reason);
    void removeSuspensionReason(const QString &reason);

    // Monitoring.
    /// (Re)creates the global monitor and prints "HotkeyManager: Global monitoring started: ...".
    void startMonitoring();
    void stopMonitoring();
    /// Registers `handleLocalKeyEvent` as a local key monitor once (no-op when installed) and
    /// refreshes the debug lines. The registry must outlive the engine or `stopMonitoring`.
    void installLocalMonitor(LocalKeyMonitoring &localMonitors);
    /// The local key path of the application's own windows; Drop swallows the event. It passes
    /// everything while the global monitor runs (that path already sees every key).
    KeyEventDecision handleLocalKeyEvent(const KeyEventInfo &event);

    /// The entry of every key token; true swallows the key event.
    bool handleKeyToken(const QString &token);
    /// Keys reached the applications without the engine's answer: an open sequence, choice or
    /// passthrough wait ends (overlay hidden) before the next key is decided. A frozen overlay,
    /// which holds no key back, stays.
    void handleKeysLetGo();
    void reset(bool hideOverlay);

    void updateDebugTokens();
    /// "(local:on, global:off) [AX:denied] {active}" and its variants.
    QString statusDescription() const;

    // Overlay rows.
    std::optional<SuggestionOverlayState> makeOverlayState() const;
    void presentOverlay(const std::optional<SuggestionOverlayState> &state);
    static SuggestionOverlayState overlayStateMarkingPressed(const QString &token, const SuggestionOverlayState &state);

    // Action hand-off.
    void execute(const ConfigItem &item);
    void releaseKeptKeys();
    void publishTriggerInfo(const QString &message);
    void clearTransientTriggerInfo();

    // Dynamic choices.
    /// Starts listing the item's choices on the command queue when some resolver may offer them;
    /// false (nothing started) otherwise.
    bool beginDynamicChoice(const ConfigItem &item);
    bool handleDynamicChoiceInput(const QString &token);
    /// Labels for the choices: the resolver's proposals when every choice has one that a key token
    /// can type and they are distinct and prefix-free, else generated hint labels.
    static QStringList choiceLabels(const QList<PluginDynamicChoice> &choices, const ConfigItem &item);
    static bool areValidChoiceLabels(const QStringList &labels);
    SuggestionOverlayState dynamicChoiceOptions(const DynamicChoiceState &state) const;

    static QStringList normalizedTokens(const QStringList &tokens);

Q_SIGNALS:
    void rootItemsChanged();
    void debugTokensChanged();
    void hintOptionsChanged();
    void hintOptionsWithNamesChanged();
    void currentSequenceChanged();
    void lastPressedKeyChanged();
    void axTrustedChanged();
    void lastTriggerInfoChanged();
    void isSuspendedChanged();

private:
    // State machine steps.
    void setCaptureSequence(const QStringList &sequence);
    void setCurrentSequence(const QStringList &sequence);
    void setLastPressedKey(const std::optional<QString> &key);
    void setLastTriggerInfo(const std::optional<QString> &message);
    void setHintOptions(const QList<SuggestionOptionPresentation> &options);
    void setInteractionState(InteractionState state);
    bool freezeOverlayIfNeeded();
    void recordPressedKey(const QString &token);
    std::optional<PendingPassthroughSequence> passthroughGroups(
        const QString &token, const QList<ConfigItem> &items) const;
    void beginPendingPassthrough(PendingPassthroughSequence pending);
    std::optional<bool> handlePendingPassthrough(const QString &token, const QList<ConfigItem> &items);
    bool isAllowedPassthroughContinuation(const QString &token, const PendingPassthroughSequence &pending) const;
    /// Enters `next` (the sequence with `token` appended) and goes on after the pressed-row feedback.
    void advanceCapture(const QString &token, const QStringList &next, const QList<ConfigItem> &items);
    void prepareActionDuringPause(const QList<ConfigItem> &items);
    void continueAfterFeedback(const QList<ConfigItem> &items, const QStringList &sequence);
    std::optional<ConfigItem> exactItem() const;
    bool shouldExecuteImmediately(const QList<ConfigItem> &items) const;
    std::optional<double> currentStepTimeout() const;
    void restartSequenceTimer();
    void suppressMonitorForCurrentStep();
    void cancelSequenceTimer();
    void cancelOverlayTransition();
    void refreshDebugTokensIfVisible();

    // Dynamic choices and feedback.
    /// The listing of the wait `listingID` is in: offers its choices (or runs the action when there
    /// are none), then handles the keys that reached the engine during the wait.
    void showListedChoices(const ConfigItem &item, const QUuid &listingID,
        const std::optional<PluginDynamicChoiceResolution> &resolution);
    void refreshDynamicChoiceMetadata(const ConfigItem &item, const QUuid &stateID);
    void refreshDynamicChoices(const PluginDynamicChoiceRefresh &answer, const QUuid &stateID);
    void executeDynamicChoice(const PluginDynamicChoice &choice, const ConfigItem &item, bool keepsKeys);
    bool showSelectionFeedback(const QString &token, const QStringList &sequence, std::function<void()> continuation);
    /// Ends the pause `feedbackID` (when it is still the current state): runs its continuation, lets
    /// the monitor's held keys go and handles the keys queued meanwhile.
    void endSelectionFeedback(QUuid feedbackID);
    void resumeHeldKeys();

    // Settings readers.
    std::optional<double> sequenceStepTimeout() const;
    double modifierSequenceTimeout() const;
    bool keepsHintsOpenAfterInvalidInput() const;
    double selectionFeedbackDuration() const;

    /// Keeps the global monitor's intercepted tokens in step with the index and the state: the
    /// first steps, the allowed continuations while a passthrough waits, and Escape while a
    /// sequence, a choice or a frozen overlay is open.
    void updateInterceptedTokens();

    /// An item list with what the engine derives from it, built on any thread.
    struct IndexedItems
    {
        QList<ConfigItem> items;
        HotkeyLookupIndex index;
        QStringList firstStepTokens;

        static IndexedItems of(const QList<ConfigItem> &items);
    };
    /// Takes the items in and leaves the ones they replace in `indexed`.
    void swapInItems(IndexedItems &indexed);

    HotkeyManagerDependencies m_deps;

    std::unique_ptr<KeyboardMonitoring> m_monitor;
    LocalKeyMonitoring *m_localMonitors = nullptr;
    std::optional<LocalKeyMonitoring::Registration> m_localMonitor;
    KeyboardTokenStream m_localTokenStream;
    HotkeyLookupIndex m_hotkeyIndex;
    InteractionState m_interactionState;
    QStringList m_allPressedKeys;
    TimerHandle m_sequenceTimeout;
    std::optional<SuggestionOverlayState> m_currentOverlayState;
    TimerHandle m_overlayTransitionWorkItem;
    // Keys that reached the engine during the pressed-row pause while the monitor held keys, handled
    // in order once it ends: a fast typist's next step must not be lost.
    QStringList m_keysDuringFeedback;
    std::function<void()> m_feedbackContinuation;
    // Keys that reached the engine while the choices were being listed, handled in order once they are.
    QStringList m_keysDuringListing;
    /// A refresh of the open choices is on its way; another one was asked for meanwhile.
    bool m_isRefreshingChoices = false;
    bool m_refreshesChoicesAgain = false;
    /// The monitor holds the keys typed during the pause.
    bool m_isHoldingKeys = false;
    /// Commands that type keys and have not run yet, while the monitor keeps the keys typed after
    /// their sequences.
    int m_commandsKeepingKeys = 0;

    QList<ConfigItem> m_rootItems;
    QStringList m_firstStepTokens;
    QStringList m_interceptedTokens;
    /// Keys being handled (a handler may handle a key inside another); the tap is told the
    /// intercepted tokens when the outermost one is done.
    int m_keyHandlingDepth = 0;
    QStringList m_debugTokens;
    QStringList m_hintOptions;
    QList<SuggestionOptionPresentation> m_hintOptionsWithNames;
    QStringList m_currentSequence;
    std::optional<QString> m_lastPressedKey;
    bool m_axTrusted = false;
    std::optional<QString> m_lastTriggerInfo;
    bool m_isSuspended = false;
    QSet<QString> m_suspensionReasons;
    bool m_isLocalOn = false;
    bool m_isGlobalOn = false;
};

} // namespace pellix
