/*
 * Prepares the demo's files and checkout as a chain of steps in which prepare() returns the first
 * error. Files are written with POSIX calls so that each failure carries its errno text, and an
 * asset reaches its final name only by a rename after a complete copy. Git commands go through
 * runGit() to the injected runner, and their trimmed output is compared with the expected
 * repository. Nothing is rolled back, so a repeated run must cope with whatever an earlier one
 * left.
 */
#include "ui/settings/demo/DemoPreparationService.h"

#include "ui/settings/demo/ProcessDemoGitRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

using Step = VoidResult<DemoPreparationError>;

QString tr(const char *text)
{
    return QCoreApplication::translate("DemoPreparationService", text);
}

QString errorText(int error)
{
    char buffer[256];
    // The GNU strerror_r may return a static string and leave `buffer` untouched, so the returned
    // pointer is what gets read.
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

// lstat does not follow links, so a dangling symbolic link counts as existing. Any lstat error, a
// denied search permission included, counts as absent.
bool somethingExists(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Creates the folder with every missing parent; an existing folder is fine.
Step ensureDirectory(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const auto failure = [&](int error) {
        return DemoPreparationError::fileSystem(tr("Cannot create folder %1: %2").arg(clean, errorText(error)));
    };
    // Starts past a leading slash so that the first part is never empty. For "/home/ann/x" the
    // loop makes "/home" (slash at 5), "/home/ann" (slash at 9), then the whole path when no slash
    // is left.
    qsizetype end = clean.startsWith(u'/') ? 1 : 0;
    for (;;) {
        end = clean.indexOf(u'/', end);
        const QString part = end < 0 ? clean : clean.left(end);
        const QByteArray bytes = QFile::encodeName(part);
        // Creating first and asking afterwards leaves no gap in which another process could make
        // the folder and turn it into an error.
        if (::mkdir(bytes.constData(), 0777) != 0) {
            const int error = errno;
            struct stat info = {};
            if (error != EEXIST)
                return failure(error);
            // stat follows links, so a link to a folder is accepted, while a file of that name
            // fails with ENOTDIR.
            if (::stat(bytes.constData(), &info) != 0)
                return failure(errno);
            if (!S_ISDIR(info.st_mode))
                return failure(ENOTDIR);
        }
        if (end < 0)
            return {};
        ++end;
    }
}

// Copies a file's bytes to a path where nothing may exist yet; the copy starts private (0600) and
// then takes the source's permissions.
Step copyFile(const QString &source, const QString &destination)
{
    const auto failure = [&](int error) {
        return DemoPreparationError::fileSystem(
            tr("Cannot copy %1 to %2: %3").arg(source, destination, errorText(error)));
    };
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failure(errno);
    struct stat info = {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A failed fstat leaves the zeroed mode, so errno holds the reason. Otherwise the type
        // decides: a folder gives EISDIR, other non-regular files EINVAL.
        const int error = !info.st_mode ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(in);
        return failure(error);
    }
    // O_EXCL refuses any existing name, even a dangling link, so a copy never overwrites
    // something.
    const int out = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return failure(error);
    }
    int error = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(in, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        // write may take fewer bytes than offered, so the rest is offered again from `written`.
        // EINTR changes neither variable and simply repeats the call.
        for (ssize_t written = 0; written < count && !error;) {
            const ssize_t n = ::write(out, buffer + written, static_cast<size_t>(count - written));
            if (n < 0 && errno != EINTR)
                error = errno;
            else if (n > 0)
                written += n;
        }
        if (error)
            break;
    }
    // The umask does not affect fchmod. The mask drops the file type: 0100644 becomes 0644.
    if (!error && ::fchmod(out, info.st_mode & 07777) != 0)
        error = errno;
    // close can report a write error that surfaced late; it counts unless an earlier error is
    // already held.
    if (::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    // A partial copy is removed, and `error` already holds the cause, which unlink could overwrite
    // in errno.
    if (error) {
        ::unlink(QFile::encodeName(destination).constData());
        return failure(error);
    }
    return {};
}

Step setMode(const QString &path, int mode)
{
    if (::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)) != 0) {
        return DemoPreparationError::fileSystem(tr("Cannot set the permissions of %1: %2").arg(path, errorText(errno)));
    }
    return {};
}

} // namespace

