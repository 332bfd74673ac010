/*
 * Turns requests to open URLs, applications and documents into detached processes or window
 * activations. A request that can carry an answer runs on a worker queue: a desktop entry becomes
 * an argument vector, an executable is started by its path, and whatever else exists is handed to
 * xdg-open. Before a new process starts, the activator may be asked for a running instance, and a
 * hit ends the request there. Each step returns an outcome that the queued closure passes to the
 * completion; only the xdg-open route returns none and completes later by itself. Plain opens
 * bypass the queue and report just whether xdg-open started.
 */
#include "platform/xdg/XdgWorkspace.h"

#include "platform/xdg/DesktopEntryExec.h"
#include "platform/xdg/DetachedProcess.h"
#include "platform/xdg/XdgApplicationDirectories.h"
#include "platform/xdg/XdgOpen.h"

#include <QFileInfo>

#include <atomic>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

// "x-terminal-emulator", "-e" in front of a terminal entry's own arguments.
constexpr qsizetype kTerminalPrefixLength = 2;

} // namespace

// Absent tells the caller to go on and start a process. An unconfirmed activation yields both an
// application and an error, so a completion must not take an error to mean that nothing runs.
std::optional<XdgWorkspace::Outcome> XdgWorkspace::runningInstance(
    const DesktopApplicationActivation &activation, const QUrl &url)
{
    const RunningApplication running { .processIdentifier = activation.processIdentifier,
        .bundleURL = url,
        .wasAlreadyRunning = true };
    switch (activation.outcome) {
    case DesktopApplicationActivation::Outcome::Activated:
        return Outcome { running, std::nullopt };
    case DesktopApplicationActivation::Outcome::NotConfirmed:
        // It runs, so nothing failed to start; the activation is only unconfirmed.
        return Outcome { running, u"the running application did not become active: "_s + url.toLocalFile() };
    case DesktopApplicationActivation::Outcome::NotRunning:
        break;
    }
    return std::nullopt;
}

XdgWorkspace::XdgWorkspace(std::shared_ptr<DesktopApplicationActivating> activator)
    : XdgWorkspace(std::move(activator), kXdgOpenSettleMs)
{ }

// The settle time is copied into each queued request and applies to documents and folders opened
// there; `openURL` keeps the default of `openWithXdgOpen`.
XdgWorkspace::XdgWorkspace(std::shared_ptr<DesktopApplicationActivating> activator, int settleMs)
    : m_activator(std::move(activator))
    , m_xdgOpenSettleMs(settleMs)
    , m_queue(std::make_unique<ThreadSerialExecutor>(QString::fromUtf16(kBundleIdentifier) + u".workspace"_s))
{ }

bool XdgWorkspace::openURL(const QUrl &url) const
{
    if (!url.isValid() || url.isEmpty())
        return false;
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
        return false;
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString();
    // Only a failed start is told before the call returns; nothing waits for a later answer, so a
    // failure is logged.
    auto notStarted = std::make_shared<std::atomic<bool>>(false);
    // The callback may run on the reaper's thread after this function has returned, so the flag is
    // shared and atomic rather than a local captured by reference.
    openWithXdgOpen(target, [target, notStarted](const XdgOpenOutcome &outcome) {
        if (outcome.processIdentifier == 0)
            *notStarted = true;
        if (outcome.failure)
            logMessage(LogLevel::Warning, u"Workspace"_s, u"xdg-open "_s + target + u": "_s + *outcome.failure);
    });
    // Process id 0 is reported on this thread before `openWithXdgOpen` returns, so the flag is
    // already final for a failed start. If xdg-open starts and later exits with status 3, the
    // result here is still true and only the log tells of it.
    return !*notStarted;
}

std::optional<QUrl> XdgWorkspace::applicationURL(const QString &desktopFileId) const
{
    const auto path = XdgApplicationDirectories::findDesktopEntry(desktopFileId);
    return path ? std::optional(QUrl::fromLocalFile(*path)) : std::nullopt;
}

// Hidden entries have no identifier, but TryExec is not consulted: an entry whose program is not
// installed still gets one, although opening it is refused.
std::optional<QString> XdgWorkspace::bundleIdentifier(const QUrl &url) const
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (!path.endsWith(u".desktop"))
        return std::nullopt;
    const auto entry = DesktopEntry::load(path);
    if (!entry || !entry->isApplication() || entry->hidden)
        return std::nullopt;
    return XdgApplicationDirectories::desktopFileId(path).value_or(QFileInfo(path).fileName());
}

// `error` must not be null, and it is written only on failure. With Terminal=true, an Exec line
// parsed to {"htop"} gives {"x-terminal-emulator", "-e", "htop"}; `kTerminalPrefixLength` has to
// match the number of arguments put in front here.
QStringList XdgWorkspace::launchArguments(const DesktopEntry &entry, QString *error)
{
    const DesktopEntryExecCommand command = parseDesktopEntryExec(
        entry.exec, DesktopEntryExecContext { .icon = entry.icon, .name = entry.name, .location = entry.filePath });
    if (!command.isValid()) {
        *error = command.error;
        return {};
    }
    if (!entry.terminal)
        return command.arguments;
    return QStringList { u"x-terminal-emulator"_s, u"-e"_s } + command.arguments;
}

void XdgWorkspace::openApplication(
    const QUrl &url, const ApplicationOpenConfiguration &configuration, ApplicationOpenCompletion completion)
{
    // Captures copies instead of `this`, so a request that is already running does not depend on
    // the workspace's members.
    m_queue->post([activator = m_activator, url, configuration, completion = std::move(completion),
                      settleMs = m_xdgOpenSettleMs] {
        // No outcome means the completion now belongs to the xdg-open callback; calling it here
        // too would answer twice.
        if (const auto outcome = openOnQueue(activator.get(), url, configuration, completion, settleMs); outcome)
            if (completion)
                completion(outcome->application, outcome->error);
    });
}

