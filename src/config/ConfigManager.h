#pragma once

#include "config/ConfigEditorOpener.h"
#include "config/ConfigFileDocument.h"
#include "config/ConfigFileMonitor.h"
#include "config/ConfigReloadHook.h"
#include "config/ConfigStorageProvider.h"
#include "core/Executor.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pellix {

/// A failure of a configuration operation the user started, with the text to show.
struct ConfigError
{
    enum class Kind {
        FileNotFound,
        FileAlreadyExists,
        FileSystem,
        /// The file could not be decoded while loading.
        Decoding,
        /// The chosen file is no valid configuration; `failureReason` holds the decoding error.
        InvalidConfiguration,
        Encoding,
        /// The file was changed outside the application since it was read and the change could not
        /// be applied to the new content; the file was kept and loaded again.
        ChangedOnDisk,
        /// Something other than a regular file is at the path (a FIFO, socket, device or folder, or
        /// a symbolic link loop): refused unopened and waited for as a missing file is.
        NotARegularFile,
    };

    Kind kind = Kind::FileSystem;
    QString description;
    QString failureReason;
    /// The POSIX error number of a failed system call, else 0.
    int errorNumber = 0;

    static ConfigError fromStorage(const ConfigStorageProviderError &error);
    static ConfigError fromDecoding(const JSONDecodingError &error);
    static ConfigError fromEncoding(const JSONEncodingError &error);
    /// "The selected file is not a valid Pellix! configuration: <path>".
    static ConfigError invalidConfiguration(const QString &path, const JSONDecodingError &underlying);
};

using ConfigResult = VoidResult<ConfigError>;

/// What the first start writes in place of one of the default items' application paths: the
/// installed application, or what stands in for it where none is installed.
struct DefaultApplication
{
    /// What the item opens; empty: nothing here stands in, and the item is left out.
    QString path;
    /// The item's name, also in the first start's word that it was left out ("Web Browser").
    QString name;
    /// Why the item is not the application it names, said at the first start ("no file manager is
    /// installed"); empty for the installed application itself.
    QString reason;
};
using DefaultApplicationResolver = std::function<std::optional<DefaultApplication>(const QString &path)>;

/// What a ConfigManager talks to. Only the storage provider and the main executor are required.
struct ConfigManagerDependencies
{
    std::unique_ptr<ConfigStorageProvider> storageProvider;
    MainExecutor *mainExecutor = nullptr;
    /// Told after every applied load; none until the plugin catalogue exists.
    ConfigReloadHook *reloadHook = nullptr;
    /// Watches the active file; without one nothing is watched.
    std::unique_ptr<ConfigFileMonitor> fileMonitor;
    /// Opens the active file in the user's editor; without one, opening it fails.
    std::unique_ptr<ConfigEditorOpener> editorOpener;
    /// Defaults to ".config/pellix/config.json" under the home folder.
    std::optional<QString> defaultConfigPath;
    /// Turns the application paths of the default items into installed ones, stand-ins or nothing;
    /// without it the default items are written as `ConfigManager::defaultItems` builds them. It
    /// runs on the load queue when there is one.
    DefaultApplicationResolver defaultApplicationResolver;
    /// Reads and decodes the file for the watcher's reloads, so that the main thread only swaps in
    /// the result; without one they run on the main thread.
    std::shared_ptr<SerialExecutor> loadQueue;
};

/// Decodes a configuration file: the document form, or the older bare list of items with empty
/// plugin settings. When both fail, the error reported is the one of the form the file's top level
/// has (an object: the document's; otherwise the list's), so it points at the real fault.
DecodeResult<ConfigFileDocument> decodeConfigData(const QByteArray &data);

/// What the list's banner and the tray say of a file that did not load (`ConfigManager::loadError`):
/// the failure, naming the file once, and what the user does to make it load.
QString loadErrorMessage(const ConfigError &failure, const QString &path);

/// The one owner of the loaded configuration; lives on the main thread.
///
/// Writes come first and publication after: rootItems and pluginSettings change only after the
/// file was written (save) or read (load, switch). Every failure prints one line on standard output.
class ConfigManager final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<pellix::ConfigItem> rootItems READ rootItems NOTIFY rootItemsChanged)
    Q_PROPERTY(pellix::PluginSettings pluginSettings READ pluginSettings NOTIFY pluginSettingsChanged)
    Q_PROPERTY(QString currentConfigPath READ currentConfigPath NOTIFY currentConfigPathChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)