DemoRepository DemoRepository::aeroSpace()
{
    return { u"https://github.com/nikitabobko/AeroSpace.git"_s, u"v0.20.3-Beta"_s, u"6dde91b"_s };
}

// An empty `now` is replaced here because calling an empty std::function would throw in
// makeBackupPath().
DemoPreparationService::DemoPreparationService(QString homePath, QString assetsPath,
    std::shared_ptr<const DemoGitRunning> gitRunner, DemoRepository repository, WallClock now)
    : m_homePath(std::move(homePath))
    , m_assetsPath(std::move(assetsPath))
    , m_gitRunner(std::move(gitRunner))
    , m_repository(std::move(repository))
    , m_now(now ? std::move(now) : WallClock([] { return QDateTime::currentDateTime(); }))
{ }

DemoPreparationService DemoPreparationService::forCurrentUser()
{
    return DemoPreparationService(QDir::homePath(), bundledAssetsPath(), std::make_shared<ProcessDemoGitRunner>());
}

QString DemoPreparationService::bundledAssetsPath()
{
    // An executable in /usr/bin gives /usr/share/pellix/demo.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../share/pellix/demo"_s);
}

DemoPreparationOutcome DemoPreparationService::prepare() const
{
    const QDir home(m_homePath);
    const QString landingPage = home.filePath(kLandingPageFolder);
    if (const Step step = prepareLandingPage(landingPage); !step)
        return step.error();
    if (const Step step = ensureDirectory(home.filePath(kBrowserProfileFolder)); !step)
        return step.error();
    // Only existence decides: a file or a plain folder here is verified, and fails, but is never
    // cloned over.
    const QString checkout = home.filePath(kCheckoutFolder);
    const Step step = somethingExists(checkout) ? verifyExistingCheckout(checkout) : cloneCheckout(checkout);
    if (!step)
        return step.error();
    return DemoPreparationResult { QDir(landingPage).filePath(u"config.json"_s) };
}

Step DemoPreparationService::prepareLandingPage(const QString &folder) const
{
    if (const Step step = ensureDirectory(folder); !step)
        return step;
    if (const Step step = ensureDirectory(QDir(folder).filePath(u"scripts"_s)); !step)
        return step;
    for (const QString &name : kDemoAssetNames) {
        const QString source = QDir(m_assetsPath).filePath(QFileInfo(name).fileName());
        if (!QFileInfo::exists(source))
            return DemoPreparationError::missingAsset(name);
        // Unlike the source, the destination keeps the "scripts/" part, which is why that folder
        // is created above.
        const QString destination = QDir(folder).filePath(name);
        if (name == u"config.json"_s) {
            // The backup comes before the install, and a failed backup returns while the current
            // configuration is still untouched.
            if (QFileInfo::exists(destination)) {
                if (const Step step = copyFile(destination, makeBackupPath(destination)); !step)
                    return step;
            }
            if (const Step step = installAsset(source, destination, 0644); !step)
                return step;
        } else if (const Step step = installAsset(source, destination, 0755); !step) {
            return step;
        }
    }
    return {};
}

Step DemoPreparationService::installAsset(const QString &source, const QString &destination, int mode) const
{
    // A hidden sibling, renamed over the destination: readers see the old file or the new one.
    const QFileInfo info(destination);
    // The same folder means the same file system, which rename requires. The random part keeps the
    // name clear of copyFile()'s refusal to overwrite.
    const QString temporary = info.dir().filePath(
        u"."_s + info.fileName() + u"."_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Each later action runs only while `step` is good, so the first failure is the one reported.
    Step step = copyFile(source, temporary);
    if (step)
        step = setMode(temporary, mode);
    if (step && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData()) != 0) {
        step = DemoPreparationError::fileSystem(
            tr("Cannot move %1 to %2: %3").arg(temporary, destination, errorText(errno)));
    }
    if (!step) {
        ::unlink(QFile::encodeName(temporary).constData());
        return step;
    }
    return setMode(destination, mode);
}

