/*
 * Drives the card that edits one action: which block is active, the type picker with its filter
 * and row hints, and requests to focus a control. Edits copy the draft, change the copy and pass
 * it to writeDraft, which stores it and lets draftDidChange look for a new request or action key.
 * Such a change queues the pending request; its handler then runs the matching control's hint
 * action from the registry, with one delayed retry. A request stays in the draft until it is
 * served, so one that finds no control can be dispatched again after a type is chosen.
 */
#include "ui/editors/InlineActionEditorController.h"

#include "commands/plugins/PluginManager.h"
#include "core/QtMainExecutor.h"
#include "navigation/AppActionRegistry.h"
#include "navigation/KeyHolds.h"
#include "ui/editors/EditorKeyLabels.h"
#include "ui/editors/InlineActionEditorRules.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// How long a step waits for a control to register its hint target before trying once more.
constexpr double kActivationRetryDelay = 0.05;

} // namespace

InlineActionEditorController::InlineActionEditorController(
    DraftBinding draft, Dependencies dependencies, std::function<void()> restoreMainRowHints, QObject *parent)
    : QObject(parent)
    , m_draft(std::move(draft))
    , m_deps(std::move(dependencies))
    , m_restoreMainRowHints(std::move(restoreMainRowHints))
{
    // The registry is a precondition: hint lookup and row hints use it directly. The executor may
    // be left out and falls back to the shared main one.
    Q_ASSERT(m_deps.registry);
    if (!m_deps.executor)
        m_deps.executor = &QtMainExecutor::shared();
}

InlineActionEditorController::~InlineActionEditorController()
{
    // Covers a card destroyed without a disappear call; handleDisappear does nothing if it already
    // ran. A card that never appeared has no main row hints to give back.
    if (m_hasAppeared)
        handleDisappear();
}

QString InlineActionEditorController::hintPrefix() const
{
    // Without a draft the null id is used, so the prefix stays well formed. Controls must register
    // their hint targets under this exact text, with the id in upper case and no braces.
    const InlineActionEditorState *state = draft();
    const QUuid id = state ? state->id : QUuid();
    return u"main.editor."_s + id.toString(QUuid::WithoutBraces).toUpper();
}

// View state.

void InlineActionEditorController::setActionTypeFilter(const QString &filter)
{
    if (m_actionTypeFilter == filter)
        return;
    m_actionTypeFilter = filter;
    // The hints are renewed before the signal, so a listener that redraws the rows finds the
    // registry already matching the new filter.
    syncActionTypeRowHints();
    Q_EMIT stateChanged();
}

void InlineActionEditorController::setActionTypeFilterFocused(bool focused)
{
    if (m_isActionTypeFilterFocused == focused)
        return;
    m_isActionTypeFilterFocused = focused;
    // Only gaining the focus asks the view to move it; losing it just updates the state. Setting
    // true again while it is true asks for nothing.
    if (focused)
        Q_EMIT actionTypeFilterFocusRequested();
    Q_EMIT stateChanged();
}

void InlineActionEditorController::setNameFocused(bool focused)
{
    if (m_isNameFocused == focused)
        return;
    m_isNameFocused = focused;
    Q_EMIT stateChanged();
}

void InlineActionEditorController::setTriggerRecorderActive(bool active)
{
    if (m_isTriggerRecorderActive == active)
        return;
    m_isTriggerRecorderActive = active;
    if (!active) {
        // The request that started the recording is served: left pending, the next dispatch (a
        // type chosen at once) would start the recorder again and drop the trigger just recorded.
        if (const InlineActionEditorState *state = draft(); state && state->activationRequest
            && state->activationRequest->kind == InlineEditorActivationRequest::Kind::triggerRecorder)
            clearRequest();
        // A recording made while the type is still to be chosen hands the keyboard back to the
        // picker, so its row hints are live again and the badges show.
        if (m_isActionTypePickerPresented && m_activeBlock == ActiveBlock::trigger)
            setActiveBlock(ActiveBlock::action);
    }
    Q_EMIT stateChanged();
}

