#pragma once

#include "config/ConfigManager.h"

#include <QString>

#include <optional>

namespace pellix {

/// The installed counterparts of the three applications the default items name (a web browser,
/// a file manager, a terminal), as desktop entries of this desktop.
namespace XdgDefaultApplications {

/// The web browser: `xdg-settings get default-web-browser`, else the entry behind
/// `x-www-browser`. The file manager: `xdg-mime query default inode/directory`. The terminal: the
/// entry behind `x-terminal-emulator`, else the first installed entry in category
/// TerminalEmulator. Absent for any other path, and when nothing is installed.
std::optional<DefaultApplication> resolve(const QString &defaultItemPath);

} // namespace XdgDefaultApplications

} // namespace pellix
