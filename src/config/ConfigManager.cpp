#include "config/ConfigManager.h"

#include "config/ConfigChangeMerge.h"
#include "config/ConfigLocations.h"
#include "config/DecodingStringPool.h"
#include "config/FileContent.h"
#include "config/KeyTokenCodec.h"
#include "config/LocalConfigStorageProvider.h"
#include "config/SettingsUserDefaults.h"
#include "config/WellFormedConfigDecoder.h"
#include "core/HeapMemory.h"
#include "core/Log.h"
#include "core/QtMainExecutor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellix {

ConfigError ConfigError::fromStorage(const ConfigStorageProviderError &error)
{
    Kind kind = Kind::FileSystem;
    if (error.kind == ConfigStorageProviderError::Kind::FileNotFound)
        kind = Kind::FileNotFound;
    else if (error.kind == ConfigStorageProviderError::Kind::FileAlreadyExists)
        kind = Kind::FileAlreadyExists;
    return { kind, error.description(), QString(), error.errorNumber };
}

ConfigError ConfigError::fromDecoding(const JSONDecodingError &error)
{
    return { Kind::Decoding, error.description(), QString() };
}

ConfigError ConfigError::fromEncoding(const JSONEncodingError &error)
{
    return { Kind::Encoding, u"Could not encode the configuration: "_s + error.description(), QString() };
}

ConfigError ConfigError::invalidConfiguration(const QString &path, const JSONDecodingError &underlying)
{
    return { Kind::InvalidConfiguration, u"The selected file is not a valid Pellix! configuration: "_s + path,
        underlying.description() };
}

DecodeResult<ConfigFileDocument> decodeConfigData(const QByteArray &data)
{
    const DecodingStringPool pool;
    if (auto document = decodeWellFormedConfig(data, true))
        return std::move(*document);
    // Errors, the legacy form and unusual texts: Qt's reader gives the precise message.
    auto parsed = parseJSONText(data);
    if (!parsed)
        return parsed.error();
    const QJsonValue &root = parsed.value();

    auto document = ConfigFileDocument::fromJson(root);
    if (document)
        return document;
    QSet<QUuid> unstatedIDs;
    auto items = ConfigItem::listFromJson(root, {}, &unstatedIDs);
    if (items) {
        ConfigFileDocument bare;
        bare.items = std::move(items).value();
        bare.unstatedIDs = std::move(unstatedIDs);
        return bare;
    }
    // An object can only be meant as a document, so its own error is the helpful one.
    if (root.isObject())
        return document.error();
    return items.error();
}

QString loadErrorMessage(const ConfigError &failure, const QString &path)
{
    switch (failure.kind) {
    case ConfigError::Kind::Decoding:
        // The watcher reloads the file when it is saved.
        return path + u": "_s + failure.description + u"\nFix the file; it loads as soon as it is saved."_s;
    case ConfigError::Kind::NotARegularFile:
        return failure.description;
    default:
        break;
    }
    // A change of permissions changes no content: no save follows it for the watcher to see.
    if (failure.errorNumber == EACCES || failure.errorNumber == EPERM)
        return failure.description
            + u"\nLet your user read the file (and open its folders), then choose Reload in the main window."_s;
    return failure.description + u"\nOnce the file can be read, choose Reload in the main window."_s;
}

