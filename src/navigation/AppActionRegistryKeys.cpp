// Key routing: which mode takes a key token, multi-key UI sequences and the built-in actions.

#include "navigation/AppActionRegistry.h"

#include "core/Log.h"
#include "navigation/KeyboardFocusResigning.h"
#include "navigation/SettingsWindowPresenting.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace pellix {

namespace {

using namespace Qt::StringLiterals;

const QString kLogCategory = u"AppActionRegistry"_s;

} // namespace

// Offers the key to one mode after another, the most exclusive first, and answers whether it was
// used. False leaves the key to the caller, for instance for the focused text field. The order
// matters: a mode tested later never sees a key taken earlier.
bool AppActionRegistry::handleKeyToken(const QString &token, bool isTextInputFocused)
{
    const QString t = token.toLower();

    // A pending question takes every key, whatever has the focus.
    if (m_confirmationRequest) {
        // performCancel() and performConfirm() also look at the pending question first, so these
        // calls reach its own actions and not those of a mode underneath.
        if (bindingMatchesToken(AppActionID::cancel, t))
            return perform(AppActionID::cancel);
        if (bindingMatchesToken(AppActionID::confirm, t))
            return perform(AppActionID::confirm);
        return true;
    }

    // The first Escape only takes the focus out of the editor's field; the next one cancels.
    if (t == u"escape" && isTextInputFocused && m_currentScope == AppKeyboardScope::inlineEditor) {
        if (m_dependencies.keyboardFocus)
            m_dependencies.keyboardFocus->resignKeyWindowFocus();
        else
            logMessage(LogLevel::Debug, kLogCategory, u"escape: no focus port installed, the field keeps the focus"_s);
        // Taken even when no focus port is installed, so this Escape does not go on to cancel the
        // editor.
        return true;
    }

    if (m_isRowHintModeActive) {
        // With a text field focused the mode gives way and the key goes to the field. Target hints
        // below make no such exception.
        if (isTextInputFocused) {
            endRowHintMode();
            return false;
        }
        return handleRowHintInput(t);
    }

    if (m_isHintModePresented)
        return handleHintInput(t);

    if (m_isCommandMenuPresented) {
        if (isTextInputFocused && !allowsTokenDuringTextInput(t))
            return false;
        if (bindingMatchesToken(AppActionID::cancel, t))
            return perform(AppActionID::cancel);
        if (bindingMatchesToken(AppActionID::confirm, t))
            return perform(AppActionID::confirm);
        // Once something is typed, "j" and "k" belong to the search text.
        if ((t == u"j" || t == u"k") && !m_commandMenuQuery.isEmpty())
            return false;
        if (bindingMatchesToken(AppActionID::commandMenuSelectNext, t))
            return perform(AppActionID::commandMenuSelectNext);
        if (bindingMatchesToken(AppActionID::commandMenuSelectPrevious, t))
            return perform(AppActionID::commandMenuSelectPrevious);
        // An unmatched key stops here and does not start a UI sequence behind the open menu.
        return false;
    }

    if (isTextInputFocused && !allowsTokenDuringTextInput(t))
        return false;
    // The bare "f" leaves a pending sequence pending; it ends by its timer.
    if (t == u"f")
        return perform(AppActionID::toggleHintMode);
    return handleUISequenceToken(t);
}

