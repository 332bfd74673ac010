#include "config/LocalConfigStorageProvider.h"

#include "config/ConfigLocations.h"
#include "config/ExclusiveRename.h"
#include "config/FileContent.h"
#include "core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {

QString ConfigStorageProviderError::description() const
{
    switch (kind) {
    case Kind::FileNotFound:
        return u"Config file not found at "_s + path;
    case Kind::FileAlreadyExists:
        return u"A file already exists at "_s + path + u". Open it instead of creating it."_s;
    case Kind::ChangedOnDisk:
        return u"The configuration file changed on disk since it was read: "_s + path;
    case Kind::FileSystem:
        break;
    }
    return detail;
}

ConfigStorageProviderError ConfigStorageProviderError::fileNotFound(const QString &path)
{
    return { Kind::FileNotFound, path, QString(), ENOENT };
}

ConfigStorageProviderError ConfigStorageProviderError::fileAlreadyExists(const QString &path)
{
    return { Kind::FileAlreadyExists, path, QString(), EEXIST };
}

ConfigStorageProviderError ConfigStorageProviderError::changedOnDisk(const QString &path)
{
    return { Kind::ChangedOnDisk, path, QString(), 0 };
}

ConfigStorageProviderError ConfigStorageProviderError::fileSystem(
    const QString &operation, const QString &path, const QString &reason, int errorNumber)
{
    return { Kind::FileSystem, path, operation + u' ' + path + u": "_s + reason, errorNumber };
}

namespace {

bool itemExists(const QString &path)
{
    // Also true for a dangling symbolic link, which a write would still collide with.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

QString systemReason(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// The file a path finally names: symbolic links are followed (also to a target that does not
// exist yet), so that a write replaces the target and the link stays a link.
QString resolvedWritePath(const QString &path)
{
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        const QString target = info.symLinkTarget();
        if (target.isEmpty())
            return current;
        current = target;
    }
    return current;
}

int syncDescriptor(const LocalConfigStorageProvider::FileCalls &calls, int fd)
{
    return calls.sync ? calls.sync(fd) : ::fsync(fd);
}

/// Makes the renames into a folder durable. The file already holds its new content, so a failure
/// here is only told: the save did what it reports.
void syncFolderOf(const QString &path, const LocalConfigStorageProvider::FileCalls &calls)
{
    const QString folder = QFileInfo(path).absolutePath();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || syncDescriptor(calls, fd) != 0)
        logMessage(LogLevel::Warning, u"ConfigManager"_s,
            u"Could not sync the folder "_s + folder + u": "_s + QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0)
        ::close(fd);
}

/// A new file beside its destination, locked while this process fills it so that another
/// process's clean-up (removeStaleLeftovers) leaves it alone; renamed into place by commit() or
/// removed when dropped.
class StagedFile
{
public:
    StagedFile(QString path, const LocalConfigStorageProvider::FileCalls &calls)
        : m_path(std::move(path))
        , m_name(QFile::encodeName(m_path))
        , m_calls(calls)
    { }
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    ~StagedFile()
    {
        // Unlinked while still locked, so nobody sees it unlocked in between.
        if (m_fd >= 0 && !m_committed)
            ::unlink(m_name.constData());
        if (m_fd >= 0)
            ::close(m_fd);
    }

