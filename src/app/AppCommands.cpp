/*
 * Builds the two application menus once and keeps their contents in step with the registry and the
 * updater. Triggered items only forward a request; the visible state flows back through refresh,
 * which runs on registry changes and just before either menu opens. The updater's own signal
 * refreshes the update item alone. Both collaborators are held in guarded pointers, so each path
 * checks them before use.
 */
#include "app/AppCommands.h"

#include "services/update/AppUpdater.h"
#include "services/update/CheckForUpdatesButtonState.h"
#include "navigation/AppActionRegistry.h"

#include <QMenu>
#include <QMenuBar>

namespace pellix {

using namespace Qt::StringLiterals;

AppCommands::AppCommands(QMenuBar &menuBar, AppActionRegistry &registry, AppUpdater &updater, QObject *parent)
    : QObject(parent)
    , m_registry(&registry)
    , m_updater(&updater)
{
    m_applicationMenu = menuBar.addMenu(tr("Pellix!"));
    m_applicationMenu->setObjectName(u"main.menu.application"_s);

    // Created without a title; the refresh at the end of the constructor fills in text, enabled
    // state and tooltip.
    m_checkForUpdates = m_applicationMenu->addAction(QString());
    connect(m_checkForUpdates, &QAction::triggered, this, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    });

    // The keys themselves reach the registry first; the shortcuts here name them, the Ctrl form
    // first, which is the one the menu shows (window managers keep many Super chords).
    m_settings = m_applicationMenu->addAction(tr("Settings..."));
    m_settings->setShortcuts({ QKeySequence(Qt::CTRL | Qt::Key_Comma), QKeySequence(Qt::META | Qt::Key_Comma) });
    connect(m_settings, &QAction::triggered, this, [this] {
        if (m_registry)
            m_registry->perform(AppActionID::openSettings);
    });

    m_debugToggle = m_applicationMenu->addAction(QString());
    m_debugToggle->setCheckable(true);
    // Qt flips the checkmark before it emits triggered, so checked is the state the user asked
    // for; the action runs only if the registry does not already have it.
    connect(m_debugToggle, &QAction::triggered, this, [this](bool checked) {
        // The registry flips the value; the toggle never writes it.
        if (m_registry && checked != m_registry->isDebugUIVisible())
            m_registry->perform(AppActionID::toggleDebugUI);
        // Puts the checkmark back to the registry's value in case the action did not change it.
        refresh();
    });

    m_commandMenu = m_applicationMenu->addAction(tr("Command Menu"));
    m_commandMenu->setShortcuts(
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_P) });
    connect(m_commandMenu, &QAction::triggered, this, [this] {
        if (m_registry)
            m_registry->perform(AppActionID::openCommandMenu);
    });

    m_actionsMenu = menuBar.addMenu(tr("Pellix! Actions"));
    m_actionsMenu->setObjectName(u"main.menu.actions"_s);

    connect(&registry, &AppActionRegistry::isDebugUIVisibleChanged, this, &AppCommands::refresh);
    // Catches changes to the actions or their titles that no signal connected here announces.
    connect(m_applicationMenu, &QMenu::aboutToShow, this, &AppCommands::refresh);
    connect(m_actionsMenu, &QMenu::aboutToShow, this, &AppCommands::refresh);
    connect(&updater, &AppUpdater::canCheckForUpdatesChanged, this, &AppCommands::refreshUpdateItem);
    refresh();
}

void AppCommands::refreshUpdateItem()
{
    if (!m_updater)
        return;
    const CheckForUpdatesButtonState state = CheckForUpdatesButtonState::of(*m_updater, false);
    m_checkForUpdates->setText(state.title);
    m_checkForUpdates->setEnabled(state.isEnabled);
    m_checkForUpdates->setToolTip(state.toolTip);
}

// With the registry gone it returns after the update item, leaving the toggle and the actions list
// as they last were.
void AppCommands::refresh()
{
    refreshUpdateItem();
    if (!m_registry)
        return;
    const std::optional<AppActionDescriptor> debug = AppActionRegistry::descriptor(AppActionID::toggleDebugUI);
    m_debugToggle->setText(debug ? m_registry->displayDescriptor(*debug).title : u"app.toggleDebugUI"_s);
    // Setting the checkmark from code emits toggled but not triggered, so this does not run the
    // action again.
    m_debugToggle->setChecked(m_registry->isDebugUIVisible());

    // Deletes the items made by the previous refresh, which the menu owns, so pointers to them
    // must not be kept across a refresh.
    m_actionsMenu->clear();
    for (const AppActionDescriptor &descriptor : m_registry->commandsMenuDescriptors()) {
        // Titles come from the registry verbatim: no "&" may turn into a mnemonic.
        QString title = descriptor.title;
        // "Copy & Paste" becomes "Copy && Paste", which the menu shows with a single ampersand.
        title.replace(u'&', u"&&"_s);
        QAction *item = m_actionsMenu->addAction(title);
        item->setData(rawValue(descriptor.id));
        // Copied so that the handler does not refer to the loop's descriptor, which is gone by the
        // time the item is clicked.
        const AppActionID id = descriptor.id;
        connect(item, &QAction::triggered, this, [this, id] {
            if (m_registry)
                m_registry->perform(id);
        });
    }
}

} // namespace pellix
