#pragma once

#include "config/ConfigStorageProvider.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace pellix::test {

/// Configuration storage in memory, with switchable failures.
class FakeConfigStorageProvider final : public ConfigStorageProvider
{
public:
    explicit FakeConfigStorageProvider(QString configPath = QStringLiteral("/fake/config.json"))
        : m_configPath(std::move(configPath))
    { }

    QString identifier() const override { return QStringLiteral("fake"); }
    QString displayName() const override { return QStringLiteral("Fake"); }
    QString configPath() const override { return m_configPath; }

    bool fileExists(const QString &path) const override { return files.contains(path); }

    /// Never reports an outside change: the store's handling of one is tested on real files.
    StorageResult write(const QByteArray &data, const std::optional<ConfigFileVersion> & = std::nullopt) override
    {
        if (writeError)
            return *writeError;
        writes.append(data);
        files.insert(m_configPath, data);
        return {};
    }

    StorageResult createNew(const QByteArray &data, const QString &path) override
    {
        if (files.contains(path))
            return ConfigStorageProviderError::fileAlreadyExists(path);
        files.insert(path, data);
        return {};
    }

    void setConfigPath(const QString &path) override { m_configPath = path; }

    Result<QString, ConfigStorageProviderError> preserveCopyOfConfig() override
    {
        if (preserveError)
            return *preserveError;
        const QString copy = m_configPath + QStringLiteral(".invalid-") + QString::number(preservedCopies.size() + 1);
        files.insert(copy, files.value(m_configPath));
        preservedCopies.append(copy);
        return copy;
    }

    /// Files by path; the store reads the active file from disk, so tests that load use a real one.
    QHash<QString, QByteArray> files;
    QList<QByteArray> writes;
    QStringList preservedCopies;
    /// When set, every write fails with it.
    std::optional<ConfigStorageProviderError> writeError;
    /// When set, keeping a copy of the active file fails with it.
    std::optional<ConfigStorageProviderError> preserveError;

private:
    QString m_configPath;
};

} // namespace pellix::test
