/*
 * Derives a display name from an application path, asking the given reader first and falling back
 * to the file name.
 */
#include "commands/ApplicationNames.h"

namespace pellix {

std::optional<QString> applicationNameFromPath(
    const std::optional<QString> &path, const ApplicationNameReading &applicationNames)
{
    if (!path)
        return std::nullopt;
    const QString text = path->trimmed();
    if (applicationNames && !text.isEmpty()) {
        if (const auto name = applicationNames(text); name && !name->trimmed().isEmpty())
            return name->trimmed();
    }
    QString last = text;
    while (last.size() > 1 && last.endsWith(u'/'))
        last.chop(1);
    QString name = last.section(u'/', -1);
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last extension is cut: "archive.tar.gz" gives "archive.tar", while ".hidden" has
    // its dot at 0 and stays whole.
    if (dot > 0)
        name.truncate(dot);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace pellix
