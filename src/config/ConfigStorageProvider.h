#pragma once

#include "config/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pellix {

/// A failure of the configuration storage, with the text the user sees.
struct ConfigStorageProviderError
{
    enum class Kind {
        /// "Config file not found at <path>"
        FileNotFound,
        /// "A file already exists at <path>. Open it instead of creating it."
        FileAlreadyExists,
        /// Any other file-system failure: `detail` names the operation and the system's reason.
        FileSystem,
        /// "The configuration file changed on disk since it was read: <path>"; nothing was written.
        ChangedOnDisk,
    };

    Kind kind = Kind::FileSystem;
    QString path;
    QString detail;
    /// The POSIX error number when the failure came from a system call, else 0.
    int errorNumber = 0;

    QString description() const;

    static ConfigStorageProviderError fileNotFound(const QString &path);
    static ConfigStorageProviderError fileAlreadyExists(const QString &path);
    static ConfigStorageProviderError changedOnDisk(const QString &path);
    /// `operation` reads as a sentence start: "Could not write", "Could not replace the backup".
    static ConfigStorageProviderError fileSystem(
        const QString &operation, const QString &path, const QString &reason, int errorNumber = 0);
};

using StorageResult = VoidResult<ConfigStorageProviderError>;

/// The content of the active file as the store last read or wrote it, so that a write can tell
/// whether someone else changed the file since.
struct ConfigFileVersion
{
    /// False when there was no file.
    bool exists = false;
    qsizetype size = 0;
    /// 128-bit XXH3 of the content: tells any edit apart (nobody crafts collisions against their
    /// own configuration) at memory speed, where SHA-256 took a third of a 10,000-item load.
    quint64 contentHashLow = 0;
    quint64 contentHashHigh = 0;

    static ConfigFileVersion missing() { return {}; }
    static ConfigFileVersion of(const QByteArray &content);

    friend bool operator==(const ConfigFileVersion &, const ConfigFileVersion &) = default;
};

/// Where the configuration lives and how whole files of it are written. The store
/// (ConfigManager) never touches the file's location, its backup or its creation directly.
/// Paths are absolute local file paths.
class ConfigStorageProvider
{
public:
    virtual ~ConfigStorageProvider() = default;

    /// A fixed identifier of the provider kind ("local").
    virtual QString identifier() const = 0;
    /// A fixed name for the user interface ("Local").
    virtual QString displayName() const = 0;
    /// The active configuration file.
    virtual QString configPath() const = 0;

    /// Whether any item exists at the path.
    virtual bool fileExists(const QString &path) const = 0;
    /// Replaces the active file safely, keeping its previous content as the one backup generation
    /// ("<name>.bak"). The first write of a missing file writes the data to the file and the backup.
    /// With `expected`, a file whose content is not that version (or that appeared where none was)
    /// is left as it is and the write fails with ChangedOnDisk. Succeeds exactly when the file
    /// holds the data.
    virtual StorageResult write(
        const QByteArray &data, const std::optional<ConfigFileVersion> &expected = std::nullopt) = 0;
    /// Creates a new file at the path, never replacing an existing one. Changes neither the active
    /// file nor any backup.
    virtual StorageResult createNew(const QByteArray &data, const QString &path) = 0;
    /// Makes the path the active file and remembers it as the user's choice.
    virtual void setConfigPath(const QString &path) = 0;
    /// Copies the active file beside itself under a name no later write uses
    /// ("<name>.invalid-<UTC timestamp>"), so the content of a file that could not be read
    /// survives the saves that follow. Returns the copy's path.
    virtual Result<QString, ConfigStorageProviderError> preserveCopyOfConfig() = 0;
};

} // namespace pellix
