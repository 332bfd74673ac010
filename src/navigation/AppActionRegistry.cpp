/*
 * Keeps the keyboard and action state of the application's windows and tells observers about it.
 * Published properties change through publish, which assigns before it emits, so a slot already
 * reads the new value. Handlers live in one table per scope, and availableDescriptors combines the
 * table of the asked scope with the catalogue and the built-in mask. Registering, unregistering
 * and an accepted scope change end with syncCommandMenuSelection, since the actions on offer may
 * have changed.
 */
#include "navigation/AppActionRegistry.h"

#include "core/QtMainExecutor.h"

namespace pellix {

AppActionRegistry::AppActionRegistry(QObject *parent)
    : AppActionRegistry(AppActionRegistryDependencies {}, parent)
{ }

AppActionRegistry::AppActionRegistry(const AppActionRegistryDependencies &dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(dependencies)
{ }

AppActionRegistry::~AppActionRegistry()
{
    m_pendingUISequenceTimer.cancel();
}

// The object is not deleted, so its destructor does not run at exit and the reference stays valid
// during static destruction.
AppActionRegistry &AppActionRegistry::shared()
{
    static AppActionRegistry *registry = new AppActionRegistry;
    return *registry;
}

void AppActionRegistry::setSettingsWindowPresenter(SettingsWindowPresenting *presenter)
{
    m_dependencies.settingsWindow = presenter;
}

void AppActionRegistry::setKeyboardFocusResigner(KeyboardFocusResigning *focus)
{
    m_dependencies.keyboardFocus = focus;
}

MainExecutor &AppActionRegistry::mainExecutor()
{
    // Resolved on first use: the engine's tests build a registry without ever needing a timer.
    if (!m_dependencies.mainExecutor)
        m_dependencies.mainExecutor = &QtMainExecutor::shared();
    return *m_dependencies.mainExecutor;
}

void AppActionRegistry::setDebugUIVisible(bool visible)
{
    publish(m_isDebugUIVisible, visible, &AppActionRegistry::isDebugUIVisibleChanged);
}

// An empty isEnabled counts as enabled. One action can have separate handlers in several scopes,
// because the scope selects the table and the id only the row within it.
void AppActionRegistry::registerAction(AppActionID id, AppKeyboardScope scope, const QString &owner,
    std::function<bool()> isEnabled, std::function<void()> perform)
{
    m_registrations[scope].insert(id, AppActionRegistration { owner, std::move(isEnabled), std::move(perform) });
    syncCommandMenuSelection();
}

void AppActionRegistry::unregister(const QString &owner)
{
    for (auto scope = m_registrations.begin(); scope != m_registrations.end(); ++scope) {
        // The scope's table stays, even when it becomes empty.
        scope->removeIf([&owner](const auto &entry) { return entry.value().owner == owner; });
    }
    syncCommandMenuSelection();
}

void AppActionRegistry::setCurrentScope(AppKeyboardScope scope)
{
    if (scope == AppKeyboardScope::global || scope == AppKeyboardScope::commandMenu)
        return;
    if (m_isCommandMenuPresented)
        return;
    if (scope == m_currentScope)
        return;
    // Row hints end before the new scope is published, so a slot on currentScopeChanged already
    // finds them inactive.
    if (scope != AppKeyboardScope::mainList)
        endRowHintMode();
    publish(m_currentScope, scope, &AppActionRegistry::currentScopeChanged);
    syncCommandMenuSelection();
}

// The flag is stored even when the scope cannot follow, for instance while the command menu is
// open. Closing goes back to mainList only from inlineEditor; if settingsGeneral is current by
// then, it stays.
void AppActionRegistry::setInlineEditorPresented(bool presented)
{
    publish(m_isInlineEditorPresented, presented, &AppActionRegistry::isInlineEditorPresentedChanged);
    if (presented)
        setCurrentScope(AppKeyboardScope::inlineEditor);
    else if (m_currentScope == AppKeyboardScope::inlineEditor)
        setCurrentScope(AppKeyboardScope::mainList);
}

QList<AppActionDescriptor> AppActionRegistry::availableDescriptors(AppKeyboardScope scope) const
{
    const auto scopeTable = m_registrations.constFind(scope);
    QList<AppActionDescriptor> available;
    for (const AppActionDescriptor &entry : catalogue()) {
        if (!entry.appliesIn(scope))
            continue;
        // Asked on every query, built-in actions included: a handler may change its mind.
        bool enabled = false;
        // Only the table of the asked scope is consulted: a handler registered under global does
        // not enable an action in mainList. A built-in action is listed even when its handler
        // answers false.
        if (scopeTable != m_registrations.constEnd()) {
            const auto registration = scopeTable->constFind(entry.id);
            if (registration != scopeTable->constEnd())
                enabled = registration->answersEnabled();
        }
        if (enabled || isBuiltIn(entry.id))
            available.append(entry);
    }
    return available;
}

// The flag falls before the input is cleared, so slots on the first signal can still read the
// typed letters. Both signals are emitted even if the mode was already closed.
void AppActionRegistry::closeHintMode()
{
    publish(m_isHintModePresented, false, &AppActionRegistry::isHintModePresentedChanged);
    publish(m_hintInput, QString(), &AppActionRegistry::hintInputChanged);
}

void AppActionRegistry::endRowHintMode()
{
    publish(m_isRowHintModeActive, false, &AppActionRegistry::isRowHintModeActiveChanged);
    publish(m_rowHintInput, QString(), &AppActionRegistry::rowHintInputChanged);
}

// The other modes are closed first, so observers of the new request do not find a half-typed
// sequence or open hints beside it.
void AppActionRegistry::requestConfirmation(const ConfirmationRequest &request)
{
    clearPendingUISequence();
    closeCommandMenu();
    closeHintMode();
    endRowHintMode();
    // A request still pending is dropped; neither of its actions runs.
    publish(m_confirmationRequest, std::optional<ConfirmationRequest>(request),
        &AppActionRegistry::confirmationRequestChanged);
}

void AppActionRegistry::withdrawConfirmation(const QUuid &requestID)
{
    // Comparing ids keeps a late withdrawal from closing a newer request that has replaced the
    // caller's own.
    if (m_confirmationRequest && m_confirmationRequest->id == requestID)
        publish(m_confirmationRequest, std::optional<ConfirmationRequest>(),
            &AppActionRegistry::confirmationRequestChanged);
}

} // namespace pellix
