#include "CommandStart.h"

#include "PlainText.h"
#include "ShellWords.h"

#include "core/KeyTrace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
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

// A started command, or why it did not start.
struct Spawned
{
    pid_t pid = 0;
    int errorRead = -1; // the read end of its standard error
    int error = 0;
};

// As from a desktop launcher, commands start in the home folder rather than in whatever folder
// pellix was started from; without a usable home they stay where they are (null).
const char *startFolder()
{
    const char *home = std::getenv("HOME");
    struct stat homeStatus = {};
    if (home && *home && ::stat(home, &homeStatus) == 0 && S_ISDIR(homeStatus.st_mode))
        return home;
    return nullptr;
}

// What the short-lived leader of a new session shares with this program, in whose memory it runs
// while this program waits (CLONE_VM | CLONE_VFORK, as posix_spawn itself does).
struct SessionStart
{
    char *const *argv = nullptr;
    char *const *environment = nullptr;
    const posix_spawn_file_actions_t *actions = nullptr;
    const posix_spawnattr_t *attributes = nullptr;
    pid_t program = 0;
    int error = 0;
};

int leadSession(void *data)
{
    SessionStart &start = *static_cast<SessionStart *>(data);
    ::setsid();
    start.error
        = posix_spawnp(&start.program, start.argv[0], start.actions, start.attributes, start.argv, start.environment);
    return 0;
}

// posix_spawnp, with the program started the way /bin/sh -c starts it: in a new session and
// process group that another process leads, so that the program may call setsid() itself, which a
// group leader may not. A short-lived process leads them and ends once the program has started;
// for that moment this program takes in the orphans of its descendants, so the program becomes its
// child all the same. The leader runs with every signal blocked: a handler must not run in this
// program's memory; the program gets this program's mask.
int spawnInSharedSession(pid_t &pid, posix_spawn_file_actions_t &actions, posix_spawnattr_t &attributes,
    char *const *argv, char *const *environment)
{
    sigset_t all;
    sigset_t mask;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &mask);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    int wasSubreaper = 0;
    ::prctl(PR_GET_CHILD_SUBREAPER, &wasSubreaper);
    int error = 0;
    if (!wasSubreaper && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        error = errno;
    } else {
        SessionStart start { argv, environment, &actions, &attributes };
        alignas(16) char stack[65536];
        const pid_t leader = ::clone(leadSession, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
        if (leader < 0) {
            error = errno;
        } else {
            // The leader has ended, and the program is this program's child, once its end is seen.
            while (waitpid(leader, nullptr, 0) < 0 && errno == EINTR) { }
            error = start.error;
            pid = start.program;
        }
        if (!wasSubreaper)
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    return error;
}

// Starts `argv` with standard input and output on /dev/null and standard error on a pipe, in a new
// session it leads (`leadsSession`) or as /bin/sh -c would start it (spawnInSharedSession).
Spawned spawnCommand(char *const *argv, char *const *environment, const char *folder, bool leadsSession = true)
{
    Spawned spawned;
    // A pipe rather than a file: the command may run for hours and write without end.
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        spawned.error = errno;
        return spawned;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
    // Whatever this program inherited or opened stays here: a command that kept one of the
    // runner's descriptors open would hold its run.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (folder)
        posix_spawn_file_actions_addchdir_np(&actions, folder);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);

    keytrace::mark("command.spawn");
    if (leadsSession) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        spawned.error = posix_spawnp(&spawned.pid, argv[0], &actions, &attributes, argv, environment);
    } else {
        spawned.error = spawnInSharedSession(spawned.pid, actions, attributes, argv, environment);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errorPipe[1]);
    if (spawned.error)
        ::close(errorPipe[0]);
    else
        spawned.errorRead = errorPipe[0];
    return spawned;
}

// With `asTheShell`, a command ended by a signal is reported the way /bin/sh reports its last
// command ended so: as the exit status 128 plus the signal, named on standard error unless it was an
// interrupt or a broken pipe.
CommandStart waitForCommand(const Spawned &spawned, double waitSeconds, bool asTheShell = false)
{
    CommandStart run;
    const pid_t pid = spawned.pid;
    int errorRead = spawned.errorRead;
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
    if (answered == pid && asTheShell && WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        run.state = CommandStart::State::Exited;
        run.code = 128 + signal;
        if (signal != SIGINT && signal != SIGPIPE) {
            std::string named = ::strsignal(signal);
            if (WCOREDUMP(status))
                named += " (core dumped)";
            run.errorOutput = run.errorOutput.empty() ? named : run.errorOutput + '\n' + named;
        }
    } else if (answered == pid) {
        run.state = WIFEXITED(status) ? CommandStart::State::Exited : CommandStart::State::Signalled;
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
    } else {
        run.state = CommandStart::State::StillRunning;
    }
    return run;
}

