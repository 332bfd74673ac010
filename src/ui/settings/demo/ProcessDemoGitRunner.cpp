/*
 * Runs one git command to its end on the calling thread and turns exit status and output into a
 * result. run() checks the program and the working folder, then spawnGit() starts the child with
 * one pipe per output stream. A Session takes over the child and the read ends, collecting output
 * and watching for the exit until the time limit. If the session is still incomplete then,
 * endGroup() signals the child's process group, and run() decides from the state before that
 * whether the command failed.
 */
#include "ui/settings/demo/ProcessDemoGitRunner.h"

#include "commands/plugins/PluginProcessRunner.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

using SteadyTime = std::chrono::steady_clock;

QString tr(const char *text)
{
    return QCoreApplication::translate("ProcessDemoGitRunner", text);
}

QString errorText(int error)
{
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

// The -1 makes a second close do nothing, and Session::isComplete() reads it as "this stream has
// ended".
void closeDescriptor(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The regular-file test is needed because access with X_OK also succeeds for a folder that can be
// searched.
bool isExecutableFile(const QByteArray &path)
{
    struct stat info = {};
    return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.constData(), X_OK) == 0;
}

// Variables that make git work on another repository than the one in its working folder; git
// itself clears the same set before it runs a command in a different repository.
constexpr const char16_t *kRepositoryLocationVariables[] = {
    u"GIT_ALTERNATE_OBJECT_DIRECTORIES",
    u"GIT_COMMON_DIR",
    u"GIT_CONFIG",
    u"GIT_CONFIG_COUNT",
    u"GIT_CONFIG_PARAMETERS",
    u"GIT_DIR",
    u"GIT_GRAFT_FILE",
    u"GIT_IMPLICIT_WORK_TREE",
    u"GIT_INDEX_FILE",
    u"GIT_NAMESPACE",
    u"GIT_NO_REPLACE_OBJECTS",
    u"GIT_OBJECT_DIRECTORY",
    u"GIT_PREFIX",
    u"GIT_REPLACE_REF_BASE",
    u"GIT_SHALLOW_FILE",
    u"GIT_WORK_TREE",
};

// Plain numbers with no cleanup of their own; Session becomes responsible for closing and reaping.
struct Child
{
    pid_t pid = -1;
    int outputRead = -1;
    int errorRead = -1;
};

// Starts env with git's arguments; answers the child or the reason posix_spawn gave.
std::variant<Child, int> spawnGit(const QByteArray &envProgram, const QStringList &arguments,
    const QByteArray &workingDirectory, const QProcessEnvironment &environment)
{
    int output[2];
    int error[2];
    // Close-on-exec: a child started meanwhile by another thread must not keep these pipes open.
    if (pipe2(output, O_CLOEXEC) != 0)
        return errno;
    if (pipe2(error, O_CLOEXEC) != 0) {
        // Saved first, because the close calls may change errno.
        const int e = errno;
        ::close(output[0]);
        ::close(output[1]);
        return e;
    }
    const auto closeAll = [&] {
        for (int fd : { output[0], output[1], error[0], error[1] })
            ::close(fd);
    };

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int e = posix_spawn_file_actions_init(&actions);
    if (e) {
        closeAll();
        return e;
    }
    e = posix_spawnattr_init(&attributes);
    if (e) {
        posix_spawn_file_actions_destroy(&actions);
        closeAll();
        return e;
    }

    // No standard input: a prompt that slipped past GIT_TERMINAL_PROMPT reads end of file.
    e = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // From here each call runs only while `e` is 0, so the first error reaches the end. The
    // duplicates on 1 and 2 lose close-on-exec, which is how the child keeps them while the
    // original pipe ends vanish.
    if (!e)
        e = posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    if (!e)
        e = posix_spawn_file_actions_adddup2(&actions, error[1], 2);
    // The folder changes in the child only; changing it in this process would affect every thread.
    if (!e && !workingDirectory.isEmpty())
        e = posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.constData());
    // A group of its own, so the time limit ends git's helpers (remote helpers, ssh) with it. The
    // application ignores SIGPIPE; git gets the default back, and a clear signal mask.
    if (!e)
        e = posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Group 0 means a new group whose id is the child's pid, which endGroup() relies on when it
    // signals the negative pid.
    if (!e)
        e = posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t mask;
    sigemptyset(&mask);
    if (!e)
        e = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (!e)
        e = posix_spawnattr_setsigmask(&attributes, &mask);

    // The first entry is env's own name and the second the program it looks up, so a HEAD query
    // becomes env, git, rev-parse, HEAD.
    std::vector<QByteArray> argumentBytes { envProgram, QByteArrayLiteral("git") };
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toUtf8());
    // The pointers refer into argumentBytes, which must stay alive and unchanged until posix_spawn
    // returns. The closing null ends the list.
    std::vector<char *> argv;
    for (QByteArray &bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentBytes;
    for (const QString &entry : environment.toStringList())
        environmentBytes.push_back(QFile::encodeName(entry));
    std::vector<char *> envp;
    for (QByteArray &bytes : environmentBytes)
        envp.push_back(bytes.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (!e)
        e = posix_spawn(&pid, envProgram.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    // The parent's write ends are closed next, whether or not the spawn worked: while one stays
    // open, the pipe never reports end of file and the session could not complete.
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(error[1]);
    if (e) {
        ::close(output[0]);
        ::close(error[0]);
        return e;
    }
    return Child { pid, output[0], error[0] };
}

// A signal's number is never 0, so a killed git cannot pass for success: SIGKILL gives 9.
int exitStatusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Ended by a signal: the signal's number stands for the status.
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return status;
}

// Drains both pipes and watches the child's exit on the calling thread until both streams ended
// and the child was reaped, or the deadline passed.
class Session
{
public:
    // The pidfd lets poll wait for the exit along with the pipes; where the call fails it is -1
    // and pumpUntil() asks periodically instead. The pipes become non-blocking so that drain() can
    // read until nothing is left without hanging.
    explicit Session(Child child)
        : m_child(child)
        , m_pidfd(static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0)))
    {
        for (int fd : { m_child.outputRead, m_child.errorRead })
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }

    // Does not wait for a child that is still running; reapInBackground() takes that over.
    ~Session()
    {
        closeDescriptor(m_child.outputRead);
        closeDescriptor(m_child.errorRead);
        closeDescriptor(m_pidfd);
        if (!m_exited)
            reapInBackground();
    }

    // A copy would close the same descriptors twice.
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool hasExited() const { return m_exited; }
    // Exit and end of output come in either order: a helper may hold a pipe after git exits, or
    // git may close its streams early.
    bool isComplete() const { return m_exited && m_child.outputRead < 0 && m_child.errorRead < 0; }
    int status() const { return m_status; }
    const QByteArray &output() const { return m_output; }
    const QByteArray &error() const { return m_error; }

    void pumpUntil(SteadyTime::time_point deadline)
    {
        while (!isComplete()) {
            const auto now = SteadyTime::now();
            if (now >= deadline)
                return;
            // Rounding up turns 0.4 ms left into a 1 ms wait; rounding down would give 0 and spin.
            // The cap keeps the value within int, and the loop simply waits again after 60
            // seconds.
            int wait = static_cast<int>(
                std::min<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count(), 60'000));
            // Without a pidfd nothing wakes poll on exit, so the child is checked at least about
            // every 10 ms.
            if (!m_exited && m_pidfd < 0)
                wait = std::min(wait, 10);
            pollfd fds[3];
            nfds_t count = 0;
            // Entries are packed, so positions shift: with the output closed, the error stream is
            // 0 and the pidfd 1. An index of -1 means not watched.
            const auto watch = [&](int fd) {
                if (fd < 0)
                    return -1;
                fds[count] = pollfd { fd, POLLIN, 0 };
                return static_cast<int>(count++);
            };
            const int outputIndex = watch(m_child.outputRead);
            const int errorIndex = watch(m_child.errorRead);
            const int exitIndex = m_exited ? -1 : watch(m_pidfd);
            // The pause keeps a lasting poll error from becoming a busy loop.
            if (poll(fds, count, wait) < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Any event counts, not just POLLIN, because a closed pipe may report only POLLHUP.
            const auto fired = [&](int index) { return index >= 0 && fds[index].revents != 0; };
            if (fired(outputIndex))
                drain(m_child.outputRead, m_output);
            if (fired(errorIndex))
                drain(m_child.errorRead, m_error);
            // A fired pidfd means the child has ended, so a blocking wait returns at once; without
            // one, WNOHANG keeps the loop moving.
            if (!m_exited && (m_pidfd < 0 || fired(exitIndex)))
                observeExit(m_pidfd < 0 ? WNOHANG : 0);
        }
    }

    // SIGTERM first: an interrupted clone removes the folder it was making. SIGKILL for a group
    // that is still there after the grace period.
    void endGroup(double gracePeriod)
    {
        kill(-m_child.pid, SIGTERM);
        // Output is still read during the grace period, so a process blocked on a full pipe can
        // carry on and exit.
        pumpUntil(deadlineAfter(gracePeriod));
        // Signal 0 only tests for the group. EPERM also means that it exists, though its members
        // may not be signalled. With both waits, a grace of 2 seconds adds about 4 at most.
        if (kill(-m_child.pid, 0) == 0 || errno == EPERM) {
            kill(-m_child.pid, SIGKILL);
            pumpUntil(deadlineAfter(gracePeriod));
        }
    }

    // A negative time counts as 0, a deadline that has already come. The steady clock ignores
    // changes to the system time.
    static SteadyTime::time_point deadlineAfter(double seconds)
    {
        const double nanoseconds = std::ceil(std::max(seconds, 0.0) * 1e9);
        return SteadyTime::now() + std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
    }

private:
    void drain(int &fd, QByteArray &stream)
    {
        char buffer[64 * 1024];
        // Sixteen reads of 64 KiB cap one call at 1 MiB, so a busy stream cannot starve the other
        // or hold off the deadline. What remains makes poll fire again.
        for (int chunk = 0; chunk < 16; ++chunk) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count > 0) {
                stream.append(buffer, count);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && errno == EAGAIN)
                return;
            // Reached at end of file or on a read error. `fd` refers to the session's own field,
            // so this also marks the stream as ended.
            closeDescriptor(fd);
            return;
        }
    }

    void observeExit(int options)
    {
        int status = 0;
        pid_t answered = 0;
        do {
            answered = waitpid(m_child.pid, &status, options);
        } while (answered == -1 && errno == EINTR);
        // Only WNOHANG answers 0, meaning that the child still runs.
        if (answered == 0)
            return;
        // Set for a failed wait too, or pumpUntil() would keep asking until its deadline.
        m_exited = true;
        // A failed wait (the child was reaped elsewhere) leaves nothing to report but a failure.
        m_status = answered == m_child.pid ? exitStatusOf(status) : 255;
    }

    void reapInBackground()
    {
        int status = 0;
        if (waitpid(m_child.pid, &status, WNOHANG) != 0)
            return;
        // Takes the pid by value because the session is being destroyed. Without this wait the
        // ended child would remain a zombie while the application runs.
        std::thread([pid = m_child.pid] {
            int ignored = 0;
            while (waitpid(pid, &ignored, 0) == -1 && errno == EINTR) { }
        }).detach();
    }

    Child m_child;
    int m_pidfd;
    bool m_exited = false;
    int m_status = 0;
    QByteArray m_output;
    QByteArray m_error;
};

