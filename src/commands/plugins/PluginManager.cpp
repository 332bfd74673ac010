/*
 * Finds plugin packages in a bundled and a user folder, decides which of them may run, and runs
 * their executables for actions and hooks. A reload scans both folders into descriptors, lets
 * resolveRegistry settle which is active per manifest identifier, sorts the list and publishes it
 * as an immutable shared snapshot. Runs copy the snapshot pointer under a mutex and work on
 * without the lock, so a reload in between does not disturb them. Disabled keys and trust records
 * live in the user defaults and are read again while scanning. prepareAction can start a process
 * ahead, which the next execute run claims if its executable matches.
 */
#include "commands/plugins/PluginManager.h"

#include "commands/CommandResultLog.h"
#include "commands/plugins/PluginManifestValidation.h"
#include "commands/plugins/PluginPackageHash.h"
#include "commands/plugins/PluginTrust.h"
#include "config/ConfigLocations.h"
#include "config/UserDefaults.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

const QString kManifestFileName = u"plugin.json"_s;
// The leading dot matters: "clock.plugin.json" is a single-file package, while a bare
// "plugin.json" lying in the plugins folder is not.
const QString kSingleFileSuffix = u".plugin.json"_s;
const QString kDirectoryPackageTrustRequirement
    = u"User plugins must be installed in a directory containing plugin.json."_s;
const QString kConflictMessage = u"More than one trusted capability shares the same ID."_s;
const QString kShadowedMessage = u"Another capability with the same ID is active."_s;

QString lastPathComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Shown for a package whose manifest could not be read or decoded (or whose hash walk failed).
PluginDescriptor placeholderDescriptor(
    const QString &pluginPath, const QString &manifestPath, PluginSourceKind kind, const QString &error)
{
    // The file or folder name stands in for the unknown identifier, so a broken package may share
    // one with a working package. The Invalid status and the cleared enabled flag keep it out of
    // the candidates in resolveRegistry.
    PluginDescriptor descriptor;
    descriptor.manifest.id = lastPathComponent(pluginPath);
    descriptor.manifest.name = descriptor.manifest.id;
    descriptor.manifest.version = u"0.0.0"_s;
    descriptor.sourceKind = kind;
    descriptor.pluginPath = pluginPath;
    descriptor.manifestPath = manifestPath;
    descriptor.executablePath = manifestPath;
    descriptor.isTrusted = kind == PluginSourceKind::Bundled;
    descriptor.isEnabled = false;
    descriptor.status = PluginStatus::invalid(error);
    return descriptor;
}

JSONObject settingsFor(const PluginSettings &pluginSettings, const QString &pluginID)
{
    return pluginSettings.value(pluginID);
}

} // namespace

QString rawValue(PluginSourceKind kind)
{
    return kind == PluginSourceKind::Bundled ? u"bundled"_s : u"user"_s;
}

std::optional<PluginSourceKind> pluginSourceKindFromRaw(const QString &raw)
{
    // The match is exact and case-sensitive: the display name "Bundled" gives no kind, only the
    // text from rawValue does.
    if (raw == u"bundled")
        return PluginSourceKind::Bundled;
    if (raw == u"user")
        return PluginSourceKind::User;
    return std::nullopt;
}

QString displayName(PluginSourceKind kind)
{
    return kind == PluginSourceKind::Bundled ? u"Bundled"_s : u"User"_s;
}

QString PluginStatus::label() const
{
    switch (m_kind) {
    case Kind::Untrusted:
        return u"Untrusted"_s;
    case Kind::Invalid:
        return u"Error"_s;
    case Kind::Conflict:
        return u"Conflict"_s;
    case Kind::Shadowed:
        return u"Shadowed"_s;
    case Kind::Active:
        return u"Active"_s;
    case Kind::Disabled:
        // Disabled leaves the switch for the final return, so every path returns a text. Without a
        // default label a compiler can warn when a new kind is not handled here.
        break;
    }
    return u"Disabled"_s;
}

const QStringList &protectedPluginIDs()
{
    static const QStringList ids { u"core.application"_s, u"core.shortcut"_s, u"core.running-apps"_s };
    return ids;
}

