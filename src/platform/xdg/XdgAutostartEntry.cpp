/*
 * Builds, writes, checks and removes one desktop entry in the autostart folder. `write` saves the
 * text from `contents`, which joins fixed lines with the keys from `startKeys`; the inserted
 * values pass through `escapeStringValue`, and a path that goes into Exec is first quoted by
 * `quoteExecArgument`. Nothing read from the disk is kept: `state`, `write` and `remove` each go
 * to the file at `filePath`, so a change made by the desktop is seen on the next call.
 */
#include "platform/xdg/XdgAutostartEntry.h"

#include "config/ConfigLocations.h"
#include "platform/xdg/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellix {

XdgAutostartEntry::XdgAutostartEntry(QString desktopFileId, QString executablePath, QString name)
    : m_desktopFileId(std::move(desktopFileId))
    , m_executablePath(std::move(executablePath))
    , m_name(std::move(name))
{ }

QString XdgAutostartEntry::autostartDirectory()
{
    return ConfigLocations::configHome() + u"/autostart"_s;
}

QString XdgAutostartEntry::filePath() const
{
    return autostartDirectory() + u'/' + m_desktopFileId + u".desktop"_s;
}

XdgAutostartEntry::State XdgAutostartEntry::state() const
{
    if (m_executablePath.isEmpty())
        return State::ExecutableUnknown;
    const auto entry = DesktopEntry::load(filePath());
    if (!entry)
        return State::Disabled;
    // Only the exact text "false" switches the entry off; without that key it counts as enabled.
    if (entry->hidden || entry->values.value(u"X-GNOME-Autostart-enabled"_s) == u"false")
        return State::Disabled;
    return State::Enabled;
}

QString XdgAutostartEntry::quoteExecArgument(const QString &argument)
{
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
    if (argument.isEmpty())
        return u"\"\""_s;
    const bool needsQuotes
        = std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    if (!needsQuotes)
        return QString(argument).replace(u'%', u"%%"_s);

    // Parsers disagree on field codes inside quotes (some expand them, some keep them as text),
    // so every "%" goes between the quoted runs as "%%", which all of them read as one "%".
    QString quoted;
    // Holds the text since the last "%". For "/my app/5%/x" the run "/my app/5" is closed with
    // quotes, "%%" follows bare, and "/x" becomes a second run, giving "/my app/5" in quotes, %%,
    // then "/x" in quotes.
    QString run;
    const auto closeRun = [&quoted, &run] {
        if (!run.isEmpty())
            quoted.append(u'"' + run + u'"');
        run.clear();
    };
    for (const QChar c : argument) {
        if (c == u'%') {
            closeRun();
            quoted.append(u"%%"_s);
            continue;
        }
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            run.append(u'\\');
        run.append(c);
    }
    closeRun();
    return quoted;
}

QString XdgAutostartEntry::startKeys(const QString &executablePath)
{
    const QFileInfo file(executablePath);
    const QString name = file.fileName();
    // A plain name is one that quoting leaves unchanged, so it can follow "./" as it stands.
    // "/opt/50%/pellix" gives "Exec=env ./pellix" and "Path=/opt/50%".
    const bool plainName = !name.isEmpty() && quoteExecArgument(name) == name && !name.contains(u'%');
    if (executablePath.contains(u'%') && plainName && file.isAbsolute())
        return u"Exec=env ./"_s + name + u"\nPath="_s + escapeStringValue(file.path()) + u'\n';
    // Quoting comes first and string escaping second, as a reader undoes them in reverse: "$"
    // becomes "\$" inside the quotes, then "\\$" in the file.
    return u"Exec="_s + escapeStringValue(quoteExecArgument(executablePath)) + u'\n';
}

// A raw line feed would end the value and let the rest be read as another key, so it must not
// reach the file.
QString XdgAutostartEntry::escapeStringValue(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            escaped.append(u"\\\\"_s);
            break;
        case u'\n':
            escaped.append(u"\\n"_s);
            break;
        case u'\t':
            escaped.append(u"\\t"_s);
            break;
        case u'\r':
            escaped.append(u"\\r"_s);
            break;
        default:
            escaped.append(c);
        }
    }
    return escaped;
}

QByteArray XdgAutostartEntry::contents() const
{
    const QString text = u"[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name="_s
        + escapeStringValue(m_name)
        + u"\n"
          "Comment=Keyboard-sequence launcher\n"_s
        + startKeys(m_executablePath)
        + u"Icon="_s
        + escapeStringValue(m_desktopFileId)
        + u"\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n"_s;
    return text.toUtf8();
}

std::optional<QString> XdgAutostartEntry::write() const
{
    if (m_executablePath.isEmpty())
        return u"The path of the pellix executable is unknown."_s;
    const QString directory = autostartDirectory();
    if (!QDir().mkpath(directory))
        return u"Cannot create the autostart folder "_s + directory + u"."_s;
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return u"Cannot write "_s + file.fileName() + u": "_s + file.errorString();
    const QByteArray text = contents();
    // The target is replaced only by `commit`; when the write falls short, the earlier entry stays
    // as it was.
    if (file.write(text) != text.size() || !file.commit())
        return u"Cannot write "_s + file.fileName() + u": "_s + file.errorString();
    return std::nullopt;
}

std::optional<QString> XdgAutostartEntry::remove() const
{
    QFile file(filePath());
    // `exists` follows links and answers false for a link whose target is gone, so the link test
    // is needed to remove such an entry as well.
    if (!QFileInfo::exists(file.fileName()) && !QFileInfo(file.fileName()).isSymLink())
        return std::nullopt;
    if (!file.remove())
        return u"Cannot remove "_s + file.fileName() + u": "_s + file.errorString();
    return std::nullopt;
}

} // namespace pellix
