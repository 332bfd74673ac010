#include "platform/xdg/XdgWorkspace.h"

#include "platform/xdg/DesktopEntryExec.h"
#include "platform/xdg/XdgApplicationDirectories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// "x-terminal-emulator", "-e" in front of a terminal entry's own arguments.
constexpr qsizetype kTerminalPrefixLength = 2;

// What the detached side reports through the status pipe.
struct SpawnReport
{
    enum Kind : int { ChildPid, ChangeDirectoryFailed, ExecFailed, ForkFailed } kind;
    int value;
};

bool writeReport(int fd, SpawnReport report)
{
    const char *bytes = reinterpret_cast<const char *>(&report);
    size_t left = sizeof report;
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        left -= size_t(written);
    }
    return true;
}

// Starts the program detached: a first child leads a new session and forks the program, so the
// program outlives us and is never our zombie (the first child is reaped here at once). The
// status pipe is close-on-exec, so it reaches end-of-file exactly when exec succeeded; a failed
// chdir or exec writes its errno first. Only async-signal-safe calls run between fork and exec.
std::optional<qint32> spawnDetached(const QStringList &arguments, const QString &workingDirectory, QString *error)
{
    QString program = arguments.first();
    if (!program.contains(u'/')) {
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty()) {
            *error = u"program not found: "_s + program;
            return std::nullopt;
        }
        program = found;
    }

    const QByteArray programBytes = QFile::encodeName(program);
    const QByteArray directoryBytes = QFile::encodeName(workingDirectory);
    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(size_t(arguments.size()));
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        *error = u"could not start "_s + program + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(status[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            // We ignore SIGPIPE and threads may block signals; the program starts with defaults.
            ::signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (!directoryBytes.isEmpty() && ::chdir(directoryBytes.constData()) != 0) {
                writeReport(status[1], {SpawnReport::ChangeDirectoryFailed, errno});
                ::_exit(127);
            }
            ::execv(programBytes.constData(), argv.data());
            writeReport(status[1], {SpawnReport::ExecFailed, errno});
            ::_exit(127);
        }
        if (grandchild < 0)
            writeReport(status[1], {SpawnReport::ForkFailed, errno});
        else
            writeReport(status[1], {SpawnReport::ChildPid, int(grandchild)});
        ::_exit(0);
    }
    ::close(status[1]);
    if (child < 0) {
        const int forkError = errno;
        ::close(status[0]);
        *error = u"could not start "_s + program + u": "_s + QString::fromLocal8Bit(std::strerror(forkError));
        return std::nullopt;
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }

    std::optional<qint32> pid;
    QString failure;
    SpawnReport report {};
    for (;;) {
        const ssize_t got = ::read(status[0], &report, sizeof report);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != ssize_t(sizeof report))
            break;
        const QString reason = QString::fromLocal8Bit(std::strerror(report.value));
        switch (report.kind) {
        case SpawnReport::ChildPid:
            pid = report.value;
            break;
        case SpawnReport::ChangeDirectoryFailed:
            failure = u"could not enter "_s + workingDirectory + u" to start "_s + program + u": "_s + reason;
            break;
        case SpawnReport::ExecFailed:
        case SpawnReport::ForkFailed:
            failure = u"could not start "_s + program + u": "_s + reason;
            break;
        }
    }
    ::close(status[0]);
    if (failure.isEmpty() && !pid)
        failure = u"could not start "_s + program;
    if (!failure.isEmpty()) {
        *error = failure;
        return std::nullopt;
    }
    return pid;
}

} // namespace

XdgWorkspace::XdgWorkspace(std::shared_ptr<DesktopApplicationActivating> activator)
    : m_activator(std::move(activator))
    , m_queue(std::make_unique<ThreadSerialExecutor>(QString::fromUtf16(kBundleIdentifier) + u".workspace"_s))
{ }

bool XdgWorkspace::openURL(const QUrl &url) const
{
    if (!url.isValid() || url.isEmpty())
        return false;
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
        return false;
    QString error;
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString();
    return spawnDetached({ u"xdg-open"_s, target }, QString(), &error).has_value();
}

std::optional<QUrl> XdgWorkspace::applicationURL(const QString &desktopFileId) const
{
    const auto path = XdgApplicationDirectories::findDesktopEntry(desktopFileId);
    return path ? std::optional(QUrl::fromLocalFile(*path)) : std::nullopt;
}

std::optional<QString> XdgWorkspace::bundleIdentifier(const QUrl &url) const
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (!path.endsWith(u".desktop"))
        return std::nullopt;
    const auto entry = DesktopEntry::load(path);
    if (!entry || !entry->isApplication())
        return std::nullopt;
    return XdgApplicationDirectories::desktopFileId(path).value_or(QFileInfo(path).fileName());
}