namespace {

std::unique_ptr<ConfigManager> &sharedSlot()
{
    static std::unique_ptr<ConfigManager> slot;
    return slot;
}

ConfigError readFailure(const QString &path, int errorNumber)
{
    return ConfigError::fromStorage(ConfigStorageProviderError::fileSystem(
        u"Could not read"_s, path, QString::fromLocal8Bit(std::strerror(errorNumber)), errorNumber));
}

ConfigError notARegularFile(const QString &path, const QString &what)
{
    return { ConfigError::Kind::NotARegularFile,
        u"The configuration file "_s + path + u" is "_s + what
            + u", not a regular file; Pellix! waits for a file to take its place"_s,
        QString() };
}

/// What kind of item `mode` is, for a message; empty for a regular file.
QString kindOfItem(mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    if (S_ISDIR(mode))
        return u"a folder"_s;
    if (S_ISFIFO(mode))
        return u"a named pipe (FIFO)"_s;
    if (S_ISSOCK(mode))
        return u"a socket"_s;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return u"a device"_s;
    return u"a special file"_s;
}

/// Where the chain of symbolic links at `path` ends when nothing is there; empty when `path` is no
/// symbolic link or its chain ends in something.
QString danglingLinkEnd(const QString &path)
{
    QFileInfo link(path);
    if (!link.isSymLink() || link.exists())
        return QString();
    // The kernel gives up on longer chains as well (ELOOP), and a loop is told as one.
    QString target = path;
    for (int hop = 0; hop < 40 && QFileInfo(target).isSymLink(); ++hop)
        target = QFileInfo(target).symLinkTarget();
    return QFileInfo(target).isSymLink() ? QString() : target;
}

/// What the banner and the tray say of a link that leads nowhere, with what brings the file back.
QString danglingLinkMessage(const QString &path, const QString &target)
{
    const QString start = u"The configuration file "_s + path + u" is a symbolic link to "_s + target
        + u", where there is no file"_s;
    // The watcher sees the target's folder only while that folder exists.
    if (QFileInfo(QFileInfo(target).absolutePath()).isDir())
        return start + u"; Pellix! loads the file as soon as it is there or the link leads to another one"_s;
    return start + u" nor its folder; put the file there and choose Reload in the main window, or point the link at another file"_s;
}


/// True when the path is a symbolic link whose chain of links never ends in a file.
bool isLinkLoop(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    return ::lstat(name.constData(), &info) == 0 && S_ISLNK(info.st_mode) && ::stat(name.constData(), &info) != 0
        && errno == ELOOP;
}

Result<QByteArray, ConfigError> readWholeFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a FIFO waits for a writer, a device may never end.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ELOOP)
            return notARegularFile(path, u"a symbolic link loop"_s);
        return readFailure(path, errno);
    }
    if (const QString kind = kindOfItem(info.st_mode); !kind.isEmpty())
        return notARegularFile(path, kind);
    // Non-blocking all the same: the path may have been swapped for a FIFO since.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? notARegularFile(path, u"a symbolic link loop"_s) : readFailure(path, errno);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &info) != 0)
        return readFailure(path, errno);
    if (const QString kind = kindOfItem(info.st_mode); !kind.isEmpty())
        return notARegularFile(path, kind);
    QByteArray data;
    if (const int error = readToEnd(fd, qsizetype(info.st_size), data))
        return readFailure(path, error);
    return data;
}

// A replaced configuration leaves its memory in glibc's free lists, spread over pages the next one
// only partly reuses, so each reload of a large file would add to the resident size. glibc hands
// whole free pages back to the system only when asked, and asking walks every free chunk: tens of
// milliseconds after a large reload, more than the load itself. So it is asked once a burst of
// reloads is over, not inside the load, and on the load queue where there is one: the main thread
// waits only if it allocates meanwhile. Only after loads: a save is followed by the watcher's reload.
// An allocator that gives freed pages back by itself (the optimized application's) is not asked.
void releaseFreedMemoryLater(MainExecutor &executor, const std::shared_ptr<SerialExecutor> &queue)
{
    if (heapReturnsFreedPages())
        return;
    static std::atomic<quint64> latest = 0;
    const quint64 load = ++latest;
    executor.postAfter(1.0, [load, queue] {
        if (load != latest.load())
            return;
        if (queue)
            queue->post([] { releaseFreedHeapPages(); });
        else
            releaseFreedHeapPages();
    });
}

ConfigItem makeItem(
    const QString &name, const QStringList &keys, ItemType type, std::optional<ConfigAction> action = std::nullopt)
{
    ConfigItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.keys = keys;
    item.type = type;
    item.action = std::move(action);
    item.isEnabled = true;
    return item;
}

ConfigAction openApplication(const QString &path)
{
    return ConfigAction { u"core.application"_s, u"open"_s, JSONObject { { u"path"_s, JSONValue(path) } } };
}

/// Gives the items of a file just read the ids the store works with (see renewRepeatedIDs and
/// adoptIDsOfUnchangedItems) and answers the line that names the items whose repeated id was
/// renewed, or nothing when no id was repeated.
QString settleIDsOfRead(ConfigFileDocument &read, const QList<ConfigItem> &before)
{
    const QList<RenewedID> renewed = renewRepeatedIDs(read);
    adoptIDsOfUnchangedItems(read, before);
    if (renewed.isEmpty())
        return QString();
    // A file of pasted blocks may repeat one id many times; the line names the first few.
    constexpr qsizetype kNamed = 10;
    QStringList named;
    for (qsizetype i = 0; i < std::min(renewed.size(), kNamed); ++i) {
        const ConfigItem &item = read.items.at(renewed.at(i).index);
        named.append(u'"' + item.name + u"\" ("_s + item.keys.join(u' ') + u") "_s + uuidText(renewed.at(i).repeatedID)
            + u" -> "_s + uuidText(item.id));
    }
    if (renewed.size() > kNamed)
        named.append(u"and "_s + QString::number(renewed.size() - kNamed) + u" more"_s);
    return u"Renewed the ids of "_s + QString::number(renewed.size())
        + (renewed.size() == 1 ? u" item that repeated"_s : u" items that repeated"_s)
        + u" an earlier item's id in config: "_s + named.join(u", "_s);
}

} // namespace

