/*
 * Turns the text of a desktop entry into a struct and answers whether the entry is installed and
 * whether a menu shows it. Loading reads the whole file and hands it to the parser, which gathers
 * plain and localized keys in one pass, picks the best translation, and only then fills the
 * fields. Installation and menu visibility are separate questions: the first ignores NoDisplay and
 * the desktop lists, the second ignores Hidden and TryExec, so a menu has to ask both. Apart from
 * the environment variables and the file system, no state is shared between calls.
 */
#include "platform/xdg/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellix {

QString DesktopEntry::unescapeString(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash that ends the string has nothing to escape and is copied as it is.
        if (c != u'\\' || i + 1 >= raw.size()) {
            out.append(c);
            continue;
        }
        const QChar next = raw.at(i + 1);
        switch (next.unicode()) {
        case u's':
            out.append(u' ');
            break;
        case u'n':
            out.append(u'\n');
            break;
        case u't':
            out.append(u'\t');
            break;
        case u'r':
            out.append(u'\r');
            break;
        case u'\\':
            out.append(u'\\');
            break;
        default:
            // Both characters are kept, so an escape meant for Exec, such as \" or \$, reaches the
            // Exec splitter intact.
            out.append(c);
            out.append(next);
            break;
        }
        // Steps over the escaped character so it is not read again: the raw text \\n gives a
        // backslash and the letter n, not a line feed.
        ++i;
    }
    return out;
}

QString DesktopEntry::messagesLocale()
{
    for (const char *name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const QString value = qEnvironmentVariable(name);
        // A variable that is set but empty counts as unset, and the next one is tried.
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QStringList DesktopEntry::localeSuffixes(const QString &messagesLocale)
{
    QString locale = messagesLocale;
    QString modifier;
    // The modifier is cut off before the encoding, because it stands behind it. In
    // "sr_RS.UTF-8@latin", cutting at the dot first would lose "latin".
    if (const qsizetype at = locale.indexOf(u'@'); at >= 0) {
        modifier = locale.mid(at + 1);
        locale.truncate(at);
    }
    if (const qsizetype dot = locale.indexOf(u'.'); dot >= 0)
        locale.truncate(dot);
    // Tested after the encoding is gone, so "C.UTF-8" also ends here and the plain keys are used
    // untranslated.
    if (locale.isEmpty() || locale == u"C" || locale == u"POSIX")
        return {};
    QString country;
    QString lang = locale;
    if (const qsizetype underscore = locale.indexOf(u'_'); underscore >= 0) {
        country = locale.mid(underscore + 1);
        lang = locale.left(underscore);
    }
    QStringList suffixes;
    if (!country.isEmpty() && !modifier.isEmpty())
        suffixes << lang + u'_' + country + u'@' + modifier;
    if (!country.isEmpty())
        suffixes << lang + u'_' + country;
    if (!modifier.isEmpty())
        suffixes << lang + u'@' + modifier;
    suffixes << lang;
    return suffixes;
}

QStringList DesktopEntry::currentDesktops()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
}

// NotShowIn wins when a desktop is in both lists. With no desktops given, an entry that has
// OnlyShowIn is not shown, while one that has only NotShowIn is. Names are compared
// case-sensitively.
bool DesktopEntry::isShownIn(const QStringList &desktops) const
{
    if (noDisplay)
        return false;
    const auto anyOf = [&desktops](const QStringList &listed) {
        return std::any_of(listed.begin(), listed.end(), [&desktops](const QString &desktop) {
            return desktops.contains(desktop);
        });
    };
    if (!onlyShowIn.isEmpty() && !anyOf(onlyShowIn))
        return false;
    return !anyOf(notShowIn);
}

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray &text, const QString &filePath, QString *error)
{
    return parse(text, filePath, messagesLocale(), error);
}

