#include "commands/plugins/PluginProcessRunner.h"
#include "commands/plugins/ProcessEnvironment.h"

#include "PluginTestPackages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

const QString kHelper = QStringLiteral(PELLIX_TEST_PROCESS_PATH);

// The children of this process in the given state ("Z": zombie; empty: any). Each thread lists the
// children it started, so only this process's own entries are read.
QList<int> childProcesses(const QByteArray &state)
{
    QList<int> children;
    const QStringList threads = QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile list(u"/proc/self/task/"_s + thread + u"/children"_s);
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &entry : list.readAll().split(' ')) {
            const int pid = entry.trimmed().toInt();
            if (pid <= 0)
                continue;
            QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
            if (!state.isEmpty() && stat.open(QIODevice::ReadOnly)) {
                // "pid (comm) state ...": comm may hold spaces, so read after the last ')'.
                const QByteArray line = stat.readAll();
                if (line.mid(line.lastIndexOf(')') + 2, 1) != state)
                    continue;
            }
            children.append(pid);
        }
    }
    return children;
}

// Children that exited and were never reaped.
QList<int> zombieChildren()
{
    return childProcesses("Z");
}

// True when the process is gone or only a zombie (some containers never reap orphans).
bool isDeadOrZombie(int pid)
{
    QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).startsWith('Z');
}

// The pipes this process holds ("pipe:[inode]"); some come from whoever started the test.
QSet<QString> heldPipes()
{
    QSet<QString> pipes;
    const QStringList entries = QDir(u"/proc/self/fd"_s).entryList(QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        char target[256] = {};
        const QByteArray link = QFile::encodeName(u"/proc/self/fd/"_s + entry);
        if (readlink(link.constData(), target, sizeof target - 1) > 0 && QByteArray(target).startsWith("pipe:"))
            pipes.insert(QString::fromLatin1(target));
    }
    return pipes;
}

