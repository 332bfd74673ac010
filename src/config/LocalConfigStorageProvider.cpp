#include "config/LocalConfigStorageProvider.h"

#include "config/ExclusiveRename.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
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

std::optional<ConfigStorageProviderError> writeAtomically(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return ConfigStorageProviderError::fileSystem(u"Could not write"_s, path, file.errorString());
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return ConfigStorageProviderError::fileSystem(u"Could not write"_s, path, reason);
    }
    if (!file.commit())
        return ConfigStorageProviderError::fileSystem(u"Could not write"_s, path, file.errorString());
    return std::nullopt;
}

void removeIgnoringFailure(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

QString systemReason(int errorNumber)
{
    return qt_error_string(errorNumber);
}

} // namespace

LocalConfigStorageProvider::LocalConfigStorageProvider(
    UserDefaults &userDefaults, std::optional<QString> explicitConfigPath, std::optional<QString> homeDirectory)
    : m_userDefaults(userDefaults)
    , m_homeDirectory(homeDirectory.value_or(QDir::homePath()))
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
        if (!custom->isEmpty() && itemExists(*custom))
            return *custom;
    }

    const QString defaultPath = defaultConfigPath();
    const QString legacyPath = legacyConfigPath();
    if (!itemExists(defaultPath) && itemExists(legacyPath)) {
        QDir().mkpath(QFileInfo(defaultPath).absolutePath());
        QFile::rename(legacyPath, defaultPath);
        m_userDefaults.setValue(customKey, defaultPath);
    }
    return defaultPath;
}

bool LocalConfigStorageProvider::fileExists(const QString &path) const
{
    return itemExists(path);
}

StorageResult LocalConfigStorageProvider::write(const QByteArray &data)
{
    const QString target = m_configPath;
    const QString backup = backupPath(target);
    ensureParentDirectory(target);

    if (!itemExists(target)) {
        if (auto error = writeAtomically(target, data))
            return *error;
        if (auto error = writeAtomically(backup, data))
            return *error;
        return {};
    }

    const QString staging = stagingPath(target, QUuid::createUuid());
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

    if (auto error = writeAtomically(target, data)) {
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
    if (auto error = writeAtomically(temporary, data)) {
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
