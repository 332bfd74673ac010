#include "platform/xdg/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pellix {

QString DesktopEntry::unescapeString(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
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
            out.append(c);
            out.append(next);
            break;
        }
        ++i;
    }
    return out;
}

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray &text, const QString &filePath, QString *error)
{
    QHash<QString, QString> values;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    for (const QByteArray &rawLine : text.split('\n')) {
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
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (key.contains(u'[') || values.contains(key))
            continue;
        values.insert(key, unescapeString(line.mid(equals + 1).trimmed()));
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
    entry.categories = values.value(u"Categories"_s).split(u';', Qt::SkipEmptyParts);
    entry.terminal = values.value(u"Terminal"_s) == u"true";
    entry.hidden = values.value(u"Hidden"_s) == u"true";
    entry.values = std::move(values);
    return entry;
}

bool DesktopEntry::isInstalledApplication() const
{
    if (!isApplication() || hidden)
        return false;
    if (tryExec.isEmpty())
        return true;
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