ConfigManager::ConfigManager(ConfigManagerDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_storageProvider(std::move(dependencies.storageProvider))
    , m_mainExecutor(*dependencies.mainExecutor)
    , m_reloadHook(dependencies.reloadHook)
    , m_fileMonitor(std::move(dependencies.fileMonitor))
    , m_editorOpener(std::move(dependencies.editorOpener))
    , m_fileWatchingEnabled(!isRunningUnderTestRunner())
    , m_defaultApplicationResolver(std::move(dependencies.defaultApplicationResolver))
    , m_loadQueue(std::move(dependencies.loadQueue))
{
    Q_ASSERT(m_storageProvider);
    m_defaultConfigPath
        = dependencies.defaultConfigPath.value_or(ConfigLocations::configFolder() + u"/config.json"_s);
    m_currentConfigPath = m_storageProvider->configPath();

    loadConfig(true);
    if (m_fileWatchingEnabled)
        startMonitoring(true);
}

ConfigManager::~ConfigManager()
{
    cancelPendingReload();
    stopMonitoring();
}

ConfigManager &ConfigManager::shared()
{
    auto &slot = sharedSlot();
    if (!slot) {
        ConfigManagerDependencies dependencies;
        dependencies.storageProvider = std::make_unique<LocalConfigStorageProvider>(SettingsUserDefaults::shared());
        dependencies.mainExecutor = &QtMainExecutor::shared();
        slot = std::make_unique<ConfigManager>(std::move(dependencies));
    }
    return *slot;
}

void ConfigManager::installShared(std::unique_ptr<ConfigManager> manager)
{
    sharedSlot() = std::move(manager);
}

void ConfigManager::setCurrentConfigPath(const QString &path)
{
    m_currentConfigPath = path;
    Q_EMIT currentConfigPathChanged(path);
}

void ConfigManager::publish(const QList<ConfigItem> &items, const PluginSettings &pluginSettings)
{
    ++m_stateGeneration;
    QList<ConfigItem> previous = std::exchange(m_rootItems, items);
    Q_EMIT rootItemsChanged(m_rootItems);
    m_pluginSettings = pluginSettings;
    Q_EMIT pluginSettingsChanged(m_pluginSettings);
    releaseOffTheMainThread(std::move(previous));
}

void ConfigManager::releaseOffTheMainThread(QList<ConfigItem> items)
{
    // Freeing 10,000 items, each with its parameters, held up the main thread for longer than the
    // whole rest of a reload. The observers drop their copies of the old list in work they queued
    // on the main thread when it was replaced (the engine takes the new one there); the list is
    // handed to the load queue after that work, so that the last copy is dropped there.
    if (!m_loadQueue || items.isEmpty())
        return;
    m_mainExecutor.post([queue = m_loadQueue, items = std::move(items)]() mutable {
        queue->post([items = std::move(items)]() mutable { items = QList<ConfigItem>(); });
    });
}

/// What one read of the active file gave; made on any thread, applied on the main thread.
struct ConfigManager::FileRead
{
    QString path;
    /// Nothing is at the path (a link loop is read, so that it is named).
    bool missing = false;
    /// Where the symbolic link at the path leads when nothing is there; empty for a plain missing file.
    QString danglingLinkTarget;
    std::optional<ConfigError> failure;
    /// The version of the bytes read, when any were.
    std::optional<ConfigFileVersion> version;
    std::optional<ConfigFileDocument> document;
    /// Names the items whose id an earlier item of the file has, which got new ids; empty if none.
    QString renewedIDs;
    QStringList stepWarnings;

    /// Reads, decodes, renews repeated ids and matches the items the file holds without an id (or
    /// with a renewed one) to `before`. Touches
    /// nothing of the store, so it may run on another thread.
    static FileRead of(const QString &path, bool exists, const QList<ConfigItem> &before)
    {
        FileRead read;
        read.path = path;
        if (!exists && !isLinkLoop(path)) {
            read.missing = true;
            read.danglingLinkTarget = danglingLinkEnd(path);
            return read;
        }
        auto data = readWholeFile(path);
        if (!data) {
            read.failure = data.error();
            return read;
        }
        read.version = ConfigFileVersion::of(data.value());
        auto decoded = decodeConfigData(data.value());
        // The bytes are no longer needed; a large file should not stay in memory twice.
        data = Result<QByteArray, ConfigError>(QByteArray());
        if (!decoded) {
            read.failure = ConfigError::fromDecoding(decoded.error());
            return read;
        }
        read.document = std::move(decoded).value();
        // An editor open on an item the file holds without an id still finds it after the reload.
        read.renewedIDs = settleIDsOfRead(*read.document, before);
        read.stepWarnings = unmatchableStepWarnings(read.document->items);
        return read;
    }
};

/// Posts a read's result to the main thread until the reload is cancelled; a read in progress then
/// finishes unheard.
class ConfigManager::ReloadDelivery
{
public:
    explicit ReloadDelivery(MainExecutor &executor)
        : m_executor(&executor)
    { }

    void deliver(Task task)
    {
        std::lock_guard lock(m_mutex);
        if (m_executor)
            m_executor->post(std::move(task));
    }

    void cancel()
    {
        std::lock_guard lock(m_mutex);
        m_executor = nullptr;
    }

private:
    std::mutex m_mutex;
    MainExecutor *m_executor;
};

void ConfigManager::loadConfig(bool createIfMissing)
{
    const QString path = m_storageProvider->configPath();
    applyRead(FileRead::of(path, m_storageProvider->fileExists(path), m_rootItems), createIfMissing);
}

void ConfigManager::reloadOffMain()
{
    if (m_reloadDelivery)
        m_reloadDelivery->cancel();
    auto delivery = std::make_shared<ReloadDelivery>(m_mainExecutor);
    m_reloadDelivery = delivery;
    const quint64 generation = m_stateGeneration;
    std::weak_ptr<int> alive = m_lifetime;
    m_loadQueue->post(
        [this, alive, delivery, generation, path = m_storageProvider->configPath(), before = m_rootItems] {
            FileRead read = FileRead::of(path, QFileInfo::exists(path), before);
            delivery->deliver([this, alive, delivery, generation, read = std::move(read)]() mutable {
                if (!alive.lock() || m_reloadDelivery != delivery)
                    return;
                m_reloadDelivery.reset();
                // A save, switch or load since the read began: the items matched against, or the
                // version a save would check, are no longer the published ones.
                if (generation != m_stateGeneration) {
                    reloadOffMain();
                    return;
                }
                applyRead(std::move(read), false);
            });
        });
}

void ConfigManager::applyRead(FileRead read, bool createIfMissing)
{
    ++m_stateGeneration;
    if (read.missing) {
        m_fileVersion = ConfigFileVersion::missing();
        if (createIfMissing) {
            printLine(u"Config file not found at "_s + m_currentConfigPath + u", creating default"_s);
            writeDefaultConfig();
            return;
        }
        if (read.danglingLinkTarget.isEmpty()) {
            printLine(u"Config file not found at "_s + m_currentConfigPath + u", waiting for replacement"_s);
        } else {
            // A link the user made still stands there; only its file is gone, which the user must
            // hear of, in the same words everywhere.
            const QString message = danglingLinkMessage(read.path, read.danglingLinkTarget);
            printLine(u"Error loading config: "_s + message);
            logMessage(LogLevel::Warning, u"Config"_s,
                u"The configuration file "_s + read.path
                    + u" was not loaded; the previous configuration stays in use until it loads: "_s + message);
            m_unreadableConfigPath.clear();
            setLoadError(message);
        }
        return;
    }

    if (read.failure) {
        const ConfigError &failure = *read.failure;
        printLine(u"Error loading config: "_s + failure.description);
        // Standard output is not read when pellix starts from autostart or the tray.
        logMessage(LogLevel::Warning, u"Config"_s,
            u"The configuration file "_s + read.path
                + u" was not loaded; the previous configuration stays in use until it loads: "_s + failure.description);
        // A FIFO or folder holds nothing to keep, and copying a FIFO would wait for a writer.
        m_unreadableConfigPath = failure.kind != ConfigError::Kind::NotARegularFile ? read.path : QString();
        // Unreadable bytes are what a save would go over; unread ones are not known.
        m_fileVersion = read.version.value_or(ConfigFileVersion::missing());
        setLoadError(loadErrorMessage(failure, read.path));
        return;
    }

    printLine(u"Loaded "_s + QString::number(read.document->items.size()) + u" root items from config"_s);
    if (!read.renewedIDs.isEmpty())
        printLine(read.renewedIDs);
    m_unreadableConfigPath.clear();
    m_fileVersion = *read.version;
    setLoadError(QString());
    {
        const QScopedValueRollback publishingRead(m_publishingFileRead, true);
        applyDocument(read.document->items, read.document->pluginSettings, read.stepWarnings);
    }
    releaseFreedMemoryLater(m_mainExecutor, m_loadQueue);
}

void ConfigManager::setLoadError(const QString &error)
{
    if (error == m_loadError)
        return;
    m_loadError = error;
    Q_EMIT loadErrorChanged(m_loadError);
}

void ConfigManager::applyDocument(const QList<ConfigItem> &items, const PluginSettings &pluginSettings)
{
    applyDocument(items, pluginSettings, unmatchableStepWarnings(items));
}

void ConfigManager::applyDocument(
    const QList<ConfigItem> &items, const PluginSettings &pluginSettings, const QStringList &warnings)
{
    publish(items, pluginSettings);
    // Hand-written triggers in another order never fire; say so once, never rewrite the file.
    for (const QString &warning : warnings) {
        if (m_warnedSteps.contains(warning))
            continue;
        m_warnedSteps.insert(warning);
        logMessage(LogLevel::Warning, u"Config"_s, warning);
    }
    if (m_reloadHook && !isRunningUnderTestRunner())
        m_reloadHook->configDidReload(m_currentConfigPath, m_pluginSettings);
}

void ConfigManager::switchConfig(const QList<ConfigItem> &items, const PluginSettings &pluginSettings,
    const QString &path, const ConfigFileVersion &version)
{
    cancelPendingReload();
    stopMonitoring();
    m_storageProvider->setConfigPath(path);
    m_unreadableConfigPath.clear();
    m_fileVersion = version;
    setLoadError(QString());
    setCurrentConfigPath(m_storageProvider->configPath());
    applyDocument(items, pluginSettings);
    if (m_fileWatchingEnabled)
        startMonitoring(false);
}

ConfigResult ConfigManager::openConfig(const QString &path)
{
    const auto fail = [](const ConfigError &error) {
        printLine(u"Failed to open config: "_s + error.description);
        return ConfigResult(error);
    };
    if (!m_storageProvider->fileExists(path))
        return fail(ConfigError::fromStorage(ConfigStorageProviderError::fileNotFound(path)));
    auto data = readWholeFile(path);
    if (!data)
        return fail(data.error());
    auto decoded = decodeConfigData(data.value());
    if (!decoded)
        return fail(ConfigError::invalidConfiguration(path, decoded.error()));
    ConfigFileDocument document = std::move(decoded).value();
    // Another file: none of the items loaded before is one of its items.
    const QString renewed = settleIDsOfRead(document, {});
    switchConfig(document.items, document.pluginSettings, path, ConfigFileVersion::of(data.value()));
    if (!renewed.isEmpty())
        printLine(renewed);
    return {};
}

ConfigResult ConfigManager::createConfig(const QString &path)
{
    const auto fail = [](const ConfigError &error) {
        printLine(u"Failed to create config: "_s + error.description);
        return ConfigResult(error);
    };
    auto data = encodeDocument({}, {});
    if (!data)
        return fail(data.error());
    const StorageResult created = m_storageProvider->createNew(data.value(), path);
    if (!created)
        return fail(ConfigError::fromStorage(created.error()));
    switchConfig({}, {}, path, ConfigFileVersion::of(data.value()));
    return {};
}

ConfigResult ConfigManager::setPluginSettings(const QString &pluginID, const JSONObject &settings)
{
    PluginSettings updated = m_pluginSettings;
    updated.insert(pluginID, settings);
    return saveConfig(m_rootItems, updated);
}

Result<QByteArray, ConfigError> ConfigManager::encodeDocument(
    const QList<ConfigItem> &items, const PluginSettings &pluginSettings) const
{
    auto encoded = ConfigFileDocument { items, pluginSettings }.encode();
    if (!encoded)
        return ConfigError::fromEncoding(encoded.error());
    return std::move(encoded).value();
}

ConfigResult ConfigManager::saveConfig(const QList<ConfigItem> &items, const PluginSettings &pluginSettings)
{
    const auto fail = [](const ConfigError &error) {
        printLine(u"Error saving config: "_s + error.description);
        return ConfigResult(error);
    };
    // A reload being read meanwhile must not bring back what this save replaces.
    ++m_stateGeneration;
    auto data = encodeDocument(items, pluginSettings);
    if (!data)
        return fail(data.error());

    // The file could not be read last time, so the one backup generation cannot protect it: two
    // saves would leave no trace of it. Keep a copy that no save touches before the first write.
    const QString path = m_storageProvider->configPath();
    if (!m_unreadableConfigPath.isEmpty() && m_unreadableConfigPath == path) {
        // A file removed since the failed load has nothing left to keep; what this save writes
        // is readable, so later saves must not take it for the broken one.
        if (m_storageProvider->fileExists(path)) {
            auto kept = m_storageProvider->preserveCopyOfConfig();
            if (!kept)
                return fail(ConfigError::fromStorage(kept.error()));
            printLine(u"Kept a copy of the unreadable config at "_s + kept.value());
        }
        m_unreadableConfigPath.clear();
    }

    ConfigFileDocument document { items, pluginSettings };
    // Each round either writes or takes in one outside edit; an editor that keeps rewriting the
    // file wins after a few.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const StorageResult written = m_storageProvider->write(data.value(), m_fileVersion);
        if (written) {
            m_fileVersion = ConfigFileVersion::of(data.value());
            m_unreadableConfigPath.clear();
            setLoadError(QString());
            publish(document.items, document.pluginSettings);
            return {};
        }
        if (written.error().kind != ConfigStorageProviderError::Kind::ChangedOnDisk)
            return fail(ConfigError::fromStorage(written.error()));

        // The user's change is the step from the published state to what was asked, whatever
        // the file went through meanwhile.
        auto merged = mergeWithFileOnDisk(ConfigFileDocument { items, pluginSettings });
        if (!merged)
            return fail(merged.error());
        document = std::move(merged).value();
        data = encodeDocument(document.items, document.pluginSettings);
        if (!data)
            return fail(data.error());
    }
    loadConfig(false);
    return fail({ ConfigError::Kind::ChangedOnDisk,
        u"The configuration file keeps changing on disk, so your change was not saved. Pellix! loaded the file as it is now; make the change again."_s,
        QString() });
}

