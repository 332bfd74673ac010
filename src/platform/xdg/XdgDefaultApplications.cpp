#include "platform/xdg/XdgDefaultApplications.h"

#include "platform/xdg/DesktopEntryExec.h"
#include "platform/xdg/XdgApplicationDirectories.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pellix::XdgDefaultApplications {

namespace {

constexpr int kQueryTimeoutMs = 3000;

// The first line a desktop query prints, or nothing when it is missing or fails.
QString queryLine(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return {};
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(path, arguments);
    if (!process.waitForFinished(kQueryTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

std::optional<DefaultApplication> fromEntry(const DesktopEntry &entry, const QString &fallbackName)
{
    return DefaultApplication { entry.filePath, entry.name.isEmpty() ? fallbackName : entry.name, QString() };
}

DefaultApplication leftOut(const QString &name, const QString &reason)
{
    return DefaultApplication { QString(), name, reason };
}

std::optional<DefaultApplication> entryWithId(const QString &desktopFileId, const QString &fallbackName)
{
    if (desktopFileId.isEmpty())
        return std::nullopt;
    const auto path = XdgApplicationDirectories::findDesktopEntry(desktopFileId);
    if (!path)
        return std::nullopt;
    const auto entry = DesktopEntry::load(*path);
    return entry ? fromEntry(*entry, fallbackName) : std::nullopt;
}

QString canonicalProgram(const QString &program)
{
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// The entry whose program is the one an alternatives link (x-terminal-emulator) points to.
std::optional<DefaultApplication> entryBehind(const QString &alternative, const QString &fallbackName)
{
    const QString target = canonicalProgram(alternative);
    if (target.isEmpty())
        return std::nullopt;
    for (const DesktopEntry &entry : XdgApplicationDirectories::installedApplications()) {
        const DesktopEntryExecCommand command = parseDesktopEntryExec(entry.exec);
        if (command.isValid() && canonicalProgram(command.arguments.first()) == target)
            return fromEntry(entry, fallbackName);
    }
    return std::nullopt;
}

std::optional<DefaultApplication> firstInCategory(const QString &category, const QString &fallbackName)
{
    for (const DesktopEntry &entry : XdgApplicationDirectories::installedApplications()) {
        if (entry.categories.contains(category))
            return fromEntry(entry, fallbackName);
    }
    return std::nullopt;
}

} // namespace

std::optional<DefaultApplication> resolve(const QString &defaultItemPath)
{
    if (defaultItemPath == u"/Applications/Google Chrome.app") {
        const QString name = u"Chrome"_s;
        if (auto browser = entryWithId(queryLine(u"xdg-settings"_s, { u"get"_s, u"default-web-browser"_s }), name))
            return browser;
        if (auto browser = entryBehind(u"x-www-browser"_s, name))
            return browser;
        return leftOut(name, u"no web browser is installed"_s);
    }
    if (defaultItemPath == u"/System/Library/CoreServices/Finder.app") {
        if (auto files = entryWithId(
                queryLine(u"xdg-mime"_s, { u"query"_s, u"default"_s, u"inode/directory"_s }), u"Finder"_s))
            return files;
        // A folder opens in whatever handles folders here.
        return DefaultApplication { QDir::homePath(), u"Home Folder"_s, u"no file manager is installed"_s };
    }
    if (defaultItemPath == u"/System/Applications/Utilities/Terminal.app") {
        const QString name = u"Terminal"_s;
        if (auto terminal = entryBehind(u"x-terminal-emulator"_s, name))
            return terminal;
        if (auto terminal = firstInCategory(u"TerminalEmulator"_s, name))
            return terminal;
        return leftOut(name, u"no terminal is installed"_s);
    }
    return std::nullopt;
}

} // namespace pellix::XdgDefaultApplications