// The name resolves to seconds, so two backups within one second collide; the later one gets "-1",
// then "-2" and so on. The lstat check matches copyFile(), which also refuses a dangling link.
QString DemoPreparationService::makeBackupPath(const QString &destination) const
{
    const QFileInfo info(destination);
    const QString base = info.fileName() + u".backup-"_s + m_now().toString(u"yyyyMMdd-HHmmss"_s);
    QString candidate = info.dir().filePath(base);
    for (int suffix = 1; somethingExists(candidate); ++suffix)
        candidate = info.dir().filePath(base + u"-"_s + QString::number(suffix));
    return candidate;
}

Step DemoPreparationService::verifyExistingCheckout(const QString &checkout) const
{
    // Git exits with status 1 when the key is missing, so a checkout without an origin ends here
    // as a git error. The comparison below is exact: the same address without ".git" is refused.
    const DemoGitResult origin = runGit({ u"config"_s, u"--get"_s, u"remote.origin.url"_s }, checkout);
    if (!origin)
        return origin.error();
    if (origin.value().trimmed() != m_repository.url)
        return DemoPreparationError::unexpectedOrigin(origin.value().trimmed());
    if (const Step step = verifyHeadCommit(checkout); !step)
        return step;
    // A detached HEAD prints an empty line or nothing, so it fails the branch comparison too.
    const DemoGitResult branch = runGit({ u"branch"_s, u"--show-current"_s }, checkout);
    if (!branch)
        return branch.error();
    if (branch.value().trimmed() != kLocalBranch)
        return DemoPreparationError::unexpectedBranch(branch.value().trimmed());
    // Porcelain output has a line for each change and, by default, each untracked file; only empty
    // output counts as unchanged.
    const DemoGitResult status = runGit({ u"status"_s, u"--porcelain"_s }, checkout);
    if (!status)
        return status.error();
    if (!status.value().trimmed().isEmpty())
        return DemoPreparationError::dirtyRepository();
    return {};
}

Step DemoPreparationService::cloneCheckout(const QString &checkout) const
{
    const QString parent = QFileInfo(checkout).path();
    // The clone runs in the parent because the checkout does not exist yet, so the parent must
    // exist first.
    if (const Step step = ensureDirectory(parent); !step)
        return step;
    const DemoGitResult clone = runGit(
        { u"clone"_s, u"--branch"_s, m_repository.tag, u"--single-branch"_s, m_repository.url, checkout }, parent);
    if (!clone)
        return clone.error();
    if (const Step step = verifyHeadCommit(checkout); !step)
        return step;
    // Cloning a tag leaves HEAD detached at its commit; this creates the branch that
    // verifyExistingCheckout() asks for on later runs.
    const DemoGitResult branch = runGit({ u"switch"_s, u"-c"_s, kLocalBranch }, checkout);
    if (!branch)
        return branch.error();
    return {};
}

// rev-parse prints the full hash, so a prefix of seven characters is compared with its first
// seven. A tag that was moved to another commit is caught here.
Step DemoPreparationService::verifyHeadCommit(const QString &checkout) const
{
    const DemoGitResult head = runGit({ u"rev-parse"_s, u"HEAD"_s }, checkout);
    if (!head)
        return head.error();
    const QString commit = head.value().trimmed();
    if (!commit.startsWith(m_repository.expectedCommitPrefix))
        return DemoPreparationError::unexpectedCommit(commit);
    return {};
}

// A null runner becomes an ordinary error, so callers need no check of their own.
DemoGitResult DemoPreparationService::runGit(const QStringList &arguments, const QString &workingDirectory) const
{
    if (!m_gitRunner)
        return DemoPreparationError::gitUnavailable(tr("no git runner was given."));
    return m_gitRunner->run(arguments, workingDirectory);
}

} // namespace pellix