Result<ConfigFileDocument, ConfigError> ConfigManager::mergeWithFileOnDisk(const ConfigFileDocument &ours)
{
    const QString path = m_storageProvider->configPath();
    if (!m_storageProvider->fileExists(path)) {
        // Deleted meanwhile: nothing of anybody's is left to keep, so the whole state is written.
        m_fileVersion = ConfigFileVersion::missing();
        return ours;
    }
    auto data = readWholeFile(path);
    if (!data)
        return data.error();
    const ConfigFileVersion version = ConfigFileVersion::of(data.value());
    const auto notSaved = [this](const QString &reason) {
        // The file stays as the user left it, and what pellix shows is the file.
        loadConfig(false);
        return ConfigError { ConfigError::Kind::ChangedOnDisk,
            u"The configuration file was changed outside Pellix! and "_s + reason
                + u", so your change was not saved. Pellix! loaded the file as it is now; make the change again."_s,
            QString() };
    };
    auto theirs = decodeConfigData(data.value());
    if (!theirs)
        return notSaved(u"is no valid configuration now ("_s + theirs.error().description() + u')');
    // The merge settles the ids the same way; done here first for the line that says so.
    const QString renewed = settleIDsOfRead(theirs.value(), m_rootItems);
    auto merged = mergeConfigChange(ConfigFileDocument { m_rootItems, m_pluginSettings }, ours, theirs.value());
    if (!merged)
        return notSaved(merged.error());
    printLine(u"Config file changed on disk since it was read; applied the change to its new content"_s);
    if (!renewed.isEmpty())
        printLine(renewed);
    m_fileVersion = version;
    return std::move(merged).value();
}

