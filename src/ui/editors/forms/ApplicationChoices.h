#pragma once

#include <QList>
#include <QString>

namespace pellix {

struct DesktopEntry;

/// One installed application as the application chooser offers it.
struct ApplicationChoice
{
    /// The entry's Name=, localized.
    QString name;
    /// The entry's Icon=: a theme icon name or a file path.
    QString icon;
    /// The desktop entry's file: what the field stores.
    QString path;

    friend bool operator==(const ApplicationChoice &, const ApplicationChoice &) = default;
};

namespace ApplicationChoices {

/// The entries a menu of this desktop shows (the caller passes
/// `XdgApplicationDirectories::installedApplications()`, which hides what the Desktop Entry rules
/// hide), by name in the locale's order; an entry without a name goes by its file name.
QList<ApplicationChoice> fromEntries(const QList<DesktopEntry> &entries);

/// The choices whose name or desktop file name holds the typed text, ignoring case; all of them
/// for an empty text.
QList<ApplicationChoice> matching(const QList<ApplicationChoice> &choices, const QString &text);

} // namespace ApplicationChoices

} // namespace pellix