QStringList XdgWorkspace::launchArguments(const DesktopEntry &entry, QString *error)
{
    const DesktopEntryExecCommand command = parseDesktopEntryExec(
        entry.exec, DesktopEntryExecContext { .icon = entry.icon, .name = entry.name, .location = entry.filePath });
    if (!command.isValid()) {
        *error = command.error;
        return {};
    }
    if (!entry.terminal)
        return command.arguments;
    return QStringList { u"x-terminal-emulator"_s, u"-e"_s } + command.arguments;
}

void XdgWorkspace::openApplication(
    const QUrl &url, const ApplicationOpenConfiguration &configuration, ApplicationOpenCompletion completion)
{
    m_queue->post([activator = m_activator, url, configuration, completion = std::move(completion)] {
        const Outcome outcome = openOnQueue(activator.get(), url, configuration);
        if (completion)
            completion(outcome.application, outcome.error);
    });
}

XdgWorkspace::Outcome XdgWorkspace::openOnQueue(
    DesktopApplicationActivating *activator, const QUrl &url, const ApplicationOpenConfiguration &configuration)
{
    if (!url.isLocalFile())
        return { std::nullopt, u"not a file URL: "_s + url.toString() };
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists())
        return { std::nullopt, u"no such file: "_s + path };
    if (info.isFile() && path.endsWith(u".desktop"))
        return openDesktopEntry(activator, path, configuration);

    QString error;
    const bool executable = info.isFile() && info.isExecutable();
    const QStringList arguments = executable ? QStringList { path } : QStringList { u"xdg-open"_s, path };
    const auto pid = spawnDetached(arguments, QString(), &error);
    if (!pid)
        return { std::nullopt, error };
    return { RunningApplication { .processIdentifier = *pid, .bundleURL = url }, std::nullopt };
}

XdgWorkspace::Outcome XdgWorkspace::openDesktopEntry(
    DesktopApplicationActivating *activator, const QString &path, const ApplicationOpenConfiguration &configuration)
{
    const QUrl url = QUrl::fromLocalFile(path);
    QString error;
    const auto entry = DesktopEntry::load(path, &error);
    if (!entry)
        return { std::nullopt, error };
    if (!entry->isApplication())
        return { std::nullopt, u"not an application entry: "_s + path };
    const QStringList arguments = launchArguments(*entry, &error);
    if (arguments.isEmpty())
        return { std::nullopt, error };

    if (configuration.allowsRunningApplicationSubstitution && activator) {
        // Without StartupWMClass, window classes usually follow the entry's or the program's name.
        // The program is the Exec line's, never the terminal in front of it: a terminal started
        // as x-terminal-emulator carries that name as its class, and every terminal entry would
        // then activate any such terminal instead of starting.
        QStringList classes;
        if (!entry->startupWMClass.isEmpty()) {
            classes.append(entry->startupWMClass);
        } else {
            const QString program = arguments.value(entry->terminal ? kTerminalPrefixLength : 0);
            classes.append(QFileInfo(path).completeBaseName());
            classes.append(QFileInfo(program).fileName());
        }
        const DesktopApplicationActivation activation = activator->activateRunningApplication(classes);
        switch (activation.outcome) {
        case DesktopApplicationActivation::Outcome::Activated:
            return { RunningApplication { .processIdentifier = activation.processIdentifier, .bundleURL = url },
                std::nullopt };
        case DesktopApplicationActivation::Outcome::NotConfirmed:
            // It runs, so nothing failed to start; the activation is only unconfirmed.
            return { RunningApplication { .processIdentifier = activation.processIdentifier, .bundleURL = url },
                u"the running application did not become active: "_s + path };
        case DesktopApplicationActivation::Outcome::NotRunning:
            break;
        }
    }

    if (!entry->workingDirectory.isEmpty() && !QFileInfo(entry->workingDirectory).isDir())
        return { std::nullopt, u"working directory does not exist: "_s + entry->workingDirectory };
    const auto pid = spawnDetached(arguments, entry->workingDirectory, &error);
    if (!pid)
        return { std::nullopt, error };
    return { RunningApplication { .processIdentifier = *pid, .bundleURL = url }, std::nullopt };
}

WorkspaceApplicationLauncher makeXdgWorkspaceApplicationLauncher(std::shared_ptr<XdgWorkspace> workspace)
{
    WorkspaceApplicationLauncher launcher;
    launcher.openURL = [workspace](const QUrl &url) { return workspace->openURL(url); };
    launcher.applicationURLResolver = [workspace](const QString &id) { return workspace->applicationURL(id); };
    launcher.openApplicationRequest = [workspace](const QUrl &url, const ApplicationOpenConfiguration &configuration,
                                          ApplicationOpenCompletion completion) {
        workspace->openApplication(url, configuration, std::move(completion));
    };
    launcher.bundleIdentifierReader = [workspace](const QUrl &url) { return workspace->bundleIdentifier(url); };
    return launcher;
}

} // namespace pellix
