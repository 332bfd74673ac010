/*
 * Pins down what one prepare() call writes, which git commands it gives and which error it
 * reports, with a fake runner in place of git. The tests together show a fixed order: config.json,
 * the scripts one after another, the demo folder, then git. A missing checkout is cloned, checked
 * and put on its own branch, while an existing one is only verified. A failing step ends the run
 * and keeps what was installed before it. Most tests compare the recorded git calls, so a command
 * too many or too few is noticed.
 */
#include "ui/settings/demo/DemoPreparationService.h"

#include "DemoFixtures.h"
#include "fakes/FakeDemoGitRunner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace pellix {
namespace {

using test::FakeDemoGitRunner;

// A full 40-digit hash, as rev-parse prints it. The service compares only a prefix, so the leading
// digits are the ones that matter.
constexpr const char *kCommit = "6dde91b0123456789abcdef0123456789abcdef0";

// The mask drops the file type bits, so a regular file with st_mode 0100644 gives 0644. A path
// that cannot be read gives -1, which equals no mode.
int modeOf(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

/// Dot files anywhere below `folder`: what an interrupted install would leave.
QStringList hiddenFilesBelow(const QString &folder)
{
    QStringList found;
    // QDir::Hidden does two jobs: it lists dot files, and it lets the walk enter .config, where
    // the landing page is installed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The filter returns visible files as well. Only the file's own name is tested, so
        // config.json below .config does not count as hidden.
        if (QFileInfo(path).fileName().startsWith(u'.'))
            found.append(path);
    }
    return found;
}

class DemoPreparationServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        test::copyShippedDemoAssets(assets());
        // The answer ends in a newline, as real git output does, so the service has to trim it
        // before comparing or reporting.
        m_git->answer(u"rev-parse HEAD"_s, QString(QString::fromLatin1(kCommit) + u"\n"_s));
    }

    QString home() const { return m_home.path(); }
    QString assets() const { return m_assets.path() + u"/assets"_s; }
    // Without a name this gives the landing page folder itself; a name may contain a subfolder,
    // such as scripts/new-note.zsh.
    QString landing(const QString &name = {}) const
    {
        return QDir(home()).filePath(u".config/pellix/demo/landing-page/"_s + name);
    }
    QString checkout() const { return QDir(home()).filePath(u"Developer/pellix-demo/AeroSpace"_s); }

    DemoPreparationService service() const
    {
        // The clock reads m_now through the fixture each time it is called, so the service must
        // not outlive the test.
        return DemoPreparationService(home(), assets(), m_git, DemoRepository::aeroSpace(), [this] { return m_now; });
    }

    /// A checkout that passes every check.
    void makeHealthyCheckout()
    {
        QDir().mkpath(checkout());
        m_git->answer(u"config --get remote.origin.url"_s, QString(DemoRepository::aeroSpace().url + u"\n"_s));
        m_git->answer(u"branch --show-current"_s, u"demo/landing-page\n"_s);
        m_git->answer(u"status --porcelain"_s, u""_s);
    }

    QTemporaryDir m_home;
    QTemporaryDir m_assets;
    std::shared_ptr<FakeDemoGitRunner> m_git = std::make_shared<FakeDemoGitRunner>();
    // Month, day, hour, minute and second have one digit each, so a stamp without zero padding
    // would not match 20260307-090502.
    QDateTime m_now = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2));
};