// Row hints depend on the active block: moving to the trigger block clears them, and moving back
// to the action block with the picker open registers them again.
void InlineActionEditorController::setActiveBlock(ActiveBlock block)
{
    if (m_activeBlock == block)
        return;
    m_activeBlock = block;
    syncActionTypeRowHints();
    Q_EMIT stateChanged();
}

void InlineActionEditorController::setActionTypePickerPresented(bool presented)
{
    if (m_isActionTypePickerPresented == presented)
        return;
    m_isActionTypePickerPresented = presented;
    syncActionTypeRowHints();
    Q_EMIT stateChanged();
}

// Lifecycle.

void InlineActionEditorController::handleAppear()
{
    m_hasAppeared = true;
    m_hasDisappeared = false;
    // A new action without a type has no parameters to show yet, so the card opens on the picker.
    if (const InlineActionEditorState *state = draft(); state && state->isNew() && !state->selectedActionKey) {
        setActiveBlock(ActiveBlock::action);
        setActionTypePickerPresented(true);
    }
    refreshTextInputFocus();
    // The first look only records the values; it is not a change.
    if (const InlineActionEditorState *state = draft()) {
        // Recorded before the dispatch, so a later draftDidChange compares with the values the
        // card opened with. A request already in the draft is not a change and needs the explicit
        // dispatch below.
        m_observedRequestID = state->activationRequest ? std::optional(state->activationRequest->id) : std::nullopt;
        m_observedActionKey = state->selectedActionKey;
    }
    dispatchActivationRequest();
}

void InlineActionEditorController::handleDisappear()
{
    // Restores the main list's hints once per appearance, even when both the view and the
    // destructor report the end.
    if (m_hasDisappeared)
        return;
    m_hasDisappeared = true;
    if (m_restoreMainRowHints)
        m_restoreMainRowHints();
}

void InlineActionEditorController::draftDidChange()
{
    const InlineActionEditorState *state = draft();
    if (!state)
        return;
    const std::optional<QUuid> requestID
        = state->activationRequest ? std::optional(state->activationRequest->id) : std::nullopt;
    // Either a new request id or another action key counts. Clearing a request also changes the
    // id, but the dispatch then finds no request and returns.
    const bool changed = (m_observedRequestID && *m_observedRequestID != requestID)
        || (m_observedActionKey && *m_observedActionKey != state->selectedActionKey);
    // With no request value recorded before, this call just records and dispatches nothing.
    const bool firstLook = !m_observedRequestID;
    // Both values are stored before dispatching, so a nested call does not see the same change
    // again.
    m_observedRequestID = requestID;
    m_observedActionKey = state->selectedActionKey;
    if (changed && !firstLook)
        dispatchActivationRequest();
}

void InlineActionEditorController::writeDraft(const InlineActionEditorState &state)
{
    // The order matters: the draft is stored first because draftDidChange reads it back, and
    // listeners are told last. Pointers from draft() should not be used after this call; callers
    // therefore pass a changed copy.
    m_draft.set(state);
    draftDidChange();
    Q_EMIT stateChanged();
}

// Activation requests.

void InlineActionEditorController::post(Task task)
{
    // Tasks capture the controller itself, and the executor may run them after it is gone. The
    // token dies with the controller, so such a task is skipped.
    std::weak_ptr<int> alive = m_alive;
    m_deps.executor->post([alive, task = std::move(task)] {
        if (alive.lock())
            task();
    });
}

void InlineActionEditorController::postAfter(double seconds, Task task)
{
    std::weak_ptr<int> alive = m_alive;
    m_deps.executor->postAfter(seconds, [alive, task = std::move(task)] {
        if (alive.lock())
            task();
    });
}

void InlineActionEditorController::dispatchActivationRequest()
{
    const InlineActionEditorState *state = draft();
    if (!state || !state->activationRequest)
        return;
    // Copied, because the draft may be rewritten or closed before the posted task runs.
    const InlineEditorActivationRequest request = *state->activationRequest;
    // A type choice both changes the key and dispatches; one handling per request is enough (a
    // second would restart a recorder the first one started).
    if (m_queuedRequestID == request.id)
        return;
    m_queuedRequestID = request.id;
    // Keys typed right after "e n" belong to the name field, which takes the focus only now, and
    // those right after shift+t to the trigger recorder, which starts only now: they wait for it.
    KeyHold hold;
    if (m_deps.registry)
        hold = KeyHolds::of(*m_deps.registry).hold(u"editor activation"_s);
    post([this, request, hold] {
        // Reset before handling, so that a request left unserved can be queued again later.
        m_queuedRequestID.reset();
        handleActivationRequest(request, hold);
    });
}

