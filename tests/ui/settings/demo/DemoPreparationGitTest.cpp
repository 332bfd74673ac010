// The service with the real runner and the real git, against a local fixture repository.
#include "ui/settings/demo/DemoPreparationService.h"
#include "ui/settings/demo/ProcessDemoGitRunner.h"

#include "DemoFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

// Each test gets an empty home, a copy of the assets and a local upstream whose tag is one commit
// behind its branch. Needs a git executable on the PATH but no network.
class DemoPreparationGitTest : public testing::Test
{
protected:
    void SetUp() override
    {
        test::copyShippedDemoAssets(m_assets.path());
        m_repository = test::makeFixtureRepository(m_remote.path() + u"/upstream"_s);
    }

    // Reads m_repository at each call, so a test can change the URL before it asks for a service.
    DemoPreparationService service() const
    {
        return DemoPreparationService(
            m_home.path(), m_assets.path(), std::make_shared<ProcessDemoGitRunner>(), m_repository);
    }

    QString checkout() const { return QDir(m_home.path()).filePath(u"Developer/pellix-demo/AeroSpace"_s); }

    QTemporaryDir m_home;
    QTemporaryDir m_assets;
    QTemporaryDir m_remote;
    DemoRepository m_repository;
};

TEST_F(DemoPreparationGitTest, ClonesTheTagOnItsOwnBranchThenAcceptsItAsItIs)
{
    ASSERT_TRUE(service().prepare().isOk());
    EXPECT_EQ(test::git(checkout(), { u"branch"_s, u"--show-current"_s }), u"demo/landing-page"_s);
    // The upstream branch has moved past the tag, so this fails if the branch tip was checked out.
    EXPECT_TRUE(test::git(checkout(), { u"rev-parse"_s, u"HEAD"_s }).startsWith(m_repository.expectedCommitPrefix));

    const DemoPreparationOutcome again = service().prepare();
    EXPECT_TRUE(again.isOk()) << again.error().message().toStdString();

    // README.md is tracked, so new content makes the status output non-empty.
    test::writeFile(QDir(checkout()).filePath(u"README.md"_s), "changed\n");
    const DemoPreparationOutcome dirty = service().prepare();
    ASSERT_FALSE(dirty.isOk());
    EXPECT_EQ(dirty.error().message(), u"Existing AeroSpace repository has uncommitted changes."_s);
}

TEST_F(DemoPreparationGitTest, APlainFolderFailsAtTheFirstGitCommandAndIsNotClonedOver)
{
    QDir().mkpath(checkout());
    test::writeFile(QDir(checkout()).filePath(u"notes.txt"_s), "mine");
    const DemoPreparationOutcome outcome = service().prepare();
    ASSERT_FALSE(outcome.isOk());
    // The origin query is the first check. In a folder without that setting, git config --get
    // prints nothing and exits with 1, so the exit status is all there is to report.
    EXPECT_EQ(outcome.error().message(), u"Git could not prepare demo repository: exit status 1"_s);
    EXPECT_EQ(QDir(checkout()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { u"notes.txt"_s });
}

TEST_F(DemoPreparationGitTest, AnUnreachableRepositoryIsAGitFailure)
{
    m_repository.url = m_remote.path() + u"/missing"_s;
    const DemoPreparationOutcome outcome = service().prepare();
    ASSERT_FALSE(outcome.isOk());
    EXPECT_EQ(outcome.error().kind, DemoPreparationError::Kind::GitFailed);
    // A folder left behind would send the next run into the checks of an existing checkout instead
    // of a new clone.
    EXPECT_FALSE(QFileInfo::exists(checkout()));
}

} // namespace
} // namespace pellix
