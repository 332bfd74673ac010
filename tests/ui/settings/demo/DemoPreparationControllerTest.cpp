/*
 * Runs the demo preparation from button press to opened configuration, with both threads replaced
 * by queues that the test empties by hand. Background tasks wait in a deque and main-thread work
 * waits in a ManualExecutor, so a test can inspect the state in mid-run, press again, or destroy
 * the controller or the jobs object before the run ends. finishBackgroundRuns() empties the deque
 * first and the main queue second, the way an outcome travels. Git answers come from a fake,
 * except in the last test, which uses a real thread and the real git.
 */
#include "ui/settings/demo/DemoPreparationController.h"
#include "ui/settings/demo/ProcessDemoGitRunner.h"

#include "DemoFixtures.h"
#include "fakes/FakeDemoGitRunner.h"
#include "fakes/InMemoryUserDefaults.h"
#include "fakes/ManualExecutor.h"

#include "config/ConfigManager.h"
#include "config/LocalConfigStorageProvider.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <deque>
#include <thread>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::FakeDemoGitRunner;
using Kind = DemoPreparationState::Kind;

class DemoPreparationControllerTest : public testing::Test
{
protected:
    // The commit answer has to start with the prefix expected of the default repository, or the
    // runs below would stop at the commit check.
    void SetUp() override
    {
        test::copyShippedDemoAssets(assets());
        m_git->answer(u"rev-parse HEAD"_s, u"6dde91b0123456789abcdef0123456789abcdef0\n"_s);
        ConfigManagerDependencies dependencies;
        dependencies.storageProvider = std::make_unique<LocalConfigStorageProvider>(m_defaults);
        // The configuration manager and the jobs share one main executor, so a single drain
        // delivers the work of both.
        dependencies.mainExecutor = &m_main;
        m_config = std::make_unique<ConfigManager>(std::move(dependencies));
        m_jobs = std::make_unique<DemoPreparationJobs>(
            m_main, [this](Task task) { m_background.push_back(std::move(task)); });
    }

    QString assets() const { return m_assetsDir.path() + u"/assets"_s; }
    QString demoConfig() const
    {
        return QDir(m_home.path()).filePath(u".config/pellix/demo/landing-page/config.json"_s);
    }

    // Builds a new service on each call but shares m_git, so an answer changed between two presses
    // applies to the next run.
    DemoPreparationService service() const { return DemoPreparationService(m_home.path(), assets(), m_git); }

    /// Lets the background runs end, then delivers their outcomes on the main queue.
    void finishBackgroundRuns()
    {
        while (!m_background.empty()) {
            // The task leaves the queue before it runs, so work it queues itself is picked up by
            // the same loop.
            Task task = std::move(m_background.front());
            m_background.pop_front();
            task();
        }
        m_main.drain();
    }

    /// Every state a controller publishes.
    static std::shared_ptr<QList<DemoPreparationState>> record(DemoPreparationController &controller)
    {
        // The slot holds the list too, so it stays valid however long the controller lives. The
        // state at connection time is not recorded, only later changes.
        auto seen = std::make_shared<QList<DemoPreparationState>>();
        QObject::connect(&controller, &DemoPreparationController::stateChanged,
            [seen](const DemoPreparationState &state) { seen->append(state); });
        return seen;
    }

    QTemporaryDir m_home;
    QTemporaryDir m_assetsDir;
    test::ManualExecutor m_main;
    test::InMemoryUserDefaults m_defaults;
    std::unique_ptr<ConfigManager> m_config;
    std::deque<Task> m_background;
    std::unique_ptr<DemoPreparationJobs> m_jobs;
    std::shared_ptr<FakeDemoGitRunner> m_git = std::make_shared<FakeDemoGitRunner>();
};

