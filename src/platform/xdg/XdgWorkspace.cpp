#include "platform/xdg/XdgWorkspace.h"

#include "core/KeyTrace.h"
#include "platform/xdg/DesktopEntryExec.h"
#include "platform/xdg/XdgApplicationDirectories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// "x-terminal-emulator", "-e" in front of a terminal entry's own arguments.
constexpr qsizetype kTerminalPrefixLength = 2;

// Launched programs stay our children, so one thread reaps them as they end: a pidfd per child,
// polled together with an eventfd that announces new ones. The reaper is never destroyed; its
// thread ends with the process.
class ChildReaper
{
public:
    static void adopt(pid_t pid)
    {
        static ChildReaper *const reaper = new ChildReaper;
        reaper->add(pid);
    }

private:
    struct Child
    {
        pid_t pid;
        int pidfd;
    };

    ChildReaper()
        : m_wake(::eventfd(0, EFD_CLOEXEC))
    {
        std::thread([this] { run(); }).detach();
    }

    void add(pid_t pid)
    {
        const int pidfd = m_wake < 0 ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) {
            // Without pidfds (kernels before 5.3) a thread of its own waits for this child.
            std::thread([pid] {
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
            }).detach();
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_added.push_back({ pid, pidfd });
        }
        ::eventfd_write(m_wake, 1);
    }

    void run()
    {
        std::vector<Child> children;
        std::vector<pollfd> watched;
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                children.insert(children.end(), m_added.begin(), m_added.end());
                m_added.clear();
            }
            watched.assign(1, pollfd { m_wake, POLLIN, 0 });
            for (const Child &child : children)
                watched.push_back({ child.pidfd, POLLIN, 0 });
            if (::poll(watched.data(), watched.size(), -1) < 0)
                continue;
            if (watched[0].revents != 0) {
                eventfd_t ignored = 0;
                ::eventfd_read(m_wake, &ignored);
            }
            for (std::size_t i = children.size(); i-- > 0;) {
                if (watched[i + 1].revents == 0)
                    continue;
                const pid_t ended = ::waitpid(children[i].pid, nullptr, WNOHANG);
                if (ended == 0 || (ended < 0 && errno == EINTR))
                    continue;
                ::close(children[i].pidfd);
                children.erase(children.begin() + std::ptrdiff_t(i));
            }
        }
    }

    const int m_wake;
    std::mutex m_mutex;
    std::vector<Child> m_added;
};

// Starts the program in a session of its own. posix_spawn shares our memory until the exec,
// where a fork would first copy the page tables of this large process, so the key path does not
// pay for our size; a failed chdir or exec comes back as its error. The program is our child and
// the reaper collects it, so it is never our zombie.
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
    // As desktop launchers do: a program without a folder of its own starts in the home folder,
    // not in whatever folder pellix was started from.
    const QString home = QDir::homePath();
    const QByteArray directoryBytes
        = QFile::encodeName(!workingDirectory.isEmpty() ? workingDirectory : QFileInfo(home).isDir() ? home : QString());
    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(size_t(arguments.size()));
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directoryBytes.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, directoryBytes.constData());
    // The program's output is its own, not lines of pellix's log.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // We ignore SIGPIPE and threads may block signals; the program starts with defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    keytrace::mark("launch.spawn");
    const int failed = ::posix_spawn(&pid, programBytes.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        const QString reason = QString::fromLocal8Bit(std::strerror(failed));
        const bool directoryFails = !directoryBytes.isEmpty() && ::access(directoryBytes.constData(), X_OK) != 0;
        if (directoryFails)
            *error = u"could not enter "_s + QFile::decodeName(directoryBytes) + u" to start "_s + program + u": "_s
                + reason;
        else
            *error = u"could not start "_s + program + u": "_s + reason;
        return std::nullopt;
    }
    ChildReaper::adopt(pid);
    return qint32(pid);
}

} // namespace

std::optional<XdgWorkspace::Outcome> XdgWorkspace::runningInstance(
    const DesktopApplicationActivation &activation, const QUrl &url)
{
    switch (activation.outcome) {
    case DesktopApplicationActivation::Outcome::Activated:
        return Outcome { RunningApplication { .processIdentifier = activation.processIdentifier, .bundleURL = url },
            std::nullopt };
    case DesktopApplicationActivation::Outcome::NotConfirmed:
        // It runs, so nothing failed to start; the activation is only unconfirmed.
        return Outcome { RunningApplication { .processIdentifier = activation.processIdentifier, .bundleURL = url },
            u"the running application did not become active: "_s + url.toLocalFile() };
    case DesktopApplicationActivation::Outcome::NotRunning:
        break;
    }
    return std::nullopt;
}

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
    if (!entry || !entry->isApplication() || entry->hidden)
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
    // A program already running with a window is that window, whatever the window says of itself
    // (older clients name neither a class nor their process).
    if (executable && configuration.allowsRunningApplicationSubstitution && activator)
        if (auto running = runningInstance(activator->activateRunningApplication({}, info.canonicalFilePath()), url))
            return *running;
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
    if (entry->hidden)
        return { std::nullopt, u"the entry is hidden (Hidden=true): "_s + path };
    if (!entry->isInstalledApplication())
        return { std::nullopt, u"program not found: "_s + entry->tryExec + u" (TryExec of "_s + path + u')' };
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
        if (auto running = runningInstance(activator->activateRunningApplication(classes, QString()), url))
            return *running;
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
