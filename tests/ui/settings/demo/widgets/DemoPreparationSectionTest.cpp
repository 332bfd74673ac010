/*
 * Drives the demo preparation section as a user would, while the fixture holds back both
 * background and main-thread work so that a test can look at the section in the middle of a run. A
 * click makes a service and queues a task through DemoPreparationJobs; finishBackgroundRuns then
 * runs the queue and drains the main executor, after which the section shows the outcome. The jobs
 * object belongs to the fixture and not to a section, which lets a run outlive the section that
 * started it.
 */
#include "ui/settings/demo/widgets/DemoPreparationSection.h"

#include "fakes/FakeDemoGitRunner.h"
#include "fakes/InMemoryUserDefaults.h"
#include "fakes/ManualExecutor.h"
#include "ui/settings/demo/DemoFixtures.h"

#include "config/ConfigManager.h"
#include "config/LocalConfigStorageProvider.h"
#include "navigation/AppActionRegistry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>

#include <deque>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

class DemoPreparationSectionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        test::copyShippedDemoAssets(m_assets.path());
        m_git->answer(u"rev-parse HEAD"_s, u"6dde91b0123456789abcdef0123456789abcdef0\n"_s);
        ConfigManagerDependencies dependencies;
        dependencies.storageProvider = std::make_unique<LocalConfigStorageProvider>(m_defaults);
        dependencies.mainExecutor = &m_main;
        m_config = std::make_unique<ConfigManager>(std::move(dependencies));
        // The background runner only stores the task. The run therefore stays under way until
        // finishBackgroundRuns is called, however long a test takes to inspect the section.
        m_jobs = std::make_unique<DemoPreparationJobs>(
            m_main, [this](Task task) { m_background.push_back(std::move(task)); });
    }

    std::unique_ptr<DemoPreparationSection> makeSection()
    {
        auto section = std::make_unique<DemoPreparationSection>(
            *m_jobs, *m_config,
            [this] {
                // Counts the runs that really started: a press that is ignored during a run leaves
                // the number as it was.
                ++m_servicesMade;
                return DemoPreparationService(m_home.path(), m_assets.path(), m_git);
            },
            &m_registry);
        section->resize(420, section->sizeHint().height());
        // A widget reports isVisible only once it and its parents are shown, so the visibility
        // checks depend on this call.
        section->show();
        return section;
    }

    // Completes every queued run. A task leaves the queue before it is called, so one that queues
    // another does not disturb the loop and the new one runs as well. The main executor is drained
    // last, to deliver what the tasks posted to it.
    void finishBackgroundRuns()
    {
        while (!m_background.empty()) {
            Task task = std::move(m_background.front());
            m_background.pop_front();
            task();
        }
        m_main.drain();
    }

    /// Renders the section for a look at it; the PNG lands in the build folder.
    static void snapshot(QWidget &section, const QString &name)
    {
        // The layout is brought up to date before the height is asked for, since the visible
        // labels may have changed, and again after the resize so that the picture shows the final
        // positions.
        section.layout()->activate();
        section.resize(420, section.heightForWidth(420));
        section.layout()->activate();
        const QString folder = QStringLiteral(PELLIX_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        section.grab().save(folder + u"/demo-section-"_s + name + u".png"_s);
    }

    QTemporaryDir m_home;
    QTemporaryDir m_assets;
    test::ManualExecutor m_main;
    test::InMemoryUserDefaults m_defaults;
    std::unique_ptr<ConfigManager> m_config;
    std::deque<Task> m_background;
    // Declared after the executor, the configuration and the task queue it refers to, so it is
    // destroyed before them.
    std::unique_ptr<DemoPreparationJobs> m_jobs;
    std::shared_ptr<test::FakeDemoGitRunner> m_git = std::make_shared<test::FakeDemoGitRunner>();
    AppActionRegistry m_registry;
    int m_servicesMade = 0;
};

