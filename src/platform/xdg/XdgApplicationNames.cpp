/*
 * Answers a desktop entry's name from a process-wide cache keyed by path, loading the file again
 * when its modification time, its size or the messages locale differs.
 */
#include "platform/xdg/XdgApplicationNames.h"

#include "platform/xdg/DesktopEntry.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <mutex>

using namespace Qt::StringLiterals;

namespace pellix::XdgApplicationNames {

namespace {

struct Known
{
    QDateTime modified;
    qint64 size = -1;
    QString locale;
    std::optional<QString> name;
};

std::mutex s_mutex;
QHash<QString, Known> s_known;

} // namespace

std::optional<QString> read(const QString &path)
{
    // Only a desktop entry names its application; anything else (a program, a document) is never
    // read as one.
    if (!path.endsWith(u".desktop"_s))
        return std::nullopt;
    const QFileInfo file(path);
    if (!file.isFile())
        return std::nullopt;
    // Read before the load, so a file replaced in between is stored under its old time and loaded
    // again next call.
    const QDateTime modified = file.lastModified();
    const qint64 size = file.size();
    const QString locale = DesktopEntry::messagesLocale();
    {
        std::lock_guard lock(s_mutex);
        const auto found = s_known.constFind(path);
        if (found != s_known.cend() && found->modified == modified && found->size == size && found->locale == locale)
            return found->name;
    }
    std::optional<QString> name;
    if (const auto entry = DesktopEntry::load(path); entry && !entry->name.trimmed().isEmpty())
        name = entry->name.trimmed();
    // The lock is not held during the load, so two threads may load the same file; the later
    // insert wins. A missing name is remembered too.
    std::lock_guard lock(s_mutex);
    s_known.insert(path, Known { modified, size, locale, name });
    return name;
}

} // namespace pellix::XdgApplicationNames
