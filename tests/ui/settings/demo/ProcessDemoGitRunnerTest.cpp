/*
 * Runs ProcessDemoGitRunner against a real child process: a shell script named git sits in a
 * temporary folder that leads the search path, and its first argument picks what it does. The
 * tests follow the exit status and both output streams into a DemoGitResult, then look at the
 * folder, input and environment the child receives. The rest covers a git that can't be started
 * and one that runs past its time limit. Some checks read /proc, so they need a Linux system.
 */
#include "ui/settings/demo/ProcessDemoGitRunner.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Stands in for git on the search path; the first argument picks a behaviour.
constexpr const char *kFakeGit = R"(#!/bin/sh
case "$1" in
  print) printf '%s\n' "$2" ;;
  both) printf 'out text\n'; printf '  err text \n' >&2; exit 1 ;;
  stdout-only) printf '\n  only out  \n'; exit 1 ;;
  status) exit "$2" ;;
  invalid) printf 'a\377b' ;;
  flood)
    head -c 262144 /dev/zero | tr '\0' e >&2
    head -c 524288 /dev/zero | tr '\0' o
    head -c 262144 /dev/zero | tr '\0' e >&2
    exit "$2" ;;
  pwd) pwd ;;
  env) env ;;
  stdin) readlink /proc/$$/fd/0 ;;
  hang) sleep 60 & echo $! > "$2"; wait ;;
esac
)";

class ProcessDemoGitRunnerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bin.isValid());
        QFile git(m_bin.filePath(u"git"_s));
        ASSERT_TRUE(git.open(QIODevice::WriteOnly));
        git.write(kFakeGit);
        // Closing flushes the buffered script, so the first run reads the whole file.
        git.close();
        // A newly written file has no execute permission, and a search along PATH would not run it
        // without one.
        git.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcessEnvironment environmentWithFakeGit() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Replaces the inherited PATH. The temporary folder comes first so that the fake shadows
        // an installed git, and the two system folders keep head, tr, sleep and readlink within
        // the script's reach.
        environment.insert(u"PATH"_s, m_bin.path() + u":/usr/bin:/bin"_s);
        return environment;
    }

    // Builds a new runner for each call, so no state carries over between runs. The limit is in
    // seconds; the default is generous because only the hang test is meant to reach it.
    DemoGitResult run(const QStringList &arguments, const QString &directory = {}, double limit = 60.0) const
    {
        return ProcessDemoGitRunner(environmentWithFakeGit(), limit).run(arguments, directory);
    }

    QTemporaryDir m_bin;
};