TEST_F(DemoPreparationControllerTest, ARunEndsWithTheDemoConfigurationActive)
{
    DemoPreparationController controller(*m_jobs);
    EXPECT_EQ(controller.state(), DemoPreparationState::idle());
    const auto seen = record(controller);

    controller.prepare(service(), *m_config);
    EXPECT_EQ(controller.state(), DemoPreparationState::preparing());
    // A second press while the run is under way starts nothing.
    controller.prepare(service(), *m_config);
    EXPECT_EQ(m_background.size(), 1u);

    finishBackgroundRuns();
    EXPECT_EQ(controller.state(), DemoPreparationState::success(demoConfig()));
    EXPECT_EQ(m_config->currentConfigPath(), demoConfig());
    EXPECT_EQ(*seen, QList({ DemoPreparationState::preparing(), DemoPreparationState::success(demoConfig()) }));
    // With no checkout in the home folder the run gives three git commands: clone, rev-parse and
    // switch. A second run would double that.
    EXPECT_EQ(m_git->calls().size(), 3);
}

TEST_F(DemoPreparationControllerTest, AFailureKeepsTheActiveConfigurationAndTheNextPressRunsAfresh)
{
    const QString before = m_config->currentConfigPath();
    // An existing checkout folder makes the service verify it instead of cloning. Origin, commit
    // and branch are answered correctly, so the run gets as far as the status check and fails
    // there.
    QDir().mkpath(QDir(m_home.path()).filePath(u"Developer/pellix-demo/AeroSpace"_s));
    m_git->answer(u"config --get remote.origin.url"_s, DemoRepository::aeroSpace().url);
    m_git->answer(u"branch --show-current"_s, u"demo/landing-page"_s);
    m_git->answer(u"status --porcelain"_s, u" M README.md\n"_s);

    DemoPreparationController controller(*m_jobs);
    const auto seen = record(controller);
    controller.prepare(service(), *m_config);
    finishBackgroundRuns();
    const auto dirty = DemoPreparationState::failure(u"Existing AeroSpace repository has uncommitted changes."_s);
    EXPECT_EQ(controller.state(), dirty);
    // The landing page is installed before git is asked, so the demo config.json is already on
    // disk here. The unchanged path shows that the switch waits for the whole run to succeed.
    EXPECT_EQ(m_config->currentConfigPath(), before);

    // Replaces the earlier answer for the same command; empty porcelain output means a clean work
    // tree.
    m_git->answer(u"status --porcelain"_s, QString());
    controller.prepare(service(), *m_config);
    EXPECT_EQ(controller.state(), DemoPreparationState::preparing());
    finishBackgroundRuns();
    EXPECT_EQ(*seen,
        QList({ DemoPreparationState::preparing(), dirty, DemoPreparationState::preparing(),
            DemoPreparationState::success(demoConfig()) }));
    EXPECT_EQ(m_config->currentConfigPath(), demoConfig());
}

TEST_F(DemoPreparationControllerTest, AConfigurationThatDoesNotOpenFailsAndLeavesThePreparedFiles)
{
    // The service copies the asset without parsing it, so preparation succeeds and the failure
    // comes from opening the result.
    test::writeFile(QDir(assets()).filePath(u"config.json"_s), "not a configuration");
    const QString before = m_config->currentConfigPath();

    DemoPreparationController controller(*m_jobs);
    controller.prepare(service(), *m_config);
    finishBackgroundRuns();
    EXPECT_EQ(controller.state(),
        DemoPreparationState::failure(u"The selected file is not a valid Pellix! configuration: "_s + demoConfig()));
    EXPECT_EQ(test::readAll(demoConfig()), "not a configuration");
    EXPECT_EQ(m_config->currentConfigPath(), before);
}

// The General tab makes a new controller each time it is shown. A run started from an earlier view
// must be the only one, and its end must reach the view on screen.
TEST_F(DemoPreparationControllerTest, ANewViewAdoptsTheRunUnderWayInsteadOfStartingASecond)
{
    // Counts how often the active configuration changes; two runs, or one outcome handled twice,
    // would show up as 2.
    int switches = 0;
    QObject::connect(m_config.get(), &ConfigManager::currentConfigPathChanged, [&switches] { ++switches; });
    auto first = std::make_unique<DemoPreparationController>(*m_jobs);
    first->prepare(service(), *m_config);
    // The task is still queued at this point, so the run outlives the controller that started it.
    first.reset();

    DemoPreparationController second(*m_jobs);
    EXPECT_EQ(second.state(), DemoPreparationState::preparing());
    second.prepare(service(), *m_config);
    EXPECT_EQ(m_background.size(), 1u);

    finishBackgroundRuns();
    EXPECT_EQ(second.state(), DemoPreparationState::success(demoConfig()));
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(m_git->calls().size(), 3);

    // A view made after the run ended starts idle.
    EXPECT_EQ(DemoPreparationController(*m_jobs).state(), DemoPreparationState::idle());
}

