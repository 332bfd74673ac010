#include "platform/xdg/DetachedProcess.h"

#include "core/KeyTrace.h"
#include "platform/xdg/SpawnSetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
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

// Started programs stay our children, so one thread reaps them as they end: a pidfd per child,
// polled together with an eventfd that announces new ones. The reaper is never destroyed; its
// thread ends with the process.
class ChildReaper
{
public:
    static ChildReaper &shared()
    {
        static ChildReaper *const reaper = new ChildReaper;
        return *reaper;
    }

    void add(pid_t pid, ChildWatch watch)
    {
        const int pidfd = m_wake < 0 ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) {
            // Without pidfds (kernels before 5.3) a thread of its own waits for this child.
            std::thread([pid, watch = std::move(watch)] { waitAlone(pid, watch); }).detach();
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_added.push_back({ pid, pidfd, std::move(watch) });
        }
        ::eventfd_write(m_wake, 1);
    }

private:
    struct Child
    {
        pid_t pid;
        int pidfd;
        ChildWatch watch;
    };

    static constexpr int kSettledPollMs = 100;

    ChildReaper()
        : m_wake(::eventfd(0, EFD_CLOEXEC))
    {
        std::thread([this] { run(); }).detach();
    }

    static void tell(
        const std::function<void(const ChildEvent &)> &onEvent, ChildEvent::Kind kind, pid_t pid, int status)
    {
        if (onEvent)
            onEvent(ChildEvent { kind, pid, status });
    }

    static void waitAlone(pid_t pid, ChildWatch watch)
    {
        int status = 0;
        while (watch.isSettled) {
            const pid_t ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == pid) {
                tell(watch.onEvent, ChildEvent::Kind::Exited, pid, status);
                return;
            }
            if (ended < 0 && errno != EINTR)
                return;
            if (watch.isSettled(pid)) {
                watch.isSettled = nullptr;
                tell(watch.onEvent, ChildEvent::Kind::Settled, pid, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kSettledPollMs));
        }
        pid_t ended = -1;
        while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) { }
        if (ended == pid)
            tell(watch.onEvent, ChildEvent::Kind::Exited, pid, status);
    }

    void run()
    {
        std::vector<Child> children;
        std::vector<pollfd> watched;
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                for (Child &child : m_added)
                    children.push_back(std::move(child));
                m_added.clear();
            }
            // Children with a question are asked it until they are settled, then waited for alone.
            bool asking = false;
            for (Child &child : children) {
                if (!child.watch.isSettled)
                    continue;
                if (child.watch.isSettled(child.pid)) {
                    child.watch.isSettled = nullptr;
                    tell(child.watch.onEvent, ChildEvent::Kind::Settled, child.pid, 0);
                } else {
                    asking = true;
                }
            }
            const int timeoutMs = asking ? kSettledPollMs : -1;
            watched.assign(1, pollfd { m_wake, POLLIN, 0 });
            for (const Child &child : children)
                watched.push_back({ child.pidfd, POLLIN, 0 });
            if (::poll(watched.data(), watched.size(), timeoutMs) < 0)
                continue;
            if (watched[0].revents != 0) {
                eventfd_t ignored = 0;
                ::eventfd_read(m_wake, &ignored);
            }
            for (std::size_t i = children.size(); i-- > 0;) {
                if (watched[i + 1].revents == 0)
                    continue;
                int status = 0;
                const pid_t ended = ::waitpid(children[i].pid, &status, WNOHANG);
                if (ended == 0 || (ended < 0 && errno == EINTR))
                    continue;
                ::close(children[i].pidfd);
                if (ended == children[i].pid)
                    tell(children[i].watch.onEvent, ChildEvent::Kind::Exited, ended, status);
                children.erase(children.begin() + std::ptrdiff_t(i));
            }
        }
    }

    const int m_wake;
    std::mutex m_mutex;
    std::vector<Child> m_added;
};

} // namespace

// posix_spawn shares our memory until the exec, where a fork would first copy the page tables of
// this large process, so the key path does not pay for our size; a failed chdir or exec comes back
// as its error.
std::optional<qint32> spawnDetached(
    const QStringList &arguments, const QString &workingDirectory, QString *error, ChildWatch watch)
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
    std::vector<char *> argv = spawnArgumentVector(argumentBytes);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directoryBytes.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, directoryBytes.constData());
    // The program's output is its own, not lines of pellix's log.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    initSpawnAttributes(&attributes, POSIX_SPAWN_SETSID);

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
    ChildReaper::shared().add(pid, std::move(watch));
    return qint32(pid);
}

} // namespace pellix
