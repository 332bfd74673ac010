#include "CommandStart.h"

#include "PlainText.h"

#include "core/KeyTrace.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace pellix::plugin {

namespace {

// The last bytes of a stream; older ones are dropped as new ones come.
class ErrorTail
{
public:
    /// Reads once from a readable descriptor; false at the end of the stream or on an error.
    bool readFrom(int fd)
    {
        char buffer[kLimit];
        ssize_t count = 0;
        do {
            count = ::read(fd, buffer, sizeof buffer);
        } while (count < 0 && errno == EINTR);
        if (count <= 0)
            return false;
        m_bytes.append(buffer, static_cast<std::size_t>(count));
        if (m_bytes.size() > kLimit) {
            m_bytes.erase(0, m_bytes.size() - kLimit);
            m_cut = true;
        }
        return true;
    }

    std::string text() const
    {
        std::string_view kept = m_bytes;
        // A line cut at the front would read as a different message.
        if (m_cut) {
            const std::size_t lineEnd = kept.find('\n');
            kept = lineEnd == std::string_view::npos ? std::string_view() : kept.substr(lineEnd + 1);
        }
        return trimmed(validUtf8(kept));
    }

private:
    static constexpr std::size_t kLimit = 4096;
    std::string m_bytes;
    bool m_cut = false;
};

// Hands the read end of a command's standard error to a small child process that reads and drops
// everything until the command and whatever it started have closed it, then exits. The child leaves
// this program's session and lets go of the runner's pipes (0–2), so the run ends when this program
// does.
void keepDraining(int fd)
{
    const pid_t pid = fork();
    if (pid != 0)
        return; // Should the fork fail, the command's next write ends with EPIPE instead.
    setsid();
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int standard = 0; standard < 3; ++standard) {
        if (devNull >= 0)
            ::dup2(devNull, standard);
    }
    const unsigned keep = static_cast<unsigned>(fd);
    if (keep > 3)
        ::close_range(3, keep - 1, 0);
    ::close_range(keep + 1, ~0U, 0);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0 || (count < 0 && errno != EINTR))
            ::_exit(0);
    }
}

} // namespace

CommandStart startCommand(const std::vector<std::string> &arguments, double waitSeconds)
{
    CommandStart run;
    // A pipe rather than a file: the command may run for hours and write without end.
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        run.code = errno;
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
    // Whatever this program inherited or opened stays here: a command that kept one of the
    // runner's descriptors open would hold its run.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // As from a desktop launcher, commands start in the home folder rather than in whatever folder
    // pellix was started from; without a usable home they stay where they are.
    const char *home = std::getenv("HOME");
    struct stat homeStatus = {};
    if (home && *home && ::stat(home, &homeStatus) == 0 && S_ISDIR(homeStatus.st_mode))
        posix_spawn_file_actions_addchdir_np(&actions, home);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    std::vector<std::string> storage = arguments;
    std::vector<char *> argv;
    for (std::string &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    keytrace::mark("command.spawn");
    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errorPipe[1]);
    int errorRead = errorPipe[0];
    if (error) {
        ::close(errorRead);
        run.state = error == ENOENT ? CommandStart::State::NotFound : CommandStart::State::LaunchFailed;
        run.code = error;
        return run;
    }

    ErrorTail tail;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    // The exit is watched through a pidfd together with the error output, so an answer follows the
    // command's end at once; without pidfds (kernels before 5.3) it is looked at every millisecond.
    const int exitWatch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    pid_t answered = 0;
    for (;;) {
        answered = waitpid(pid, &status, WNOHANG);
        if (answered == pid)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const int timeout = static_cast<int>(exitWatch >= 0 ? left : std::min<std::int64_t>(left, 1));
        pollfd watched[2];
        nfds_t count = 0;
        if (errorRead >= 0)
            watched[count++] = { errorRead, POLLIN, 0 };
        if (exitWatch >= 0)
            watched[count++] = { exitWatch, POLLIN, 0 };
        if (poll(watched, count, timeout) <= 0)
            continue;
        if (errorRead >= 0 && watched[0].revents != 0 && !tail.readFrom(errorRead)) {
            ::close(errorRead);
            errorRead = -1;
        }
    }
    if (exitWatch >= 0)
        ::close(exitWatch);
    // What the command wrote before it ended is in the pipe now.
    while (errorRead >= 0) {
        pollfd watched { errorRead, POLLIN, 0 };
        if (poll(&watched, 1, 0) <= 0)
            break;
        if (!tail.readFrom(errorRead)) {
            ::close(errorRead);
            errorRead = -1;
        }
    }
    if (errorRead >= 0) {
        // The command, or something it started, still holds its standard error.
        keepDraining(errorRead);
        ::close(errorRead);
    }

    run.errorOutput = tail.text();
    if (answered == pid) {
        run.state = WIFEXITED(status) ? CommandStart::State::Exited : CommandStart::State::Signalled;
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
    } else {
        run.state = CommandStart::State::StillRunning;
    }
    return run;
}

} // namespace pellix::plugin