public:
    /// Loads the active file, writing the default configuration when there is none, and starts
    /// watching it unless running under a test runner (XCTestConfigurationFilePath).
    explicit ConfigManager(ConfigManagerDependencies dependencies, QObject *parent = nullptr);
    ~ConfigManager() override;

    /// The process-wide store. Built on first use with the live collaborators (local storage over
    /// the shared user defaults, the Qt main executor; no editor opener, no watcher, no hook) unless the
    /// composition root installed one first.
    static ConfigManager &shared();
    static void installShared(std::unique_ptr<ConfigManager> manager);

    QList<ConfigItem> rootItems() const { return m_rootItems; }
    PluginSettings pluginSettings() const { return m_pluginSettings; }
    QString currentConfigPath() const { return m_currentConfigPath; }
    /// Why the active file could not be read or decoded at its last load (a symbolic link that
    /// leads nowhere included), or why the default configuration could not be written where there
    /// was none, naming the file once and saying what makes it load; the previous configuration
    /// stays in use. Empty after a good load, a save or a switch of files.
    QString loadError() const { return m_loadError; }

    ConfigStorageProvider &storageProvider() const { return *m_storageProvider; }
    QString defaultConfigPath() const { return m_defaultConfigPath; }
    bool isFileWatchingEnabled() const { return m_fileWatchingEnabled; }
    /// True when the watcher's reloads are read on a load queue.
    bool readsReloadsOffTheMainThread() const { return m_loadQueue != nullptr; }
    /// The queue reloads are read on, where observers may derive what they need from a large item
    /// list and drop what it replaced; none when reloads are read on the main thread.
    std::shared_ptr<SerialExecutor> loadQueue() const { return m_loadQueue; }
    /// True while the items just read from the file are published (a reload or the first load),
    /// not a change made in pellix: nothing the user did waits for the observers to follow, so
    /// they may follow on a later turn instead of holding up the main thread.
    bool isPublishingFileRead() const { return m_publishingFileRead; }

    /// Switches to an existing configuration file after reading it fully.
    ConfigResult openConfig(const QString &path);
    /// Creates an empty configuration at a path where no file exists and switches to it.
    ConfigResult createConfig(const QString &path);
    /// Reads the active file, on the main thread. A missing file is written as the default
    /// configuration with `createIfMissing`, else waited for; a broken file leaves the published
    /// state as it was.
    void loadConfig(bool createIfMissing);
    /// Publishes items, then settings, then tells the reload hook (not under a test runner).
    void applyDocument(const QList<ConfigItem> &items, const PluginSettings &pluginSettings);
    /// `version` is the content of the file at `path` as it was read or created.
    void switchConfig(const QList<ConfigItem> &items, const PluginSettings &pluginSettings, const QString &path,
        const ConfigFileVersion &version);
    /// Replaces one plugin's whole settings entry and saves; other plugins keep theirs.
    ConfigResult setPluginSettings(const QString &pluginID, const JSONObject &settings);
    Result<QByteArray, ConfigError> encodeDocument(
        const QList<ConfigItem> &items, const PluginSettings &pluginSettings) const;
    /// Writes, then publishes. Before the first save over a file whose last load failed, a copy of
    /// that file is kept beside it (see ConfigStorageProvider::preserveCopyOfConfig).
    ///
    /// Never writes over an edit made outside since the file was last read or written: the change
    /// from the published state to `items` and `pluginSettings` is applied to the file's new
    /// content (see mergeConfigChange), and what is published is the result. Where it no longer
    /// applies, the file is kept and loaded, and the save fails with ChangedOnDisk and the reason.
    ConfigResult saveConfig(const QList<ConfigItem> &items, const PluginSettings &pluginSettings);
    /// Writes and publishes the default items. With a resolver and a load queue, the resolver runs
    /// on the queue and the items are written later, on the main thread, unless a file came to the
    /// active path meanwhile.
    void writeDefaultConfig();
    /// Opens the active file in the user's editor; `done` hears, later, whether that failed and
    /// why, and a failure is logged.
    void openConfigInEditor(ConfigEditorOpener::Completion done = {});

    /// Watching (active only when enabled and a monitor was given).
    void startMonitoring(bool createIfMissing);
    void stopMonitoring();
    /// Debounces change events into one reload 0.5 s after the last one. Any thread.
    void scheduleReload();
    /// Cancels a scheduled reload, one whose file is being read (the list screen does so before
    /// its own reload) and the default items being made.
    void cancelPendingReload();
    bool hasPendingReload() const { return m_pendingReload.isActive() || m_reloadDelivery; }

    /// The six items written on first start.
    static QList<ConfigItem> defaultItems();
    /// `defaultItems` with every application path the resolver knows replaced by what it answers,
    /// whose name the item takes; an item it has nothing for is left out, and so is a group that
    /// this leaves empty. `notes` receives one line for each item that is not the application it
    /// names (a stand-in, or left out), saying why.
    static QList<ConfigItem> defaultItems(const DefaultApplicationResolver &resolver, QStringList *notes = nullptr);

    /// The warnings for steps of enabled items that no typed key can ever match, one per item and
    /// step: a step that is neither a lone modifier name nor, trimmed and lower-cased, the form
    /// the keyboard produces ("cmd+enter" is typed as "cmd+return").
    static QStringList unmatchableStepWarnings(const QList<ConfigItem> &items);