template <typename Condition> bool waitFor(Condition condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct RunRow
{
    const char *name;
    QString mode;
    std::optional<QByteArray> input;
    std::optional<PluginProcessOutput> output; // expected on success
    std::optional<PluginProcessError> error; // expected on failure
};

void PrintTo(const RunRow &row, std::ostream *os)
{
    *os << row.name;
}

class PluginProcessRunnerRunTest : public testing::TestWithParam<RunRow>
{
};

TEST_P(PluginProcessRunnerRunTest, AnswersOutputOrError)
{
    const RunRow &row = GetParam();
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(u"child.pid"_s);
    qputenv("PELLIX_HELPER_SELF_PID_FILE", QFile::encodeName(pidFile));
    const PluginProcessResult result = PluginProcessRunner().run(kHelper, row.mode, row.input);
    qunsetenv("PELLIX_HELPER_SELF_PID_FILE");

    if (row.output) {
        ASSERT_TRUE(result.isSuccess()) << result.error().errorDescription().toStdString();
        EXPECT_EQ(result.output().standardOutput, row.output->standardOutput);
        EXPECT_EQ(result.output().standardError, row.output->standardError);
        EXPECT_EQ(result.output().exitCode, row.output->exitCode);
    } else {
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error(), *row.error);
    }
    // Every answer, the output limit's included, comes only after the child has ended and been reaped.
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray child = file.readAll().trimmed();
    ASSERT_FALSE(child.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(u"/proc/"_s + QString::fromLatin1(child))) << "child " << child.toStdString();
    EXPECT_TRUE(zombieChildren().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Behaviours, PluginProcessRunnerRunTest,
    testing::Values(RunRow { "ExitZeroEchoesInput", u"echo"_s, QByteArray("{\"a\":1}"),
                        PluginProcessOutput { u"{\"a\":1}"_s, {}, 0 }, {} },
        RunRow { "AbsentInputClosesStandardInputAtOnce", u"echo"_s, std::nullopt, PluginProcessOutput {}, {} },
        RunRow { "NonZeroExitKeepsBothStreams", u"fail"_s, QByteArray("x"),
            PluginProcessOutput { u"not read\n"_s, u"something broke\n"_s, 3 }, {} },
        RunRow { "KilledBySignalReportsTheSignalNumber", u"kill-self"_s, std::nullopt,
            PluginProcessOutput { {}, {}, 9 }, {} },
        RunRow { "OutputOverTheLimitInBothStreams", u"flood"_s, std::nullopt, std::nullopt,
            PluginProcessError::outputLimitExceeded(1048576) },
        RunRow { "InvalidUtf8BecomesReplacementCharacters", u"invalid-utf8"_s, std::nullopt,
            PluginProcessOutput { u"ok \uFFFD end \uFFFD \u00E9"_s, u"\uFFFD\uFFFD\uFFFD"_s, 0 }, {} },
        RunRow { "ChildExitsWithoutReadingALargeRequest", u"exit-now"_s, QByteArray(8 * 1024 * 1024, 'r'),
            PluginProcessOutput {}, {} }),
    [](const testing::TestParamInfo<RunRow> &info) { return std::string(info.param.name); });

TEST(PluginProcessRunnerTest, OutputExactlyAtTheLimitSucceeds)
{
    const PluginProcessResult result = PluginProcessRunner().run(kHelper, u"exact-limit"_s, std::nullopt);

    ASSERT_TRUE(result.isSuccess()) << result.error().errorDescription().toStdString();
    EXPECT_EQ(result.output().standardOutput.size() + result.output().standardError.size(), 1048576);
}

TEST(PluginProcessRunnerTest, MissingOrNonExecutableFileFailsBeforeStarting)
{
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(u"plain"_s);
    QFile file(plainFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();

    for (const QString &path : { dir.filePath(u"absent"_s), plainFile, dir.path() }) {
        SCOPED_TRACE(path.toStdString());
        const PluginProcessResult result = PluginProcessRunner().run(path, u"execute"_s, QByteArray("{}"));
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error().errorDescription(), u"Plugin executable not found at "_s + path);
    }
}

TEST(PluginProcessRunnerTest, ProgramThatCannotBeExecutedIsALaunchFailure)
{
    // Executable by its mode bits, but neither a binary nor a script with "#!".
    QTemporaryDir dir;
    const QString path = dir.filePath(u"garbage"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x01\x02 not a program\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);

    const PluginProcessResult result = PluginProcessRunner().run(path, u"execute"_s, QByteArray("{}"));

    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.error(),
        PluginProcessError::launchFailed(u"Could not launch plugin: "_s + QString::fromLocal8Bit(strerror(ENOEXEC))));
    EXPECT_TRUE(zombieChildren().isEmpty());
}

TEST(PluginProcessRunnerTest, ErrorTexts)
{
    EXPECT_EQ(PluginProcessError::timedOut(u"hook"_s).errorDescription(), u"Plugin command 'hook' timed out"_s);
    EXPECT_EQ(PluginProcessError::outputLimitExceeded(1048576).errorDescription(),
        u"Plugin output exceeded 1048576 byte limit"_s);
    EXPECT_EQ(PluginProcessError::launchFailed(u"Could not launch plugin: x"_s).errorDescription(),
        u"Could not launch plugin: x"_s);
}

TEST(PluginProcessRunnerTest, ChildGetsDefaultSigpipeAnOpenSignalMaskAndItsOwnGroup)
{
    // The application ignores SIGPIPE and this thread blocks SIGTERM; neither may reach the plugin.
    ignoreBrokenPipeSignal();
    std::optional<PluginProcessResult> result;
    std::thread thread([&result] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        result = PluginProcessRunner().run(kHelper, u"signal-dispositions"_s, std::nullopt);
    });
    thread.join();

    ASSERT_TRUE(result && result->isSuccess());
    EXPECT_EQ(result->output().standardOutput, u"sigpipe-default sigterm-open group-leader=yes"_s);
}