bool InlineActionEditorController::isCurrent(const InlineEditorActivationRequest &request) const
{
    // Compares ids rather than kinds: a second request of the same kind replaces the first, and
    // the first one's late tasks must not clear it.
    const InlineActionEditorState *state = draft();
    return state && state->activationRequest && state->activationRequest->id == request.id;
}

void InlineActionEditorController::clearRequest()
{
    const InlineActionEditorState *state = draft();
    if (!state || !state->activationRequest)
        return;
    InlineActionEditorState changed = *state;
    changed.activationRequest.reset();
    writeDraft(changed);
}

std::function<void()> InlineActionEditorController::visibleHintAction(const QString &id) const
{
    const QString prefix = hintPrefix();
    // The name and the parameter fields count as hidden while the picker is open, even if their
    // hint targets are still registered. The trigger target is not affected.
    const bool inParameters = id == prefix + u".actionName"_s || id.startsWith(prefix + u".field."_s);
    if (inParameters && m_isActionTypePickerPresented)
        return {};
    const auto found = m_deps.registry->hintActions().constFind(id);
    if (found == m_deps.registry->hintActions().constEnd() || !found->perform)
        return {};
    // Returned as a copy, so the action may change the registry while it runs.
    return found->perform;
}

void InlineActionEditorController::runHintOrRetry(
    const InlineEditorActivationRequest &request, const QString &id, KeyHold hold)
{
    if (const std::function<void()> perform = visibleHintAction(id)) {
        perform();
        // The action may itself have placed a new request in the draft; that one must stay.
        if (isCurrent(request))
            clearRequest();
        hold.release();
        return;
    }
    // A control that was just revealed may not have registered yet. The hold goes along, so typed
    // keys keep waiting through the delay of 0.05 seconds.
    postAfter(kActivationRetryDelay, [this, request, id, hold] { retryHintActivation(request, id, hold); });
}

void InlineActionEditorController::retryHintActivation(
    const InlineEditorActivationRequest &request, const QString &id, KeyHold hold)
{
    // The second and last try. If the control is still missing, the request stays pending: a name
    // request made while the picker is open fails both looks and is served after selectActionType
    // closes the picker.
    if (isCurrent(request)) {
        if (const std::function<void()> perform = visibleHintAction(id)) {
            perform();
            if (isCurrent(request))
                clearRequest();
        }
    }
    // Released whether or not the try worked, since nothing else will release this hold.
    hold.release();
}

void InlineActionEditorController::handleActivationRequest(const InlineEditorActivationRequest &request)
{
    handleActivationRequest(request, KeyHold());
}