Q_SIGNALS:
    void rootItemsChanged(const QList<pellix::ConfigItem> &items);
    void pluginSettingsChanged(const pellix::PluginSettings &pluginSettings);
    void currentConfigPathChanged(const QString &path);
    void loadErrorChanged(const QString &loadError);

private:
    struct FileRead;
    class ReloadDelivery;

    void publish(const QList<ConfigItem> &items, const PluginSettings &pluginSettings);
    /// Drops `items` on the load queue once the main thread's queued work let go of them.
    void releaseOffTheMainThread(QList<ConfigItem> items);
    void setCurrentConfigPath(const QString &path);
    void scheduleReloadOnMain();
    void reloadFromWatcher();
    /// Reads the active file on the load queue and applies what it holds on the main thread,
    /// unless the published state changed meanwhile: then the file is read again.
    void reloadOffMain();
    /// The second half of a load, on the main thread: prints, records and publishes what was read.
    void applyRead(FileRead read, bool createIfMissing);
    void applyDocument(
        const QList<ConfigItem> &items, const PluginSettings &pluginSettings, const QStringList &warnings);
    void setLoadError(const QString &error);
    void writeDefaultItems(const QList<ConfigItem> &items, const QStringList &notes);
    /// After a failed guarded write: reads the file as it is now and applies the change to it.
    Result<ConfigFileDocument, ConfigError> mergeWithFileOnDisk(const ConfigFileDocument &ours);

    std::unique_ptr<ConfigStorageProvider> m_storageProvider;
    MainExecutor &m_mainExecutor;
    ConfigReloadHook *m_reloadHook = nullptr;
    std::unique_ptr<ConfigFileMonitor> m_fileMonitor;
    std::unique_ptr<ConfigEditorOpener> m_editorOpener;
    QString m_defaultConfigPath;
    bool m_fileWatchingEnabled = false;

    QList<ConfigItem> m_rootItems;
    PluginSettings m_pluginSettings;
    QString m_currentConfigPath;
    QString m_loadError;
    /// The active file's content as last read or written here; a save refuses any other.
    ConfigFileVersion m_fileVersion;

    /// The active file's path when its last load failed for a reason other than its absence: its
    /// content must be kept before anything is saved over it. Empty otherwise.
    QString m_unreadableConfigPath;
    DefaultApplicationResolver m_defaultApplicationResolver;
    /// Step warnings already written, so that a reload does not repeat them.
    QSet<QString> m_warnedSteps;
    TimerHandle m_pendingReload;
    std::shared_ptr<SerialExecutor> m_loadQueue;
    /// The way back of the reload being read off the main thread; none while none is.
    std::shared_ptr<ReloadDelivery> m_reloadDelivery;
    /// The way back of the first start's examples while they are made off the main thread.
    std::shared_ptr<ReloadDelivery> m_defaultsDelivery;
    /// Changes whenever the published state, the file's version or the load error may have: a
    /// read that started before does not fit any more.
    quint64 m_stateGeneration = 0;
    bool m_publishingFileRead = false;
    /// Lets work queued by the watcher's thread notice that the store is gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace pellix
