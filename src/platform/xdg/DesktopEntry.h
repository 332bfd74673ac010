#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace pellix {

/// The "[Desktop Entry]" group of a desktop entry file: the Linux form of an application bundle.
/// Localized keys ("Name[de]") are ignored; the plain key is the one read.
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
    /// Every plain key of the group with its string-unescaped value, for keys without a field here.
    QHash<QString, QString> values;

    bool isApplication() const { return type == u"Application"; }

    /// An application entry that is not hidden and whose TryExec program, if named, exists.
    bool isInstalledApplication() const;

    /// Reads a desktop entry file. Absent, with `error` set, when the file cannot be read or has no
    /// "[Desktop Entry]" group.
    static std::optional<DesktopEntry> load(const QString &filePath, QString *error = nullptr);

    /// Parses the text of a desktop entry file (UTF-8).
    static std::optional<DesktopEntry> parse(const QByteArray &text, const QString &filePath, QString *error = nullptr);

    /// Undoes the escapes of a string value: "\s" space, "\n" line feed, "\t" tab, "\r" carriage
    /// return, "\\" backslash. Every other backslash stays as it is (the Exec key's own quoting
    /// needs it).
    static QString unescapeString(const QString &raw);
};

} // namespace pellix
