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
            const std::size_t lineEnd = kept.find_first_of("\n\r");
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

// Writes `words` and the decimal digits of `number` (0 or more) into `text`. Safe after fork().
void writeWordsAndNumber(char *text, const char *words, int number)
{
    char *end = ::stpcpy(text, words);
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0 && count < 11);
    while (count > 0)
        *end++ = digits[--count];
    *end = '\0';
}

// The shell's last words for a program a signal ended, in the shell's leader: the exit status 128
// plus the signal, with the signal named on standard error unless it was an interrupt or a broken
// pipe. Only calls that are safe after fork().
[[noreturn]] void endAsTheShell(int status)
{
    if (!WIFSIGNALED(status))
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    const int signal = WTERMSIG(status);
    if (signal != SIGINT && signal != SIGPIPE) {
        char named[64] = {};
        if (const char *description = ::sigdescr_np(signal)) {
            std::strncpy(named, description, sizeof named - 20);
        } else if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
            // Named as strsignal() names them, and the shell with it: counted from the first one.
            writeWordsAndNumber(named, "Real-time signal ", signal - SIGRTMIN);
        } else {
            writeWordsAndNumber(named, "Unknown signal ", signal);
        }
        if (WCOREDUMP(status))
            std::strcat(named, " (core dumped)");
        std::strcat(named, "\n");
        [[maybe_unused]] const ssize_t written = ::write(2, named, std::strlen(named));
    }
    ::_exit(128 + signal);
}

// In the child that leads the program's session as /bin/sh -c does: starts the program, tells
// `report` the spawn's error number (0: started), then stays the program's parent until it ends and
// ends as the shell would. A program that asks to die with its parent (PR_SET_PDEATHSIG) lives as
// long as it would under the shell, and a signal to the whole process group ends this process as
// it ends the shell. It keeps nothing of the plugin program but the program's standard error.
[[noreturn]] void leadSession(char *const *argv, char *const *environment, const posix_spawn_file_actions_t &actions,
    int errorWrite, int report)
{
    ::setsid();
    // As exec would for the shell: handlers back to the default, ignored signals stay ignored.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action = {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL) {
            action.sa_handler = SIG_DFL;
            action.sa_flags = 0;
            ::sigaction(signal, &action, nullptr);
        }
    }
    // The program is looked up with the PATH it receives, the last of several as the shell takes it.
    environ = const_cast<char **>(environment);
    pid_t program = 0;
    const int error = ::posix_spawnp(&program, argv[0], &actions, nullptr, argv, environment);
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    if (error)
        ::_exit(127);
    ::dup2(errorWrite, 2);
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
    }
    ::close_range(3, ~0U, 0);
    int status = 0;
    while (::waitpid(program, &status, 0) < 0) {
        if (errno != EINTR)
            ::_exit(1);
    }
    endAsTheShell(status);
}

// Starts `argv` with standard input and output on /dev/null and standard error on a pipe, in a new
// session it leads (`leadsSession`) or as /bin/sh -c would start it: in a new session and process
// group that a child of this program leads and that stays the program's parent (leadSession), so
// that the program may call setsid() itself, which a group leader may not. The answer then
// watches that leader, which ends as the shell would.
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

    keytrace::mark("command.spawn");
    if (leadsSession) {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        spawned.error = posix_spawnp(&spawned.pid, argv[0], &actions, &attributes, argv, environment);
        posix_spawnattr_destroy(&attributes);
    } else {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) {
            spawned.error = errno;
        } else {
            const pid_t leader = ::fork();
            if (leader == 0)
                leadSession(argv, environment, actions, errorPipe[1], report[1]);
            ::close(report[1]);
            if (leader < 0) {
                spawned.error = errno;
            } else {
                // Nothing to read: the leader ended before it could tell, by a signal, which its
                // end reports.
                int error = 0;
                ssize_t count = 0;
                do {
                    count = ::read(report[0], &error, sizeof error);
                } while (count < 0 && errno == EINTR);
                if (count == static_cast<ssize_t>(sizeof error) && error != 0) {
                    spawned.error = error;
                    while (waitpid(leader, nullptr, 0) < 0 && errno == EINTR) { }
                } else {
                    spawned.pid = leader;
                }
            }
            ::close(report[0]);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(errorPipe[1]);
    if (spawned.error)
        ::close(errorPipe[0]);
    else
        spawned.errorRead = errorPipe[0];
    return spawned;
}

CommandStart waitForCommand(const Spawned &spawned, double waitSeconds)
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
    if (answered == pid) {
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

// PATH as /bin/sh searches it in `environment`: unset, the shell has a default of its own, and it
// reads a % in an entry as an option rather than as part of a folder name.
bool shellSearchesPathAsWeDo(const std::vector<std::string> &environment)
{
    const auto path = std::find_if(environment.begin(), environment.end(),
        [](const std::string &entry) { return entry.rfind("PATH=", 0) == 0; });
    return path != environment.end() && path->find('%') == std::string::npos;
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
    if (std::optional<std::vector<std::string>> words = plainShellWords(command)) {
        const char *folder = startFolder();
        if (std::optional<std::vector<std::string>> environment = shellEnvironment(folder);
            environment && shellSearchesPathAsWeDo(*environment)) {
            std::vector<char *> argv = pointersTo(*words);
            std::vector<char *> envp = pointersTo(*environment);
            const Spawned spawned = spawnCommand(argv.data(), envp.data(), folder, false);
            if (!spawned.error)
                return waitForCommand(spawned, waitSeconds);
            // Not found, not executable, a script without #! the shell would read itself: the
            // shell tries again and reports it in its own words.
        }
    }
    // "--": a command that begins with "-" is the command, not options of the shell.
    return startCommand({ "/bin/sh", "-c", "--", command }, waitSeconds);
}

} // namespace pellix::plugin