QList<ConfigItem> ConfigManager::defaultItems()
{
    return {
        makeItem(u"Chrome"_s, { u"ctrl+j"_s, u"w"_s, u"g"_s }, ItemType::Action,
            openApplication(u"/Applications/Google Chrome.app"_s)),
        makeItem(u"Work"_s, { u"ctrl+j"_s, u"w"_s }, ItemType::Group),
        makeItem(u"Finder"_s, { u"ctrl+j"_s, u"s"_s, u"f"_s }, ItemType::Action,
            openApplication(u"/System/Library/CoreServices/Finder.app"_s)),
        makeItem(u"Terminal"_s, { u"ctrl+j"_s, u"s"_s, u"t"_s }, ItemType::Action,
            openApplication(u"/System/Applications/Utilities/Terminal.app"_s)),
        makeItem(u"System"_s, { u"ctrl+j"_s, u"s"_s }, ItemType::Group),
        makeItem(u"Rezuze Vuz"_s, { u"ctrl+j"_s }, ItemType::Group),
    };
}

QList<ConfigItem> ConfigManager::defaultItems(const DefaultApplicationResolver &resolver, QStringList *notes)
{
    QList<ConfigItem> items = defaultItems();
    if (!resolver)
        return items;
    const auto note = [notes](const ConfigItem &item, const QString &what, const QString &reason) {
        if (notes)
            notes->append(u"Example \""_s + item.name + u"\" ("_s + item.keys.join(u' ') + u") "_s + what + u": "_s
                + reason);
    };
    QList<QStringList> leftOut;
    for (qsizetype index = 0; index < items.size();) {
        ConfigItem &item = items[index++];
        if (!item.action)
            continue;
        const auto path = item.action->params.constFind(u"path"_s);
        if (path == item.action->params.cend() || !path->isString())
            continue;
        const auto installed = resolver(path->toString());
        if (!installed)
            continue;
        // As the resolver names it on this desktop, also in the word that it is left out.
        item.name = installed->name;
        if (installed->path.isEmpty()) {
            note(item, u"left out"_s, installed->reason);
            leftOut.append(item.keys);
            items.removeAt(--index);
            continue;
        }
        item.action->params.insert(u"path"_s, JSONValue(installed->path));
        if (!installed->reason.isEmpty())
            note(item, u"opens "_s + installed->path, installed->reason);
    }
    // A group whose every example was left out would open an empty level.
    const auto below = [](const QStringList &keys, const QStringList &group) {
        return keys.size() > group.size() && keys.mid(0, group.size()) == group;
    };
    for (qsizetype index = 0; index < items.size();) {
        const ConfigItem &group = items.at(index++);
        if (group.type != ItemType::Group)
            continue;
        const bool lostItems = std::any_of(
            leftOut.cbegin(), leftOut.cend(), [&](const QStringList &keys) { return below(keys, group.keys); });
        const bool keepsItems = std::any_of(
            items.cbegin(), items.cend(), [&](const ConfigItem &other) { return below(other.keys, group.keys); });
        if (lostItems && !keepsItems) {
            note(group, u"left out"_s, u"nothing is left in it"_s);
            leftOut.append(group.keys);
            items.removeAt(--index);
            index = 0; // its own group may be empty now
        }
    }
    return items;
}