// True means the registry may act on the key although a text field has the focus; false leaves it
// to the field. The tests depend on their order, since the clipboard forms would otherwise be let
// through by the modifier test.
bool AppActionRegistry::allowsTokenDuringTextInput(const QString &token) const
{
    if (token == u"escape")
        return true;
    // Copy, paste and duplicate stay with the text field, in their Super and Ctrl forms.
    if (token == u"cmd+c" || token == u"cmd+v" || token == u"cmd+d" || token == u"ctrl+c" || token == u"ctrl+v"
        || token == u"ctrl+d")
        return false;
    // Modifiers may stand anywhere in the token, so "cmd+shift+c" passes here although "cmd+c" was
    // refused above. A lone "shift+" does not pass, as it is ordinary typing.
    if (token.contains(u"cmd+") || token.contains(u"ctrl+") || token.contains(u"alt+"))
        return true;
    // Return saves the editor from its fields. "shift+t" and "shift+a" are capitals of the text
    // being typed: they reach Edit Trigger and Edit Action only when no text field has the focus.
    if (m_currentScope == AppKeyboardScope::inlineEditor && bindingMatchesToken(AppActionID::confirm, token))
        return true;
    // These keys run and move the menu's selection while its search field keeps the focus.
    if (m_isCommandMenuPresented && (token == u"return" || token == u"enter" || token == u"up" || token == u"down"))
        return true;
    // Goes with the "j" and "k" test in handleKeyToken(): they navigate only until something has
    // been typed.
    if (m_isCommandMenuPresented && m_commandMenuQuery.isEmpty() && (token == u"j" || token == u"k"))
        return true;
    return false;
}

bool AppActionRegistry::bindingMatchesToken(AppActionID id, const QString &token)
{
    const std::optional<AppActionDescriptor> entry = descriptor(id);
    if (!entry)
        return false;
    const QString normalized = normalizedUIBindingToken(token);
    for (const AppActionBinding &binding : entry->bindings) {
        // Only one-key bindings can match a single token; a binding of two tokens such as "g", "g"
        // is left to handleUISequenceToken().
        if (binding.tokens().size() == 1 && binding.tokens().first() == normalized)
            return true;
    }
    return false;
}

QList<UIBindingMatch> AppActionRegistry::uiBindingMatches(const QStringList &tokens, AppKeyboardScope scope) const
{
    const QStringList typed = normalizedUIBindingTokens(tokens);
    QList<UIBindingMatch> matches;
    for (const AppActionDescriptor &entry : availableDescriptors(scope)) {
        for (const AppActionBinding &binding : entry.bindings) {
            // A prefix match: typed "g" finds both the binding "g" and the binding "g", "g". An
            // entry appears once for each of its bindings that matches.
            if (binding.tokens().size() >= typed.size() && binding.tokens().mid(0, typed.size()) == typed)
                matches.append({ entry, binding });
        }
    }
    return matches;
}

// Adds the key to the pending tokens and acts on what the result matches: nothing, something
// longer, or an exact binding. With bindings "g" and "g", "g" in scope, the first "g" waits and
// the second runs the two-key action; if no second key comes, the timeout runs the one-key action.
bool AppActionRegistry::handleUISequenceToken(const QString &token)
{
    const bool wasPending = !m_pendingUISequenceTokens.isEmpty();
    const QStringList candidate = normalizedUIBindingTokens(m_pendingUISequenceTokens + QStringList { token });
    const QList<UIBindingMatch> matches = uiBindingMatches(candidate, m_currentScope);

    if (matches.isEmpty()) {
        // A fresh key that starts nothing is handed back to the caller, unlike one that breaks off
        // a sequence.
        if (!wasPending)
            return false;
        // The key ends the sequence: it is swallowed and nothing runs.
        clearPendingUISequence();
        return true;
    }
    if (wasPending)
        m_pendingUISequenceTokens = candidate;

    const bool canGrow = std::any_of(matches.begin(), matches.end(),
        [&candidate](const UIBindingMatch &match) { return match.binding.tokens().size() > candidate.size(); });
    if (canGrow) {
        // An exact match waits: it runs only if the sequence times out.
        m_pendingUISequenceTokens = candidate;
        // Each key that extends the sequence starts the full waiting time again.
        restartPendingUISequenceTimer();
        return true;
    }

    const auto exact = std::find_if(matches.begin(), matches.end(),
        [&candidate](const UIBindingMatch &match) { return match.binding.tokens() == candidate; });
    if (exact != matches.end()) {
        const AppActionID id = exact->descriptor.id;
        // Cleared before the action runs, so it starts without leftover tokens and the old timer
        // cannot end the sequence a second time.
        if (wasPending)
            clearPendingUISequence();
        perform(id);
        return true;
    }

    m_pendingUISequenceTokens = candidate;
    restartPendingUISequenceTimer();
    return true;
}

