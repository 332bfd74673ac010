#include "platform/xdg/XdgApplicationDirectories.h"

#include "platform/xdg/DesktopEntry.h"

#include <QDir>
#include <QStandardPaths>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace pellix::XdgApplicationDirectories {

namespace {

bool isUsableApplication(const QString &path)
{
    const auto entry = DesktopEntry::load(path);
    return entry && entry->isInstalledApplication();
}

// Matched by hand, as the "*.desktop" name filter did (case aside): a name filter compiles a
// regular expression, which loads the regular-expression library into a process that otherwise
// needs none while it waits.
bool isDesktopEntryName(const QString &path)
{
    return path.endsWith(u".desktop"_s, Qt::CaseInsensitive);
}

} // namespace

QStringList applicationDirectories()
{
    // Qt reads $XDG_DATA_HOME and $XDG_DATA_DIRS with the same defaults; the user's folder comes first.
    QStringList result;
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QString dir = QDir::cleanPath(folder);
        if (!dir.isEmpty() && !result.contains(dir))
            result.append(dir);
    }
    return result;
}

std::optional<QString> desktopFileId(const QString &filePath)
{
    const QString cleaned = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
    for (const QString &dir : applicationDirectories()) {
        const QString prefix = dir + u'/';
        if (cleaned.startsWith(prefix))
            return cleaned.mid(prefix.size()).replace(u'/', u'-');
    }
    return std::nullopt;
}

std::optional<QString> findDesktopEntry(const QString &id)
{
    if (id.isEmpty() || id.contains(u'/'))
        return std::nullopt;
    for (const QString &dir : applicationDirectories()) {
        // The usual case: the id is the file name itself.
        const QString direct = dir + u'/' + id;
        if (QFileInfo(direct).isFile())
            return isUsableApplication(direct) ? std::optional(direct) : std::nullopt;
        // Entries in sub-folders carry the folder names in their id ("foo-bar.desktop").
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!isDesktopEntryName(path))
                continue;
            const QString relative = path.mid(dir.size() + 1);
            if (relative.contains(u'/') && QString(relative).replace(u'/', u'-') == id)
                return isUsableApplication(path) ? std::optional(path) : std::nullopt;
        }
    }
    return std::nullopt;
}

QList<DesktopEntry> installedApplications()
{
    QList<DesktopEntry> result;
    QSet<QString> seen;
    const QStringList desktops = DesktopEntry::currentDesktops();
    for (const QString &dir : applicationDirectories()) {
        QStringList paths;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QString path = it.next();
            if (isDesktopEntryName(path))
                paths.append(std::move(path));
        }
        paths.sort();
        for (const QString &path : paths) {
            // The first folder that has an id decides, even when that entry is hidden.
            const QString id = path.mid(dir.size() + 1).replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (auto entry = DesktopEntry::load(path);
                entry && entry->isInstalledApplication() && entry->isShownIn(desktops))
                result.append(std::move(*entry));
        }
    }
    return result;
}

} // namespace pellix::XdgApplicationDirectories