QStringList ConfigManager::unmatchableStepWarnings(const QList<ConfigItem> &items)
{
    // What is wrong with a step depends on its text alone, and large files repeat the same few
    // steps: each distinct text is parsed once. Empty: the step is fine.
    QHash<QString, QString> problems;
    const auto problemOf = [&problems](const QString &step) -> const QString & {
        auto found = problems.constFind(step);
        if (found != problems.cend())
            return *found;
        QString problem;
        const QString typed = step.trimmed().toLower();
        if (KeyTokenCodec::modifierNames().contains(typed)) {
        } else if (KeyTokenCodec::isModifierTapToken(typed)) {
            problem = u"; write it as \""_s + typed.section(u'+', 0, 0).trimmed() + u'"';
        } else if (const auto parsed = KeyTokenCodec::parseToken(typed); !parsed) {
            problem = u": it names no single known key"_s;
        } else {
            const QString form
                = KeyTokenCodec::formatToken(KeyTokenCodec::keyNameOrCode(parsed->keyCode), parsed->flags);
            if (form != typed)
                problem = u"; write it as \""_s + form + u'"';
        }
        return *problems.insert(step, problem);
    };

    QStringList warnings;
    for (const ConfigItem &item : items) {
        if (!item.isEnabled)
            continue;
        for (const QString &step : item.keys) {
            const QString &problem = problemOf(step);
            if (problem.isEmpty())
                continue;
            warnings.append(u"Item \""_s + item.name + u"\" (" + item.id.toString(QUuid::WithoutBraces)
                + u"): the step \""_s + step + u"\" never matches a typed key"_s + problem);
        }
    }
    return warnings;
}

