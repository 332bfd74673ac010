/*
 * Tests how an application is opened by URL, how its URL is resolved, and how a list of activation
 * attempts is worked through. A path that exists goes to the launcher as an asynchronous request
 * with a completion, while a missing one falls back to a plain open whose result is the answer. A
 * caller on the main thread gets true as soon as the request is handed over, and a caller on
 * another thread hops to the main one and learns from the completion whether anything started. The
 * fake launcher supplies the outcomes, and the recorded log shows which path was taken.
 */
#include "windows/ApplicationActivationCoordinator.h"
#include "fakes/FakeApplicationLauncher.h"
#include "fakes/ManualExecutor.h"
#include "fakes/RecordingLogSink.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

/// A main executor for a caller on another thread: every hop is recorded and runs inline.
class OffMainExecutor final : public MainExecutor
{
public:
    void post(Task task) override { task(); }
    void runOnMain(Task task) override
    {
        ++hops;
        task();
    }
    // The task is discarded and the handle is empty, so delayed work does not run with this
    // executor.
    TimerHandle postAfter(double, Task) override { return {}; }
    bool isMainThread() const override { return false; }
    int hops = 0;
};

/// A workspace that loses every open request: the completion is destroyed unanswered.
class WorkspaceLauncherThatDrops final : public ApplicationLaunching
{
public:
    bool open(const QUrl &) const override { return false; }
    std::optional<QUrl> applicationURL(const QString &) const override { return std::nullopt; }
    void openApplication(const QUrl &, const ApplicationOpenConfiguration &, ApplicationOpenCompletion) const override { }
    std::optional<QString> bundleIdentifier(const QUrl &) const override { return std::nullopt; }
};

// Members are initialised in the order of their declaration, so launcher and executor must stay
// above the coordinator that is built from them.
class ApplicationActivationCoordinatorTest : public testing::Test
{
protected:
    // Creates an empty file, because the coordinator chooses between the workspace request and the
    // plain open by whether the path exists. The file's content plays no part.
    QString makeFile(const QString &name)
    {
        const QString path = QDir::home().filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    QStringList activationLog() const { return sink.messages(u"ApplicationActivation"_s); }

    test::RecordingLogSink sink;
    test::ManualExecutor executor;
    std::shared_ptr<test::FakeApplicationLauncher> launcher = std::make_shared<test::FakeApplicationLauncher>();
    ApplicationActivationCoordinator coordinator { launcher, executor };
};

TEST_F(ApplicationActivationCoordinatorTest, ExistingPathIsHandedToTheWorkspaceAndCountsAsOpenedEvenWhenItFailsLater)
{
    const QString path = makeFile(u"Editor.desktop"_s);
    // With the plain open set to fail, the true expected below can come only from the workspace
    // request.
    launcher->openAnswer = false;

    EXPECT_TRUE(coordinator.openApplication(QUrl::fromLocalFile(path)));

    const auto requests = launcher->requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].url, QUrl::fromLocalFile(path));
    EXPECT_TRUE(requests[0].configuration.activates);
    EXPECT_TRUE(requests[0].configuration.allowsRunningApplicationSubstitution);
    EXPECT_TRUE(launcher->openedURLs().isEmpty());

    // The failure arrives after the caller already has its answer, so it shows up in the log and
    // nowhere else.
    launcher->completePending(std::nullopt, u"program not found: editor"_s);
    EXPECT_EQ(activationLog(),
        (QStringList {
            u"open.start path="_s + path,
            u"open.workspace.result=true path="_s + path,
            u"open.workspace.completion result=false path="_s + path + u" error=program not found: editor"_s,
        }));
}

TEST_F(ApplicationActivationCoordinatorTest, CompletionWithApplicationAndNoErrorLogsTrueAndNil)
{
    const QString path = makeFile(u"Editor.desktop"_s);
    coordinator.openApplication(QUrl::fromLocalFile(path));
    // The counterpart of the failed completion: an application without an error is logged as
    // result=true, and the absent error is written as nil.
    launcher->completePending(RunningApplication { .processIdentifier = 42, .bundleURL = std::nullopt }, std::nullopt);
    EXPECT_EQ(activationLog().last(), u"open.workspace.completion result=true path="_s + path + u" error=nil"_s);
}

TEST_F(ApplicationActivationCoordinatorTest, MissingPathFallsBackToPlainOpenAndAnswersItsResult)
{
    const QString path = QDir::home().filePath(u"Missing.desktop"_s);
    // Both answers are tried because the result of the plain open must pass through unchanged.
    for (const bool answer : { false, true }) {
        SCOPED_TRACE(answer);
        // Each pass compares the whole log, so the three lines of the previous pass have to go
        // first.
        sink.clear();
        launcher->openAnswer = answer;
        EXPECT_EQ(coordinator.openApplication(QUrl::fromLocalFile(path)), answer);
        EXPECT_TRUE(launcher->requests().isEmpty());
        EXPECT_EQ(activationLog(),
            (QStringList {
                u"open.start path="_s + path,
                u"open.workspace.result=false path="_s + path,
                u"open.direct.result="_s + (answer ? u"true"_s : u"false"_s) + u" path="_s + path,
            }));
    }
}

