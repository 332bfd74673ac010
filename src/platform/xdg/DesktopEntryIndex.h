#pragma once

#include "platform/xdg/DesktopEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <mutex>
#include <utility>

namespace pellix {

/// An installed application entry as running programs are matched against it.
struct IndexedDesktopEntry
{
    QString filePath;
    /// Name of the main group (see `localizedDesktopEntryName` for the user's language).
    QString name;
    QString startupWMClass;
    /// The desktop-file id without ".desktop".
    QString id;
    /// A menu of this desktop shows it (NoDisplay, OnlyShowIn, NotShowIn).
    bool shown = true;
    /// Canonical path of the program it starts (TryExec, else the Exec line's program); empty when
    /// it names none that exists.
    QString program;
};

/// Every installed application entry of the applications folders, shown or not, one per
/// desktop-file id (the folder that comes first decides), in folder precedence order, then by
/// path within a folder, with only what matching needs. Read once and kept: it is read again only when a folder (or a
/// sub-folder) changed, which a look at the folders' modification times tells, so matching a
/// new process never parses every entry again. Usable from any thread.
class DesktopEntryIndex
{
public:
    /// The entries, read again first when the folders changed.
    QList<IndexedDesktopEntry> entries();

    static DesktopEntryIndex &shared();

private:
    using Stamp = QList<std::pair<QString, QDateTime>>;

    static Stamp folderStamp();

    std::mutex m_mutex;
    bool m_read = false;
    Stamp m_stamp;
    QList<IndexedDesktopEntry> m_entries;
};

} // namespace pellix
