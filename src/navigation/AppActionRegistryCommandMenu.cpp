// The command menu model: its entries, their order, the selection and running it.

#include "navigation/AppActionRegistry.h"

#include <QCoreApplication>

#include <algorithm>

namespace pellix {

namespace {

// Code-point order of the composed forms: case-sensitive, no locale, a prefix first.
bool titleLessThan(const QString &a, const QString &b)
{
    // Comparing UCS-4 values rather than UTF-16 units matters outside the basic plane: U+1F600
    // sorts after U+FF5E here, while its leading surrogate 0xD83D would sort before 0xFF5E. The
    // composed form makes "é" compare equal whether it is stored as one character or as "e" plus
    // an accent.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

QString normalizedQuery(const QString &query)
{
    // A query of spaces only becomes empty and so filters nothing. The needle is lower-cased here,
    // but the match in commandMenuEntries() is case-sensitive and does not lower-case the search
    // text itself.
    return query.trimmed().toLower().normalized(QString::NormalizationForm_C);
}

} // namespace

AppActionDescriptor AppActionRegistry::displayDescriptor(const AppActionDescriptor &descriptor) const
{
    // One entry has a title that depends on state; the others pass through unchanged.
    if (descriptor.id != AppActionID::toggleDebugUI)
        return descriptor;
    // Looked up at every call, unlike the catalogue titles.
    const QString title = m_isDebugUIVisible ? QCoreApplication::translate("AppActionRegistry", "Hide Debug UI")
                                             : QCoreApplication::translate("AppActionRegistry", "Show Debug UI");
    if (title == descriptor.title)
        return descriptor;
    AppActionDescriptor shown = descriptor;
    shown.title = title;
    return shown;
}

QList<AppActionDescriptor> AppActionRegistry::displayDescriptors(const QList<AppActionDescriptor> &descriptors) const
{
    QList<AppActionDescriptor> shown;
    shown.reserve(descriptors.size());
    for (const AppActionDescriptor &descriptor : descriptors)
        shown.append(displayDescriptor(descriptor));
    return shown;
}

// Higher priority comes first and ties go by title: (10, "B"), (20, "Z"), (10, "A") becomes Z, A,
// B. Entries equal in both keep their incoming order. Callers pass descriptors that already carry
// their display titles, otherwise the debug entry would be placed by a title the user does not
// see.
void AppActionRegistry::sortInDisplayOrder(QList<AppActionDescriptor> &descriptors)
{
    std::stable_sort(descriptors.begin(), descriptors.end(), [](const auto &a, const auto &b) {
        if (a.sortPriority != b.sortPriority)
            return a.sortPriority > b.sortPriority;
        return titleLessThan(a.title, b.title);
    });
}

QList<AppActionDescriptor> AppActionRegistry::commandsMenuDescriptors() const
{
    QList<AppActionDescriptor> listed;
    for (const AppActionDescriptor &entry : catalogue()) {
        // Neither scope, registered handlers nor the query matter for this list, unlike
        // commandMenuEntries().
        if (entry.showsInCommandsMenu)
            listed.append(displayDescriptor(entry));
    }
    sortInDisplayOrder(listed);
    return listed;
}

QList<AppActionDescriptor> AppActionRegistry::commandMenuEntries(const std::optional<QString> &query) const
{
    // No argument means the stored query, whereas an explicit empty string lists everything
    // whatever is stored.
    const QString needle = normalizedQuery(query.value_or(m_commandMenuQuery));
    const auto scopeTable = m_registrations.constFind(m_commandMenuScope);
    QList<AppActionDescriptor> entries;
    for (const AppActionDescriptor &entry : catalogue()) {
        if (!entry.showsInCommandMenu || !entry.appliesIn(m_commandMenuScope))
            continue;
        // Built-in entries need no registration, so they stay listed even when the menu's scope
        // has no handler table.
        if (!isBuiltIn(entry.id)) {
            // Only a handler registered under the menu's own scope counts, never one under `global`.
            if (scopeTable == m_registrations.constEnd())
                continue;
            const auto registration = scopeTable->constFind(entry.id);
            if (registration == scopeTable->constEnd() || !registration->answersEnabled())
                continue;
        }
        // The search runs on the displayed form, not on the raw catalogue entry.
        AppActionDescriptor shown = displayDescriptor(entry);
        if (!needle.isEmpty() && !shown.searchText().normalized(QString::NormalizationForm_C).contains(needle))
            continue;
        entries.append(shown);
    }
    sortInDisplayOrder(entries);
    return entries;
}

void AppActionRegistry::openCommandMenu()
{
    // Row-hint mode gets keys ahead of the menu in handleKeyToken(), so leaving it active would
    // keep them from the menu.
    endRowHintMode();
    // Has to be saved before the current scope is overwritten below, because closeCommandMenu()
    // returns to it.
    m_previousScopeBeforeCommandMenu = m_currentScope;
    AppKeyboardScope context = m_currentScope;
    // From an editor the menu offers the main list's actions. Opened in `inlineEditor`, it lists
    // for `mainList`, but the saved scope is still `inlineEditor`, so closing leads back to the
    // editor.
    if (context == AppKeyboardScope::inlineEditor || context == AppKeyboardScope::configEditor
        || context == AppKeyboardScope::commandMenu)
        context = AppKeyboardScope::mainList;
    publish(m_commandMenuScope, context, &AppActionRegistry::commandMenuScopeChanged);
    // Written directly: the scope setter refuses `commandMenu`.
    publish(m_currentScope, AppKeyboardScope::commandMenu, &AppActionRegistry::currentScopeChanged);
    publish(m_commandMenuQuery, QString(), &AppActionRegistry::commandMenuQueryChanged);
    // The menu is not presented yet; the sync gets past its own guard only because the current
    // scope is already `commandMenu`. The flag goes up last, when scope, query and selection are
    // in place.
    syncCommandMenuSelection();
    publish(m_isCommandMenuPresented, true, &AppActionRegistry::isCommandMenuPresentedChanged);
}

void AppActionRegistry::closeCommandMenu()
{
    publish(m_isCommandMenuPresented, false, &AppActionRegistry::isCommandMenuPresentedChanged);
    publish(m_commandMenuQuery, QString(), &AppActionRegistry::commandMenuQueryChanged);
    publish(m_commandMenuSelection, std::optional<AppActionID>(), &AppActionRegistry::commandMenuSelectionChanged);
    if (m_previousScopeBeforeCommandMenu) {
        // Written directly: no row-hint ending and no selection sync on the way back.
        publish(m_currentScope, *m_previousScopeBeforeCommandMenu, &AppActionRegistry::currentScopeChanged);
    }
    // Emptied so that a further close without an open leaves the current scope alone.
    m_previousScopeBeforeCommandMenu.reset();
}

void AppActionRegistry::syncCommandMenuSelection()
{
    if (!m_isCommandMenuPresented && m_currentScope != AppKeyboardScope::commandMenu)
        return;
    const QList<AppActionDescriptor> entries = commandMenuEntries();
    if (entries.isEmpty()) {
        publish(m_commandMenuSelection, std::optional<AppActionID>(), &AppActionRegistry::commandMenuSelectionChanged);
        return;
    }
    // A selection that survives the filter is kept, so typing does not jump back to the first
    // entry needlessly.
    const bool listed = m_commandMenuSelection && std::any_of(entries.begin(), entries.end(), [this](const auto &e) {
        return e.id == *m_commandMenuSelection;
    });
    if (listed)
        return;
    publish(m_commandMenuSelection, std::optional<AppActionID>(entries.first().id),
        &AppActionRegistry::commandMenuSelectionChanged);
}

void AppActionRegistry::moveCommandMenuSelection(int step)
{
    const QList<AppActionDescriptor> entries = commandMenuEntries();
    if (entries.isEmpty()) {
        publish(m_commandMenuSelection, std::optional<AppActionID>(), &AppActionRegistry::commandMenuSelectionChanged);
        return;
    }
    // With no selection, or one no longer listed, nothing is found and the first entry is selected
    // whichever way the step goes.
    const auto current = std::find_if(entries.begin(), entries.end(),
        [this](const auto &e) { return m_commandMenuSelection && e.id == *m_commandMenuSelection; });
    if (current == entries.end()) {
        publish(m_commandMenuSelection, std::optional<AppActionID>(entries.first().id),
            &AppActionRegistry::commandMenuSelectionChanged);
        return;
    }
    // The selection stops at the ends instead of wrapping: with three entries, index 2 and step +1
    // give 3, clamped to 2.
    const qsizetype index
        = std::clamp<qsizetype>((current - entries.begin()) + static_cast<qsizetype>(step), 0, entries.size() - 1);
    publish(m_commandMenuSelection, std::optional<AppActionID>(entries[index].id),
        &AppActionRegistry::commandMenuSelectionChanged);
}

bool AppActionRegistry::executeCommandMenuSelection()
{
    if (!m_commandMenuSelection)
        return false;
    // Copied before closing, since closeCommandMenu() clears the selection.
    const AppActionID id = *m_commandMenuSelection;
    const AppKeyboardScope context = m_commandMenuScope;
    // Closing first restores the context, so an action that opens another surface starts from it.
    closeCommandMenu();
    // The handler is looked up under the menu's scope, not the restored one. The menu stays closed
    // even if this answers false.
    return perform(id, context);
}

void AppActionRegistry::setCommandMenuQuery(const QString &query)
{
    if (query == m_commandMenuQuery)
        return;
    publish(m_commandMenuQuery, query, &AppActionRegistry::commandMenuQueryChanged);
    // Has to follow the new query, because the entries are filtered by the stored one.
    syncCommandMenuSelection();
}

void AppActionRegistry::setCommandMenuSelection(std::optional<AppActionID> selection)
{
    // The id is not checked against the entries; an unlisted one is replaced at the next sync or
    // move.
    if (selection == m_commandMenuSelection)
        return;
    publish(m_commandMenuSelection, selection, &AppActionRegistry::commandMenuSelectionChanged);
}

} // namespace pellix