std::optional<DesktopEntry> DesktopEntry::parse(
    const QByteArray &text, const QString &filePath, const QString &messagesLocale, QString *error)
{
    // The keys of type localestring or iconstring that users read.
    static const QStringList localizable { u"Name"_s, u"GenericName"_s, u"Comment"_s, u"Keywords"_s, u"Icon"_s };
    const QStringList suffixes = localeSuffixes(messagesLocale);
    QHash<QString, QString> values;
    // Keyed by the full key, such as "Name[de]". Choosing waits until the text has been read, so
    // the order of translations in the file does not matter.
    QHash<QString, QString> localized;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        // Trimming also removes the carriage return of files with CRLF line ends.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Only the first "[Desktop Entry]" group counts; actions and other groups are skipped.
            inMainGroup = !sawMainGroup && line == u"[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        // Zero means an empty key and -1 a line without "="; both are skipped without an error.
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (key.contains(u'[')) {
            // The first of several equal keys wins, here and for the plain keys below. Bracketed
            // keys never reach the plain values, so "Exec[de]" cannot replace Exec.
            if (!suffixes.isEmpty() && key.endsWith(u']') && !localized.contains(key)
                && localizable.contains(key.left(key.indexOf(u'['))))
                localized.insert(key, unescapeString(line.mid(equals + 1).trimmed()));
            continue;
        }
        if (values.contains(key))
            continue;
        // Trimming comes before unescaping, so a space written as \s at either end of the value
        // survives.
        values.insert(key, unescapeString(line.mid(equals + 1).trimmed()));
    }
    // Suffixes run from best to worst and the first non-empty translation replaces the plain
    // value. Under de_AT.UTF-8 they are de_AT and de, so a file with only "Name[de]" uses that
    // one. The value is also set when the plain key is absent.
    for (const QString &key : localizable) {
        for (const QString &suffix : suffixes) {
            const auto found = localized.constFind(key + u'[' + suffix + u']');
            if (found != localized.constEnd() && !found->isEmpty()) {
                values.insert(key, *found);
                break;
            }
        }
    }
    if (!sawMainGroup) {
        if (error)
            *error = u"no [Desktop Entry] group in "_s + filePath;
        return std::nullopt;
    }

    DesktopEntry entry;
    entry.filePath = filePath;
    entry.type = values.value(u"Type"_s);
    entry.name = values.value(u"Name"_s);
    entry.exec = values.value(u"Exec"_s);
    entry.icon = values.value(u"Icon"_s);
    entry.workingDirectory = values.value(u"Path"_s);
    entry.startupWMClass = values.value(u"StartupWMClass"_s);
    entry.tryExec = values.value(u"TryExec"_s);
    // Skipping empty parts drops the one behind a closing semicolon: "Utility;Qt;" gives two
    // categories.
    entry.categories = values.value(u"Categories"_s).split(u';', Qt::SkipEmptyParts);
    // Only the exact text "true" switches a flag on; an absent key or other spelling leaves it
    // false.
    entry.terminal = values.value(u"Terminal"_s) == u"true";
    entry.hidden = values.value(u"Hidden"_s) == u"true";
    entry.noDisplay = values.value(u"NoDisplay"_s) == u"true";
    entry.onlyShowIn = values.value(u"OnlyShowIn"_s).split(u';', Qt::SkipEmptyParts);
    entry.notShowIn = values.value(u"NotShowIn"_s).split(u';', Qt::SkipEmptyParts);
    // Has to stay behind the lookups above, since the move takes the table away from them.
    entry.values = std::move(values);
    return entry;
}

bool DesktopEntry::isInstalledApplication() const
{
    if (!isApplication() || hidden)
        return false;
    if (tryExec.isEmpty())
        return true;
    // A value with a slash is checked as a path, and a directory of that name does not count. A
    // bare name is searched for in the executable search path.
    if (tryExec.contains(u'/')) {
        const QFileInfo program(tryExec);
        return program.isFile() && program.isExecutable();
    }
    return !QStandardPaths::findExecutable(tryExec).isEmpty();
}

std::optional<DesktopEntry> DesktopEntry::load(const QString &filePath, QString *error)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = u"cannot read "_s + filePath + u": "_s + file.errorString();
        return std::nullopt;
    }
    return parse(file.readAll(), filePath, error);
}

} // namespace pellix