void ConfigManager::writeDefaultConfig()
{
    const QString path = m_storageProvider->configPath();
    if (!m_loadQueue || !m_defaultApplicationResolver) {
        QStringList notes;
        const QList<ConfigItem> items = defaultItems(m_defaultApplicationResolver, &notes);
        writeDefaultItems(items, notes);
        return;
    }
    // The resolver asks the desktop, which can take seconds on a busy machine: the tray icon and
    // the windows do not wait for it, and the examples are written when it has answered.
    if (m_defaultsDelivery)
        return;
    auto delivery = std::make_shared<ReloadDelivery>(m_mainExecutor);
    m_defaultsDelivery = delivery;
    std::weak_ptr<int> alive = m_lifetime;
    m_loadQueue->post([this, alive, delivery, path, resolver = m_defaultApplicationResolver] {
        QStringList notes;
        QList<ConfigItem> items = defaultItems(resolver, &notes);
        delivery->deliver([this, alive, delivery, path, items = std::move(items), notes = std::move(notes)] {
            if (!alive.lock() || m_defaultsDelivery != delivery)
                return;
            m_defaultsDelivery.reset();
            // A file that came meanwhile (a save from the window, an edit outside, another file
            // switched to) is the user's and stays.
            if (path != m_storageProvider->configPath() || m_storageProvider->fileExists(path))
                return;
            writeDefaultItems(items, notes);
        });
    });
}

