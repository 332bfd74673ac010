#pragma once

#include "config/ConfigStorageProvider.h"
#include "config/UserDefaults.h"

#include <QUuid>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace pellix {

/// The configuration as one JSON file on the local disk. Confined to the main thread.
///
/// The active file is, first match wins: the explicit path given at construction; the path stored
/// under "customConfigPath" when a file exists there; the default "pellix/config.json" under the
/// configuration root ($XDG_CONFIG_HOME, default ~/.config), which is first moved there from the
/// legacy "vorrand/config.json" of that root when only the legacy file exists (the default path is
/// then stored under "customConfigPath"). With $XDG_CONFIG_HOME elsewhere, the files earlier
/// versions kept under ~/.config regardless count as legacy files too, so nothing is left behind.
class LocalConfigStorageProvider final : public ConfigStorageProvider
{
public:
    /// The system calls that make a write durable, which tests replace with ones that fail. Unset
    /// members are the real calls.
    struct FileCalls
    {
        /// write(2) of every file's content.
        std::function<ssize_t(int fd, const char *data, size_t size)> write;
        /// fsync(2): of each new file before it is renamed into place, and of its folder after, so
        /// that a crash leaves the old or the new content, never an empty file.
        std::function<int(int fd)> sync;
    };

    /// `homeDirectory` defaults to the current user's home folder, and the configuration root then
    /// follows $XDG_CONFIG_HOME; a given home folder uses its own ".config". Creates the active
    /// file's folder.
    /// Never fails.
    explicit LocalConfigStorageProvider(UserDefaults &userDefaults,
        std::optional<QString> explicitConfigPath = std::nullopt, std::optional<QString> homeDirectory = std::nullopt,
        FileCalls fileCalls = {});

    QString identifier() const override;
    QString displayName() const override;
    QString configPath() const override { return m_configPath; }

    bool fileExists(const QString &path) const override;
    StorageResult write(
        const QByteArray &data, const std::optional<ConfigFileVersion> &expected = std::nullopt) override;
    StorageResult createNew(const QByteArray &data, const QString &path) override;
    void setConfigPath(const QString &path) override;
    Result<QString, ConfigStorageProviderError> preserveCopyOfConfig() override;

    QString homeDirectory() const { return m_homeDirectory; }
    QString defaultConfigPath() const;
    QString legacyConfigPath() const;
    /// The folder the default file lies in and the legacy folders lie beside.
    QString configHome() const { return m_configHome; }

    /// "<file>.bak" beside the file.
    static QString backupPath(const QString &configPath);
    /// The staging copy of a safe write: in the file's own folder (a temporary folder on another
    /// file system would make the final rename fail after the new content is already written),
    /// named "<file>.<UUID>.tmp.bak".
    static QString stagingPath(const QString &configPath, const QUuid &id);
    /// The hidden temporary file of a new file: ".<file>.<UUID>.tmp" in the new file's folder.
    static QString creationTemporaryPath(const QString &path, const QUuid &id);

    /// Creates the folder that holds the path, with intermediates, when nothing exists there.
    /// Failures are ignored: the write that follows reports them.
    static void ensureParentDirectory(const QString &path);

private:
    QString resolveConfigPath(const std::optional<QString> &explicitConfigPath);

    UserDefaults &m_userDefaults;
    QString m_homeDirectory;
    QString m_configHome;
    QString m_configPath;
    FileCalls m_fileCalls;
    /// The file this provider wrote last and what identified it just after (inode, size, times).
    /// While the file still has that identity it holds that write's content, so the next guarded
    /// write need not read and hash a large file to compare it.
    QString m_lastWrittenPath;
    QByteArray m_lastWrittenIdentity;
};

/// The user-default key of the user's chosen configuration file.
inline constexpr char16_t kCustomConfigPathKey[] = u"customConfigPath";

} // namespace pellix
