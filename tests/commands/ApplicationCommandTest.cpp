/*
 * Runs ApplicationCommand with a real activation coordinator over a fake launcher, and checks the
 * returned text together with the logged steps. The command hands its path to the coordinator;
 * when that path cannot be opened, it looks up the path's bundle identifier and tries the
 * installed application of that identifier. On the main thread the launcher's answer comes after
 * the command has returned, so an accepted request already counts as launched. Off the main thread
 * the coordinator waits, and the answer decides the text.
 */
#include "commands/ApplicationCommand.h"
#include "fakes/FakeApplicationLauncher.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"
#include "windows/ApplicationActivationCoordinator.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// GoogleTest builds a new fixture for each test, so launcher answers and log entries do not carry
// over from one test to the next. A test that loops over rows has to clear them itself.
class ApplicationCommandTest : public testing::Test
{
protected:
    // Opening for writing creates the file, or empties one left by an earlier test. It stays
    // empty, since the fake launcher is told what to answer and only the file's existence counts.
    QString makeFile(const QString &name)
    {
        const QString path = QDir::home().filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    // Each call builds its coordinator from the launcher held at that moment, so a test may swap
    // the launcher between calls.
    std::optional<QString> run(const QString &path)
    {
        auto activator = std::make_shared<ApplicationActivationCoordinator>(launcher, executor);
        return ApplicationCommand(u"Editor"_s, path, activator).execute();
    }

    // Only the activation steps; the command's own result line is logged under "Commands" and is
    // not in this list.
    QStringList log() const { return sink.messages(u"ApplicationActivation"_s); }

    test::RecordingLogSink sink;
    test::ManualExecutor executor;
    std::shared_ptr<test::FakeApplicationLauncher> launcher = std::make_shared<test::FakeApplicationLauncher>();
    // Nothing creates this file. Its name equals that of the installed entry, so a message naming
    // org.example.Editor.desktop does not tell which of the two paths was opened; the log does.
    QString missing = QDir::home().filePath(u"old/org.example.Editor.desktop"_s);
};

/// The command queue's view of the main executor: hops run inline, but not on the main thread,
/// so the coordinator waits for the workspace's answer.
class CommandQueueExecutor final : public MainExecutor
{
public:
    void post(Task task) override { task(); }
    void runOnMain(Task task) override { task(); }
    // The task is dropped and never runs, so no timer can end a wait: the launcher has to answer
    // at once, through immediateOutcome.
    TimerHandle postAfter(double, Task) override { return {}; }
    bool isMainThread() const override { return false; }
};

TEST_F(ApplicationCommandTest, TheWorkspacesAnswerIsWhatTheCommandSaysAndLogs)
{
    const QString path = makeFile(u"org.example.Editor.desktop"_s);
    CommandQueueExecutor queue;
    auto activator = std::make_shared<ApplicationActivationCoordinator>(launcher, queue);
    const struct
    {
        const char *name;
        test::FakeApplicationLauncher::Outcome outcome;
        QString message;
        // Set when the log line differs from the returned text; without a value the text itself is
        // logged at Info level.
        std::optional<QString> warning;
    } rows[] = {
        { "exec failed", { std::nullopt, u"could not start /opt/ed: Permission denied"_s },
            u"Failed to launch application: Editor"_s,
            u"Failed to launch application: Editor ("_s + path + u": could not start /opt/ed: Permission denied)"_s },
        { "started", { RunningApplication { .processIdentifier = 9, .bundleURL = {} }, std::nullopt },
            u"Launched: org.example.Editor.desktop"_s, std::nullopt },
        { "a running copy brought forward",
            { RunningApplication { .processIdentifier = 9, .bundleURL = {}, .wasAlreadyRunning = true }, std::nullopt },
            u"Activated: org.example.Editor.desktop"_s, std::nullopt },
        { "a running window without a process id brought forward",
            { RunningApplication { .processIdentifier = 0, .bundleURL = {}, .wasAlreadyRunning = true }, std::nullopt },
            u"Activated: org.example.Editor.desktop"_s, std::nullopt },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        sink.clear();
        // The coordinator is shared by all rows, so the outcome has to be in place before
        // execute() asks for it.
        launcher->immediateOutcome = row.outcome;
        EXPECT_EQ(ApplicationCommand(u"Editor"_s, path, activator).execute(), row.message);
        const auto entries = sink.entries();
        std::vector<test::RecordingLogSink::Entry> results;
        for (const auto &entry : entries) {
            if (entry.category == u"Commands")
                results.push_back(entry);
        }
        // Exactly one result line per run, so that a failure is not reported by both the command
        // and the coordinator under this category.
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].level, row.warning ? LogLevel::Warning : LogLevel::Info);
        // On failure the user's text names only the application, while the log adds the path and
        // the reason.
        EXPECT_EQ(results[0].message, row.warning.value_or(row.message));
        if (row.warning) {
            EXPECT_TRUE(log().contains(u"open.workspace.completion result=false path="_s + path
                + u" error=could not start /opt/ed: Permission denied"_s));
        }
    }
}

