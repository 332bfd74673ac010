#include "config/LocalConfigStorageProvider.h"

#include "config/ExclusiveRename.h"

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

std::optional<ConfigStorageProviderError> writeAtomically(
    const QString &path, const QByteArray &data, const LocalConfigStorageProvider::WriteCall &writeCall)
{
    // A new file in the same folder, renamed over the old one: readers see the old or the new
    // content, never a part. The old file's permissions carry over.
    const QString temporary = path + u'.' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".tmp"_s;
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const auto fail = [&path, &temporaryName](int errorNumber, int fd) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporaryName.constData());
        return ConfigStorageProviderError::fileSystem(u"Could not write"_s, path, systemReason(errorNumber), errorNumber);
    };
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno, -1);
    struct stat existing {};
    if (::stat(QFile::encodeName(path).constData(), &existing) == 0)
        ::fchmod(fd, existing.st_mode & 07777);
    const char *bytes = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t written = writeCall ? writeCall(fd, bytes, left) : ::write(fd, bytes, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(written < 0 ? errno : EIO, fd);
        bytes += written;
        left -= size_t(written);
    }
    if (::fsync(fd) != 0)
        return fail(errno, fd);
    if (::close(fd) != 0)
        return fail(errno, -1);
    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(errno, -1);
    return std::nullopt;
}

// Staging copies ("<file>.<UUID>.tmp.bak") and write temporaries ("<file>.<UUID>.tmp") that a
// crash left behind; a save removes them.
void removeLeftovers(const QString &path)
{
    const QFileInfo info(path);
    static const QRegularExpression uuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp(\\.bak)?$"_s);
    const QString prefix = info.fileName() + u'.';
    const QStringList names = info.dir().entryList({ prefix + u"*.tmp"_s, prefix + u"*.tmp.bak"_s },
        QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (uuid.match(QStringView(name).mid(prefix.size())).hasMatch())
            ::unlink(QFile::encodeName(info.dir().filePath(name)).constData());
    }
}

void removeIgnoringFailure(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

} // namespace

LocalConfigStorageProvider::LocalConfigStorageProvider(UserDefaults &userDefaults,
    std::optional<QString> explicitConfigPath, std::optional<QString> homeDirectory, WriteCall writeCall)
    : m_userDefaults(userDefaults)
    , m_homeDirectory(homeDirectory.value_or(QDir::homePath()))
    , m_writeCall(std::move(writeCall))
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
    return QDir(m_homeDirectory).filePath(u".config/pellix/config.json"_s);
}

QString LocalConfigStorageProvider::legacyConfigPath() const
{
    return QDir(m_homeDirectory).filePath(u".config/vorrand/config.json"_s);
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
    if (const auto custom = m_userDefaults.stringValue(customKey)) {
        // A stored choice whose file is gone is passed over but kept.
        if (!custom->isEmpty() && fileExists(*custom))
            return *custom;
    }

    const QString defaultPath = defaultConfigPath();
    const QString legacyPath = legacyConfigPath();
    if (!fileExists(defaultPath) && fileExists(legacyPath)) {
        QDir().mkpath(QFileInfo(defaultPath).absolutePath());
        QFile::rename(legacyPath, defaultPath);
        m_userDefaults.setValue(customKey, defaultPath);
    }
    return defaultPath;
}

bool LocalConfigStorageProvider::fileExists(const QString &path) const
{
    // Links are followed: a dangling link is a missing file (the first save then creates its target).
    return QFileInfo::exists(path);
}

StorageResult LocalConfigStorageProvider::write(const QByteArray &data)
{
    // The backup stays beside the configured path; the content goes to the file a link names.
    const QString configured = m_configPath;
    const QString target = resolvedWritePath(configured);
    const QString backup = backupPath(configured);
    ensureParentDirectory(configured);
    ensureParentDirectory(target);
    removeLeftovers(configured);
    if (target != configured)
        removeLeftovers(target);

    if (!QFileInfo::exists(target)) {
        if (auto error = writeAtomically(target, data, m_writeCall))
            return *error;
        if (auto error = writeAtomically(backup, data, m_writeCall))
            return *error;
        return {};
    }

    const QString staging = stagingPath(configured, QUuid::createUuid());
    const QByteArray stagingName = QFile::encodeName(staging);
    if (itemExists(staging) && ::unlink(stagingName.constData()) != 0)
        return ConfigStorageProviderError::fileSystem(
            u"Could not remove the old staging copy"_s, staging, systemReason(errno), errno);

    QFile current(target);
    if (!current.copy(staging)) {
        const QString reason = current.errorString();
        removeIgnoringFailure(staging);
        return ConfigStorageProviderError::fileSystem(u"Could not copy"_s, target, reason);
    }

    if (auto error = writeAtomically(target, data, m_writeCall)) {
        removeIgnoringFailure(staging);
        return *error;
    }

    // rename() replaces an existing backup atomically and moves the copy into place otherwise.
    if (::rename(stagingName.constData(), QFile::encodeName(backup).constData()) != 0) {
        const int errorNumber = errno;
        removeIgnoringFailure(staging);
        return ConfigStorageProviderError::fileSystem(
            u"Could not replace the backup"_s, backup, systemReason(errorNumber), errorNumber);
    }
    if (itemExists(staging))
        removeIgnoringFailure(staging);
    return {};
}

StorageResult LocalConfigStorageProvider::createNew(const QByteArray &data, const QString &path)
{
    if (itemExists(path))
        return ConfigStorageProviderError::fileAlreadyExists(path);
    ensureParentDirectory(path);

    const QString temporary = creationTemporaryPath(path, QUuid::createUuid());
    if (auto error = writeAtomically(temporary, data, m_writeCall)) {
        removeIgnoringFailure(temporary);
        return *error;
    }

    // The exclusive rename refuses a file that appeared at the path since the check above.
    const int errorNumber = renameWithoutReplacing(QFile::encodeName(temporary), QFile::encodeName(path));
    removeIgnoringFailure(temporary);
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
