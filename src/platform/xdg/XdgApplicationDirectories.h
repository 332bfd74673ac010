#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "platform/xdg/DesktopEntry.h"

namespace pellix {

/// Where desktop entries of applications live and how they are named.
namespace XdgApplicationDirectories {

/// The "applications" folders in precedence order: under $XDG_DATA_HOME (default
/// ~/.local/share), then under each folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
QStringList applicationDirectories();

/// The desktop-file id of a desktop entry: its path relative to the applications folder that holds
/// it, with "/" turned into "-" (".../applications/foo/bar.desktop" -> "foo-bar.desktop"). Absent
/// when the file lies under no applications folder.
std::optional<QString> desktopFileId(const QString &filePath);

/// The file of the application with this desktop-file id: the first match in precedence order,
/// skipping entries that are hidden or not applications. Absent when none is installed.
std::optional<QString> findDesktopEntry(const QString &desktopFileId);

/// Every installed application entry (see `DesktopEntry::isInstalledApplication`) that a menu of
/// this desktop shows (NoDisplay, OnlyShowIn and NotShowIn against $XDG_CURRENT_DESKTOP), one per
/// desktop-file id, the one of the folder that comes first; in folder precedence order, then by
/// path within a folder. Defaults are chosen and running programs matched among these only.
QList<DesktopEntry> installedApplications();

} // namespace XdgApplicationDirectories

} // namespace pellix
