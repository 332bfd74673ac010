/*
 * Turns desktop entries into a name-sorted list and narrows such a list by typed text. Neither
 * function keeps state, and filtering preserves the order it receives, so only the first one
 * sorts.
 */
#include "ui/editors/forms/ApplicationChoices.h"

#include "platform/xdg/DesktopEntry.h"

#include <QCollator>
#include <QFileInfo>

#include <algorithm>

namespace pellix::ApplicationChoices {

QList<ApplicationChoice> fromEntries(const QList<DesktopEntry> &entries)
{
    QList<ApplicationChoice> choices;
    choices.reserve(entries.size());
    for (const DesktopEntry &entry : entries) {
        const QString name = entry.name.trimmed();
        // The fallback drops just the last suffix: "org.foo.desktop" is listed as "org.foo".
        choices.append({ name.isEmpty() ? QFileInfo(entry.filePath).completeBaseName() : name, entry.icon,
            entry.filePath });
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers, so "Tool 9" comes before "Tool 10".
    collator.setNumericMode(true);
    std::stable_sort(choices.begin(), choices.end(), [&collator](const ApplicationChoice &a, const ApplicationChoice &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return choices;
}

QList<ApplicationChoice> matching(const QList<ApplicationChoice> &choices, const QString &text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return choices;
    QList<ApplicationChoice> matches;
    for (const ApplicationChoice &choice : choices) {
        // The file name is tested with its suffix, so typing ".desktop" matches each choice whose
        // file ends that way.
        if (choice.name.contains(wanted, Qt::CaseInsensitive)
            || QFileInfo(choice.path).fileName().contains(wanted, Qt::CaseInsensitive))
            matches.append(choice);
    }
    return matches;
}

} // namespace pellix::ApplicationChoices
