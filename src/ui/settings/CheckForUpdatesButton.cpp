/*
 * A push button whose title, enabled state and tool tip are all derived from the updater. Each
 * relevant updater signal runs refresh, which recomputes the three together, and a click asks the
 * updater to check.
 */
#include "ui/settings/CheckForUpdatesButton.h"

#include "services/update/AppUpdater.h"
#include "services/update/CheckForUpdatesButtonState.h"

namespace pellix {

CheckForUpdatesButton::CheckForUpdatesButton(AppUpdater &updater, bool showsAvailableUpdate, QWidget *parent)
    : QPushButton(parent)
    , m_updater(&updater)
    , m_showsAvailableUpdate(showsAvailableUpdate)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    });
    connect(&updater, &AppUpdater::canCheckForUpdatesChanged, this, &CheckForUpdatesButton::refresh);
    connect(&updater, &AppUpdater::availableUpdateDisplayVersionChanged, this, &CheckForUpdatesButton::refresh);
    refresh();
}

// After the updater is destroyed the last title and state stay, and a click does nothing.
void CheckForUpdatesButton::refresh()
{
    if (!m_updater)
        return;
    const CheckForUpdatesButtonState state = CheckForUpdatesButtonState::of(*m_updater, m_showsAvailableUpdate);
    setText(state.title);
    setEnabled(state.isEnabled);
    setToolTip(state.toolTip);
}

} // namespace pellix