TEST_F(ApplicationActivationCoordinatorTest, OffMainCallerHopsToTheMainThreadAndGetsTheSameAnswer)
{
    OffMainExecutor offMain;
    ApplicationActivationCoordinator offMainCoordinator(launcher, offMain);
    const QString path = makeFile(u"Editor.desktop"_s);
    // The launcher answers during the request itself, so the outcome is there for the off-main
    // caller without a second thread to complete it.
    launcher->immediateOutcome = { RunningApplication { .processIdentifier = 42, .bundleURL = std::nullopt }, {} };
    EXPECT_TRUE(offMainCoordinator.openApplication(QUrl::fromLocalFile(path)));
    // The whole request takes one hop; a second would mean that the work was split between visits
    // to the main thread.
    EXPECT_EQ(offMain.hops, 1);
    EXPECT_EQ(launcher->requests().size(), 1);
}

TEST_F(ApplicationActivationCoordinatorTest, OffMainCallerLearnsThatNothingStarted)
{
    OffMainExecutor offMain;
    ApplicationActivationCoordinator offMainCoordinator(launcher, offMain);
    const QString path = makeFile(u"Editor.desktop"_s);
    // The answer is false when there is an error and no application. An application with an error,
    // as for process 7, still counts as started, and the reason stays empty because the caller has
    // no failure to report.
    const struct
    {
        const char *name;
        std::optional<RunningApplication> application;
        std::optional<QString> error;
        bool expected;
        QString expectedReason;
    } rows[] = {
        { "exec failed", std::nullopt, u"could not start /opt/ed: Permission denied"_s, false,
            u"could not start /opt/ed: Permission denied"_s },
        { "running but not confirmed active", RunningApplication { .processIdentifier = 7, .bundleURL = {} },
            u"the running application did not become active"_s, true, QString() },
        { "started", RunningApplication { .processIdentifier = 8, .bundleURL = {} }, std::nullopt, true, QString() },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        sink.clear();
        launcher->immediateOutcome = { row.application, row.error };
        QString reason;
        EXPECT_EQ(offMainCoordinator.openApplication(QUrl::fromLocalFile(path), &reason), row.expected);
        EXPECT_EQ(reason, row.expectedReason);
        // One line each for the start, the workspace result and the completion.
        EXPECT_EQ(activationLog().size(), 3);
    }

    // A workspace that drops the request without answering does not hold the caller.
    launcher->immediateOutcome.reset();
    // The destroyed completion leaves no error to pass on, so the answer falls back to true, the
    // same as a caller on the main thread gets for a request that was handed over.
    ApplicationActivationCoordinator droppingCoordinator(std::make_shared<WorkspaceLauncherThatDrops>(), offMain);
    EXPECT_TRUE(droppingCoordinator.openApplication(QUrl::fromLocalFile(path)));
}

TEST_F(ApplicationActivationCoordinatorTest, ResolveApplicationURLAsksTheLauncher)
{
    launcher->applicationURLs.insert(u"org.example.Editor.desktop"_s, QUrl::fromLocalFile(u"/apps/editor.desktop"_s));
    EXPECT_EQ(coordinator.resolveApplicationURL(u"org.example.Editor.desktop"_s),
        QUrl::fromLocalFile(u"/apps/editor.desktop"_s));
    // An identifier the launcher does not know comes back as no value, not as an empty URL.
    EXPECT_EQ(coordinator.resolveApplicationURL(u"unknown.desktop"_s), std::nullopt);
}

TEST(RunActivationAttemptsTest, TriesInOrderUntilOneIsAccepted)
{
    using Source = RunningApplicationActivationSource;
    // The answers list holds one entry for each call that should happen, so its length doubles as
    // the expected number of calls. In the row that stops early there are two attempts but one
    // answer.
    struct Row
    {
        const char *name;
        QList<RunningApplicationActivationAttempt> attempts;
        QList<bool> answers;
        bool expected;
        QStringList log;
    };
    // Options 0 and 4 both print as default, and kActivateAllWindows prints as allWindows. The
    // finish line is written even for an empty list, where no attempt was made and the result is
    // false.
    const std::vector<Row> rows = {
        { "second accepted", { { Source::Direct, 0 }, { Source::Current, 0 } }, { false, true }, true,
            { u"p.attempt source=direct options=default accepted=false"_s,
                u"p.attempt source=current options=default accepted=true"_s, u"p.finish=true"_s } },
        { "first accepted stops", { { Source::Current, kActivateAllWindows }, { Source::Direct, 0 } }, { true }, true,
            { u"p.attempt source=current options=allWindows accepted=true"_s, u"p.finish=true"_s } },
        { "unnamed flags read default", { { Source::Direct, 4 } }, { false }, false,
            { u"p.attempt source=direct options=default accepted=false"_s, u"p.finish=false"_s } },
        { "empty list", {}, {}, false, { u"p.finish=false"_s } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        test::RecordingLogSink sink;
        qsizetype call = 0;
        // QList::value gives false past the end of the list, so a call too many does not crash
        // here; it is caught by the comparison of the call count below.
        const bool result = ApplicationActivationCoordinator::runActivationAttempts(
            u"p"_s, row.attempts, [&](Source, ApplicationActivationOptions) { return row.answers.value(call++); });
        EXPECT_EQ(result, row.expected);
        EXPECT_EQ(call, row.answers.size());
        EXPECT_EQ(sink.messages(u"ApplicationActivation"_s), row.log);
    }
}

} // namespace
} // namespace pellix