constexpr double kTerminationGracePeriod = 2.0;

} // namespace

QProcessEnvironment ProcessDemoGitRunner::gitEnvironment(const QProcessEnvironment &environment)
{
    QProcessEnvironment result = environment;
    for (const char16_t *name : kRepositoryLocationVariables)
        result.remove(QString::fromUtf16(name));
    // Inserted last, so it replaces an inherited value. A credential prompt then fails instead of
    // waiting.
    result.insert(u"GIT_TERMINAL_PROMPT"_s, u"0"_s);
    return result;
}

DemoGitResult ProcessDemoGitRunner::run(const QStringList &arguments, const QString &workingDirectory) const
{
    const QByteArray envProgram = QFile::encodeName(m_envProgram);
    if (!isExecutableFile(envProgram))
        return DemoPreparationError::gitUnavailable(m_envProgram + tr(" was not found."));

    // A working folder that cannot be entered is no sign of a missing git; say what it is.
    const QByteArray directory = QFile::encodeName(workingDirectory);
    if (!directory.isEmpty()) {
        struct stat info = {};
        if (::stat(directory.constData(), &info) != 0)
            return DemoPreparationError::gitFailed(workingDirectory + u": "_s + errorText(errno));
        if (!S_ISDIR(info.st_mode))
            return DemoPreparationError::gitFailed(workingDirectory + u": "_s + errorText(ENOTDIR));
    }

    const auto spawned = spawnGit(envProgram, arguments, directory, gitEnvironment(m_environment));
    if (const int *error = std::get_if<int>(&spawned))
        return DemoPreparationError::gitUnavailable(errorText(*error));

    Session session(std::get<Child>(spawned));
    session.pumpUntil(Session::deadlineAfter(m_timeLimit));
    if (!session.isComplete()) {
        // Read before endGroup(), whose pumping may set it. A git that exits only after SIGTERM
        // still counts as timed out, even with status 0.
        const bool exited = session.hasExited();
        session.endGroup(kTerminationGracePeriod);
        if (!exited) {
            return DemoPreparationError::gitFailed(
                tr("git %1 did not finish within %2 seconds.").arg(arguments.value(0), QString::number(m_timeLimit)));
        }
        // git ended but something it started still held its output; what git wrote is complete.
    }

    const QString output = decodeProcessOutput(session.output());
    if (session.status() == 0)
        return output;
    // The error stream is preferred, then normal output. A silent failure with status 1 reads
    // "exit status 1".
    QString message = decodeProcessOutput(session.error()).trimmed();
    if (message.isEmpty())
        message = output.trimmed();
    if (message.isEmpty())
        message = tr("exit status ") + QString::number(session.status());
    // env answers 127 when it cannot find the program.
    if (session.status() == 127)
        return DemoPreparationError::gitUnavailable(message);
    return DemoPreparationError::gitFailed(message);
}

} // namespace pellix