void AppActionRegistry::restartPendingUISequenceTimer()
{
    // The earlier timer has to go first, or it would end the longer sequence at the shorter one's
    // deadline.
    m_pendingUISequenceTimer.cancel();
    m_pendingUISequenceTimer = TimerHandle();
    if (m_pendingUISequenceTokens.isEmpty())
        return;
    // Becomes null when the registry is destroyed, so a late callback does nothing instead of
    // reaching a dead object.
    QPointer<AppActionRegistry> self(this);
    MainExecutor &executor = mainExecutor();
    m_pendingUISequenceTimer = executor.postAfter(kPendingUISequenceTimeout, [self, &executor] {
        if (!self)
            return;
        // The timeout runs as its own task, after the timer's callback has returned.
        executor.post([self] {
            // Tested again because the registry may be destroyed between the timer's callback and
            // this task.
            if (self)
                self->handlePendingUISequenceTimeout();
        });
    });
}

void AppActionRegistry::handlePendingUISequenceTimeout()
{
    // The sequence may have been completed or cleared after this task was posted.
    if (m_pendingUISequenceTokens.isEmpty())
        return;
    const QStringList pending = m_pendingUISequenceTokens;
    std::optional<AppActionID> exact;
    // Matched in the scope current now, so an action no longer available runs nothing.
    for (const UIBindingMatch &match : uiBindingMatches(pending, m_currentScope)) {
        // If several available actions share the tokens, the first one in the order of
        // uiBindingMatches() runs.
        if (match.binding.tokens() == pending) {
            exact = match.descriptor.id;
            break;
        }
    }
    // Cleared whether or not an exact match exists, so an incomplete sequence simply lapses.
    clearPendingUISequence();
    if (exact)
        perform(*exact);
}

void AppActionRegistry::clearPendingUISequence()
{
    // Timer and tokens are dropped together; a timer left running could cut short a sequence
    // started afterwards.
    m_pendingUISequenceTimer.cancel();
    m_pendingUISequenceTimer = TimerHandle();
    m_pendingUISequenceTokens.clear();
}

void AppActionRegistry::toggleHintModeAsync(HintToggle kind)
{
    // A second "f" before the first toggle ran toggles back, as it would a turn later.
    runPendingHintToggle();
    m_pendingHintToggle = kind;
    QPointer<AppActionRegistry> self(this);
    // Two quick calls still run one toggle each: the second call runs the first toggle and stores
    // its own, the first posted task runs that, and the second task finds nothing pending.
    mainExecutor().post([self] {
        if (self)
            self->runPendingHintToggle();
    });
}

void AppActionRegistry::runPendingHintToggle()
{
    // Emptied before the toggle runs, so the same request cannot run twice, even if the toggle
    // leads back here.
    const std::optional<HintToggle> kind = std::exchange(m_pendingHintToggle, std::nullopt);
    if (!kind)
        return;
    // `targetsOnly` goes straight to the labelled targets; otherwise the current scope decides
    // between them and row hints.
    if (*kind == HintToggle::targetsOnly)
        toggleTargetHintMode();
    else
        perform(AppActionID::toggleHintMode);
}

