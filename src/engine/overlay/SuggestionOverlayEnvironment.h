#pragma once

#include "config/UserDefaults.h"
#include "engine/RunningApplicationResolver.h"
#include "engine/overlay/OverlayWindowHints.h"

#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

/// The collaborators of the live overlay window. Every member may be left empty; the overlay then
/// does without (no focused window, no running applications, no desktop-entry icons, demo mode off,
/// no window-system hints).
struct SuggestionOverlayEnvironment
{
    /// The frame of the window that has the keyboard focus, in global coordinates. Empty: the
    /// application's own focused window.
    std::function<std::optional<QRect>()> focusedWindowFrame;
    /// The running application of a row's path supplies the row's icon first.
    RunningApplicationResolver runningApplications = RunningApplicationResolver();
    /// The icon of the application at a path when it is not running: a theme icon name or an
    /// absolute image path (the desktop entry's Icon value); empty when it has none.
    std::function<QString(const QString &applicationPath)> iconNameForPath;
    /// False when a running application found for the path could only have the icon that
    /// `iconNameForPath` gives (it runs from the very entry at the path): the running
    /// applications are then not listed for that row. Empty: they are listed for every row.
    std::function<bool(const QString &applicationPath)> runningApplicationMayChangeIcon;
    /// Read for "demoModeEnabled" each time the rows are built.
    UserDefaults *userDefaults = nullptr;
    /// Window-system hints (all workspaces, focus confirmation).
    std::shared_ptr<OverlayWindowHints> windowHints;
    /// The name the application at a path gives itself (its desktop entry's Name in the user's
    /// language), for the tile of a row without an icon; nothing when the file names none.
    std::function<std::optional<QString>(const QString &applicationPath)> applicationNameForPath;
};

} // namespace pellix
