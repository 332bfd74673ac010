#pragma once

#include <QString>

namespace pellix {

class AppUpdater;

/// What the check-for-updates button shows; the menu and the settings bind a button to it and call
/// `AppUpdater::checkForUpdates` when it is pressed.
struct CheckForUpdatesButtonState
{
    QString title;
    /// The title announces a found update and goes with the download icon.
    bool showsUpdateIcon = false;
    bool isEnabled = false;
    QString toolTip;

    /// `showsAvailableUpdate`: whether this place announces a found update at all.
    static CheckForUpdatesButtonState of(const AppUpdater &updater, bool showsAvailableUpdate);
};

} // namespace pellix
