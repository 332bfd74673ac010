/*
 * Gives the registry tests a real registry whose collaborators are fakes, and readable failure
 * output for Qt strings. A test registers handlers, drives the registry and then compares the
 * shared log with the entries it expects, so the order in which handlers ran is checked as well.
 * Queued work goes through the manual executor, so a test drains it before reading state that
 * changes a turn later. The callbacks capture the harness by address, so it must stay in place
 * while its registry is in use.
 */
#pragma once

#include "fakes/FakeKeyboardFocusResigner.h"
#include "fakes/FakeSettingsWindowPresenter.h"
#include "fakes/ManualExecutor.h"
#include "navigation/AppActionRegistry.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <ostream>

// GoogleTest finds PrintTo through the argument's namespace. QString lives in the global one, so
// this overload has to stay outside pellix::test.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &texts, std::ostream *os)
{
    *os << '[';
    // The separator is written before each entry but the first: two entries print as ["a", "b"],
    // an empty list as [].
    for (qsizetype index = 0; index < texts.size(); ++index)
        *os << (index ? ", \"" : "\"") << texts[index].toStdString() << '"';
    *os << ']';
}

namespace pellix::test {

/// A registry on virtual time with fake ports, and a log of what ran: registered handlers log
/// "<raw id>@<scope>", hint actions "hint:<id>", row callbacks "row:<id>", confirmations
/// "confirmed:<title>" / "cancelled:<title>", the settings window "settings".
struct RegistryHarness
{
    // The registry gets raw pointers to these three. Members are destroyed in reverse order, so
    // declaring them first lets them outlive it.
    ManualExecutor executor;
    FakeSettingsWindowPresenter settings;
    FakeKeyboardFocusResigner focus;
    std::unique_ptr<AppActionRegistry> registry;
    QStringList log;
    /// Per (scope, action): whether the registered handler answers enabled.
    QHash<QString, bool> enabled;

    RegistryHarness()
    {
        registry = std::make_unique<AppActionRegistry>(AppActionRegistryDependencies { &executor, &settings, &focus });
        settings.onShow = [this] { log.append(QStringLiteral("settings")); };
    }

    // One text serves as log entry and as key into `enabled`, for example
    // "settings.nextTab@settingsGeneral".
    static QString key(AppActionID id, AppKeyboardScope scope) { return rawValue(id) + u'@' + rawValue(scope); }

    /// Registers a handler that logs its key and answers `enabled[key]` (true unless set).
    void handle(AppActionID id, AppKeyboardScope scope, const QString &owner = QStringLiteral("list"))
    {
        const QString name = key(id, scope);
        // The enabled answer is looked up at each call, so a test can switch a handler off after
        // registering it.
        registry->registerAction(
            id, scope, owner, [this, name] { return enabled.value(name, true); }, [this, name] { log.append(name); });
    }

    /// The handlers the configuration list registers: 12 in `mainList` and 8 in `inlineEditor`.
    void registerListScreen(const QString &owner = QStringLiteral("list"))
    {
        using ID = AppActionID;
        for (ID id : { ID::focusSearch, ID::newShortcut, ID::newRowShortcut, ID::copySelection, ID::pasteSelection,
                 ID::duplicateSelection, ID::editSelection, ID::deleteSelection, ID::listSelectNext,
                 ID::listSelectPrevious, ID::confirm, ID::cancel })
            handle(id, AppKeyboardScope::mainList, owner);
        for (ID id : { ID::editName, ID::editTrigger, ID::editAction, ID::backToActionTypes, ID::focusActionTypeSearch,
                 ID::toggleActionEnabled, ID::confirm, ID::cancel })
            handle(id, AppKeyboardScope::inlineEditor, owner);
    }

    void registerSettingsTabs()
    {
        // Each tab scope gets its own pair of handlers, so the log shows which tab was current
        // when the key arrived.
        for (AppKeyboardScope scope :
            { AppKeyboardScope::settingsGeneral, AppKeyboardScope::settingsPlugins, AppKeyboardScope::settingsAbout }) {
            handle(AppActionID::settingsNextTab, scope, QStringLiteral("SettingsView.TabNavigation"));
            handle(AppActionID::settingsPreviousTab, scope, QStringLiteral("SettingsView.TabNavigation"));
        }
    }

    ConfirmationRequest confirmation(const QString &title)
    {
        ConfirmationRequest request;
        request.title = title;
        request.confirmTitle = QStringLiteral("Confirm [enter]");
        request.cancelTitle = QStringLiteral("Cancel [esc]");
        request.confirmAction = [this, title] { log.append(QStringLiteral("confirmed:") + title); };
        request.cancelAction = [this, title] { log.append(QStringLiteral("cancelled:") + title); };
        return request;
    }

    /// Takes the log, leaving it empty.
    QStringList takeLog() { return std::exchange(log, {}); }
};

inline QStringList titlesOf(const QList<AppActionDescriptor> &descriptors)
{
    QStringList titles;
    for (const AppActionDescriptor &descriptor : descriptors)
        titles.append(descriptor.title);
    return titles;
}

inline QStringList rawIDsOf(const QList<AppActionDescriptor> &descriptors)
{
    QStringList ids;
    for (const AppActionDescriptor &descriptor : descriptors)
        ids.append(rawValue(descriptor.id));
    return ids;
}

} // namespace pellix::test
