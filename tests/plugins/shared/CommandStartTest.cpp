#include "CommandStart.h"
#include "CommandOutcome.h"
#include "ShellWords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace pellix::plugin {
namespace {

namespace fs = std::filesystem;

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
    std::string comparable;
    pid_t session = 0;
    pid_t parent = 0;
};

Record parsedRecord(const std::string &text)
{
    const std::size_t session = text.rfind("session: ");
    const std::size_t parent = text.rfind("parent: ");
    if (session == std::string::npos || parent == std::string::npos)
        return { text };
    return { text.substr(0, session), static_cast<pid_t>(std::stol(text.substr(session + 9))),
        static_cast<pid_t>(std::stol(text.substr(parent + 8))) };
}

// Sets environment variables for one case and puts back what was there.
class EnvironmentChange
{
public:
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
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class StartShellCommandTest : public testing::Test
{
protected:
    StartShellCommandTest()
    {
        std::string pattern = (fs::temp_directory_path() / "pellix-start-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data());
        fs::create_directory(m_dir / "home");
        fs::create_directory_symlink(m_dir / "home", m_dir / "home-link");
        fs::create_directory(m_dir / "bin");
        fs::create_symlink(PELLIX_START_RECORDER_PATH, m_dir / "bin" / "pellix-recorder");
    }
    ~StartShellCommandTest() override { fs::remove_all(m_dir); }

    // What the recorder wrote when `command` was started as given.
    std::string recordOf(const std::vector<std::string> &arguments)
    {
        fs::remove(record());
        const CommandStart run = startCommand(arguments, 30.0);
        EXPECT_EQ(run.state, CommandStart::State::Exited) << run.errorOutput;
        EXPECT_EQ(run.code, 0) << run.errorOutput;
        return fileText(record());
    }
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
        std::optional<std::string> pwd;
    };
    const std::string recorder = PELLIX_START_RECORDER_PATH;
    const std::string home = (m_dir / "home").string();
    const std::string homeLink = (m_dir / "home-link").string();
    const std::string here = fs::current_path().string();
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
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EnvironmentChange change;
        change.set("HOME", row.home);
        change.set("PWD", row.pwd);
        change.set("PATH", (m_dir / "bin").string() + ":" + std::getenv("PATH"));
        const std::string command = row.program + " '" + record().string()
            + "' plain 'two words' '' \"it's\" Grüße €10 😀 a\u00a0b  x'y'\"z\"";
        ASSERT_TRUE(plainShellWords(command).has_value());

        const Record direct = parsedRecord(recordOf(command));
        const Record throughTheShell = parsedRecord(recordOf(std::vector<std::string> { "/bin/sh", "-c", command }));
        EXPECT_EQ(direct.comparable, throughTheShell.comparable);
        EXPECT_EQ(direct.parent, ::getpid()) << "the shell started it after all";
        // Either way it is away from this program's session, whose end must not take it along.
        EXPECT_NE(direct.session, ::getsid(0));
        EXPECT_NE(throughTheShell.session, ::getsid(0));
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
    script("pellix-traceback",
        "import sys\nprint('reading the list', file=sys.stderr)\n"
        "def share(total, parts):\n    return total / parts\nshare(1, 0)\n");
    script("pellix-own-session", "import os\nos.setsid()\n");
    struct Row
    {
        const char *name;
        std::string command;
        std::vector<std::pair<std::string, std::string>> environment;
        bool direct; // whether the program starts without the shell
        std::optional<std::string> message;
    };
    const std::string recorder = "pellix-recorder '" + record().string() + "'";
    const std::vector<Row> rows {
        { "a program that calls setsid() itself", recorder + " setsid", {}, true, "Executed: " + recorder + " setsid" },
        { "a Python script that calls setsid() itself", "pellix-own-session", {}, true,
            "Executed: pellix-own-session" },
        { "IFS, OPTIND and PPID in the environment", recorder,
            { { "IFS", ":" }, { "OPTIND", "7" }, { "PPID", "12345" } }, true, "Executed: " + recorder },
        { "IFS and OPTIND empty", recorder, { { "IFS", "" }, { "OPTIND", "0" } }, true, "Executed: " + recorder },
        { "an OPTIND the shell cannot read", recorder, { { "OPTIND", "x" } }, false, std::nullopt },
        { "a Python traceback", "pellix-traceback", {}, true, "Command failed: ZeroDivisionError: division by zero" },
    };
    EnvironmentChange common;
    common.set("HOME", (m_dir / "home").string());
    common.set("PATH", (m_dir / "bin").string() + ":" + std::getenv("PATH"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EnvironmentChange change;
        for (const auto &[name, value] : row.environment)
            change.set(name, value);
        ASSERT_TRUE(plainShellWords(row.command).has_value());

        fs::remove(record());
        const CommandStart direct = startShellCommand(row.command, 30.0);
        const std::optional<Record> directRecord
            = fs::exists(record()) ? std::optional(parsedRecord(fileText(record()))) : std::nullopt;
        fs::remove(record());
        const CommandStart throughTheShell = startCommand({ "/bin/sh", "-c", row.command }, 30.0);
        const std::optional<Record> shellRecord
            = fs::exists(record()) ? std::optional(parsedRecord(fileText(record()))) : std::nullopt;

        const PlainOutcome answer = commandOutcome(row.command, direct);
        const PlainOutcome shellAnswer = commandOutcome(row.command, throughTheShell);
        EXPECT_EQ(answer.success, shellAnswer.success);
        EXPECT_EQ(answer.message, shellAnswer.message);
        EXPECT_EQ(commandErrorLog(row.command, direct), commandErrorLog(row.command, throughTheShell));
        if (row.message)
            EXPECT_EQ(answer.message, *row.message);
        ASSERT_EQ(directRecord.has_value(), shellRecord.has_value());
        if (directRecord) {
            EXPECT_EQ(directRecord->comparable, shellRecord->comparable);
            EXPECT_NE(directRecord->comparable.find("leads its process group: no\n"), std::string::npos);
            EXPECT_EQ(directRecord->parent == ::getpid(), row.direct);
        }
    }
}

TEST(CommandOutcomeTest, NamesTheErrorByTheLastLineOfItsErrorOutput)
{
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
    const std::vector<Row> rows {
        { "a traceback", exited(1, traceback), false, "Command failed: ZeroDivisionError: division by zero",
            "The error output of job:\n" + traceback },
        { "one line", exited(2, "job: disk full"), false, "Command failed: job: disk full", "" },
        { "blank and white-space lines after the error", exited(1, "usage: job\nerror: no file\n\n \t\r\n"), false,
            "Command failed: error: no file", "The error output of job:\nusage: job\nerror: no file\n\n \t\r\n" },
        { "line ends of a carriage return and a line feed", exited(1, "first\r\nlast\r"), false, "Command failed: last",
            "The error output of job:\nfirst\r\nlast\r" },
        { "no error output", exited(3, ""), false, "Command failed with exit status 3: job", "" },
        { "success with error output", exited(0, "warning: old\n"), true, "Executed: job", "" },
        { "still running",
            [] {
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

} // namespace
} // namespace pellix::plugin