TEST_F(DemoPreparationSectionTest, TheStatusLineFollowsTheRun)
{
    auto section = makeSection();
    EXPECT_TRUE(section->prepareButton()->isEnabled());
    EXPECT_FALSE(section->progressIndicator()->isVisible());
    EXPECT_FALSE(section->statusLabel()->isVisible());

    section->prepareButton()->click();
    EXPECT_FALSE(section->prepareButton()->isEnabled());
    EXPECT_TRUE(section->progressIndicator()->isVisible());
    EXPECT_TRUE(section->progressIndicator()->isSpinning());
    EXPECT_EQ(section->progressLabel()->text(), u"Preparing demo\u2026"_s);
    EXPECT_FALSE(section->statusLabel()->isVisible());
    snapshot(*section, u"preparing"_s);
    // The hint target runs the same action; during the run it does nothing.
    ASSERT_TRUE(m_registry.hintActions().contains(u"settings.general.prepareDemo"_s));
    m_registry.hintActions().value(u"settings.general.prepareDemo"_s).perform();
    // The press through the hint target neither queued a second task nor made a second service.
    EXPECT_EQ(m_background.size(), 1u);
    EXPECT_EQ(m_servicesMade, 1);

    finishBackgroundRuns();
    EXPECT_TRUE(section->prepareButton()->isEnabled());
    EXPECT_FALSE(section->progressIndicator()->isVisible());
    EXPECT_EQ(section->statusLabel()->text(), u"Demo is ready and its configuration is active."_s);
    EXPECT_TRUE(section->statusLabel()->isVisible());
    snapshot(*section, u"success"_s);
    // Pressing through the hint target after the run starts a fresh one.
    m_registry.hintActions().value(u"settings.general.prepareDemo"_s).perform();
    EXPECT_FALSE(section->prepareButton()->isEnabled());
    finishBackgroundRuns();
    EXPECT_EQ(m_servicesMade, 2);

    // The existing folder sends the next run through the checks of a repository already there. Its
    // address and branch are answered as expected, so the untracked file in the status output is
    // what makes the run fail.
    QDir().mkpath(QDir(m_home.path()).filePath(u"Developer/pellix-demo/AeroSpace"_s));
    m_git->answer(u"config --get remote.origin.url"_s, DemoRepository::aeroSpace().url);
    m_git->answer(u"branch --show-current"_s, u"demo/landing-page"_s);
    m_git->answer(u"status --porcelain"_s, u"?? stray.txt\n"_s);
    section->prepareButton()->click();
    // The old outcome gives way to the indicator.
    EXPECT_FALSE(section->statusLabel()->isVisible());
    EXPECT_TRUE(section->progressIndicator()->isVisible());
    finishBackgroundRuns();
    EXPECT_EQ(section->statusLabel()->text(), u"Existing AeroSpace repository has uncommitted changes."_s);
    // A label paints its text in the WindowText colour, so this checks that a failure is shown in
    // red.
    EXPECT_EQ(section->statusLabel()->palette().color(QPalette::WindowText), QColor(255, 59, 48));
    snapshot(*section, u"failure"_s);
}

// A section destroyed during a run leaves the run going in m_jobs. The next section starts out in
// the preparing state and receives the outcome, although it did not start the run itself.
TEST_F(DemoPreparationSectionTest, ASectionGoneMidRunLeavesItsSuccessorTheOutcome)
{
    auto first = makeSection();
    first->prepareButton()->click();
    first.reset();
    // The registry outlives the section, so a hint action left behind would call into a destroyed
    // object.
    EXPECT_FALSE(m_registry.hintActions().contains(u"settings.general.prepareDemo"_s));

    auto second = makeSection();
    EXPECT_FALSE(second->prepareButton()->isEnabled());
    EXPECT_TRUE(second->progressIndicator()->isVisible());
    // Called directly, this bypasses the disabled button; the run under way must still keep a
    // second one from starting.
    second->startDemoPreparation();
    EXPECT_EQ(m_servicesMade, 1);

    finishBackgroundRuns();
    EXPECT_EQ(second->statusLabel()->text(), u"Demo is ready and its configuration is active."_s);

    // Without a successor the run still ends, and nothing touches the gone section.
    auto third = makeSection();
    third->prepareButton()->click();
    third.reset();
    finishBackgroundRuns();
    EXPECT_FALSE(m_jobs->isRunning());
}

} // namespace
} // namespace pellix