// Each path has to end in a release of the hold, directly or through the retry; otherwise keys
// typed meanwhile could be kept back. A request replaced before its turn does nothing but release
// it.
void InlineActionEditorController::handleActivationRequest(const InlineEditorActivationRequest &request, KeyHold hold)
{
    if (!isCurrent(request)) {
        hold.release();
        return;
    }
    using Kind = InlineEditorActivationRequest::Kind;
    switch (request.kind) {
    case Kind::name:
        setActiveBlock(ActiveBlock::action);
        runHintOrRetry(request, hintPrefix() + u".actionName"_s, hold);
        return;
    case Kind::actionTypePicker:
        setActiveBlock(ActiveBlock::action);
        setActionTypePickerPresented(true);
        clearRequest();
        hold.release();
        return;
    case Kind::actionTypeSearch:
        setActiveBlock(ActiveBlock::action);
        setActionTypePickerPresented(true);
        // The filter field appears with the picker, so its focus waits one delay. The keys are
        // held until then and reach the field instead of acting as row hints.
        postAfter(kActivationRetryDelay, [this, request, hold] {
            // The captured hold is const in this lambda, so the release goes through a copy.
            KeyHold ending = hold;
            if (isCurrent(request)) {
                setActionTypeFilterFocused(true);
                clearRequest();
            }
            ending.release();
        });
        return;
    case Kind::triggerRecorder: {
        setActiveBlock(ActiveBlock::trigger);
        const QString id = hintPrefix() + u".trigger"_s;
        if (const std::function<void()> perform = visibleHintAction(id)) {
            perform();
            // The recorder listens now; the keys held meanwhile go to it. The request stays until
            // the recorder has settled.
            hold.release();
            // By then the recording may have ended and cleared the request, or another request may
            // have come; the id check covers both.
            postAfter(kActivationRetryDelay, [this, request] {
                if (isCurrent(request))
                    clearRequest();
            });
            return;
        }
        postAfter(kActivationRetryDelay, [this, request, id, hold] { retryHintActivation(request, id, hold); });
        return;
    }
    case Kind::mainActionElement: {
        const InlineActionEditorState *state = draft();
        std::optional<QString> id;
        if (state && state->selectedActionKey) {
            const PluginRegistry plugins = m_deps.plugins ? m_deps.plugins() : PluginRegistry {};
            const QList<ConfigItem> items;
            const InlineActionEditorRules rules(*state, plugins, items);
            if (const auto descriptor = rules.actionDescriptor(*state->selectedActionKey))
                id = descriptor->mainElementHintTargetID(hintPrefix());
        }
        // No type chosen, an unknown type or a type without a main element: waiting would not
        // help, so the request is dropped instead of retried.
        if (!id) {
            clearRequest();
            hold.release();
            return;
        }
        runHintOrRetry(request, *id, hold);
        return;
    }
    }
}

void InlineActionEditorController::requestTriggerRecorder()
{
    const InlineActionEditorState *state = draft();
    if (!state)
        return;
    InlineActionEditorState changed = *state;
    // The fresh id makes this a change for draftDidChange even when an earlier recorder request is
    // still pending.
    changed.activationRequest = InlineEditorActivationRequest::make(InlineEditorActivationRequest::Kind::triggerRecorder);
    writeDraft(changed);
}

// The type picker.

QList<PluginActionReference> InlineActionEditorController::actionReferences() const
{
    const PluginRegistry plugins = m_deps.plugins ? m_deps.plugins() : PluginRegistry {};
    return PluginManager::actionReferences(plugins.activePluginsByID);
}

QList<ActionTypeHintList::Item> InlineActionEditorController::actionTypeItems() const
{
    return ActionTypeHintList::items(actionReferences());
}

QList<PluginActionReference> InlineActionEditorController::filteredActionReferences() const
{
    const QList<PluginActionReference> references = actionReferences();
    // The filter works on items, so the surviving ids are mapped back to the references. Walking
    // the references keeps their order.
    QSet<QString> kept;
    for (const ActionTypeHintList::Item &item :
        ActionTypeHintList::filter(ActionTypeHintList::items(references), m_actionTypeFilter))
        kept.insert(item.id);
    QList<PluginActionReference> result;
    for (const PluginActionReference &reference : references) {
        if (kept.contains(reference.id()))
            result.append(reference);
    }
    return result;
}

QHash<QString, ShortcutRowHintBinding> InlineActionEditorController::actionTypeRowHintBindings() const
{
    QHash<QString, ShortcutRowHintBinding> result;
    // Must use the same items and filter as syncActionTypeRowHints, or the badges would not match
    // the rows whose hints are registered. Of items sharing an id, the last one's binding stays.
    for (const ShortcutRowHintBinding &binding :
        ActionTypeHintList::rowHintBindings(ActionTypeHintList::filter(actionTypeItems(), m_actionTypeFilter)))
        result.insert(binding.id, binding);
    return result;
}