TEST_F(DemoPreparationServiceTest, AFreshHomeGetsTheLandingPageTheProfileAndAClone)
{
    const DemoPreparationOutcome outcome = service().prepare();
    ASSERT_TRUE(outcome.isOk()) << outcome.error().message().toStdString();
    EXPECT_EQ(outcome.value().configPath, landing(u"config.json"_s));

    const QDir shipped(assets());
    EXPECT_EQ(test::readAll(landing(u"config.json"_s)), test::readAll(shipped.filePath(u"config.json"_s)));
    EXPECT_EQ(modeOf(landing(u"config.json"_s)), 0644);
    for (const QString &script : { u"new-note.zsh"_s, u"project-status.zsh"_s, u"start-work-session.zsh"_s }) {
        SCOPED_TRACE(script.toStdString());
        EXPECT_EQ(test::readAll(landing(u"scripts/"_s + script)), test::readAll(shipped.filePath(script)));
        EXPECT_EQ(modeOf(landing(u"scripts/"_s + script)), 0755);
    }
    const QDir profile(QDir(home()).filePath(u"Developer/pellix-demo/chrome-profile"_s));
    EXPECT_TRUE(profile.exists());
    // Hidden is passed because isEmpty() does not count dot files by default.
    EXPECT_TRUE(profile.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(hiddenFilesBelow(home()).isEmpty()) << hiddenFilesBelow(home()).join(u' ').toStdString();

    const QString parent = QDir(home()).filePath(u"Developer/pellix-demo"_s);
    // The clone runs in the parent folder, since the checkout does not exist yet; the other two
    // commands run inside it. Cloning a tag leaves HEAD detached, so switch -c creates the branch,
    // after the commit has been checked.
    const QList<FakeDemoGitRunner::Call> expected {
        { { u"clone"_s, u"--branch"_s, u"v0.20.3-Beta"_s, u"--single-branch"_s,
              u"https://github.com/nikitabobko/AeroSpace.git"_s, checkout() },
            parent },
        { { u"rev-parse"_s, u"HEAD"_s }, checkout() },
        { { u"switch"_s, u"-c"_s, u"demo/landing-page"_s }, checkout() },
    };
    EXPECT_EQ(m_git->calls(), expected);
}

TEST_F(DemoPreparationServiceTest, AMissingAssetStopsAfterTheAssetsBeforeIt)
{
    QFile::remove(QDir(assets()).filePath(u"project-status.zsh"_s));
    const DemoPreparationOutcome outcome = service().prepare();
    ASSERT_FALSE(outcome.isOk());
    EXPECT_EQ(outcome.error().message(), u"Demo asset is missing: scripts/project-status.zsh."_s);
    // Nothing is rolled back: the assets before the missing one stay, the one after it is not
    // copied, and git is not reached.
    EXPECT_TRUE(QFileInfo::exists(landing(u"config.json"_s)));
    EXPECT_TRUE(QFileInfo::exists(landing(u"scripts/new-note.zsh"_s)));
    EXPECT_FALSE(QFileInfo::exists(landing(u"scripts/start-work-session.zsh"_s)));
    EXPECT_TRUE(m_git->calls().isEmpty());
}

TEST_F(DemoPreparationServiceTest, EachLaterRunKeepsTheInstalledConfigurationUnderAFreeName)
{
    // With a healthy checkout all three runs take the verifying path, so only the installed files
    // differ between them.
    makeHealthyCheckout();
    ASSERT_TRUE(service().prepare().isOk());
    // The first run finds no config.json to keep, so it makes no backup.
    EXPECT_EQ(QDir(landing()).entryList({ u"config.json.backup-*"_s }), QStringList());

    test::writeFile(landing(u"config.json"_s), "edited by the user");
    ASSERT_TRUE(service().prepare().isOk());
    test::writeFile(landing(u"config.json"_s), "edited again");
    // The same second: the stamp is taken, so the name gets a counter.
    ASSERT_TRUE(service().prepare().isOk());

    const QString stamp = u"config.json.backup-20260307-090502"_s;
    EXPECT_EQ(QDir(landing()).entryList({ u"config.json.backup-*"_s }, QDir::Files, QDir::Name),
        QStringList({ stamp, stamp + u"-1"_s }));
    // The clock stands still, so both backups want the same name. The first takes the plain stamp
    // and the second gets "-1"; reusing the name would lose "edited by the user".
    EXPECT_EQ(test::readAll(landing(stamp)), "edited by the user");
    EXPECT_EQ(test::readAll(landing(stamp + u"-1"_s)), "edited again");
    EXPECT_EQ(test::readAll(landing(u"config.json"_s)), test::readAll(QDir(assets()).filePath(u"config.json"_s)));
    EXPECT_EQ(modeOf(landing(u"config.json"_s)), 0644);
}

TEST_F(DemoPreparationServiceTest, AnExistingCheckoutIsVerifiedInOrderAndNeverChanged)
{
    const QStringList origin { u"config"_s, u"--get"_s, u"remote.origin.url"_s };
    const QStringList head { u"rev-parse"_s, u"HEAD"_s };
    const QStringList branch { u"branch"_s, u"--show-current"_s };
    const QStringList status { u"status"_s, u"--porcelain"_s };
    // One row changes the answer to a single command of a healthy checkout. An empty command
    // changes nothing, and a row without a message expects success.
    struct Row
    {
        const char *name;
        QString command;
        DemoGitResult answer;
        /// How many of the four checks run.
        int checks;
        std::optional<QString> message;
    };
    // The count includes the failing check, so a wrong commit gives 2: origin, then HEAD. On a
    // detached HEAD git prints an empty branch name, which is why that message ends in ": .".
    const Row rows[] = {
        { "all checks pass", {}, QString(), 4, {} },
        { "a fork", u"config --get remote.origin.url"_s, u"https://github.com/someone/AeroSpace.git\n"_s, 1,
            u"Existing AeroSpace repository has unexpected origin: https://github.com/someone/AeroSpace.git."_s },
        { "origin query fails silently", u"config --get remote.origin.url"_s,
            DemoPreparationError::gitFailed(u"exit status 1"_s), 1,
            u"Git could not prepare demo repository: exit status 1"_s },
        { "another commit", u"rev-parse HEAD"_s, u"0123456\n"_s, 2,
            u"Existing AeroSpace repository has unexpected commit: 0123456."_s },
        { "on main", u"branch --show-current"_s, u"main\n"_s, 3,
            u"Existing AeroSpace repository is on unexpected branch: main."_s },
        { "detached HEAD", u"branch --show-current"_s, u"\n"_s, 3,
            u"Existing AeroSpace repository is on unexpected branch: ."_s },
        { "modified file", u"status --porcelain"_s, u" M README.md\n"_s, 4,
            u"Existing AeroSpace repository has uncommitted changes."_s },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new fake for each row keeps calls and answers from leaking into the next one.
        // service() picks it up because it reads m_git when called.
        m_git = std::make_shared<FakeDemoGitRunner>();
        m_git->answer(u"rev-parse HEAD"_s, QString::fromLatin1(kCommit));
        makeHealthyCheckout();
        test::writeFile(QDir(checkout()).filePath(u"README.md"_s), "untouched");
        // Has to follow makeHealthyCheckout(), which would otherwise overwrite the row's answer
        // with the passing one.
        if (!row.command.isEmpty())
            m_git->answer(row.command, row.answer);

        const DemoPreparationOutcome outcome = service().prepare();
        if (row.message) {
            ASSERT_FALSE(outcome.isOk());
            EXPECT_EQ(outcome.error().message(), *row.message);
        } else {
            EXPECT_TRUE(outcome.isOk());
        }
        QList<FakeDemoGitRunner::Call> expected;
        // Takes the first row.checks commands in order; for 3 that is origin, head and branch, so
        // a status call after a wrong branch would fail the comparison.
        for (const QStringList &arguments : QList { origin, head, branch, status }.mid(0, row.checks))
            expected.append({ arguments, checkout() });
        EXPECT_EQ(m_git->calls(), expected);
        EXPECT_EQ(QDir(checkout()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"README.md"_s });
        EXPECT_EQ(test::readAll(QDir(checkout()).filePath(u"README.md"_s)), "untouched");
    }
}

TEST_F(DemoPreparationServiceTest, ACloneAtTheWrongCommitIsNotSwitched)
{
    m_git->answer(u"rev-parse HEAD"_s, u"abcdef1\n"_s);
    const DemoPreparationOutcome outcome = service().prepare();
    ASSERT_FALSE(outcome.isOk());
    EXPECT_EQ(outcome.error(), DemoPreparationError::unexpectedCommit(u"abcdef1"_s));
    // The two calls are the clone and the commit check; switch would have been the third.
    ASSERT_EQ(m_git->calls().size(), 2);
    EXPECT_EQ(m_git->calls().last().arguments, QStringList({ u"rev-parse"_s, u"HEAD"_s }));
}

TEST_F(DemoPreparationServiceTest, ABlockedPathFailsWithTheSystemsReasonAndLeavesNoTemporaryFile)
{
    struct Row
    {
        const char *name;
        /// Made before the run; a folder when it ends in "/".
        QString blocker;
        QString reason;
        bool landingPageInstalled;
    };
    // The reasons are the system's texts for ENOTDIR and EISDIR. In the last row the blocker is
    // outside .config, so the landing page is complete before the run fails.
    const Row rows[] = {
        { "a file where the landing page's parent folder goes", u".config/pellix/demo"_s, u"Not a directory"_s, false },
        { "a folder where a script goes", u".config/pellix/demo/landing-page/scripts/new-note.zsh/"_s,
            u"Is a directory"_s, false },
        { "a file where the demo folder goes", u"Developer"_s, u"Not a directory"_s, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own home, so neither a blocker nor installed files reach the next row.
        // The service is built by hand because service() is bound to the fixture's home.
        QTemporaryDir home;
        const QString blocker = QDir(home.path()).filePath(row.blocker);
        if (row.blocker.endsWith(u'/'))
            QDir().mkpath(blocker);
        else
            test::writeFile(blocker, "in the way");

        const DemoPreparationOutcome outcome = DemoPreparationService(home.path(), assets(), m_git,
            DemoRepository::aeroSpace(),
            [this] { return m_now; }).prepare();
        ASSERT_FALSE(outcome.isOk());
        EXPECT_EQ(outcome.error().kind, DemoPreparationError::Kind::FileSystem);
        EXPECT_TRUE(outcome.error().message().startsWith(u"Could not prepare demo files: "_s));
        EXPECT_TRUE(outcome.error().message().endsWith(row.reason)) << outcome.error().message().toStdString();
        // start-work-session.zsh is installed last, so its presence stands for the whole landing
        // page.
        EXPECT_EQ(QFileInfo::exists(
                      QDir(home.path()).filePath(u".config/pellix/demo/landing-page/scripts/start-work-session.zsh"_s)),
            row.landingPageInstalled);
        EXPECT_TRUE(hiddenFilesBelow(home.path()).isEmpty()) << hiddenFilesBelow(home.path()).join(u' ').toStdString();
        // The fake is shared by all rows, so a git call made in one of them would fail this check
        // in the later ones too.
        EXPECT_TRUE(m_git->calls().isEmpty());
    }
}

} // namespace
} // namespace pellix