bool sameFile(const char *path, const struct stat &file)
{
    struct stat status = {};
    return ::stat(path, &status) == 0 && status.st_dev == file.st_dev && status.st_ino == file.st_ino;
}

// Whether the shell surely reads `text` as a number: a few digits and nothing else.
bool isPlainNumber(std::string_view text)
{
    return !text.empty() && text.size() <= 18
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The environment /bin/sh passes to a program it starts in `folder` (null: here), or nothing when
// that cannot be told. The shell keeps only entries whose names it could assign, the last of each
// name, and sets PWD to the folder it runs in unless PWD already names that folder by an absolute
// path (the shell's own order of the entries is not kept; nothing reads it). It also sets three of
// its own variables whatever their entries said, and passes on those that had an entry: IFS to its
// blanks, OPTIND to 1 and PPID to its parent, which is this program.
std::optional<std::vector<std::string>> shellEnvironment(const char *folder)
{
    const char *here = folder ? folder : ".";
    struct stat hereStatus = {};
    if (::stat(here, &hereStatus) != 0)
        return std::nullopt;
    std::vector<std::string> entries;
    for (char **entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || !isShellName(text.substr(0, equals)))
            continue;
        // An OPTIND the shell cannot read as a number stops it before it runs anything; only the
        // shell can say how.
        if (text.substr(0, equals) == "OPTIND" && !isPlainNumber(text.substr(equals + 1)))
            return std::nullopt;
        const std::string_view name = text.substr(0, equals + 1);
        const auto same = std::find_if(entries.begin(), entries.end(),
            [&](const std::string &kept) { return std::string_view(kept).substr(0, name.size()) == name; });
        if (same != entries.end())
            *same = text;
        else
            entries.emplace_back(text);
    }
    for (std::string &entry : entries) {
        if (entry.rfind("IFS=", 0) == 0)
            entry = "IFS= \t\n";
        else if (entry.rfind("OPTIND=", 0) == 0)
            entry = "OPTIND=1";
        else if (entry.rfind("PPID=", 0) == 0)
            entry = "PPID=" + std::to_string(::getpid());
    }
    const auto kept = std::find_if(
        entries.begin(), entries.end(), [](const std::string &entry) { return entry.rfind("PWD=", 0) == 0; });
    const char *pwd = kept != entries.end() ? kept->c_str() + 4 : nullptr;
    std::string workingFolder;
    if (pwd && *pwd == '/' && sameFile(pwd, hereStatus)) {
        workingFolder = pwd;
    } else {
        char *resolved = ::realpath(here, nullptr);
        if (!resolved)
            return std::nullopt;
        workingFolder = resolved;
        std::free(resolved);
    }
    if (kept != entries.end())
        *kept = "PWD=" + workingFolder;
    else
        entries.push_back("PWD=" + workingFolder);
    return entries;
}

std::vector<char *> pointersTo(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// PATH as /bin/sh searches it: unset, the shell has a default of its own, and it reads a % in an
// entry as an option rather than as part of a folder name.
bool shellSearchesPathAsWeDo()
{
    const char *path = std::getenv("PATH");
    return path && std::string_view(path).find('%') == std::string_view::npos;
}

} // namespace

CommandStart startCommand(const std::vector<std::string> &arguments, double waitSeconds)
{
    std::vector<std::string> storage = arguments;
    std::vector<char *> argv = pointersTo(storage);
    const Spawned spawned = spawnCommand(argv.data(), environ, startFolder());
    if (spawned.error) {
        CommandStart run;
        run.state = spawned.error == ENOENT ? CommandStart::State::NotFound : CommandStart::State::LaunchFailed;
        run.code = spawned.error;
        return run;
    }
    return waitForCommand(spawned, waitSeconds);
}

CommandStart startShellCommand(const std::string &command, double waitSeconds)
{
    // The shell would split such a command and start its program in a child of its own; starting the
    // program here spares the shell's start, which costs about as much again as the program's on a
    // machine where starting a program is slow.
    if (std::optional<std::vector<std::string>> words = plainShellWords(command); words && shellSearchesPathAsWeDo()) {
        const char *folder = startFolder();
        if (std::optional<std::vector<std::string>> environment = shellEnvironment(folder)) {
            std::vector<char *> argv = pointersTo(*words);
            std::vector<char *> envp = pointersTo(*environment);
            const Spawned spawned = spawnCommand(argv.data(), envp.data(), folder, false);
            if (!spawned.error)
                return waitForCommand(spawned, waitSeconds, true);
            // Not found, not executable, a script without #! the shell would read itself: the
            // shell tries again and reports it in its own words.
        }
    }
    return startCommand({ "/bin/sh", "-c", command }, waitSeconds);
}

} // namespace pellix::plugin