TEST_F(DemoPreparationControllerTest, OwnersGoneMidRunEndQuietly)
{
    auto controller = std::make_unique<DemoPreparationController>(*m_jobs);
    controller->prepare(service(), *m_config);
    controller.reset();
    finishBackgroundRuns();
    // The user asked for the demo: the run finishes its job without a view.
    EXPECT_EQ(m_config->currentConfigPath(), demoConfig());
    EXPECT_FALSE(m_jobs->isRunning());

    const QString active = m_config->currentConfigPath();
    test::writeFile(QDir(assets()).filePath(u"config.json"_s), R"({"items": [], "pluginSettings": {}})");
    // The temporary controller is gone at the end of this statement and the jobs object right
    // after it. The task sits in m_background, so it still runs, with neither of them left.
    DemoPreparationController(*m_jobs).prepare(service(), *m_config);
    m_jobs.reset();
    finishBackgroundRuns();
    EXPECT_EQ(m_config->currentConfigPath(), active);
}

TEST_F(DemoPreparationControllerTest, EndToEndAgainstALocalRepositoryOnABackgroundThread)
{
    QTemporaryDir remote;
    const DemoRepository repository = test::makeFixtureRepository(remote.path() + u"/upstream"_s);
    std::vector<std::thread> threads;
    // Uses its own jobs object, whose tasks start on real threads. The vector is declared first so
    // that it outlives the executor that refers to it.
    DemoPreparationJobs jobs(m_main, [&threads](Task task) { threads.emplace_back(std::move(task)); });
    DemoPreparationController controller(jobs);

    controller.prepare(
        DemoPreparationService(m_home.path(), assets(), std::make_shared<ProcessDemoGitRunner>(), repository),
        *m_config);
    const QThread *mainThread = QThread::currentThread();
    bool openedOnMain = false;
    // A connection without a receiver object runs its slot in the emitting thread, so the
    // comparison tells where the configuration was opened. Connecting after prepare() is early
    // enough, as the main queue is first drained in the loop below.
    QObject::connect(m_config.get(), &ConfigManager::currentConfigPathChanged,
        [&] { openedOnMain = QThread::currentThread() == mainThread; });
    QDeadlineTimer deadline(60000);
    // The state can only advance when this thread drains the queue, so the loop polls instead of
    // blocking. A run that hangs ends it after 60 seconds and fails the state check below.
    while (controller.state().isPreparing() && !deadline.hasExpired()) {
        m_main.drain();
        QThread::msleep(5);
    }
    // Join before the ASSERT: a failed ASSERT returns from the test, and destroying a joinable
    // std::thread terminates the process.
    for (std::thread &thread : threads)
        thread.join();

    ASSERT_EQ(controller.state(), DemoPreparationState::success(demoConfig()))
        << controller.state().message.toStdString();
    EXPECT_TRUE(openedOnMain);
    EXPECT_EQ(m_config->currentConfigPath(), demoConfig());
    const QString checkout = QDir(m_home.path()).filePath(u"Developer/pellix-demo/AeroSpace"_s);
    EXPECT_EQ(test::git(checkout, { u"branch"_s, u"--show-current"_s }), u"demo/landing-page"_s);
    // The shipped demo configuration is one whose every step can be typed.
    EXPECT_FALSE(m_config->rootItems().isEmpty());
    // An empty configuration would have no steps to warn about; the check before this one rules
    // that out.
    EXPECT_EQ(ConfigManager::unmatchableStepWarnings(m_config->rootItems()), QStringList());
}

} // namespace
} // namespace pellix