// Works on its own copy of the list. Each identifier, in order of first appearance, has its
// members collected by index, a winner chosen and its statuses rewritten; the active map is filled
// at the end from the finished statuses.
PluginRegistry resolveRegistry(QList<PluginDescriptor> descriptors)
{
    PluginRegistry registry;
    QStringList identifiers;
    for (const PluginDescriptor &descriptor : descriptors)
        if (!identifiers.contains(descriptor.manifest.id))
            identifiers.append(descriptor.manifest.id);

    for (const QString &identifier : identifiers) {
        QList<qsizetype> members;
        QList<qsizetype> candidates;
        QList<qsizetype> protectedCandidates;
        for (qsizetype i = 0; i < descriptors.size(); ++i) {
            const PluginDescriptor &descriptor = descriptors[i];
            if (descriptor.manifest.id != identifier)
                continue;
            members.append(i);
            // Of the incoming status only Invalid counts here; trust and enablement come from the
            // two flags, so these must be right before the call.
            if (descriptor.isTrusted && descriptor.isEnabled
                && descriptor.status.kind() != PluginStatus::Kind::Invalid) {
                candidates.append(i);
                if (descriptor.sourceKind == PluginSourceKind::Bundled && protectedPluginIDs().contains(identifier))
                    protectedCandidates.append(i);
            }
        }

        // Example: a bundled "core.shortcut" and a trusted, enabled user package with that
        // identifier are two candidates but one protected candidate, so the bundled one wins. With
        // an unprotected identifier the same pair has no winner and both end in conflict.
        std::optional<qsizetype> winner;
        if (protectedCandidates.size() == 1)
            winner = protectedCandidates.first();
        else if (candidates.size() == 1)
            winner = candidates.first();

        if (!winner && candidates.size() >= 2) {
            for (const qsizetype i : candidates)
                descriptors[i].status = PluginStatus::conflict(kConflictMessage);
            // The remaining members keep the status they came with; loadDescriptor has already
            // marked them untrusted, disabled or invalid.
            continue;
        }
        // Without a winner there are no candidates at this point, so each member gets the reason
        // it was left out.
        for (const qsizetype i : members) {
            PluginDescriptor &descriptor = descriptors[i];
            if (winner && i == *winner) {
                descriptor.status = PluginStatus::active();
                continue;
            }
            if (descriptor.status.kind() == PluginStatus::Kind::Invalid)
                continue;
            if (!descriptor.isTrusted) {
                // Keeps the reason that loadDescriptor gave a single-file user package; a plain
                // untrusted status would lose the explanation.
                const bool keepsReason
                    = descriptor.status.kind() == PluginStatus::Kind::Untrusted && descriptor.status.text();
                descriptor.status
                    = keepsReason ? PluginStatus::untrusted(*descriptor.status.text()) : PluginStatus::untrusted();
            } else if (!descriptor.isEnabled) {
                descriptor.status = PluginStatus::disabled();
            } else {
                // Reached only beside a protected winner: a trusted, enabled and valid member is a
                // candidate, and without such a winner it would have won alone or been put in
                // conflict.
                descriptor.status = PluginStatus::shadowed(kShadowedMessage);
            }
        }
    }

    // Copies the active descriptors into the map, so this has to come before the list is moved
    // away.
    for (const PluginDescriptor &descriptor : descriptors)
        if (descriptor.status.kind() == PluginStatus::Kind::Active)
            registry.activePluginsByID.insert(descriptor.manifest.id, descriptor);
    registry.descriptors = std::move(descriptors);
    return registry;
}

PluginManager::PluginManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_registry(std::make_shared<const PluginRegistry>())
{
    // The defaults store is required and has no fallback, unlike the user folder, the clock and
    // the background runner below.
    Q_ASSERT(m_dependencies.userDefaults);
    m_userPluginsPath = m_dependencies.userPluginsPath.value_or(ConfigLocations::configFolder() + u"/plugins"_s);
    if (!m_dependencies.currentTime)
        m_dependencies.currentTime = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_dependencies.runInBackground)
        m_dependencies.runInBackground
            = [](std::function<void()> task) { QThreadPool::globalInstance()->start(std::move(task)); };
    // The first scan needs the user path set above. The registry is filled when the constructor
    // returns, but no observer can be connected yet to hear this first signal.
    reload();
}

PluginManager::~PluginManager() = default;

std::optional<QString> PluginManager::defaultBundledPluginsPath()
{
    // The application folder is known only once an application object exists; scanDirectory treats
    // the missing path as an empty folder.
    if (!QCoreApplication::instance())
        return std::nullopt;
    // An executable in /usr/bin leads to /usr/share/pellix/plugins.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../share/pellix/plugins"_s);
}