TEST_F(ProcessDemoGitRunnerTest, OutputAndFailureMessages)
{
    // Exactly one of output and error is set in each row. The loop branches on output and
    // otherwise dereferences error, so a row with neither would read an empty optional.
    struct Row
    {
        const char *name;
        QStringList arguments;
        std::optional<QString> output;
        std::optional<DemoPreparationError> error;
    };
    // The octal escape \377 in the script is the byte 0xFF, which cannot occur in UTF-8, so the
    // three bytes come back as a, U+FFFD and b. Status 127 is what shells and env return for a
    // command they can't find, hence the different error for it.
    const Row rows[] = {
        { "output keeps its newline", { u"print"_s, u"abc"_s }, u"abc\n"_s, {} },
        { "standard error wins over output, trimmed", { u"both"_s }, {},
            DemoPreparationError::gitFailed(u"err text"_s) },
        { "output when standard error is empty, trimmed", { u"stdout-only"_s }, {},
            DemoPreparationError::gitFailed(u"only out"_s) },
        { "silent failure names its status", { u"status"_s, u"2"_s }, {},
            DemoPreparationError::gitFailed(u"exit status 2"_s) },
        { "status 127 is a missing git", { u"status"_s, u"127"_s }, {},
            DemoPreparationError::gitUnavailable(u"exit status 127"_s) },
        { "invalid UTF-8 is replaced", { u"invalid"_s }, u"a\uFFFDb"_s, {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const DemoGitResult result = run(row.arguments);
        if (row.output) {
            // The value may only be read from a successful result, so a wrong outcome ends the
            // test here, with the git message in the output.
            ASSERT_TRUE(result.isOk()) << result.error().message().toStdString();
            EXPECT_EQ(result.value(), *row.output);
        } else {
            ASSERT_FALSE(result.isOk());
            EXPECT_EQ(result.error(), *row.error) << result.error().message().toStdString();
        }
    }
    // The rows compare error values; this one pins the full sentence that message() builds around
    // the payload.
    EXPECT_EQ(
        run({ u"status"_s, u"2"_s }).error().message(), u"Git could not prepare demo repository: exit status 2"_s);
}

// The script writes 256 KiB to standard error, 512 KiB to standard output and 256 KiB to standard
// error again. Each burst is larger than a default Linux pipe buffer of 64 KiB, so a runner that
// read one stream to its end before the other would leave the child blocked in a write.
TEST_F(ProcessDemoGitRunnerTest, LargeOutputOnBothStreamsDoesNotBlock)
{
    const DemoGitResult succeeded = run({ u"flood"_s, u"0"_s });
    ASSERT_TRUE(succeeded.isOk());
    EXPECT_EQ(succeeded.value(), QString(524288, u'o'));

    const DemoGitResult failed = run({ u"flood"_s, u"1"_s });
    ASSERT_FALSE(failed.isOk());
    // Both bursts on standard error must arrive complete: 2 x 262144 = 524288 characters.
    EXPECT_EQ(failed.error().payload, QString(524288, u'e'));
}

TEST_F(ProcessDemoGitRunnerTest, RunsInTheWorkingFolderWithoutInputOrForeignRepository)
{
    QTemporaryDir folder;
    const DemoGitResult pwd = run({ u"pwd"_s }, folder.path());
    ASSERT_TRUE(pwd.isOk());
    // The temporary folder may be reached through a symbolic link, and pwd may print either form,
    // so both sides are made canonical first.
    EXPECT_EQ(QFileInfo(pwd.value().trimmed()).canonicalFilePath(), QFileInfo(folder.path()).canonicalFilePath());

    const DemoGitResult input = run({ u"stdin"_s });
    ASSERT_TRUE(input.isOk());
    // In the script $$ is the shell's own process number, so readlink reports the shell's standard
    // input and not its own.
    EXPECT_EQ(input.value().trimmed(), u"/dev/null"_s);

    // Variables like these, inherited from a surrounding git command, would point git at another
    // repository. The runner has to drop the three locations, force the prompt setting to 0 over
    // the 1 given here, and pass an unrelated variable through.
    QProcessEnvironment environment = environmentWithFakeGit();
    environment.insert(u"GIT_DIR"_s, u"/elsewhere/.git"_s);
    environment.insert(u"GIT_WORK_TREE"_s, u"/elsewhere"_s);
    environment.insert(u"GIT_INDEX_FILE"_s, u"/elsewhere/index"_s);
    environment.insert(u"GIT_TERMINAL_PROMPT"_s, u"1"_s);
    environment.insert(u"PELLIX_KEPT"_s, u"yes"_s);
    const DemoGitResult env = ProcessDemoGitRunner(environment).run({ u"env"_s }, {});
    ASSERT_TRUE(env.isOk());
    const QStringList lines = env.value().split(u'\n');
    EXPECT_TRUE(lines.contains(u"GIT_TERMINAL_PROMPT=0"_s));
    EXPECT_TRUE(lines.contains(u"PELLIX_KEPT=yes"_s));
    for (const QString &line : lines) {
        EXPECT_FALSE(line.startsWith(u"GIT_DIR="_s) || line.startsWith(u"GIT_WORK_TREE="_s)
            || line.startsWith(u"GIT_INDEX_FILE="_s))
            << line.toStdString();
    }
}

TEST_F(ProcessDemoGitRunnerTest, MissingGitOrEnvOrFolderAreReportedAsSuch)
{
    QTemporaryDir emptyBin;
    QProcessEnvironment noGit = QProcessEnvironment::systemEnvironment();
    // With an empty folder as the whole PATH there is no git to find, not even an installed one.
    noGit.insert(u"PATH"_s, emptyBin.path());
    const DemoGitResult notFound = ProcessDemoGitRunner(noGit).run({ u"status"_s }, {});
    ASSERT_FALSE(notFound.isOk());
    EXPECT_EQ(notFound.error().kind, DemoPreparationError::Kind::GitUnavailable);
    EXPECT_TRUE(notFound.error().message().startsWith(u"Git is unavailable: "_s));
    EXPECT_TRUE(notFound.error().payload.contains(u"git"_s)) << notFound.error().payload.toStdString();

    // The third constructor argument replaces the path of the env program. Its absence also counts
    // as git being unavailable, but the message names the path that was tried.
    const DemoGitResult noEnv
        = ProcessDemoGitRunner(environmentWithFakeGit(), 60.0, u"/nonexistent/env"_s).run({ u"print"_s, u"x"_s }, {});
    ASSERT_FALSE(noEnv.isOk());
    EXPECT_EQ(noEnv.error().message(), u"Git is unavailable: /nonexistent/env was not found."_s);

    // A working folder that is a file: a git failure that names it, not a missing git.
    const QString file = m_bin.filePath(u"git"_s);
    const DemoGitResult notAFolder = run({ u"pwd"_s }, file);
    ASSERT_FALSE(notAFolder.isOk());
    EXPECT_EQ(notAFolder.error().kind, DemoPreparationError::Kind::GitFailed);
    EXPECT_TRUE(notAFolder.error().payload.startsWith(file));
}

// Tells whether a process has ended. A missing stat file means the number is no longer in use;
// state Z is a process that has exited but has not been reaped, which counts as gone too.
bool processIsGone(pid_t pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself contain spaces or a closing parenthesis, so the last one
    // is the reliable mark. In "123 (sleep) S 1" it is at index 10, and the state letter follows
    // at 12.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

TEST_F(ProcessDemoGitRunnerTest, AHangIsEndedByTheTimeLimitWithEverythingGitStarted)
{
    const QString pidFile = m_bin.filePath(u"sleep.pid"_s);
    // The script starts a sleep of 60 seconds in the background, writes its process number to the
    // file and waits, so the limit of 0.3 seconds is reached with a grandchild still running.
    const DemoGitResult hung = run({ u"hang"_s, pidFile }, {}, 0.3);
    ASSERT_FALSE(hung.isOk());
    EXPECT_EQ(hung.error(), DemoPreparationError::gitFailed(u"git hang did not finish within 0.3 seconds."_s));

    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t sleeper = file.readAll().trimmed().toInt();
    // An empty or garbled file converts to 0, and /proc/0 does not exist, so processIsGone would
    // report success without having checked anything.
    ASSERT_GT(sleeper, 0);
    // The grandchild is reparented and reaped by init; wait for that, bounded.
    QDeadlineTimer deadline(10000);
    while (!processIsGone(sleeper) && !deadline.hasExpired())
        QThread::msleep(10);
    // Asked again because the loop also ends when the deadline expires.
    EXPECT_TRUE(processIsGone(sleeper));
}

} // namespace
} // namespace pellix
