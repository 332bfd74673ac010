/*
 * Finds the application that stands for each of three fixed item paths: a browser, a folder
 * handler and a terminal. For the first two it asks xdg-settings and xdg-mime in child processes
 * that run side by side under one deadline. The answers reach `resolveWith` as `DesktopAnswers`,
 * which looks up the entry with the named id and otherwise falls back to an alternatives link, a
 * category or a text that gives the reason. `resolve` asks only what its path needs, on each call;
 * a resolver from `makeResolver` asks both questions once and keeps the answers.
 */
#include "platform/xdg/XdgDefaultApplications.h"

#include "platform/xdg/DesktopEntryExec.h"
#include "platform/xdg/SpawnSetup.h"
#include "platform/xdg/XdgApplicationDirectories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace pellix::XdgDefaultApplications {

namespace {

/// What one desktop query said: its first line, nothing (it is missing, failed or printed
/// nothing), or unknown (it did not end in time).
struct QueryAnswer
{
    enum class Kind { Line, Nothing, TimedOut };
    // The starting value, so a query that could not be started needs no further handling in
    // `runQueries`.
    Kind kind = Kind::Nothing;
    QString line;
};

struct Query
{
    QString program;
    QStringList arguments;
};

using Clock = std::chrono::steady_clock;

// Starts the query with its output on a pipe, in a process group of its own so that a query that
// runs out of time is ended with what it started. Answers the pid and the pipe's reading end.
std::optional<std::pair<pid_t, int>> startQuery(const Query &query)
{
    const QString path = QStandardPaths::findExecutable(query.program);
    if (path.isEmpty())
        return std::nullopt;
    int pipe[2] = { -1, -1 };
    // Close-on-exec keeps a query started later from inheriting this pipe's writing end. Our own
    // copy is closed after the spawn for the same reason: while a writing end is open, the reader
    // never sees the end of the output.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    const QByteArray program = QFile::encodeName(path);
    std::vector<QByteArray> argumentBytes { program };
    for (const QString &argument : query.arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv = spawnArgumentVector(argumentBytes);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copy that dup2 makes does not carry the close-on-exec flag, so standard output survives
    // the exec while the original descriptors close.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    initSpawnAttributes(&attributes, POSIX_SPAWN_SETPGROUP);
    // Zero makes a new group whose id is the child's own pid, which `runQueries` relies on when it
    // kills by negative pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (failed) {
        ::close(pipe[0]);
        return std::nullopt;
    }
    return std::pair { pid, pipe[0] };
}

// Runs the queries side by side, each for at most `timeoutMs`, and answers them in order.
std::vector<QueryAnswer> runQueries(const std::vector<Query> &queries, int timeoutMs)
{
    struct Running
    {
        pid_t pid = -1;
        int output = -1;
        QByteArray read;
    };
    // Set before the first start, so starting, reading and waiting all draw on the same time.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<QueryAnswer> answers(queries.size());
    std::vector<Running> running(queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        if (const auto started = startQuery(queries[i]))
            running[i] = Running { started->first, started->second, {} };
    }

    // Read until every output is closed or the time is up.
    for (;;) {
        std::vector<pollfd> open;
        // Maps a position in `open` back to `running`, since closed outputs are left out: once
        // query 0 is done, open[0] belongs to query 1.
        std::vector<std::size_t> owners;
        for (std::size_t i = 0; i < running.size(); ++i) {
            if (running[i].output >= 0) {
                open.push_back({ running[i].output, POLLIN, 0 });
                owners.push_back(i);
            }
        }
        // Rounded up, so a remaining 0.4 ms counts as 1 ms instead of ending the loop early as 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (open.empty() || left <= 0)
            break;
        if (::poll(open.data(), open.size(), int(left)) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (std::size_t k = 0; k < open.size(); ++k) {
            if (open[k].revents == 0)
                continue;
            Running &query = running[owners[k]];
            char buffer[4096];
            // Poll also reports a hang-up, which was not asked for; the read then gives what is
            // left in the pipe and at last 0, which closes the output. One read per round cannot
            // block, as poll has just reported the descriptor.
            const ssize_t count = ::read(query.output, buffer, sizeof buffer);
            if (count > 0) {
                query.read.append(buffer, count);
            } else if (count == 0 || errno != EINTR) {
                ::close(query.output);
                query.output = -1;
            }
        }
    }

    // Then wait for their ends within the same time.
    for (std::size_t i = 0; i < running.size(); ++i) {
        Running &query = running[i];
        if (query.pid < 0)
            continue;
        int status = 0;
        bool ended = false;
        // An output that is still open means the time ran out while reading, so this loop is
        // skipped and the query goes straight to the kill. Otherwise the child is asked every 5
        // ms, because waitpid has no timeout of its own.
        while (query.output < 0) {
            const pid_t reaped = ::waitpid(query.pid, &status, WNOHANG);
            if (reaped == query.pid) {
                ended = true;
                break;
            }
            if ((reaped < 0 && errno != EINTR) || Clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The negative pid reaches the whole group, so helpers of the query end with it. The
        // blocking wait then reaps the child, and the text read so far is dropped.
        if (!ended) {
            ::kill(-query.pid, SIGKILL);
            while (::waitpid(query.pid, &status, 0) < 0 && errno == EINTR) { }
            if (query.output >= 0)
                ::close(query.output);
            answers[i].kind = QueryAnswer::Kind::TimedOut;
            continue;
        }
        // A non-zero exit or an end by a signal leaves the answer at Nothing, whatever was
        // printed.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            continue;
        // Output "foo.desktop" followed by further lines gives just "foo.desktop"; a blank first
        // line counts as Nothing.
        answers[i].line = QString::fromLocal8Bit(query.read).section(u'\n', 0, 0).trimmed();
        answers[i].kind = answers[i].line.isEmpty() ? QueryAnswer::Kind::Nothing : QueryAnswer::Kind::Line;
    }
    return answers;
}

/// What the desktop says of its default browser and folder handler, where it was asked.
struct DesktopAnswers
{
    QueryAnswer browser;
    QueryAnswer folders;
};

const Query kBrowserQuery { u"xdg-settings"_s, { u"get"_s, u"default-web-browser"_s } };
const Query kFoldersQuery { u"xdg-mime"_s, { u"query"_s, u"default"_s, u"inode/directory"_s } };

DesktopAnswers askDesktop(bool browser, bool folders, int timeoutMs)
{
    std::vector<Query> queries;
    if (browser)
        queries.push_back(kBrowserQuery);
    if (folders)
        queries.push_back(kFoldersQuery);
    // Answers come in the order of the queries, browser before folders, so the browser's is at the
    // front and the folders' at the back; with one query both are the same element. With none, no
    // process is started and neither end is touched.
    const std::vector<QueryAnswer> answers = runQueries(queries, timeoutMs);
    DesktopAnswers desktop;
    if (browser)
        desktop.browser = answers.front();
    if (folders)
        desktop.folders = answers.back();
    return desktop;
}

QString timedOut(const Query &query, int timeoutMs)
{
    // Dividing by a floating-point number keeps fractions: 1500 ms reads as "1.5 s".
    return query.program + u" did not answer within "_s + QString::number(timeoutMs / 1000.0) + u" s"_s;
}

// These paths serve as keys that are compared whole; they are not looked up on the disk here.
const QString kBrowserPath = u"/Applications/Google Chrome.app"_s;
const QString kFilesPath = u"/System/Library/CoreServices/Finder.app"_s;
const QString kTerminalPath = u"/System/Applications/Utilities/Terminal.app"_s;

std::optional<DefaultApplication> fromEntry(const DesktopEntry &entry, const QString &fallbackName)
{
    return DefaultApplication { entry.filePath, entry.name.isEmpty() ? fallbackName : entry.name, QString() };
}

DefaultApplication leftOut(const QString &name, const QString &reason)
{
    // The path stays empty and the reason says why, which sets this apart from an absent result.
    return DefaultApplication { QString(), name, reason };
}

std::optional<DefaultApplication> entryWithId(const QString &desktopFileId, const QString &fallbackName)
{
    // The id is empty when the desktop was not asked, did not answer in time or named nothing.
    if (desktopFileId.isEmpty())
        return std::nullopt;
    const auto path = XdgApplicationDirectories::findDesktopEntry(desktopFileId);
    if (!path)
        return std::nullopt;
    // The lookup hands back only a path, so the entry is loaded here again; the file may have gone
    // in between.
    const auto entry = DesktopEntry::load(*path);
    return entry ? fromEntry(*entry, fallbackName) : std::nullopt;
}

QString canonicalProgram(const QString &program)
{
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    // Following links to the end lets an alternatives link and an entry's program meet at the same
    // file.
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// The entry whose program is the one an alternatives link (x-terminal-emulator) points to.
std::optional<DefaultApplication> entryBehind(const QString &alternative, const QString &fallbackName)
{
    const QString target = canonicalProgram(alternative);
    // Without this check an empty target would equal the empty result of an entry whose program
    // does not exist.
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
    // The list is in folder precedence order, then by path, so an entry in the user's folder wins
    // over a system one.
    for (const DesktopEntry &entry : XdgApplicationDirectories::installedApplications()) {
        if (entry.categories.contains(category))
            return fromEntry(entry, fallbackName);
    }
    return std::nullopt;
}

} // namespace

namespace {

std::optional<DefaultApplication> resolveWith(const QString &defaultItemPath, const DesktopAnswers &desktop, int timeoutMs)
{
    if (defaultItemPath == kBrowserPath) {
        const QString name = u"Web Browser"_s;
        if (auto browser = entryWithId(desktop.browser.line, name))
            return browser;
        if (auto browser = entryBehind(u"x-www-browser"_s, name))
            return browser;
        // A timeout is reported only after the alternatives link has failed too, since the link
        // can name a browser without the desktop's answer.
        if (desktop.browser.kind == QueryAnswer::Kind::TimedOut)
            return leftOut(name, u"the default web browser is unknown ("_s + timedOut(kBrowserQuery, timeoutMs) + u')');
        return leftOut(name, u"no web browser is installed"_s);
    }
    if (defaultItemPath == kFilesPath) {
        const QString name = u"File Manager"_s;
        if (auto files = entryWithId(desktop.folders.line, name))
            return files;
        // Unknown is not missing: a folder opens in whatever handles folders here, and says so
        // when nothing does.
        if (desktop.folders.kind == QueryAnswer::Kind::TimedOut)
            return DefaultApplication { QDir::homePath(), u"Home Folder"_s,
                u"the file manager is unknown ("_s + timedOut(kFoldersQuery, timeoutMs) + u')' };
        // xdg-open opens a folder with the application the desktop names for folders.
        return leftOut(name, u"nothing here opens folders (no file manager is installed)"_s);
    }
    if (defaultItemPath == kTerminalPath) {
        const QString name = u"Terminal"_s;
        // No query is made for terminals: the alternatives link is tried first, then the first
        // entry in the category.
        if (auto terminal = entryBehind(u"x-terminal-emulator"_s, name))
            return terminal;
        if (auto terminal = firstInCategory(u"TerminalEmulator"_s, name))
            return terminal;
        return leftOut(name, u"no terminal is installed"_s);
    }
    // Absent means the path is not one of the three keys; a known key with no application gives an
    // entry with a reason instead.
    return std::nullopt;
}

} // namespace

std::optional<DefaultApplication> resolve(const QString &defaultItemPath, int queryTimeoutMs)
{
    // For the terminal's path both flags are false, so no time is spent on queries.
    const DesktopAnswers desktop
        = askDesktop(defaultItemPath == kBrowserPath, defaultItemPath == kFilesPath, queryTimeoutMs);
    return resolveWith(defaultItemPath, desktop, queryTimeoutMs);
}

DefaultApplicationResolver makeResolver(int queryTimeoutMs)
{
    struct Asked
    {
        std::once_flag once;
        DesktopAnswers desktop;
    };
    // Shared ownership lets copies of the returned function use the same answers and keeps them
    // alive as long as one copy exists.
    auto asked = std::make_shared<Asked>();
    return [asked, queryTimeoutMs](const QString &defaultItemPath) {
        // The first call asks both questions, whatever its path, and calls from other threads wait
        // until it is done. A default changed later is not noticed by this resolver, though
        // entries are looked up afresh on each call.
        std::call_once(asked->once, [&] { asked->desktop = askDesktop(true, true, queryTimeoutMs); });
        return resolveWith(defaultItemPath, asked->desktop, queryTimeoutMs);
    };
}

} // namespace pellix::XdgDefaultApplications