std::optional<QString> PluginManager::bundledPluginsDirectory() const
{
    // A given path wins even when it does not exist; the default location is then not tried.
    if (m_dependencies.bundledPluginsPath)
        return m_dependencies.bundledPluginsPath;
    return defaultBundledPluginsPath();
}

PluginRegistry PluginManager::registry() const
{
    std::lock_guard lock(m_registryMutex);
    // The copy is made while the lock is held, so the caller gets a value of its own that no later
    // reload changes.
    return *m_registry;
}

void PluginManager::reload()
{
    // Must precede the scan: plugins moved from an older folder would otherwise stay unseen until
    // the next reload.
    ensureUserPluginsDirectory();
    QList<PluginDescriptor> joined = scanDirectory(bundledPluginsDirectory(), PluginSourceKind::Bundled);
    joined.append(scanDirectory(m_userPluginsPath, PluginSourceKind::User));

    PluginRegistry resolved = resolveRegistry(std::move(joined));
    // The path breaks ties between equal names, so the order does not depend on which folder was
    // scanned first. Names compare by code unit: "Zeta" comes before "alpha".
    std::stable_sort(resolved.descriptors.begin(), resolved.descriptors.end(),
        [](const PluginDescriptor &lhs, const PluginDescriptor &rhs) {
            if (lhs.manifest.name != rhs.manifest.name)
                return lhs.manifest.name < rhs.manifest.name;
            return lhs.pluginPath < rhs.pluginPath;
        });

    // Copied before the next statement moves the resolved registry into the shared object. That
    // object is built outside the lock, so the mutex is held only for the pointer swap.
    m_descriptors = resolved.descriptors;
    auto published = std::make_shared<const PluginRegistry>(std::move(resolved));
    {
        std::lock_guard lock(m_registryMutex);
        m_registry = std::move(published);
    }
    // Observers may read the registry as well, so it is stored before they hear of the change.
    Q_EMIT descriptorsChanged();
}

void PluginManager::ensureUserPluginsDirectory()
{
    // Has to run before the folder is created, because the migration does nothing once the new
    // folder exists.
    migrateLegacyPluginsDirectory();
    if (!QFileInfo::exists(m_userPluginsPath))
        QDir().mkpath(m_userPluginsPath);
}

void PluginManager::migrateLegacyPluginsDirectory()
{
    // Never merged into an existing folder: the move happens only while the new one is missing.
    if (QFileInfo::exists(m_userPluginsPath))
        return;
    // Earlier versions kept the folder in ~/.config whatever $XDG_CONFIG_HOME said.
    const QString homeConfig = QDir::homePath() + u"/.config"_s;
    // Tried in this order. The first one that exists is the only one considered; a second is left
    // where it is.
    const QStringList legacyPaths { homeConfig + u"/pellix/plugins"_s, homeConfig + u"/vorrand/plugins"_s };
    for (const QString &legacyPath : legacyPaths) {
        // Both paths are cleaned so that two spellings of one folder compare equal and it is never
        // renamed onto itself.
        if (QDir::cleanPath(legacyPath) == QDir::cleanPath(m_userPluginsPath) || !QFileInfo::exists(legacyPath))
            continue;
        // A rename does not create missing parent folders, so the parent of the target is made
        // first.
        QDir().mkpath(QFileInfo(m_userPluginsPath).absolutePath());
        if (QDir().rename(legacyPath, m_userPluginsPath)) {
            // The old folder goes too once nothing is left in it (the configuration moved first).
            QDir().rmdir(QFileInfo(legacyPath).absolutePath());
        }
        return;
    }
}

QList<PluginDescriptor> PluginManager::scanDirectory(const std::optional<QString> &folder, PluginSourceKind kind) const
{
    QList<PluginDescriptor> descriptors;
    // A missing folder is no error and simply contributes no packages.
    if (!folder || !QFileInfo::exists(*folder))
        return descriptors;
    // Without QDir::Hidden, names that begin with a dot are skipped.
    const QFileInfoList entries
        = QDir(*folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // A symbolic link is not a directory package, even when it points at one.
        const bool isDirectory = entry.isDir() && !entry.isSymLink();
        if (std::optional<PluginDescriptor> descriptor = loadDescriptor(entry.filePath(), isDirectory, kind))
            descriptors.append(std::move(*descriptor));
    }
    return descriptors;
}

