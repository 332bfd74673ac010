#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pellix {

/// The login item on Linux: a desktop entry in the XDG autostart folder that starts one executable
/// at login. The entry is enabled while its file exists and neither hides itself ("Hidden=true")
/// nor is switched off by the desktop ("X-GNOME-Autostart-enabled=false").
class XdgAutostartEntry
{
public:
    enum class State {
        Enabled,
        Disabled,
        /// The executable the entry would start is not known.
        ExecutableUnknown,
    };

    /// `desktopFileId` names the file ("<id>.desktop"); `executablePath` is what the entry starts.
    XdgAutostartEntry(QString desktopFileId, QString executablePath, QString name);

    /// $XDG_CONFIG_HOME/autostart, ~/.config/autostart when the variable is unset or relative.
    static QString autostartDirectory();

    QString filePath() const;
    State state() const;

    /// Writes the entry atomically, creating the folder when needed. Answers the failure's message.
    std::optional<QString> write() const;
    /// Removes the entry; a missing file is no failure. Answers the failure's message.
    std::optional<QString> remove() const;

    /// The file's text.
    QByteArray contents() const;

    /// One Exec argument as the Desktop Entry format wants it, before string escaping: quoted when it
    /// holds a reserved character, with " ` $ \ escaped inside the quotes; every % is written as %%,
    /// outside the quotes.
    static QString quoteExecArgument(const QString &argument);
    /// The lines that start the executable: "Exec=<quoted path>". A folder with a "%" cannot go
    /// into an Exec line that every launcher reads alike (some look for the program before they undo
    /// "%%", others never undo it), so such a folder goes into "Path=", which has no field codes,
    /// and "Exec=env ./<name>" starts the program from there; that program then runs in its folder.
    static QString startKeys(const QString &executablePath);
    /// The string-value escaping of a desktop entry: \ as \\, line feed, tab and carriage return as
    /// \n \t \r.
    static QString escapeStringValue(const QString &value);

private:
    QString m_desktopFileId;
    QString m_executablePath;
    QString m_name;
};

} // namespace pellix
