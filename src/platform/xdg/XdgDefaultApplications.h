#pragma once

#include "config/ConfigManager.h"

#include <QString>

#include <optional>

namespace pellix {

/// The installed counterparts of the three applications the default items name (a web browser,
/// a file manager, a terminal), as desktop entries of this desktop: no default item names a path
/// that cannot exist here.
namespace XdgDefaultApplications {

/// How long a desktop query may take; past it, what it would have said is unknown. Nothing waits
/// for the queries but the first start's examples, so this is generous.
inline constexpr int kQueryTimeoutMs = 20000;

/// The web browser: `xdg-settings get default-web-browser`, else the entry behind
/// `x-www-browser`. The file manager: `xdg-mime query default inode/directory`. The terminal: the
/// entry behind `x-terminal-emulator`, else the first installed entry in category
/// TerminalEmulator. Without one of them the answer has no path: that item is left out. A query
/// that ran out of time is no answer: then a browser found no other way is left out as unknown,
/// not as missing, and the file manager's item opens the home folder instead. Absent for any other
/// path. Asks the desktop on every call, both queries at the same time.
std::optional<DefaultApplication> resolve(const QString &defaultItemPath, int queryTimeoutMs = kQueryTimeoutMs);

/// `resolve` for the first start: the desktop is asked once, on the first call, which may wait for
/// it (so it belongs off the main thread); later calls answer from that.
DefaultApplicationResolver makeResolver(int queryTimeoutMs = kQueryTimeoutMs);

} // namespace XdgDefaultApplications

} // namespace pellix
