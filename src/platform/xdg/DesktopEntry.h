#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace pellix {

/// The "[Desktop Entry]" group of a desktop entry file: the Linux form of an application bundle.
/// The texts users read (Name, GenericName, Comment, Keywords, Icon) are taken in the locale of
/// LC_MESSAGES when the file has them ("Name[de]" under de_DE.UTF-8), by the Desktop Entry rules.
struct DesktopEntry
{
    /// Where the file was read from.
    QString filePath;
    QString type;
    QString name;
    QString exec;
    QString icon;
    /// The working directory of the program ("Path").
    QString workingDirectory;
    QString startupWMClass;
    /// "TryExec": a program that must be installed for the entry to count as installed.
    QString tryExec;
    QStringList categories;
    bool terminal = false;
    /// "Hidden=true": the entry counts as deleted, wherever it is looked at.
    bool hidden = false;
    /// "NoDisplay=true": installed, but kept out of menus (a helper, a handler of one file type).
    bool noDisplay = false;
    /// "OnlyShowIn" and "NotShowIn": the desktops ($XDG_CURRENT_DESKTOP names) the entry is meant for.
    QStringList onlyShowIn;
    QStringList notShowIn;
    /// Every plain key of the group with its string-unescaped value, for keys without a field here;
    /// localizable keys hold the value chosen for the locale.
    QHash<QString, QString> values;

    bool isApplication() const { return type == u"Application"; }

    /// An application entry that is not hidden and whose TryExec program, if named, exists.
    bool isInstalledApplication() const;

    /// Whether a menu of one of these desktops shows the entry: not NoDisplay, one of them in
    /// OnlyShowIn when that is given, none of them in NotShowIn.
    bool isShownIn(const QStringList &desktops) const;

    /// The desktops of this session, from $XDG_CURRENT_DESKTOP ("ubuntu:GNOME").
    static QStringList currentDesktops();

    /// The POSIX locale of LC_MESSAGES: $LC_ALL, $LC_MESSAGES, then $LANG, the first that is set.
    static QString messagesLocale();

    /// The locale suffixes a localized key is matched with, best first: for "de_DE.UTF-8@euro"
    /// de_DE@euro, de_DE, de@euro, de (the encoding is ignored). None for "C" and "POSIX".
    static QStringList localeSuffixes(const QString &messagesLocale);

    /// Reads a desktop entry file. Absent, with `error` set, when the file cannot be read or has no
    /// "[Desktop Entry]" group.
    static std::optional<DesktopEntry> load(const QString &filePath, QString *error = nullptr);

    /// Parses the text of a desktop entry file (UTF-8), localized for `messagesLocale()`.
    static std::optional<DesktopEntry> parse(const QByteArray &text, const QString &filePath, QString *error = nullptr);
    /// The same for the given LC_MESSAGES value.
    static std::optional<DesktopEntry> parse(
        const QByteArray &text, const QString &filePath, const QString &messagesLocale, QString *error = nullptr);

    /// Undoes the escapes of a string value: "\s" space, "\n" line feed, "\t" tab, "\r" carriage
    /// return, "\\" backslash. Every other backslash stays as it is (the Exec key's own quoting
    /// needs it).
    static QString unescapeString(const QString &raw);
};

} // namespace pellix