std::optional<XdgWorkspace::Outcome> XdgWorkspace::openOnQueue(DesktopApplicationActivating *activator,
    const QUrl &url, const ApplicationOpenConfiguration &configuration, const ApplicationOpenCompletion &completion,
    int settleMs)
{
    if (!url.isLocalFile())
        return Outcome { std::nullopt, u"not a file URL: "_s + url.toString() };
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists())
        return Outcome { std::nullopt, u"no such file: "_s + path };
    // A file with this suffix never falls through to xdg-open: if it is no usable entry, the
    // request fails. A folder with such a name is treated like other folders.
    if (info.isFile() && path.endsWith(u".desktop"))
        return openDesktopEntry(activator, path, configuration);

    QString error;
    // Folders usually carry the execute permission as well, so the file check is what keeps them
    // on the xdg-open route.
    const bool executable = info.isFile() && info.isExecutable();
    // A program already running with a window is that window, whatever the window says of itself
    // (older clients name neither a class nor their process).
    if (executable && configuration.allowsRunningApplicationSubstitution && activator)
        if (auto running = runningInstance(activator->activateRunningApplication({}, info.canonicalFilePath()), url))
            return *running;
    if (!executable) {
        // A document or folder opens in its application only if xdg-open finds one: the answer
        // waits for it, off this queue.
        openWithXdgOpen(
            path,
            [url, completion](const XdgOpenOutcome &outcome) {
                if (!completion)
                    return;
                if (outcome.failure)
                    completion(std::nullopt, *outcome.failure);
                else
                    completion(RunningApplication { .processIdentifier = outcome.processIdentifier, .bundleURL = url },
                        std::nullopt);
            },
            settleMs);
        return std::nullopt;
    }
    const auto pid = spawnDetached({ path }, QString(), &error);
    if (!pid)
        return Outcome { std::nullopt, error };
    return Outcome { RunningApplication { .processIdentifier = *pid, .bundleURL = url }, std::nullopt };
}

XdgWorkspace::Outcome XdgWorkspace::openDesktopEntry(
    DesktopApplicationActivating *activator, const QString &path, const ApplicationOpenConfiguration &configuration)
{
    const QUrl url = QUrl::fromLocalFile(path);
    QString error;
    const auto entry = DesktopEntry::load(path, &error);
    if (!entry)
        return { std::nullopt, error };
    if (!entry->isApplication())
        return { std::nullopt, u"not an application entry: "_s + path };
    if (entry->hidden)
        return { std::nullopt, u"the entry is hidden (Hidden=true): "_s + path };
    if (!entry->isInstalledApplication())
        return { std::nullopt, u"program not found: "_s + entry->tryExec + u" (TryExec of "_s + path + u')' };
    // Built before looking for a running instance, since the class guess below needs the program
    // name from it.
    const QStringList arguments = launchArguments(*entry, &error);
    if (arguments.isEmpty())
        return { std::nullopt, error };

    if (configuration.allowsRunningApplicationSubstitution && activator) {
        // Without StartupWMClass, window classes usually follow the entry's or the program's name.
        // The program is the Exec line's, never the terminal in front of it: a terminal started
        // as x-terminal-emulator carries that name as its class, and every terminal entry would
        // then activate any such terminal instead of starting.
        QStringList classes;
        if (!entry->startupWMClass.isEmpty()) {
            classes.append(entry->startupWMClass);
        } else {
            // For {"x-terminal-emulator", "-e", "/usr/bin/htop"} this takes index 2, giving the
            // class "htop"; without a terminal it takes index 0. `value` returns an empty string
            // when the index is out of range.
            const QString program = arguments.value(entry->terminal ? kTerminalPrefixLength : 0);
            // Only the last suffix is dropped: "org.example.App.desktop" gives "org.example.App",
            // where `baseName` would leave just "org".
            classes.append(QFileInfo(path).completeBaseName());
            classes.append(QFileInfo(program).fileName());
        }
        if (auto running = runningInstance(activator->activateRunningApplication(classes, QString()), url))
            return *running;
    }

    // Checked only once a new process is needed, so a missing folder does not prevent activating a
    // running instance.
    if (!entry->workingDirectory.isEmpty() && !QFileInfo(entry->workingDirectory).isDir())
        return { std::nullopt, u"working directory does not exist: "_s + entry->workingDirectory };
    const auto pid = spawnDetached(arguments, entry->workingDirectory, &error);
    if (!pid)
        return { std::nullopt, error };
    return { RunningApplication { .processIdentifier = *pid, .bundleURL = url }, std::nullopt };
}

// Each closure holds its own reference, so the workspace and its queue last until the last copy of
// these closures is gone. The pointer must not be null, as the closures dereference it unchecked
// when called.
WorkspaceApplicationLauncher makeXdgWorkspaceApplicationLauncher(std::shared_ptr<XdgWorkspace> workspace)
{
    WorkspaceApplicationLauncher launcher;
    launcher.openURL = [workspace](const QUrl &url) { return workspace->openURL(url); };
    launcher.applicationURLResolver = [workspace](const QString &id) { return workspace->applicationURL(id); };
    launcher.openApplicationRequest = [workspace](const QUrl &url, const ApplicationOpenConfiguration &configuration,
                                          ApplicationOpenCompletion completion) {
        workspace->openApplication(url, configuration, std::move(completion));
    };
    launcher.bundleIdentifierReader = [workspace](const QUrl &url) { return workspace->bundleIdentifier(url); };
    return launcher;
}

} // namespace pellix