// Returns nothing for an entry that is no package, a placeholder when the manifest or the hash
// fails, and otherwise a full descriptor. The checks run in a fixed order: manifest, hash,
// validation, required programs, then trust and enablement. The first that fails settles the
// status.
std::optional<PluginDescriptor> PluginManager::loadDescriptor(
    const QString &entryPath, bool isDirectory, PluginSourceKind kind) const
{
    QString manifestPath;
    if (isDirectory) {
        manifestPath = entryPath + u'/' + kManifestFileName;
        // A folder without a manifest is skipped silently, whereas an unreadable manifest yields a
        // visible invalid entry.
        if (!QFileInfo::exists(manifestPath))
            return std::nullopt;
    } else {
        if (!lastPathComponent(entryPath).endsWith(kSingleFileSuffix, Qt::CaseSensitive))
            return std::nullopt;
        manifestPath = entryPath;
    }
    const QString &pluginPath = entryPath;

    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        return placeholderDescriptor(
            pluginPath, manifestPath, kind, u"Could not read "_s + manifestPath + u": "_s + file.errorString());
    DecodeResult<PluginManifest> decoded = PluginManifest::fromJsonText(file.readAll());
    if (!decoded)
        return placeholderDescriptor(pluginPath, manifestPath, kind, decoded.error().description());

    PluginDescriptor descriptor;
    descriptor.manifest = std::move(decoded).value();
    // Always relative to the manifest's folder; a leading "/" does not make it absolute.
    descriptor.executablePath
        = QDir::cleanPath(QFileInfo(manifestPath).absolutePath() + u'/' + descriptor.manifest.executable);

    // Only these packages can become trusted by the user, and the trust test below demands a hash.
    // Bundled packages are trusted by their source and need none.
    const bool isUserDirectoryPackage = kind == PluginSourceKind::User && isDirectory;
    if (isUserDirectoryPackage) {
        const Result<QString, PluginPackageHashError> hash = packageHash(pluginPath);
        if (!hash)
            return placeholderDescriptor(pluginPath, manifestPath, kind, hash.error().description());
        descriptor.bundleHash = hash.value();
    }

    // The store lists what is disabled, so a package it does not mention, such as a new one,
    // counts as enabled.
    const QStringList disabledKeys
        = m_dependencies.userDefaults->stringListValue(kDisabledPluginKeysKey).value_or(QStringList());
    descriptor.sourceKind = kind;
    descriptor.pluginPath = pluginPath;
    descriptor.manifestPath = manifestPath;
    // The key is built from the manifest identifier and the plugin path, so both must be set by
    // now. "a::/p/one" and "a::/p/two" can be disabled separately, and a package that moves gets a
    // new key.
    const bool isDisabled = disabledKeys.contains(descriptor.id());
    // Provisional values, which the early returns for invalid packages below hand out as they are.
    descriptor.isTrusted = kind == PluginSourceKind::Bundled;
    descriptor.isEnabled = !isDisabled;
    descriptor.status = PluginStatus::active();

    const QStringList messages = validateManifest(
        descriptor.manifest, descriptor.executablePath, isDirectory ? std::optional(pluginPath) : std::nullopt);
    if (!messages.isEmpty()) {
        // An invalid user package stays untrusted; an invalid bundled one keeps its stored flag.
        descriptor.status = PluginStatus::invalid(messages.join(u' '));
        return descriptor;
    }
    // Without its program the plugin fails every action it is asked for: say so before that.
    for (const QString &program : descriptor.manifest.requiredPrograms.value_or(QStringList())) {
        // Programs are looked up in the search path of this process. The first missing one ends
        // the check, so the message names just one.
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            descriptor.status = PluginStatus::invalid(
                u"The program \""_s + program + u"\" that this capability runs is not installed."_s);
            return descriptor;
        }
    }

    if (kind == PluginSourceKind::Bundled) {
        // Overrides a stored disabled key, so a protected package is active even if its key is in
        // the list.
        if (protectedPluginIDs().contains(descriptor.manifest.id))
            descriptor.isEnabled = true;
        descriptor.status = descriptor.isEnabled ? PluginStatus::active() : PluginStatus::disabled();
        return descriptor;
    }
    // A single-file package has no hash, so the trust records are not consulted for it.
    if (descriptor.bundleHash && isTrusted(descriptor)) {
        descriptor.isTrusted = true;
        descriptor.status = isDisabled ? PluginStatus::disabled() : PluginStatus::active();
        return descriptor;
    }
    // Clears the flag whatever the store says, but leaves the stored keys alone: once the package
    // is trusted, the next scan goes by the user's stored choice again.
    descriptor.isTrusted = false;
    descriptor.isEnabled = false;
    // A single-file user package can never be trusted: only directory packages have a hash.
    descriptor.status
        = isDirectory ? PluginStatus::untrusted() : PluginStatus::untrusted(kDirectoryPackageTrustRequirement);
    return descriptor;
}

