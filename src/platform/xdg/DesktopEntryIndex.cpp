/*
 * Serves a cached list of installed desktop entries and rebuilds it when the applications folders
 * look different. `entries` stamps the folders, then compares that stamp under the mutex with the
 * one kept from the last read; a difference sends it through `readEntries`, which walks the
 * folders in precedence order and resolves each entry's program to a canonical path. Callers get
 * the list by value, so they can use it after the lock is released.
 */
#include "platform/xdg/DesktopEntryIndex.h"

#include "platform/xdg/DesktopEntryExec.h"
#include "platform/xdg/XdgApplicationDirectories.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

QString entryProgram(const DesktopEntry &entry)
{
    if (!entry.tryExec.isEmpty())
        return entry.tryExec;
    const DesktopEntryExecCommand command = parseDesktopEntryExec(entry.exec);
    // An Exec line that does not parse, or holds no arguments, gives an empty program rather than
    // an error.
    return command.isValid() && !command.arguments.isEmpty() ? command.arguments.first() : QString();
}

QString canonicalProgram(const QString &program)
{
    if (program.isEmpty())
        return {};
    const QString path = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    // Links are resolved so that two names of one file compare equal; a file that does not exist
    // gives an empty string.
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

QList<IndexedDesktopEntry> readEntries()
{
    QList<IndexedDesktopEntry> result;
    QSet<QString> seen;
    const QStringList desktops = DesktopEntry::currentDesktops();
    for (const QString &dir : XdgApplicationDirectories::applicationDirectories()) {
        QStringList paths;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QString path = it.next();
            if (path.endsWith(u".desktop"_s, Qt::CaseInsensitive))
                paths.append(std::move(path));
        }
        // The walk has no fixed order, so sorting settles which of two files with the same id
        // wins: "a-b.desktop" comes before "a/b.desktop" because "-" sorts before "/".
        paths.sort();
        for (const QString &path : std::as_const(paths)) {
            // The first folder that has an id decides, even when that entry is hidden.
            const QString id = path.mid(dir.size() + 1).replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            seen.insert(id);
            auto entry = DesktopEntry::load(path);
            if (!entry || !entry->isInstalledApplication())
                continue;
            IndexedDesktopEntry indexed;
            // Drops the eight characters of ".desktop": "foo-bar.desktop" becomes "foo-bar".
            indexed.id = id.chopped(8);
            indexed.shown = entry->isShownIn(desktops);
            indexed.program = canonicalProgram(entryProgram(*entry));
            indexed.filePath = entry->filePath;
            indexed.name = entry->name;
            indexed.startupWMClass = entry->startupWMClass;
            result.append(std::move(indexed));
        }
    }
    return result;
}

} // namespace

DesktopEntryIndex::Stamp DesktopEntryIndex::folderStamp()
{
    // An entry added, removed or renamed changes its folder's modification time; an entry edited
    // in place is written through a new file by every tool that installs entries.
    Stamp stamp;
    for (const QString &dir : XdgApplicationDirectories::applicationDirectories()) {
        const QFileInfo info(dir);
        // A missing folder gets a null time, so creating it later changes the stamp.
        stamp.append({ dir, info.exists() ? info.lastModified() : QDateTime() });
        QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString sub = it.next();
            stamp.append({ sub, QFileInfo(sub).lastModified() });
        }
    }
    return stamp;
}

QList<IndexedDesktopEntry> DesktopEntryIndex::entries()
{
    // Taken before the read: if a folder changes while entries are being read, the older stamp is
    // kept and the next call reads again.
    const Stamp stamp = folderStamp();
    std::lock_guard guard(m_mutex);
    if (!m_read || stamp != m_stamp) {
        m_entries = readEntries();
        m_stamp = stamp;
        m_read = true;
    }
    return m_entries;
}

DesktopEntryIndex &DesktopEntryIndex::shared()
{
    static DesktopEntryIndex index;
    return index;
}

} // namespace pellix
