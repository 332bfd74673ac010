// The demo section inside the real General tab, which is rebuilt each time the tab is shown.
#include "ui/settings/demo/widgets/DemoPreparationSection.h"

#include "fakes/FakeDemoGitRunner.h"
#include "ui/settings/GeneralSettingsView.h"
#include "ui/settings/SettingsFixture.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/demo/DemoFixtures.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <deque>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Places the demo section in the settings window through the fixture's factory, so the General tab
// itself decides when a section is created. Runs are queued in m_background and shared through one
// m_jobs, which outlives each rebuilt tab.
class DemoSectionInGeneralTabTest : public test::SettingsFixture
{
protected:
    DemoSectionInGeneralTabTest()
    {
        test::copyShippedDemoAssets(m_assets.path());
        m_git->answer(u"rev-parse HEAD"_s, u"6dde91b0123456789abcdef0123456789abcdef0\n"_s);
        // Set in the constructor so that the factory is in place before a test first shows the
        // window. The section is created with the tab's widget as its parent, which then owns and
        // deletes it.
        makeDemoSection = [this](QWidget *parent) -> QWidget * {
            return new DemoPreparationSection(
                m_jobs, *config,
                [this] {
                    ++m_servicesMade;
                    return DemoPreparationService(QDir::homePath(), m_assets.path(), m_git);
                },
                &registry, parent);
        };
    }

    // Finds the section in the current General tab, opening the window first if there is none.
    // Showing the window again builds a new section, so tests ask again instead of keeping an old
    // pointer. Returns null when another tab is current.
    DemoPreparationSection *section()
    {
        if (!manager->window())
            manager->show();
        auto *general = qobject_cast<GeneralSettingsView *>(manager->rootView()->currentTabView());
        return general ? qobject_cast<DemoPreparationSection *>(general->demoSection()) : nullptr;
    }

    // Runs the queued tasks in order, then drains the main executor so that the section and the
    // configuration see the outcome.
    void finishBackgroundRuns()
    {
        while (!m_background.empty()) {
            Task task = std::move(m_background.front());
            m_background.pop_front();
            task();
        }
        executor.drain();
    }

    QTemporaryDir m_assets;
    std::deque<Task> m_background;
    // Declared after m_background because its runner pushes into that queue; the executor comes
    // from the base class and already exists here.
    DemoPreparationJobs m_jobs { executor, [this](Task task) { m_background.push_back(std::move(task)); } };
    std::shared_ptr<test::FakeDemoGitRunner> m_git = std::make_shared<test::FakeDemoGitRunner>();
    int m_servicesMade = 0;
};

TEST_F(DemoSectionInGeneralTabTest, PressingAgainInANewGeneralTabJoinsTheRunUnderWay)
{
    ASSERT_TRUE(section());
    section()->prepareButton()->click();
    EXPECT_TRUE(section()->controller().state().isPreparing());

    // Shown again, the window gets a new root view and with it a new General tab.
    manager->show();
    DemoPreparationSection *again = section();
    ASSERT_TRUE(again);
    ASSERT_EQ(demoSectionsMade, 2);
    EXPECT_FALSE(again->prepareButton()->isEnabled());
    // A click on a disabled button does nothing in Qt, so the hint action on the next line is the
    // press that really tests joining the run.
    again->prepareButton()->click();
    registry.hintActions().value(DemoPreparationSection::kHintTargetID).perform();
    EXPECT_EQ(m_servicesMade, 1);
    EXPECT_EQ(m_background.size(), 1u);

    finishBackgroundRuns();
    EXPECT_EQ(again->statusLabel()->text(), u"Demo is ready and its configuration is active."_s);
    EXPECT_EQ(config->currentConfigPath(), QDir::home().filePath(u".config/pellix/demo/landing-page/config.json"_s));
    EXPECT_EQ(m_git->calls().size(), 3);
    EXPECT_TRUE(manager->window()->grab().toImage().save(test::screenshotPath(u"general-demo-success.png"_s)));

    // Once the run has ended, a fresh view starts with no status line.
    manager->show();
    ASSERT_EQ(demoSectionsMade, 3);
    // The earlier outcome was shown by the section that received it. With no run left to join, the
    // new one starts idle.
    EXPECT_FALSE(section()->statusLabel()->isVisible());
    EXPECT_TRUE(section()->prepareButton()->isEnabled());
}

} // namespace
} // namespace pellix