QHash<QString, PluginTrustRecord> PluginManager::trustRecords() const
{
    const std::optional<QByteArray> data = m_dependencies.userDefaults->dataValue(kTrustRecordsKey);
    // No stored bytes means no records. The cached decoding may stay, since it is compared with
    // the stored bytes before each use.
    if (!data)
        return {};
    // A reload asks once per user package; the store is read every time, decoded only when it changed.
    if (!m_decodedTrustRecords || m_decodedTrustRecords->first != *data)
        m_decodedTrustRecords.emplace(*data, decodeTrustRecords(*data));
    return m_decodedTrustRecords->second;
}

bool PluginManager::isTrusted(const PluginDescriptor &descriptor) const
{
    return isPluginTrusted(descriptor, trustRecords());
}

bool PluginManager::isAlwaysEnabled(const PluginDescriptor &descriptor)
{
    // A protected package that is invalid can be switched off. Once it is valid again,
    // loadDescriptor enables it regardless of the stored key.
    return descriptor.sourceKind == PluginSourceKind::Bundled && protectedPluginIDs().contains(descriptor.manifest.id)
        && descriptor.status.kind() != PluginStatus::Kind::Invalid;
}

void PluginManager::setEnabled(const PluginDescriptor &descriptor, bool enabled)
{
    // Nothing is stored and no reload happens. Enabling still goes through and clears a leftover
    // key.
    if (!enabled && isAlwaysEnabled(descriptor))
        return;
    QStringList keys = m_dependencies.userDefaults->stringListValue(kDisabledPluginKeysKey).value_or(QStringList());
    const QString key = descriptor.id();
    // Removing before appending leaves the key in the list once or not at all, whatever was stored
    // before.
    keys.removeAll(key);
    if (!enabled)
        keys.append(key);
    keys.sort(Qt::CaseSensitive);
    keys.removeDuplicates();
    m_dependencies.userDefaults->setValue(kDisabledPluginKeysKey, keys);
    // The keys must be stored first, because the scan reads them. A full reload settles conflicts
    // anew: disabling one of two conflicting packages leaves the other as the lone candidate, and
    // it becomes active.
    reload();
}

std::optional<QString> PluginManager::frontmostApplicationID() const
{
    return m_dependencies.frontmostApplicationID ? m_dependencies.frontmostApplicationID() : std::nullopt;
}

PluginExecutionContext PluginManager::makeExecutionContext(const QString &configPath) const
{
    return makeExecutionContext(configPath, frontmostApplicationID());
}

PluginExecutionContext PluginManager::makeExecutionContext(
    const QString &configPath, std::optional<QString> frontmostApplicationID) const
{
    PluginExecutionContext context;
    context.configPath = configPath;
    context.frontmostAppBundleID = std::move(frontmostApplicationID);
    // Taken when the context is made, so a process started ahead gets the time of its run and not
    // that of its start.
    context.timestamp = pluginTimestamp(m_dependencies.currentTime());
    return context;
}

PluginExecutionResponse PluginManager::executeActionResponse(
    const ConfigAction &action, const QString &configPath, const PluginSettings &pluginSettings)
{
    std::shared_ptr<const PluginRegistry> registry;
    {
        std::lock_guard lock(m_registryMutex);
        registry = m_registry;
    }
    const auto active = registry->activePluginsByID.constFind(action.pluginID);
    // The map holds active plugins only, so an unknown, disabled, untrusted, shadowed or
    // conflicting plugin gives the same message.
    if (active == registry->activePluginsByID.constEnd())
        return PluginExecutionResponse::failure(u"Plugin '"_s + action.pluginID + u"' is unavailable."_s);
    // The iterator points into the snapshot, which the reset below may destroy. The copy lets a
    // long run go on without keeping an old registry alive.
    const PluginDescriptor descriptor = *active;
    registry.reset();

    PluginExecutionRequest request;
    request.pluginID = action.pluginID;
    request.actionID = action.actionID;
    request.params = action.params;
    // The context stays unset here; runPluginProcess fills it in when the input is made.
    request.settings = settingsFor(pluginSettings, action.pluginID);
    return runPluginProcess(descriptor, u"execute"_s, std::move(request), configPath);
}

