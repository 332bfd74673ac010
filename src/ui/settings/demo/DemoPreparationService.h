#pragma once

#include "config/Result.h"
#include "ui/settings/demo/DemoGitRunning.h"
#include "ui/settings/demo/DemoPreparationError.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace pellix {

/// The repository the demo checks out and what it must hold. The live one is the AeroSpace
/// window manager's public repository; tests point all three at a local repository together.
struct DemoRepository
{
    QString url;
    QString tag;
    QString expectedCommitPrefix;

    static DemoRepository aeroSpace();
};

struct DemoPreparationResult
{
    /// The landing-page "config.json".
    QString configPath;

    friend bool operator==(const DemoPreparationResult &, const DemoPreparationResult &) = default;
};

using DemoPreparationOutcome = Result<DemoPreparationResult, DemoPreparationError>;

/// Sets up the demo below the home folder: the landing-page configuration with its scripts (an
/// earlier configuration is kept as a timestamped backup), an empty browser-profile folder and a
/// checkout of the demo repository on a local branch of its own, verified when it already exists
/// and cloned otherwise. Each step writes only below the home folder; the first failure ends the
/// run and earlier steps stay. Blocks on git, so it runs off the main thread; it keeps no state
/// between runs.
class DemoPreparationService
{
public:
    using WallClock = std::function<QDateTime()>;

    static inline const QString kLandingPageFolder = QStringLiteral(".config/pellix/demo/landing-page");
    static inline const QString kBrowserProfileFolder = QStringLiteral("Developer/pellix-demo/chrome-profile");
    static inline const QString kCheckoutFolder = QStringLiteral("Developer/pellix-demo/AeroSpace");
    static inline const QString kLocalBranch = QStringLiteral("demo/landing-page");
    /// Installed in this order; the source of each is its file name directly in the assets folder.
    static inline const QStringList kDemoAssetNames
        = { QStringLiteral("config.json"), QStringLiteral("scripts/new-note.zsh"),
              QStringLiteral("scripts/project-status.zsh"), QStringLiteral("scripts/start-work-session.zsh") };

    /// `now` names the backups (local time); the live clock when empty.
    DemoPreparationService(QString homePath, QString assetsPath, std::shared_ptr<const DemoGitRunning> gitRunner,
        DemoRepository repository = DemoRepository::aeroSpace(), WallClock now = {});

    /// The live service: the user's home folder, the assets installed beside the plugins
    /// (`<executable's folder>/../share/pellix/demo`) and git from the search path.
    static DemoPreparationService forCurrentUser();
    static QString bundledAssetsPath();

    QString homePath() const { return m_homePath; }
    QString assetsPath() const { return m_assetsPath; }
    const DemoRepository &repository() const { return m_repository; }

    DemoPreparationOutcome prepare() const;

private:
    VoidResult<DemoPreparationError> prepareLandingPage(const QString &folder) const;
    VoidResult<DemoPreparationError> installAsset(const QString &source, const QString &destination, int mode) const;
    QString makeBackupPath(const QString &destination) const;
    VoidResult<DemoPreparationError> verifyExistingCheckout(const QString &checkout) const;
    VoidResult<DemoPreparationError> cloneCheckout(const QString &checkout) const;
    VoidResult<DemoPreparationError> verifyHeadCommit(const QString &checkout) const;
    DemoGitResult runGit(const QStringList &arguments, const QString &workingDirectory) const;

    QString m_homePath;
    QString m_assetsPath;
    std::shared_ptr<const DemoGitRunning> m_gitRunner;
    DemoRepository m_repository;
    WallClock m_now;
};

} // namespace pellix