// Runs built-in actions here and looks up the others among the registered handlers. The scope is
// used only for that lookup, and without one the current scope applies. The answer tells whether
// the action was taken, which handleKeyToken() passes on for many keys.
bool AppActionRegistry::perform(AppActionID id, std::optional<AppKeyboardScope> scope)
{
    switch (id) {
    case AppActionID::openSettings:
        if (m_dependencies.settingsWindow)
            m_dependencies.settingsWindow->showSettingsWindow();
        else
            logMessage(LogLevel::Error, kLogCategory, u"openSettings: no settings window is available"_s);
        // True even without a settings window, so the key that asked for it is not passed on.
        return true;
    case AppActionID::openCommandMenu:
        if (m_isCommandMenuPresented)
            closeCommandMenu();
        else
            openCommandMenu();
        return true;
    case AppActionID::toggleDebugUI:
        publish(m_isDebugUIVisible, !m_isDebugUIVisible, &AppActionRegistry::isDebugUIVisibleChanged);
        return true;
    case AppActionID::toggleHintMode:
        return performToggleHintMode();
    case AppActionID::cancel:
        return performCancel(scope);
    case AppActionID::confirm:
        return performConfirm(scope);
    case AppActionID::commandMenuSelectNext:
        // Outside the menu these ids are ordinary actions that a scope may register handlers for.
        if (!m_isCommandMenuPresented)
            return performRegisteredHandler(id, scope);
        moveCommandMenuSelection(+1);
        // True even when the selection is already at the end and does not move.
        return true;
    case AppActionID::commandMenuSelectPrevious:
        if (!m_isCommandMenuPresented)
            return performRegisteredHandler(id, scope);
        moveCommandMenuSelection(-1);
        return true;
    default:
        return performRegisteredHandler(id, scope);
    }
}

// Undoes one layer for each call, in the order in which handleKeyToken() gives the modes their
// keys: the question, row hints, target hints, the menu. Only when none of them is open does a
// registered handler get the cancel.
bool AppActionRegistry::performCancel(std::optional<AppKeyboardScope> scope)
{
    if (m_confirmationRequest) {
        // Cleared before the action runs, so the action may raise a new request.
        const ConfirmationRequest request = *m_confirmationRequest;
        publish(m_confirmationRequest, std::optional<ConfirmationRequest>(),
            &AppActionRegistry::confirmationRequestChanged);
        if (request.cancelAction)
            request.cancelAction();
        return true;
    }
    if (m_isRowHintModeActive) {
        endRowHintMode();
        return true;
    }
    if (m_isHintModePresented) {
        closeHintMode();
        return true;
    }
    if (m_isCommandMenuPresented) {
        closeCommandMenu();
        return true;
    }
    return performRegisteredHandler(AppActionID::cancel, scope);
}

bool AppActionRegistry::performConfirm(std::optional<AppKeyboardScope> scope)
{
    if (m_confirmationRequest) {
        // Copied and then cleared as in performCancel(), so the confirm action can raise a
        // follow-up question without having it wiped.
        const ConfirmationRequest request = *m_confirmationRequest;
        publish(m_confirmationRequest, std::optional<ConfirmationRequest>(),
            &AppActionRegistry::confirmationRequestChanged);
        if (request.confirmAction)
            request.confirmAction();
        return true;
    }
    if (m_isCommandMenuPresented)
        return executeCommandMenuSelection();
    return performRegisteredHandler(AppActionID::confirm, scope);
}

bool AppActionRegistry::performRegisteredHandler(AppActionID id, std::optional<AppKeyboardScope> scope)
{
    // Exactly one scope is searched. A handler registered under `global` is not tried when this
    // scope has none, so the answer is false.
    const auto scopeTable = m_registrations.constFind(scope.value_or(m_currentScope));
    if (scopeTable == m_registrations.constEnd())
        return false;
    const auto found = scopeTable->constFind(id);
    if (found == scopeTable->constEnd())
        return false;
    // A copy: the handler may unregister itself while it runs.
    const AppActionRegistration registration = *found;
    // Asked at the moment of running, because a handler that was enabled when its entry was listed
    // may be disabled by now.
    if (!registration.answersEnabled())
        return false;
    // An enabled registration without a callback still counts as handled.
    if (registration.perform)
        registration.perform();
    return true;
}

} // namespace pellix
