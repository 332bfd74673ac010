#pragma once

#include "config/ConfigManager.h"

#include <QString>

#include <optional>

namespace pellix {

/// The installed counterparts of the three applications the default items name (a web browser,
/// a file manager, a terminal), as desktop entries of this desktop: no default item names a path
/// that cannot exist here.
namespace XdgDefaultApplications {

/// The web browser: `xdg-settings get default-web-browser`, else the entry behind
/// `x-www-browser`. The file manager: `xdg-mime query default inode/directory`, else the home
/// folder, which opens in whatever handles folders. The terminal: the entry behind
/// `x-terminal-emulator`, else the first installed entry in category TerminalEmulator. Without a
/// browser or a terminal the answer has no path: that item is left out. Absent for any other path.
std::optional<DefaultApplication> resolve(const QString &defaultItemPath);

} // namespace XdgDefaultApplications

} // namespace pellix