    /// Creates the file with `mode` and fills it; 0 or the error number.
    int fill(const QByteArray &data, mode_t mode, bool sync)
    {
        m_fd = ::open(m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return errno;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                return errno;
        }
        if (::fchmod(m_fd, mode) != 0)
            return errno;
        const char *bytes = data.constData();
        size_t left = size_t(data.size());
        while (left > 0) {
            const ssize_t written = m_calls.write ? m_calls.write(m_fd, bytes, left) : ::write(m_fd, bytes, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? errno : EIO;
            bytes += written;
            left -= size_t(written);
        }
        if (sync && syncDescriptor(m_calls, m_fd) != 0)
            return errno;
        return 0;
    }

    /// Renames the file over `destination` (or, with `exclusive`, only where nothing is); 0 or the
    /// error number.
    int commit(const QString &destination, bool exclusive = false)
    {
        const QByteArray target = QFile::encodeName(destination);
        const int error = exclusive ? renameWithoutReplacing(m_name, target)
                                    : (::rename(m_name.constData(), target.constData()) == 0 ? 0 : errno);
        m_committed = error == 0;
        if (m_committed)
            syncFolderOf(destination, m_calls);
        return error;
    }

    /// The committed file's identity as fstat reports it now (a rename changes the change time).
    bool identity(struct stat &info) const { return m_fd >= 0 && ::fstat(m_fd, &info) == 0; }

private:
    QString m_path;
    QByteArray m_name;
    const LocalConfigStorageProvider::FileCalls &m_calls;
    int m_fd = -1;
    bool m_committed = false;
};

QString writeTemporaryPath(const QString &path)
{
    return path + u'.' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".tmp"_s;
}

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::optional<ConfigStorageProviderError> writeAtomically(
    const QString &path, const QByteArray &data, const LocalConfigStorageProvider::FileCalls &fileCalls)
{
    // A new file in the same folder, renamed over the old one: readers see the old or the new
    // content, never a part. The old file's permissions carry over.
    struct stat existing {};
    const mode_t mode
        = ::stat(QFile::encodeName(path).constData(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode();
    StagedFile file(writeTemporaryPath(path), fileCalls);
    int error = file.fill(data, mode, true);
    if (error == 0)
        error = file.commit(path);
    if (error != 0)
        return ConfigStorageProviderError::fileSystem(u"Could not write"_s, path, systemReason(error), error);
    return std::nullopt;
}

/// What identifies one version of a file without reading it: a write in place changes the size
/// or the change time, a replacement changes the inode.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};
    /// Carried over to the new version; not part of the identity.
    mode_t mode = 0;

    static FileIdentity of(const struct stat &info)
    {
        return { info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, mode_t(info.st_mode & 07777) };
    }
    /// The identifying fields as bytes, to be kept between saves.
    QByteArray key() const
    {
        const qint64 fields[] = { qint64(device), qint64(inode), qint64(size), qint64(modified.tv_sec),
            qint64(modified.tv_nsec), qint64(changed.tv_sec), qint64(changed.tv_nsec) };
        return QByteArray(reinterpret_cast<const char *>(fields), sizeof fields);
    }
    bool operator==(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
            && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

/// Reads a whole file through its descriptor; 0 or the error number.
int readAll(int fd, QByteArray &content, FileIdentity &identity)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errno;
    // Swapped for something else since it was looked at.
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    identity = FileIdentity::of(info);
    return readToEnd(fd, qsizetype(info.st_size), content);
}

// Unused staging copies ("<file>.<UUID>.tmp.bak") and write temporaries ("<file>.<UUID>.tmp",
// also of the backup) that a save left behind. One in use is locked by the process writing it,
// and that lock goes away with the process; the minimum age covers the instant between a file's
// creation and its lock. Another pellix on the same file (one per display) keeps its own.
constexpr qint64 kLeftoverMinimumAgeSeconds = 60;

void removeStaleLeftovers(const QString &path)
{
    const QFileInfo info(path);
    static const QRegularExpression uuid(
        u"^(bak\\.)?[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp(\\.bak)?$"_s);
    const QString prefix = info.fileName() + u'.';
    const QStringList names = info.dir().entryList(
        { prefix + u"*.tmp"_s, prefix + u"*.tmp.bak"_s }, QDir::Files | QDir::Hidden | QDir::System);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString &name : names) {
        if (!uuid.match(QStringView(name).mid(prefix.size())).hasMatch())
            continue;
        const QByteArray leftover = QFile::encodeName(info.dir().filePath(name));
        const int fd = ::open(leftover.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        // Still the file of that name (not renamed into place meanwhile), not in use, and not new.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0
            && ::lstat(leftover.constData(), &named) == 0 && opened.st_ino == named.st_ino
            && opened.st_dev == named.st_dev && now - opened.st_mtim.tv_sec >= kLeftoverMinimumAgeSeconds)
            ::unlink(leftover.constData());
        ::close(fd);
    }
}

} // namespace

LocalConfigStorageProvider::LocalConfigStorageProvider(UserDefaults &userDefaults,
    std::optional<QString> explicitConfigPath, std::optional<QString> homeDirectory, FileCalls fileCalls)
    : m_userDefaults(userDefaults)
    , m_homeDirectory(homeDirectory.value_or(QDir::homePath()))
    , m_configHome(homeDirectory ? QDir(*homeDirectory).filePath(u".config"_s) : ConfigLocations::configHome())
    , m_fileCalls(std::move(fileCalls))
{
    m_configPath = resolveConfigPath(explicitConfigPath);
    ensureParentDirectory(m_configPath);
}

QString LocalConfigStorageProvider::identifier() const
{
    return u"local"_s;
}

QString LocalConfigStorageProvider::displayName() const
{
    return u"Local"_s;
}

QString LocalConfigStorageProvider::defaultConfigPath() const
{
    return QDir(m_configHome).filePath(u"pellix/config.json"_s);
}

QString LocalConfigStorageProvider::legacyConfigPath() const
{
    return QDir(m_configHome).filePath(u"vorrand/config.json"_s);
}

QString LocalConfigStorageProvider::backupPath(const QString &configPath)
{
    return configPath + u".bak"_s;
}

QString LocalConfigStorageProvider::stagingPath(const QString &configPath, const QUuid &id)
{
    return configPath + u'.' + id.toString(QUuid::WithoutBraces).toUpper() + u".tmp.bak"_s;
}

QString LocalConfigStorageProvider::creationTemporaryPath(const QString &path, const QUuid &id)
{
    const QFileInfo info(path);
    return info.dir().filePath(u'.' + info.fileName() + u'.' + id.toString(QUuid::WithoutBraces).toUpper() + u".tmp"_s);
}

void LocalConfigStorageProvider::ensureParentDirectory(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!itemExists(folder))
        QDir().mkpath(folder);
}

QString LocalConfigStorageProvider::resolveConfigPath(const std::optional<QString> &explicitConfigPath)
{
    if (explicitConfigPath)
        return *explicitConfigPath;

    const QString customKey = QString::fromUtf16(kCustomConfigPathKey);
    const QString defaultPath = defaultConfigPath();
    QStringList legacyPaths { legacyConfigPath() };
    // Earlier versions wrote under ~/.config whatever $XDG_CONFIG_HOME said.
    const QDir homeConfig(QDir(m_homeDirectory).filePath(u".config"_s));
    QString earlierDefaultPath;
    if (QDir::cleanPath(homeConfig.path()) != QDir::cleanPath(m_configHome)) {
        earlierDefaultPath = homeConfig.filePath(u"pellix/config.json"_s);
        legacyPaths << earlierDefaultPath << homeConfig.filePath(u"vorrand/config.json"_s);
    }

    if (const auto custom = m_userDefaults.stringValue(customKey)) {
        // A move by an earlier version remembered the file it kept in ~/.config: that file follows
        // the configuration root like an unremembered one, unless the root has a file already.
        const bool earlierDefault = !earlierDefaultPath.isEmpty()
            && QDir::cleanPath(*custom) == QDir::cleanPath(earlierDefaultPath) && !fileExists(defaultPath);
        // A stored choice whose file is gone is passed over but kept.
        if (!custom->isEmpty() && fileExists(*custom) && !earlierDefault)
            return *custom;
    }

    if (fileExists(defaultPath))
        return defaultPath;
    for (const QString &legacyPath : std::as_const(legacyPaths)) {
        if (!fileExists(legacyPath))
            continue;
        QDir().mkpath(QFileInfo(defaultPath).absolutePath());
        // The old folder goes too once nothing is left in it (its plugins move when they are scanned).
        if (QFile::rename(legacyPath, defaultPath))
            QDir().rmdir(QFileInfo(legacyPath).absolutePath());
        m_userDefaults.setValue(customKey, defaultPath);
        break;
    }
    return defaultPath;
}

bool LocalConfigStorageProvider::fileExists(const QString &path) const
{
    // Links are followed: a dangling link is a missing file (the first save then creates its target).
    return QFileInfo::exists(path);
}

StorageResult LocalConfigStorageProvider::write(
    const QByteArray &data, const std::optional<ConfigFileVersion> &expected)
{
    // The backup stays beside the configured path; the content goes to the file a link names.
    const QString configured = m_configPath;
    const QString target = resolvedWritePath(configured);
    const QString backup = backupPath(configured);
    ensureParentDirectory(configured);
    ensureParentDirectory(target);
    removeStaleLeftovers(configured);
    if (target != configured)
        removeStaleLeftovers(target);

    const auto rememberWrite = [this, &target](const StagedFile &file) {
        struct stat info {};
        const bool known = file.identity(info);
        m_lastWrittenPath = known ? target : QString();
        m_lastWrittenIdentity = known ? FileIdentity::of(info).key() : QByteArray();
    };
    const QByteArray targetName = QFile::encodeName(target);
    // Only a regular file is replaced; opening a FIFO would wait for a writer.
    struct stat before {};
    if (::stat(targetName.constData(), &before) == 0 && !S_ISREG(before.st_mode))
        return ConfigStorageProviderError::fileSystem(u"Could not write"_s, target, u"it is not a regular file"_s);
    const int currentFd = ::open(targetName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (currentFd < 0 && errno != ENOENT)
        return ConfigStorageProviderError::fileSystem(u"Could not copy"_s, target, systemReason(errno), errno);

    if (currentFd < 0) {
        // Nothing to keep. A file that appears meanwhile is somebody's edit: a guarded write
        // never replaces it.
        StagedFile file(writeTemporaryPath(target), m_fileCalls);
        int error = file.fill(data, newFileMode(), true);
        if (error == 0)
            error = file.commit(target, expected.has_value());
        if (error == EEXIST && expected)
            return ConfigStorageProviderError::changedOnDisk(target);
        if (error != 0)
            return ConfigStorageProviderError::fileSystem(u"Could not write"_s, target, systemReason(error), error);
        rememberWrite(file);
        // The file holds the data, so the save succeeded; a missing backup is only told.
        if (auto failed = writeAtomically(backup, data, m_fileCalls))
            logMessage(LogLevel::Warning, u"ConfigManager"_s, failed->description());
        return {};
    }

    QByteArray previous;
    FileIdentity identity;
    const int readError = readAll(currentFd, previous, identity);
    ::close(currentFd);
    if (readError != 0)
        return ConfigStorageProviderError::fileSystem(u"Could not copy"_s, target, systemReason(readError), readError);
    // Unchanged since this provider wrote it: it holds that content, which is what the store
    // expects after its own save. Otherwise the content decides (a touch changes no content).
    const bool unchangedSinceOwnWrite = target == m_lastWrittenPath && m_lastWrittenIdentity == identity.key();
    if (expected && !unchangedSinceOwnWrite && ConfigFileVersion::of(previous) != *expected)
        return ConfigStorageProviderError::changedOnDisk(target);

    // The previous content goes to the backup first, so that a failure at any step leaves the
    // file as it was and the save reports exactly whether the file holds the new data.
    StagedFile staging(stagingPath(configured, QUuid::createUuid()), m_fileCalls);
    if (const int error = staging.fill(previous, identity.mode, false); error != 0)
        return ConfigStorageProviderError::fileSystem(u"Could not write"_s, target, systemReason(error), error);
    StagedFile fresh(writeTemporaryPath(target), m_fileCalls);
    if (const int error = fresh.fill(data, identity.mode, true); error != 0)
        return ConfigStorageProviderError::fileSystem(u"Could not write"_s, target, systemReason(error), error);

    // The content was compared above; the file must still be that same version now.
    struct stat now {};
    if (expected && (::stat(targetName.constData(), &now) != 0 || !(FileIdentity::of(now) == identity)))
        return ConfigStorageProviderError::changedOnDisk(target);

    if (const int error = staging.commit(backup); error != 0)
        return ConfigStorageProviderError::fileSystem(
            u"Could not replace the backup"_s, backup, systemReason(error), error);
    if (const int error = fresh.commit(target); error != 0)
        return ConfigStorageProviderError::fileSystem(u"Could not write"_s, target, systemReason(error), error);
    rememberWrite(fresh);
    return {};
}

StorageResult LocalConfigStorageProvider::createNew(const QByteArray &data, const QString &path)
{
    if (itemExists(path))
        return ConfigStorageProviderError::fileAlreadyExists(path);
    ensureParentDirectory(path);

    // The exclusive rename refuses a file that appeared at the path since the check above.
    StagedFile file(creationTemporaryPath(path, QUuid::createUuid()), m_fileCalls);
    if (const int error = file.fill(data, newFileMode(), true); error != 0)
        return ConfigStorageProviderError::fileSystem(u"Could not write"_s, path, systemReason(error), error);
    const int errorNumber = file.commit(path, true);
    if (errorNumber == EEXIST)
        return ConfigStorageProviderError::fileAlreadyExists(path);
    if (errorNumber != 0)
        return ConfigStorageProviderError::fileSystem(
            u"Could not create"_s, path, systemReason(errorNumber), errorNumber);
    return {};
}

void LocalConfigStorageProvider::setConfigPath(const QString &path)
{
    m_configPath = path;
    ensureParentDirectory(path);
    m_userDefaults.setValue(QString::fromUtf16(kCustomConfigPathKey), path);
}

Result<QString, ConfigStorageProviderError> LocalConfigStorageProvider::preserveCopyOfConfig()
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
    QString copy = m_configPath + u".invalid-"_s + stamp;
    for (int attempt = 2; itemExists(copy); ++attempt)
        copy = m_configPath + u".invalid-"_s + stamp + u'-' + QString::number(attempt);

    QFile current(m_configPath);
    if (!current.copy(copy))
        return ConfigStorageProviderError::fileSystem(
            u"Could not keep a copy of"_s, m_configPath, current.errorString());
    return copy;
}

} // namespace pellix