// The steady clock in seconds; it is CLOCK_MONOTONIC, which the helper reads too.
double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(PluginProcessRunnerTest, HangingChildAndItsGrandchildAreKilledAfterTheTimeout)
{
    // The run with the real limits. The lower bounds hold however busy the machine is: a loaded
    // machine wakes the waits late, never early. The upper bound only catches a runner that waits
    // for something else, so it leaves room for a slow scheduler.
    constexpr double kSchedulingSlack = 2.0;
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(u"grandchild.pid"_s);
    const QString sigtermFile = dir.filePath(u"sigterm.times"_s);
    qputenv("PELLIX_HELPER_PID_FILE", QFile::encodeName(pidFile));
    qputenv("PELLIX_HELPER_SIGTERM_FILE", QFile::encodeName(sigtermFile));

    const double start = monotonicSeconds();
    const PluginProcessResult result = PluginProcessRunner().run(kHelper, u"hang"_s, QByteArray("{}"));
    const double end = monotonicSeconds();
    qunsetenv("PELLIX_HELPER_PID_FILE");
    qunsetenv("PELLIX_HELPER_SIGTERM_FILE");

    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.error(), PluginProcessError::timedOut(u"hang"_s));
    EXPECT_EQ(result.error().errorDescription(), u"Plugin command 'hang' timed out"_s);

    // One SIGTERM, no sooner than the 5.0 s time-out; then the 0.25 s grace, SIGKILL (the only signal
    // that ends the helper and its grandchild), and the end once the group is gone: about 5.25 to
    // 5.5 s in all.
    const QByteArray sigtermTimes = test::readFile(sigtermFile).trimmed();
    const QList<QByteArray> sigterms = sigtermTimes.split('\n');
    ASSERT_EQ(sigterms.size(), 1) << "SIGTERM times: " << sigtermTimes.toStdString();
    ASSERT_FALSE(sigterms.first().isEmpty()) << "the helper never got SIGTERM";
    EXPECT_GE(sigterms.first().toLongLong() / 1e9 - start, 5.0);
    EXPECT_GE(end - start, 5.25);
    EXPECT_LT(end - start, 5.5 + kSchedulingSlack);

    const int grandchild = test::readFile(pidFile).trimmed().toInt();
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(waitFor([grandchild] { return isDeadOrZombie(grandchild); }, 2.0));
    EXPECT_TRUE(zombieChildren().isEmpty());
}

TEST(PluginProcessRunnerTest, RequestWriteToAChildThatNeverReadsIsBoundedByTheTimeout)
{
    // 8 MiB fill the pipe long before they are written; the child neither reads nor exits.
    const PluginProcessRunner runner(0.5, 1048576, 0.25);
    const PluginProcessResult result = runner.run(kHelper, u"ignore-stdin"_s, QByteArray(8 * 1024 * 1024, 'r'));

    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.error().kind(), PluginProcessError::Kind::TimedOut);
}

TEST(PluginProcessRunnerTest, ChildThatGoesOnWritingPastTheLimitRunsIntoTheTimeout)
{
    // The bytes over the limit are read and dropped, so the child never blocks and never ends by
    // itself; only the time-out stops it, and the reading must not keep the runner from seeing it.
    const PluginProcessRunner runner(0.3, 1048576, 0.25);
    const auto start = std::chrono::steady_clock::now();
    const PluginProcessResult result = runner.run(kHelper, u"flood-forever"_s, std::nullopt);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.error(), PluginProcessError::timedOut(u"flood-forever"_s));
    // Far above 0.3 s plus one grace period; only a runner stuck in its reads comes near it.
    EXPECT_LT(elapsed, 10.0);
    EXPECT_TRUE(waitFor([] { return zombieChildren().isEmpty(); }, 5.0));
}