void InlineActionEditorController::syncActionTypeRowHints()
{
    // Both conditions are needed: an open picker does not take row keys while the trigger block is
    // active. Callers run this after changing the block, the picker or the filter, since it reads
    // all three.
    if (m_activeBlock == ActiveBlock::action && m_isActionTypePickerPresented) {
        const QList<ActionTypeHintList::Item> kept = ActionTypeHintList::filter(actionTypeItems(), m_actionTypeFilter);
        // The registry keeps the callback, possibly longer than this card lives.
        std::weak_ptr<int> alive = m_alive;
        m_deps.registry->configureRowHints(ActionTypeHintList::rowHintTargets(kept), true, [this, alive](const QString &id) {
            if (alive.lock())
                selectActionType(id);
        });
    } else {
        m_deps.registry->clearRowHints();
    }
}

void InlineActionEditorController::selectActionReference(const PluginActionReference &reference)
{
    // Has the form of actionKey, so parseActionKey can split it again.
    selectActionType(reference.pluginID + u"::"_s + reference.action.id);
}

void InlineActionEditorController::selectActionType(const QString &key)
{
    // Choosing the type that is already selected leaves the draft and its edited parameters alone;
    // it just closes the picker.
    if (const InlineActionEditorState *state = draft(); state && state->selectedActionKey != key)
        applySelectedActionKey(key);
    setActionTypePickerPresented(false);
    setActionTypeFilter(QString());
    m_deps.registry->clearRowHints();
    // Needed for an unchanged key, where no draft write has dispatched the pending request. After
    // a changed key the request may already be queued, and the queued id prevents a second
    // handling.
    dispatchActivationRequest();
}

void InlineActionEditorController::applySelectedActionKey(const QString &key)
{
    const InlineActionEditorState *state = draft();
    if (!state)
        return;
    const PluginRegistry plugins = m_deps.plugins ? m_deps.plugins() : PluginRegistry {};
    const QList<ConfigItem> items;
    const std::optional<PluginActionDescriptor> descriptor
        = InlineActionEditorRules(*state, plugins, items).actionDescriptor(key);
    // A key the active plugins do not know leaves the draft as it was, parameters included.
    if (!descriptor)
        return;
    InlineActionEditorState changed = *state;
    changed.selectedActionKey = key;
    // Going from the saved type A to B and back to A brings back A's saved parameters, not edits
    // made since opening. Any other type starts from its initial parameters, so values never carry
    // over between types.
    if (changed.existingActionKey == key && changed.existingAction) {
        changed.actionParams = changed.existingAction->params;
    } else {
        const QString pluginID = parseActionKey(key).first;
        changed.actionParams = descriptor->initialParameters(pluginID);
    }
    writeDraft(changed);
}

void InlineActionEditorController::showActionTypePicker()
{
    setActiveBlock(ActiveBlock::action);
    setActionTypePickerPresented(true);
}

// The parameters block and footer.

void InlineActionEditorController::toggleEnabled()
{
    const InlineActionEditorState *state = draft();
    if (!state)
        return;
    InlineActionEditorState changed = *state;
    changed.isEnabled = !changed.isEnabled;
    writeDraft(changed);
}

void InlineActionEditorController::focusNameField()
{
    setNameFocused(true);
}

bool InlineActionEditorController::isBackspaceHintDimmed() const
{
    return takesLetters();
}

QString InlineActionEditorController::statusKeyLabel()
{
    // The title is left empty because it goes into the tooltip, which is not used here.
    return editorButtonKeyLabel(AppActionRegistry::descriptor(AppActionID::toggleActionEnabled), u"t"_s, QString())
        .keyLabel;
}

// Text input tracking.

void InlineActionEditorController::refreshTextInputFocus()
{
    // Without a callback the card counts as having no text focus.
    const bool focused = m_deps.isTextInputFocused && m_deps.isTextInputFocused();
    if (m_isTextInputFocused == focused)
        return;
    m_isTextInputFocused = focused;
    Q_EMIT stateChanged();
}

void InlineActionEditorController::textInputDidBeginEditing()
{
    refreshTextInputFocus();
}

void InlineActionEditorController::textInputDidEndEditing()
{
    // Looked up in a posted task rather than at once: when the focus moves between two fields, the
    // next one may not have it yet, and the state would briefly read as unfocused.
    post([this] { refreshTextInputFocus(); });
}

} // namespace pellix