PluginActionResult PluginManager::executeAction(
    const ConfigAction &action, const QString &configPath, const PluginSettings &pluginSettings)
{
    const PluginExecutionResponse response = executeActionResponse(action, configPath, pluginSettings);
    return PluginActionResult { response.success, response.message };
}

PluginExecutionResponse PluginManager::runPluginProcess(const PluginDescriptor &descriptor,
    const QString &argument, PluginExecutionRequest request, const QString &configPath) const
{
    // Parameters or settings that cannot be encoded fail before anything starts; the context, made
    // of text alone, always can be.
    if (const Result<QByteArray, JSONEncodingError> encoded = request.encoded(); !encoded)
        return PluginExecutionResponse::failure(encoded.error().description());

    std::shared_ptr<PluginProcessRunner::StartedProcess> prepared;
    std::optional<QString> preparedFrontmostApplicationID;
    if (argument == u"execute") {
        std::lock_guard lock(m_preparedSlot->mutex);
        // Matched by executable path, not by plugin or action: the process was started with the
        // same argument and learns its request only from the input, so it can serve whichever
        // action of that executable comes next.
        if (m_preparedSlot->prepared && m_preparedSlot->prepared->executablePath == descriptor.executablePath) {
            prepared = std::move(m_preparedSlot->prepared->process);
            preparedFrontmostApplicationID = std::move(m_preparedSlot->prepared->frontmostApplicationID);
        }
        // Another program's run: the one started for nothing ends now rather than later.
        m_preparedSlot->prepared.reset();
    }
    // The context asks the X server for the frontmost application, a few round trips that take
    // milliseconds on a busy machine: they overlap the program's start instead of coming before it.
    // A program started ahead had it looked up then.
    const auto makeInput = [&]() -> std::optional<QByteArray> {
        // An application the early lookup did not find stays absent and is not looked up again.
        // The identifier is moved out, so this counts on being called once per run.
        request.context = prepared ? makeExecutionContext(configPath, std::move(preparedFrontmostApplicationID))
                                   : makeExecutionContext(configPath);
        const Result<QByteArray, JSONEncodingError> encoded = request.encoded();
        return encoded ? std::optional<QByteArray>(encoded.value()) : std::nullopt;
    };
    const PluginProcessResult result = prepared ? m_dependencies.processRunner.run(prepared, makeInput)
                                                : m_dependencies.processRunner.run(descriptor.executablePath, argument, makeInput);
    if (!result.isSuccess())
        return PluginExecutionResponse::failure(result.error().errorDescription());

    const PluginProcessOutput &output = result.output();
    // A non-zero exit is a failure whatever standard output holds. Exit code 1 with "no window"
    // and a newline on standard error gives the message "no window"; blank error output gives the
    // fixed text.
    if (output.exitCode != 0) {
        const QString message = output.standardError.trimmed();
        return PluginExecutionResponse::failure(message.isEmpty() ? u"The plugin exited with an error."_s : message);
    }
    // Exit code 0 alone is not success: the output must decode as a response, whose own success
    // flag then counts.
    const DecodeResult<PluginExecutionResponse> response
        = PluginExecutionResponse::fromJsonText(output.standardOutput.trimmed().toUtf8());
    if (!response)
        return PluginExecutionResponse::failure(response.error().description());
    // Beside a response, standard error holds what the message leaves out (a whole error output of
    // which the message shows a line): the log keeps it.
    if (const QString said = output.standardError.trimmed(); !said.isEmpty()) {
        logMessage(response.value().success ? LogLevel::Info : LogLevel::Warning,
            QString::fromUtf16(kCommandResultCategory),
            u"Plugin '"_s + descriptor.manifest.id + u"' wrote to standard error: "_s + said);
    }
    return response.value();
}

