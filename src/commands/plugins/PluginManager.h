#pragma once

#include "commands/PluginActionExecuting.h"
#include "commands/plugins/PluginActionReference.h"
#include "commands/plugins/PluginDescriptor.h"
#include "commands/plugins/PluginMessages.h"
#include "commands/plugins/PluginProcessRunner.h"
#include "commands/plugins/PluginTrustRecord.h"
#include "config/ConfigReloadHook.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace pellix {

class UserDefaults;

/// The one catalogue of plugins: finds the packages in the application's resource folder and in
/// the user's plugin folder, publishes them sorted, and runs plugin actions and hooks.
///
/// Threads: construction, reload() and runHook() belong to the main thread. executeAction() runs on
/// the command queue; it reads a snapshot of the registry that reload() swaps under a lock.
class PluginManager final : public QObject, public PluginActionExecuting, public ConfigReloadHook
{
    Q_OBJECT
    Q_PROPERTY(QList<PluginDescriptor> descriptors READ descriptors NOTIFY descriptorsChanged)

public:
    /// Everything the catalogue talks to. Only `userDefaults` is required.
    struct Dependencies
    {
        /// Read for "pluginDisabledKeys" and "pluginTrustRecords", written by setEnabled(); must
        /// outlive the manager.
        UserDefaults *userDefaults = nullptr;
        /// Overrides the resource folder (defaultBundledPluginsPath()).
        std::optional<QString> bundledPluginsPath;
        /// Overrides the user's folder "~/.config/pellix/plugins".
        std::optional<QString> userPluginsPath;
        PluginProcessRunner processRunner;
        /// The desktop-file id of the frontmost application, when there is one. Called on the
        /// command queue for actions and on the main thread for hooks. Default: none.
        std::function<std::optional<QString>()> frontmostApplicationID;
        /// Default: the current time.
        std::function<QDateTime()> currentTime;
        /// Runs one hook's work item on a background thread. Default: Qt's global thread pool.
        std::function<void(std::function<void()>)> runInBackground;
        /// How long a bundled program started ahead of its action (prepareAction) waits for it
        /// before it is ended.
        double preparedProcessLifetime = 2.0;
    };

    static inline const QString kDisabledPluginKeysKey = QStringLiteral("pluginDisabledKeys");
    static inline const QString kTrustRecordsKey = QStringLiteral("pluginTrustRecords");

    /// Scans both folders once (reload()) before returning.
    explicit PluginManager(Dependencies dependencies, QObject *parent = nullptr);
    ~PluginManager() override;

    /// `<directory of the running executable>/../share/pellix/plugins`: build/share/pellix/plugins
    /// in the build tree and the same relative place when installed. Absent without a
    /// QCoreApplication.
    static std::optional<QString> defaultBundledPluginsPath();

    /// The actions of the active plugins for the action-type picker: plugins by name (localised,
    /// case-insensitive), each plugin's actions in manifest order. (PluginActionReference.cpp)
    static QList<PluginActionReference> actionReferences(const QHash<QString, PluginDescriptor> &activePluginsByID);
    /// The action of an active plugin; nothing when the plugin is not active or has no such action.
    static std::optional<PluginActionDescriptor> actionDescriptor(
        const QString &pluginID, const QString &actionID, const QHash<QString, PluginDescriptor> &activePluginsByID);

    QList<PluginDescriptor> descriptors() const { return m_descriptors; }
    /// A copy of the current registry; safe from any thread.
    PluginRegistry registry() const;
    QString userPluginsPath() const { return m_userPluginsPath; }
    std::optional<QString> bundledPluginsDirectory() const;

    /// Rescans both folders and replaces the descriptors and the registry. Never fails.
    void reload();

    /// The stored trust records by id, read afresh on every call. Nothing in pellix writes them.
    QHash<QString, PluginTrustRecord> trustRecords() const;
    /// Whether a stored record trusts exactly this package: its id, path, version and bundleHash.
    bool isTrusted(const PluginDescriptor &descriptor) const;

    /// Adds the descriptor to the disabled set (or removes it), writes the set sorted and reloads.
    /// Disabling an always-enabled plugin does nothing at all; any other call writes and reloads,
    /// also when the set does not change.
    void setEnabled(const PluginDescriptor &descriptor, bool enabled);
    /// A valid bundled plugin with a protected identifier: it cannot be switched off.
    static bool isAlwaysEnabled(const PluginDescriptor &descriptor);

    /// Runs the action's active plugin with "execute" and answers its response; every failure
    /// becomes a response with success false and a message. Blocks while the plugin runs.
    PluginExecutionResponse executeActionResponse(
        const ConfigAction &action, const QString &configPath, const PluginSettings &pluginSettings);
    /// PluginActionExecuting: the response's success and message.
    PluginActionResult executeAction(
        const ConfigAction &action, const QString &configPath, const PluginSettings &pluginSettings) override;
    /// PluginActionExecuting: starts the program of an active bundled plugin for the action now;
    /// the next run of that program takes it and hands it its request. Bundled programs read their
    /// request before they do anything, so one started for nothing is ended without a trace; a
    /// user's program might act at its start, so it is never started early.
    void prepareAction(const ConfigAction &action) override;

    /// Starts one "hook" run per active plugin that lists the hook, on background threads, and
    /// returns at once. Their outcome is dropped.
    void runHook(PluginHook hook, const QString &configPath, const PluginSettings &pluginSettings);

    /// ConfigReloadHook: runHook(ConfigDidReload) after every applied configuration.
    void configDidReload(const QString &configPath, const PluginSettings &pluginSettings) override;

    PluginExecutionContext makeExecutionContext(const QString &configPath) const;
    PluginExecutionContext makeExecutionContext(
        const QString &configPath, std::optional<QString> frontmostApplicationID) const;
    /// Runs the program with the request; its context (`makeExecutionContext`) is filled in while
    /// the program starts.
    PluginExecutionResponse runPluginProcess(const PluginDescriptor &descriptor, const QString &argument,
        PluginExecutionRequest request, const QString &configPath) const;

Q_SIGNALS:
    void descriptorsChanged();

private:
    std::optional<QString> frontmostApplicationID() const;
    void ensureUserPluginsDirectory();
    void migrateLegacyPluginsDirectory();
    QList<PluginDescriptor> scanDirectory(const std::optional<QString> &folder, PluginSourceKind kind) const;
    std::optional<PluginDescriptor> loadDescriptor(
        const QString &entryPath, bool isDirectory, PluginSourceKind kind) const;

    Dependencies m_dependencies;
    QString m_userPluginsPath;
    QList<PluginDescriptor> m_descriptors;
    /// The last stored trust records and their decoding (main thread only).
    mutable std::optional<std::pair<QByteArray, QHash<QString, PluginTrustRecord>>> m_decodedTrustRecords;
    mutable std::mutex m_registryMutex;
    std::shared_ptr<const PluginRegistry> m_registry;

    struct PreparedProcess
    {
        QString executablePath;
        std::shared_ptr<PluginProcessRunner::StartedProcess> process;
        /// The frontmost application when it was started, for the run that takes it.
        std::optional<QString> frontmostApplicationID;
    };
    struct PreparedSlot
    {
        std::mutex mutex;
        std::optional<PreparedProcess> prepared;
    };
    /// Shared with the thread that ends a prepared program nobody took in time.
    std::shared_ptr<PreparedSlot> m_preparedSlot = std::make_shared<PreparedSlot>();
};

} // namespace pellix
