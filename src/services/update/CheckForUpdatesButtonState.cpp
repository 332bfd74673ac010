/*
 * Derives a button's icon flag, title, enabled state and tooltip from the updater in one pass. The
 * result is a snapshot, so it has to be built again when the updater changes.
 */
#include "services/update/CheckForUpdatesButtonState.h"

#include "services/update/AppUpdater.h"

#include <QCoreApplication>

namespace pellix {

CheckForUpdatesButtonState CheckForUpdatesButtonState::of(const AppUpdater &updater, bool showsAvailableUpdate)
{
    CheckForUpdatesButtonState state;
    // Decided before the title, which follows it: a found version at a place that does not
    // announce updates still reads "Check for Updates...".
    state.showsUpdateIcon = showsAvailableUpdate && updater.availableUpdateDisplayVersion().has_value();
    state.title = state.showsUpdateIcon ? QCoreApplication::translate("CheckForUpdatesButton", "Update Available")
                                        : QCoreApplication::translate("CheckForUpdatesButton", "Check for Updates...");
    state.isEnabled = updater.canCheckForUpdates();
    state.toolTip = updater.isConfigured()
        ? QCoreApplication::translate("CheckForUpdatesButton", "Check for available Pellix! updates.")
        : QCoreApplication::translate("CheckForUpdatesButton", "Update checking is not configured in this build.");
    return state;
}

} // namespace pellix