TEST(PluginProcessRunnerTest, ChildThatOutlivesTheLastGraceWaitIsStillReaped)
{
    // Without grace periods the SIGKILLed child is usually still alive when the run returns.
    const PluginProcessRunner runner(0.2, 1048576, 0.0);
    const PluginProcessResult result = runner.run(kHelper, u"hang"_s, std::nullopt);

    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.error().kind(), PluginProcessError::Kind::TimedOut);
    EXPECT_TRUE(waitFor([] { return zombieChildren().isEmpty(); }, 5.0));
}

TEST(PluginProcessRunnerTest, ConcurrentRunsDoNotHoldEachOthersPipes)
{
    // A runs until released; B starts while A runs, lists the pipes it inherited and lingers 2 s.
    // A is released once B runs. Had B inherited A's pipe ends, A's streams would end only with B.
    QTemporaryDir folder;
    const QString release = folder.filePath(u"release"_s);
    std::atomic<bool> secondFinished = false;
    std::atomic<bool> secondFinishedBeforeFirst = false;
    std::optional<PluginProcessResult> first;
    std::optional<PluginProcessResult> second;

    const QList<int> before = childProcesses({});
    const auto newChildren = [&before] {
        QList<int> children = childProcesses({});
        children.removeIf([&before](int pid) { return before.contains(pid); });
        return children;
    };
    std::thread firstThread([&] {
        first = PluginProcessRunner(30.0).run(kHelper, u"linger"_s, QFile::encodeName(release));
        secondFinishedBeforeFirst = secondFinished.load();
    });
    QList<int> firstChild;
    EXPECT_TRUE(waitFor([&] { return !(firstChild = newChildren()).isEmpty(); }, 10.0));
    std::thread secondThread([&] {
        second = PluginProcessRunner().run(kHelper, u"list-pipes"_s, std::nullopt);
        secondFinished = true;
    });
    EXPECT_TRUE(waitFor([&] { return secondFinished || newChildren().size() > firstChild.size(); }, 10.0));
    QFile(release).open(QIODevice::WriteOnly);
    firstThread.join();
    secondThread.join();

    ASSERT_TRUE(first && first->isSuccess());
    ASSERT_TRUE(second && second->isSuccess());
    EXPECT_FALSE(secondFinishedBeforeFirst.load());
    // Pipes inherited from whoever started the test are not the runner's doing.
    const QSet<QString> baseline = heldPipes();
    for (const QString &line : second->output().standardOutput.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(baseline.contains(line)) << "pipe leaked into the second plugin: " << line.toStdString();
}

TEST(ProcessEnvironmentTest, ClosedStandardDescriptorsAreReopened)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(0);
        close(2);
        ensureStandardDescriptorsOpen();
        const int fd = open("/dev/null", O_RDONLY);
        const bool open0 = fcntl(0, F_GETFD) != -1;
        const bool open2 = fcntl(2, F_GETFD) != -1;
        _exit(open0 && open2 && fd > 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DecodeProcessOutputTest, ReplacesEachMaximalInvalidSubsequence)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QString text;
    };
    const Row rows[] = {
        { "ascii", "plain", u"plain"_s },
        { "two-byte", "\xc3\xa9", u"\u00E9"_s },
        { "four-byte", "\xf0\x9f\x98\x80", u"\U0001F600"_s },
        { "truncated three-byte sequence is one replacement", "a\xe2\x82z", u"a\uFFFDz"_s },
        { "truncated at the end", "a\xf0\x9f\x98", u"a\uFFFD"_s },
        { "stray continuation bytes", "\x80\xbf", u"\uFFFD\uFFFD"_s },
        { "overlong encoding", "\xc0\xaf", u"\uFFFD\uFFFD"_s },
        { "surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"_s },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodeProcessOutput(row.bytes), row.text);
    }
}

} // namespace
} // namespace pellix
