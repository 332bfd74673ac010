#pragma once

#include "services/update/AppUpdater.h"
#include "navigation/AppActionRegistry.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QMenuBar;

namespace pellix {

class AppActionRegistry;
class AppUpdater;

/// The application's commands in the main window's menu bar: the "Pellix!" menu with "Check for
/// Updates...", "Settings...", the debug-UI toggle and "Command Menu", and the "Pellix! Actions"
/// menu listing the registry's commands-menu actions. Every item forwards to the registry or the
/// updater; the toggle's title, its checkmark and the actions list follow the registry.
class AppCommands final : public QObject
{
    Q_OBJECT

public:
    AppCommands(QMenuBar &menuBar, AppActionRegistry &registry, AppUpdater &updater, QObject *parent = nullptr);

    QMenu *applicationMenu() const { return m_applicationMenu; }
    QMenu *actionsMenu() const { return m_actionsMenu; }
    QAction *checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction *settingsAction() const { return m_settings; }
    QAction *debugToggleAction() const { return m_debugToggle; }
    QAction *commandMenuAction() const { return m_commandMenu; }

    /// Rebuilds the actions menu and the toggle from the registry.
    void refresh();

private:
    void refreshUpdateItem();

    QPointer<AppActionRegistry> m_registry;
    QPointer<AppUpdater> m_updater;
    QMenu *m_applicationMenu = nullptr;
    QMenu *m_actionsMenu = nullptr;
    QAction *m_checkForUpdates = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_debugToggle = nullptr;
    QAction *m_commandMenu = nullptr;
};

} // namespace pellix