void ConfigManager::writeDefaultItems(const QList<ConfigItem> &items, const QStringList &notes)
{
    // The first start says which examples differ from the applications they are named after.
    for (const QString &line : notes)
        printLine(line);
    // The save prints its failure; with no file written, nothing is loaded, which the window and
    // the tray must say as they say a file that does not load.
    const ConfigResult saved = saveConfig(items, {});
    if (saved)
        return;
    const QString path = m_storageProvider->configPath();
    logMessage(LogLevel::Warning, u"Config"_s,
        u"The default configuration was not written to "_s + path + u": "_s + saved.error().description);
    setLoadError(u"Pellix! could not write the default configuration: "_s + saved.error().description
        + u"\nOnce the file can be written, choose Reload in the main window."_s);
}

void ConfigManager::openConfigInEditor(ConfigEditorOpener::Completion done)
{
    const QString path = m_storageProvider->configPath();
    const auto report = [path, done = std::move(done)](const std::optional<QString> &failure) {
        if (failure)
            logMessage(LogLevel::Warning, u"Config"_s,
                u"The configuration file "_s + path + u" was not opened in an editor: "_s + *failure);
        if (done)
            done(failure);
    };
    if (!m_editorOpener) {
        report(u"nothing here opens files"_s);
        return;
    }
    std::weak_ptr<int> alive = m_lifetime;
    m_editorOpener->open(path, [alive, report](const std::optional<QString> &failure) {
        if (alive.lock())
            report(failure);
    });
}

void ConfigManager::startMonitoring(bool createIfMissing)
{
    const QString path = m_storageProvider->configPath();
    if (createIfMissing && !m_storageProvider->fileExists(path) && !isLinkLoop(path))
        writeDefaultConfig();
    stopMonitoring();
    if (!m_fileMonitor)
        return;
    std::weak_ptr<int> alive = m_lifetime;
    MainExecutor *executor = &m_mainExecutor;
    m_fileMonitor->start(path, [this, alive, executor] {
        executor->post([this, alive] {
            if (alive.lock())
                scheduleReloadOnMain();
        });
    });
}

void ConfigManager::stopMonitoring()
{
    if (m_fileMonitor)
        m_fileMonitor->stop();
}

void ConfigManager::scheduleReload()
{
    if (m_mainExecutor.isMainThread()) {
        scheduleReloadOnMain();
        return;
    }
    std::weak_ptr<int> alive = m_lifetime;
    m_mainExecutor.post([this, alive] {
        if (alive.lock())
            scheduleReloadOnMain();
    });
}

void ConfigManager::scheduleReloadOnMain()
{
    // Each event restarts the interval, so a burst ends in one reload after its last event.
    cancelPendingReload();
    std::weak_ptr<int> alive = m_lifetime;
    m_pendingReload = m_mainExecutor.postAfter(0.5, [this, alive] {
        if (alive.lock())
            reloadFromWatcher();
    });
}

void ConfigManager::cancelPendingReload()
{
    m_pendingReload.cancel();
    m_pendingReload = TimerHandle();
    if (m_reloadDelivery)
        m_reloadDelivery->cancel();
    m_reloadDelivery.reset();
    // The examples being made are made again by the next load that finds no file.
    if (m_defaultsDelivery)
        m_defaultsDelivery->cancel();
    m_defaultsDelivery.reset();
}

void ConfigManager::reloadFromWatcher()
{
    m_pendingReload = TimerHandle();
    if (m_fileWatchingEnabled)
        startMonitoring(false);
    if (m_loadQueue)
        reloadOffMain();
    else
        loadConfig(false);
}

} // namespace pellix
