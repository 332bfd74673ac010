/*
 * Checks that a command started directly gives the same result as the same command run through
 * /bin/sh -c. A recorder program writes down what it was given, parsedRecord separates the parts
 * that may differ, and the tests compare the rest along with the messages made from the result.
 * Helper classes change the environment for one case and restore it, and a forked starter imitates
 * a plugin process that exits while its command is still running. The last tests feed hand-made
 * and failing results to commandOutcome and commandErrorLog to fix their wording.
 */
#include "CommandStart.h"
#include "CommandOutcome.h"
#include "ShellWords.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. EarlierEntries below exchanges the whole array
// through it.
extern char **environ;

namespace pellix::plugin {
namespace {

namespace fs = std::filesystem;

// A file that is missing gives an empty text and no error, so a program that wrote nothing shows
// up in the comparison that follows.
std::string fileText(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// What the recorder wrote, split into what any two ways of starting it must agree on and the
// session and parent, which differ: through the shell, the program is the shell's child.
struct Record
{
    // Everything in front of the session line. It must be identical for a direct start and one
    // through the shell.
    std::string comparable;
    pid_t session = 0;
    pid_t parent = 0;
    std::string parentProgram;
};

// Searches from the end, because the arguments and variables recorded earlier in the text could
// contain the same labels.
Record parsedRecord(const std::string &text)
{
    const std::size_t session = text.rfind("session: ");
    const std::size_t parent = text.rfind("parent: ");
    const std::size_t parentProgram = text.rfind("parent program: ");
    if (session == std::string::npos || parent == std::string::npos || parentProgram == std::string::npos)
        return { text, 0, 0, {} };
    // The numbers added below are the lengths of the labels: 9 for "session: ", 8 for "parent: "
    // and 16 for "parent program: ". The program's name ends at the line end, or at the end of the
    // text if there is none.
    const std::size_t lineEnd = text.find('\n', parentProgram);
    return { text.substr(0, session), static_cast<pid_t>(std::stol(text.substr(session + 9))),
        static_cast<pid_t>(std::stol(text.substr(parent + 8))),
        text.substr(parentProgram + 16, lineEnd == std::string::npos ? std::string::npos : lineEnd - parentProgram - 16) };
}

// A program started without the shell has a copy of this test for its parent.
std::string thisProgram() { return fs::read_symlink("/proc/self/exe").string(); }

// Waits up to `seconds` for `condition`.
bool waitFor(const std::function<bool()> &condition, int seconds = 30)
{
    // Taken from the steady clock, so a change of the system time neither shortens nor prolongs
    // the wait. The condition is tested before the deadline, so one that already holds succeeds at
    // once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs `start` in a child of this test that, like the plugin program after its wait, returns and
// exits, here once the program is `armed`; answers what `start` returned.
CommandStart startFromAnExitingStarter(const std::function<CommandStart()> &start, const fs::path &armed)
{
    int channel[2];
    // Close-on-exec keeps the started program from inheriting the write end. Otherwise the reading
    // below would not end with the starter but only with the program, which is itself waiting to
    // be let go on.
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return {};
    const pid_t starter = ::fork();
    if (starter == 0) {
        const CommandStart run = start();
        // The starter must not exit earlier: the case is about a parent that ends after the
        // program has made its preparations.
        waitFor([&] { return fs::exists(armed); });
        // Sent as the state and the code in one line, followed by the error output as it is. For
        // example, state 1 and code 0 become "1 0" and a line end.
        const std::string text = std::to_string(static_cast<int>(run.state)) + ' ' + std::to_string(run.code) + '\n'
            + run.errorOutput;
        // Leaves with _exit, as this is a copy of the test process: a normal exit would run its
        // exit handlers and write out buffered test output a second time.
        [[maybe_unused]] const ssize_t written = ::write(channel[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    // Reads until the end of the pipe, which comes when the starter has exited, since the parent's
    // own write end is closed by now. An interrupted read is repeated and any other error ends the
    // loop.
    for (ssize_t count = 0; (count = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno != EINTR)
            break;
        if (count > 0)
            text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(channel[0]);
    // Besides collecting the child, this makes sure that the starter is gone before the caller
    // lets the program continue.
    while (::waitpid(starter, nullptr, 0) < 0 && errno == EINTR) { }
    CommandStart run;
    const std::size_t lineEnd = text.find('\n');
    // Without a complete first line the starter ended before it could report, and the caller gets
    // a default result.
    if (lineEnd == std::string::npos)
        return run;
    std::istringstream head(text.substr(0, lineEnd));
    int state = 0;
    head >> state >> run.code;
    run.state = static_cast<CommandStart::State>(state);
    // Only the first line end separates the head from the rest, so error output of several lines
    // arrives unchanged.
    run.errorOutput = text.substr(lineEnd + 1);
    return run;
}

// Lets the program a starter left behind go on (`go`), then waits until it has ended.
void letItFinish(const fs::path &go, const fs::path &armed)
{
    // Creates the empty file the program is waiting for. The temporary stream closes it at once.
    std::ofstream { go };
    pid_t pid = 0;
    std::ifstream(armed) >> pid;
    ASSERT_GT(pid, 0);
    // The program is no child of this process, as its starter has already exited, so waitpid
    // cannot be used. A process file descriptor can be polled by anyone and becomes readable when
    // the process ends.
    const int exitWatch = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (exitWatch < 0)
        return; // ended already
    pollfd watched { exitWatch, POLLIN, 0 };
    EXPECT_EQ(::poll(&watched, 1, 30000), 1) << "the program did not end";
    ::close(exitWatch);
}

// Puts entries ahead of the whole environment for one case, where setenv could not: a name twice.
class EarlierEntries
{
public:
    // Builds a new array of pointers: first the given entries, then those of the current
    // environment. setenv would replace an existing name instead of adding a second entry for it.
    explicit EarlierEntries(std::vector<std::string> entries)
        : m_texts(std::move(entries))
        , m_saved(environ)
    {
        // The pointers lead into the strings of m_texts, which must not be changed or moved from
        // here on. That is also why the class cannot be copied.
        for (std::string &text : m_texts)
            m_entries.push_back(text.data());
        for (char **entry = environ; *entry; ++entry)
            m_entries.push_back(*entry);
        // The array has to end with a null pointer, as its readers know no length.
        m_entries.push_back(nullptr);
        // With nothing to add, the environment stays as it is, so rows without such entries are
        // not affected.
        if (!m_texts.empty())
            environ = m_entries.data();
    }
    ~EarlierEntries() { environ = m_saved; }
    EarlierEntries(const EarlierEntries &) = delete;
    EarlierEntries &operator=(const EarlierEntries &) = delete;

private:
    std::vector<std::string> m_texts;
    std::vector<char *> m_entries;
    char **m_saved;
};

// Sets environment variables for one case and puts back what was there.
class EnvironmentChange
{
public:
    // Goes through the changes in the order they were made. Set a name only once per object, so
    // that the value put back is the one from before.
    ~EnvironmentChange()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    void set(const std::string &name, const std::optional<std::string> &value)
    {
        const char *old = std::getenv(name.c_str());
        // Copied before the change, since setenv may invalidate what getenv returned. An empty
        // optional stands for a variable that was not set, which differs from one set to nothing.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Each test gets a temporary folder of its own with a home folder, a link to that folder, and a
// bin folder in which the recorder is found under a fixed name.
class StartShellCommandTest : public testing::Test
{
protected:
    StartShellCommandTest()
    {
        std::string pattern = (fs::temp_directory_path() / "pellix-start-XXXXXX").string();
        // mkdtemp replaces the six X in place and returns the same buffer, so the pattern has to
        // be a string that can be written to.
        m_dir = ::mkdtemp(pattern.data());
        fs::create_directory(m_dir / "home");
        fs::create_directory_symlink(m_dir / "home", m_dir / "home-link");
        fs::create_directory(m_dir / "bin");
        fs::create_symlink(PELLIX_START_RECORDER_PATH, m_dir / "bin" / "pellix-recorder");
    }
    // Links are removed as links, so the recorder program that bin points to is left untouched.
    ~StartShellCommandTest() override { fs::remove_all(m_dir); }

    // What the recorder wrote when `command` was started as given.
    std::string recordOf(const std::vector<std::string> &arguments)
    {
        // Without this, a start that never reached the recorder would be judged by the record of
        // the previous run.
        fs::remove(record());
        const CommandStart run = startCommand(arguments, 30.0);
        EXPECT_EQ(run.state, CommandStart::State::Exited) << run.errorOutput;
        EXPECT_EQ(run.code, 0) << run.errorOutput;
        return fileText(record());
    }
    // Takes the way under test, where startShellCommand decides whether the shell is needed. The
    // overload for a list of arguments passes them on as they are and serves as the reference.
    std::string recordOf(const std::string &command)
    {
        fs::remove(record());
        const CommandStart run = startShellCommand(command, 30.0);
        EXPECT_EQ(run.state, CommandStart::State::Exited) << run.errorOutput;
        EXPECT_EQ(run.code, 0) << run.errorOutput;
        return fileText(record());
    }
    fs::path record() const { return m_dir / "record"; }

    fs::path m_dir;
};

TEST_F(StartShellCommandTest, StartsAPlainCommandWithWhatTheShellWouldGiveIt)
{
    struct Row
    {
        const char *name;
        std::string program;
        std::string home;
        // The value PWD has at the start; without one the variable is removed.
        std::optional<std::string> pwd;
    };
    const std::string recorder = PELLIX_START_RECORDER_PATH;
    const std::string home = (m_dir / "home").string();
    const std::string homeLink = (m_dir / "home-link").string();
    const std::string here = fs::current_path().string();
    // A shell keeps the PWD it inherits only when it is an absolute path of the folder it is in,
    // and otherwise works it out anew. The rows go through these cases, including a link, a slash
    // at the end and a home folder that does not exist, because a direct start has to arrive at
    // the same value.
    const std::vector<Row> rows {
        { "by its path, PWD elsewhere", "'" + recorder + "'", home, "/" },
        { "found in PATH, PWD a link to the home folder", "pellix-recorder", home, homeLink },
        { "home reached through a link, no PWD", "pellix-recorder", homeLink, std::nullopt },
        { "PWD not absolute", "pellix-recorder", home, "home" },
        { "PWD naming the home folder with a slash at the end", "pellix-recorder", home, home + "/" },
        { "no usable home", "pellix-recorder", (m_dir / "missing").string(), here },
        { "no usable home, PWD elsewhere", "pellix-recorder", (m_dir / "missing").string(), "/" },
    };
    // Names the shell cannot assign are dropped on its way.
    static char oddEntry[] = "PELLIX-ODD=1";
    ::putenv(oddEntry);
    // The odd entry stays in place for all rows. It is static because putenv stores the array
    // itself and makes no copy.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EnvironmentChange change;
        change.set("HOME", row.home);
        change.set("PWD", row.pwd);
        // The old PATH is read before the change takes effect, and the previous row has already
        // put its own back, so bin is not added again and again.
        change.set("PATH", (m_dir / "bin").string() + ":" + std::getenv("PATH"));
        // Covers what splitting into words can get wrong: an empty word, quotes next to each other
        // (x'y'"z" is the one word xyz), two blanks in a row, characters of several bytes, and a
        // no-break space, which does not separate words.
        const std::string command = row.program + " '" + record().string()
            + "' plain 'two words' '' \"it's\" Grüße €10 😀 a\u00a0b  x'y'\"z\"";
        // A command that is not plain would go through the shell in both runs, and the comparison
        // would prove nothing.
        ASSERT_TRUE(plainShellWords(command).has_value());

        const Record direct = parsedRecord(recordOf(command));
        const Record throughTheShell
            = parsedRecord(recordOf(std::vector<std::string> { "/bin/sh", "-c", "--", command }));
        EXPECT_EQ(direct.comparable, throughTheShell.comparable);
        EXPECT_EQ(direct.parentProgram, thisProgram()) << "the shell started it after all";
        // Either way it is away from this program's session, whose end must not take it along.
        EXPECT_NE(direct.session, ::getsid(0));
        EXPECT_NE(throughTheShell.session, ::getsid(0));
        // Counting the record's path as argument 1, plain is 2, 'two words' is 3 and the empty
        // word is 4. It has to arrive as an empty argument and must not be dropped.
        EXPECT_NE(direct.comparable.find("argument 4: []\n"), std::string::npos) << direct.comparable;
        EXPECT_EQ(direct.comparable.find("PELLIX-ODD"), std::string::npos) << direct.comparable;
    }
    ::unsetenv("PELLIX-ODD");
}

TEST_F(StartShellCommandTest, GivesAPlainCommandWhatTheShellWouldOnEveryRow)
{
    // Each command runs started directly and through /bin/sh -c; the program must get the same
    // and the user must read the same.
    const auto script = [&](const std::string &name, const std::string &text) {
        const fs::path path = m_dir / "bin" / name;
        std::ofstream(path) << "#!/usr/bin/python3\n" << text;
        fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    };
    // Writes a line of its own before the traceback, so the expected message can only come from
    // the last line of the error output.
    script("pellix-traceback",
        "import sys\nprint('reading the list', file=sys.stderr)\n"
        "def share(total, parts):\n    return total / parts\nshare(1, 0)\n");
    // setsid() is refused to a process that leads its process group, and the script would then end
    // with an error. It succeeds only if the start leaves the program an ordinary member of its
    // group.
    script("pellix-own-session", "import os\nos.setsid()\n");
    // Found only with the first of two PATHs; the shell searches the last.
    fs::create_directory(m_dir / "decoy");
    {
        const fs::path decoy = m_dir / "decoy" / "pellix-recorder";
        std::ofstream(decoy) << "#!/bin/sh\necho 'the program of the first PATH' > \"$1\"\n";
        fs::permissions(decoy, fs::perms::owner_exec, fs::perm_options::add);
    }
    // Without the -- in front of the command, the shell would take a command beginning with a
    // hyphen for options.
    fs::create_symlink(PELLIX_START_RECORDER_PATH, m_dir / "bin" / "-pellix-recorder");
    struct Row
    {
        const char *name;
        std::string command;
        std::vector<std::pair<std::string, std::string>> environment;
        bool direct; // whether the program starts without the shell
        // Left out where the wording is the shell's own affair; the two ways are then only
        // compared with each other.
        std::optional<std::string> message;
        std::vector<std::string> earlierEntries = {}; // ahead of the whole environment
        bool starterExits = false; // the start returns after the plugin's wait and its process exits
    };
    const std::string recorder = "pellix-recorder '" + record().string() + "'";
    const fs::path go = m_dir / "go";
    // The starter waits for this file, and letItFinish reads the program's process id from it. The
    // name has to match the one the recorder derives from the path of the go file.
    const fs::path armed = m_dir / "go.armed";
    const std::string path = (m_dir / "bin").string() + ":" + std::getenv("PATH");
    const std::string mortal = recorder + " pdeathsig '" + go.string() + "'";
    // The row for a missing program expects the error text of dash, with "1:" for the line, so
    // /bin/sh has to be dash. The row with two PATHs expects the recorder from bin, found through
    // the later entry, and not the script in the decoy folder. "/bin/kill 0" reaches its whole
    // process group, which must not include this test.
    const std::vector<Row> rows {
        { "a program that calls setsid() itself", recorder + " setsid", {}, true, "Executed: " + recorder + " setsid" },
        { "a Python script that calls setsid() itself", "pellix-own-session", {}, true,
            "Executed: pellix-own-session" },
        { "IFS, OPTIND and PPID in the environment", recorder,
            { { "IFS", ":" }, { "OPTIND", "7" }, { "PPID", "12345" } }, true, "Executed: " + recorder },
        { "IFS and OPTIND empty", recorder, { { "IFS", "" }, { "OPTIND", "0" } }, true, "Executed: " + recorder },
        { "an OPTIND the shell cannot read", recorder, { { "OPTIND", "x" } }, false, std::nullopt },
        { "a Python traceback", "pellix-traceback", {}, true, "Command failed: ZeroDivisionError: division by zero" },
        { "a program that asks to die with its parent, left running", mortal, {}, true, "Started: " + mortal, {},
            true },
        { "a program that signals its own process group", "/bin/kill 0", {}, true,
            "Command ended by signal 15: /bin/kill 0" },
        { "PATH and another name twice in the environment", recorder, { { "PELLIX_TWICE", "last" } }, true,
            "Executed: " + recorder,
            { "PATH=" + (m_dir / "decoy").string() + ":" + std::getenv("PATH"), "PELLIX_TWICE=first" } },
        { "a program whose name begins with -", "-" + recorder, {}, true, "Executed: -" + recorder },
        { "a command that begins with - and needs the shell", "-" + recorder + " \"$HOME\"", {}, false,
            "Executed: -" + recorder + " \"$HOME\"" },
        { "a missing program whose name begins with -", "-pellix-missing --now", {}, false,
            "Command failed: /bin/sh: 1: -pellix-missing: not found" },
    };
    EnvironmentChange common;
    common.set("HOME", (m_dir / "home").string());
    common.set("PATH", path);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EnvironmentChange change;
        for (const auto &[name, value] : row.environment)
            change.set(name, value);
        // Comes after the row's variables are set, so that its array contains them. Being
        // destroyed first, it also restores the old array before the destructor of change edits
        // the variables.
        const EarlierEntries earlier(row.earlierEntries);
        if (row.direct)
            ASSERT_TRUE(plainShellWords(row.command).has_value());

        // Clears the files of the previous run, then starts the command in the way it is given, so
        // that both ways pass through exactly the same steps.
        const auto run = [&](const std::function<CommandStart(double)> &start) {
            fs::remove(record());
            fs::remove(go);
            fs::remove(armed);
            if (!row.starterExits)
                return std::pair(start(30.0), fs::exists(record()) ? std::optional(parsedRecord(fileText(record()))) : std::nullopt);
            // As long as the plugin program waits for a command.
            const CommandStart started = startFromAnExitingStarter([&] { return start(0.2); }, armed);
            // The record is read only after the program has ended, so that it is complete.
            letItFinish(go, armed);
            return std::pair(started, fs::exists(record()) ? std::optional(parsedRecord(fileText(record()))) : std::nullopt);
        };
        const auto [direct, directRecord] = run([&](double wait) { return startShellCommand(row.command, wait); });
        const auto [throughTheShell, shellRecord]
            = run([&](double wait) { return startCommand({ "/bin/sh", "-c", "--", row.command }, wait); });

        const PlainOutcome answer = commandOutcome(row.command, direct);
        const PlainOutcome shellAnswer = commandOutcome(row.command, throughTheShell);
        EXPECT_EQ(answer.success, shellAnswer.success);
        EXPECT_EQ(answer.message, shellAnswer.message);
        EXPECT_EQ(commandErrorLog(row.command, direct), commandErrorLog(row.command, throughTheShell));
        if (row.message)
            EXPECT_EQ(answer.message, *row.message);
        // Some rows, such as those for kill and the Python scripts, do not run the recorder. They
        // have no record either way and are compared by their messages alone.
        EXPECT_EQ(directRecord.has_value(), shellRecord.has_value());
        if (directRecord && shellRecord) {
            EXPECT_EQ(directRecord->comparable, shellRecord->comparable);
            EXPECT_NE(directRecord->comparable.find("leads its process group: no\n"), std::string::npos);
            // The parent shows which way was taken: this test's own program for a direct start, a
            // different one when the shell was needed.
            EXPECT_EQ(directRecord->parentProgram == thisProgram(), row.direct) << directRecord->parentProgram;
        }
    }
}

TEST(CommandOutcomeTest, NamesTheErrorByTheLastLineOfItsErrorOutput)
{
    // Makes a result by hand, so that the wording can be checked without running a program.
    const auto exited = [](int code, std::string errorOutput) {
        CommandStart run;
        run.state = CommandStart::State::Exited;
        run.code = code;
        run.errorOutput = std::move(errorOutput);
        return run;
    };
    const std::string traceback = "Traceback (most recent call last):\n  File \"/home/u/share.py\", line 4, in "
                                  "<module>\n    share(1, 0)\nZeroDivisionError: division by zero";
    struct Row
    {
        const char *name;
        CommandStart run;
        bool success;
        std::string message;
        std::string log; // empty: nothing goes to the log
    };
    // The message takes the last line that is not blank, without the white space around it. A
    // carriage return ends a line as well: of " 10%" and " 100%" it shows "100%". The log gets the
    // full output only for a failure with more than one line, as a single line is already in the
    // message.
    const std::vector<Row> rows {
        { "a traceback", exited(1, traceback), false, "Command failed: ZeroDivisionError: division by zero",
            "The error output of job:\n" + traceback },
        { "one line", exited(2, "job: disk full"), false, "Command failed: job: disk full", "" },
        { "blank and white-space lines after the error", exited(1, "usage: job\nerror: no file\n\n \t\r\n"), false,
            "Command failed: error: no file", "The error output of job:\nusage: job\nerror: no file\n\n \t\r\n" },
        { "line ends of a carriage return and a line feed", exited(1, "first\r\nlast\r"), false, "Command failed: last",
            "The error output of job:\nfirst\r\nlast\r" },
        { "a progress line ended by a carriage return", exited(1, "error: disk full\n 10%\r 100%\r"), false,
            "Command failed: 100%", "The error output of job:\nerror: disk full\n 10%\r 100%\r" },
        { "no error output", exited(3, ""), false, "Command failed with exit status 3: job", "" },
        { "success with error output", exited(0, "warning: old\n"), true, "Executed: job", "" },
        { "still running",
            [] {
                // A command that still runs counts as started, even if its error output so far
                // reads like a failure.
                CommandStart run;
                run.state = CommandStart::State::StillRunning;
                run.errorOutput = "starting\nfailed";
                return run;
            }(),
            true, "Started: job", "" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const PlainOutcome outcome = commandOutcome("job", row.run);
        EXPECT_EQ(outcome.success, row.success);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_EQ(commandErrorLog("job", row.run), row.log);
    }
}

TEST(CommandOutcomeTest, SaysWhyACommandDidNotStartAndShowsItShortened)
{
    // One argument of 128 KiB or more is more than the system passes to a program.
    const std::string words = "true " + std::string(128 * 1024, 'a');
    const std::string started = "Could not start /bin/sh (Argument list too long) for: ";
    struct Row
    {
        const char *name;
        std::string command;
        std::string message;
    };
    // The shown part is cut at 200 characters: "true " and 195 letters, then the ellipsis. The " |
    // cat" of the second row lies beyond the cut, so both rows expect the same text, which names
    // /bin/sh for the plain command too.
    const std::vector<Row> rows {
        { "plain characters", words, started + words.substr(0, 200) + "…" },
        { "needing the shell", words + " | cat", started + words.substr(0, 200) + "…" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CommandStart run = startShellCommand(row.command, 30.0);
        EXPECT_EQ(run.state, CommandStart::State::LaunchFailed);
        const PlainOutcome outcome = commandOutcome(row.command, run);
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.message, row.message);
    }
    // Cut between characters, never inside one.
    std::string accented = "echo ";
    for (int count = 0; count < 300; ++count)
        accented += "é";
    // The limit counts characters, not bytes: 5 for "echo " and 195 accented letters of two bytes
    // each make 200 characters in 395 bytes. Cutting at 200 bytes would split a letter, as byte
    // 200 is the first half of one.
    EXPECT_EQ(shortenedCommand(accented), accented.substr(0, 5 + 195 * 2) + "…");
    EXPECT_EQ(shortenedCommand("echo short"), "echo short");
}

} // namespace
} // namespace pellix::plugin