TEST_F(ApplicationCommandTest, ExistingPathIsLaunched)
{
    const QString path = makeFile(u"org.example.Editor.desktop"_s);
    EXPECT_EQ(run(path), u"Launched: org.example.Editor.desktop"_s);
    // The whole list in order: once the workspace accepts the path, neither a direct open nor a
    // bundle fallback is tried. No completion line appears, as the launcher has not answered yet.
    EXPECT_EQ(log(),
        (QStringList {
            u"applicationCommand.start path="_s + path,
            u"open.start path="_s + path,
            u"open.workspace.result=true path="_s + path,
            u"applicationCommand.open=true path="_s + path,
        }));
}

TEST_F(ApplicationCommandTest, ExistingFileThatIsNoApplicationStillCountsAsLaunched)
{
    const QString path = makeFile(u"notes.txt"_s);
    EXPECT_EQ(run(path), u"Launched: notes.txt"_s);
    // The refusal arrives after run() has returned "Launched", so it can only be logged.
    launcher->completePending(std::nullopt, u"not an application"_s);
    EXPECT_EQ(log().last(), u"open.workspace.completion result=false path="_s + path + u" error=not an application"_s);
}

TEST_F(ApplicationCommandTest, MissingPathWithWorkingBundleFallback)
{
    const QString installed = makeFile(u"org.example.Editor.desktop"_s);
    // The fallback takes two lookups: from the missing path to its identifier, then from the
    // identifier to the installed entry's URL.
    launcher->bundleIdentifiers.insert(missing, u"org.example.Editor.desktop"_s);
    launcher->applicationURLs.insert(u"org.example.Editor.desktop"_s, QUrl::fromLocalFile(installed));

    EXPECT_EQ(run(missing), u"Launched: org.example.Editor.desktop"_s);
    EXPECT_EQ(log(),
        (QStringList {
            u"applicationCommand.start path="_s + missing,
            u"open.start path="_s + missing,
            u"open.workspace.result=false path="_s + missing,
            u"open.direct.result=false path="_s + missing,
            u"applicationCommand.open=false path="_s + missing,
            u"open.start path="_s + installed,
            u"open.workspace.result=true path="_s + installed,
            u"applicationCommand.bundleFallback=true path="_s + installed,
        }));
    // Although two paths were tried, the missing one never became a launch request.
    ASSERT_EQ(launcher->requests().size(), 1);
    EXPECT_EQ(launcher->requests()[0].url, QUrl::fromLocalFile(installed));
}

TEST_F(ApplicationCommandTest, MissingPathWithFailingBundleFallback)
{
    struct Row
    {
        const char *name;
        bool knowsIdentifier;
        bool resolves;
    };
    // Each row gets one step further before it fails: no identifier, then an identifier without a
    // URL, then a URL whose file does not exist either.
    const std::vector<Row> rows = {
        { "no bundle at the path", false, false },
        { "identifier without installed application", true, false },
        { "resolved application missing too", true, true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        sink.clear();
        // A new launcher forgets the previous row's identifiers and URLs.
        launcher = std::make_shared<test::FakeApplicationLauncher>();
        if (row.knowsIdentifier)
            launcher->bundleIdentifiers.insert(missing, u"org.example.Editor.desktop"_s);
        if (row.resolves)
            launcher->applicationURLs.insert(
                u"org.example.Editor.desktop"_s, QUrl::fromLocalFile(QDir::home().filePath(u"gone.desktop"_s)));

        EXPECT_EQ(run(missing), u"Failed to launch application: Editor"_s);
        const QStringList entries = log();
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_EQ(entries.first(), u"applicationCommand.start path="_s + missing);
        EXPECT_TRUE(entries.contains(u"applicationCommand.open=false path="_s + missing));
        EXPECT_EQ(entries.last(), u"applicationCommand.finish=false path="_s + missing);
        EXPECT_TRUE(launcher->requests().isEmpty());
    }
}

TEST_F(ApplicationCommandTest, MissingPathThatOpensAsPlainURLIsLaunched)
{
    // The fake now accepts a plain open, so the direct attempt succeeds after the workspace one,
    // and the command ends without the bundle fallback.
    launcher->openAnswer = true;
    EXPECT_EQ(run(missing), u"Launched: org.example.Editor.desktop"_s);
    EXPECT_EQ(log().last(), u"applicationCommand.open=true path="_s + missing);
}

TEST_F(ApplicationCommandTest, EmptyPathReportsNothingAndLogsNothing)
{
    // An empty path gives no text at all, which differs from the failure message a missing file
    // gets.
    EXPECT_EQ(run(QString()), std::nullopt);
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(launcher->openedURLs().isEmpty());
}

} // namespace
} // namespace pellix