// Starts the action's executable with the argument of an execute run and leaves it in the slot,
// where runPluginProcess claims it or the thread below drops it. Failures are silent, because the
// action can still start its own process.
void PluginManager::prepareAction(const ConfigAction &action)
{
    std::shared_ptr<const PluginRegistry> registry;
    {
        std::lock_guard lock(m_registryMutex);
        registry = m_registry;
    }
    const auto active = registry->activePluginsByID.constFind(action.pluginID);
    // Only bundled plugins are started ahead; a user plugin's program starts no earlier than the
    // action itself.
    if (active == registry->activePluginsByID.constEnd() || active->sourceKind != PluginSourceKind::Bundled)
        return;
    const QString executablePath = active->executablePath;
    registry.reset();
    std::shared_ptr<PluginProcessRunner::StartedProcess> process
        = m_dependencies.processRunner.start(executablePath, u"execute"_s, nullptr);
    if (!process)
        return; // the run itself will say why
    // Taken before the pointer is moved into the slot. Being weak, it lets the thread recognise
    // this process without keeping it alive after a run has claimed and finished it.
    std::weak_ptr<PluginProcessRunner::StartedProcess> watched = process;
    // Looked up while the program starts, off the path after the pause. The keyboard is held
    // through the pause and the overlay takes no focus, so the application in front now is the
    // one the sequence was typed in, as it would be once the pause is over.
    std::optional<QString> frontmost = frontmostApplicationID();
    {
        std::lock_guard lock(m_preparedSlot->mutex);
        // The slot holds one process at most, so a new preparation replaces an earlier one that
        // nobody claimed.
        m_preparedSlot->prepared = PreparedProcess { executablePath, std::move(process), std::move(frontmost) };
    }
    // Nobody took it in time (the sequence was left, or the action became a choice): it ends.
    const auto lifetime = std::chrono::duration<double>(std::max(0.0, m_dependencies.preparedProcessLifetime));
    // The detached thread may outlive the manager, so it captures a weak pointer to the slot and
    // not the manager itself.
    std::thread([slot = std::weak_ptr<PreparedSlot>(m_preparedSlot), watched, lifetime] {
        std::this_thread::sleep_for(lifetime);
        const std::shared_ptr<PreparedSlot> alive = slot.lock();
        if (!alive)
            return;
        // Declared outside the locked block so that the last reference goes after the mutex is
        // released; a run waiting for the slot is not held up while the process ends.
        std::shared_ptr<PluginProcessRunner::StartedProcess> unclaimed;
        {
            std::lock_guard lock(alive->mutex);
            // Compares identity, since the slot may by now hold a newer preparation, which has its
            // own thread and must survive this one.
            if (alive->prepared && alive->prepared->process == watched.lock())
                unclaimed = std::move(alive->prepared->process);
            if (unclaimed)
                alive->prepared.reset();
        }
    }).detach();
}

void PluginManager::runHook(PluginHook hook, const QString &configPath, const PluginSettings &pluginSettings)
{
    // Kept for the whole loop, which walks the map inside this snapshot. The map is a hash, so the
    // hooks start in no particular order.
    std::shared_ptr<const PluginRegistry> registry;
    {
        std::lock_guard lock(m_registryMutex);
        registry = m_registry;
    }
    for (const PluginDescriptor &descriptor : registry->activePluginsByID) {
        if (!descriptor.manifest.hooks || !descriptor.manifest.hooks->contains(hook))
            continue;
        PluginHookRequest request;
        request.pluginID = descriptor.manifest.id;
        request.hook = hook;
        request.settings = settingsFor(pluginSettings, descriptor.manifest.id);
        request.context = makeExecutionContext(configPath);
        // A request that cannot be encoded still runs the hook, with its input closed at once.
        const Result<QByteArray, JSONEncodingError> encoded = request.encoded();
        std::optional<QByteArray> input;
        if (encoded)
            input = encoded.value();
        // The task captures the runner, the path and the finished input by value, so it depends on
        // neither the manager nor the registry while it runs.
        m_dependencies.runInBackground(
            [runner = m_dependencies.processRunner, executablePath = descriptor.executablePath, input] {
                // Hooks are fire-and-forget: output, exit code and errors are all dropped.
                runner.run(executablePath, u"hook"_s, input);
            });
    }
}

void PluginManager::configDidReload(const QString &configPath, const PluginSettings &pluginSettings)
{
    runHook(PluginHook::ConfigDidReload, configPath, pluginSettings);
}

} // namespace pellix
