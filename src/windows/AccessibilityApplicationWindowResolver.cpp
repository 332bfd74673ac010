/*
 * Finds the windows of the application at a given path, offers them as choices and activates one
 * by its id. A listing goes from the path to the running processes, from each process to its
 * windows, taken from the observation store or from a new snapshot, and from those to titled
 * choices. makeWindowChoices also replaces the cached activation targets that activateWindow looks
 * ids up in, so an id works only if the latest listing to get that far contained it. A listing
 * that finds no process returns earlier and leaves the cache as it was.
 */
#include "windows/AccessibilityApplicationWindowResolver.h"

#include "windows/ObservedTrackedWindows.h"
#include "windows/RunningApplicationGroups.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pellix {

QString comparableBundlePath(const QString &path)
{
    // A relative path is taken from the root, not from the current directory:
    // "Applications/Foo.app" ends up as "/applications/foo.app" if no such file exists.
    const QFileInfo info(QDir::cleanPath(QDir(QDir::rootPath()).absoluteFilePath(path)));
    // canonicalFilePath resolves symbolic links but is empty for a path that does not exist.
    QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty())
        resolved = info.absoluteFilePath();
    return QDir::cleanPath(resolved).toLower();
}

AccessibilityApplicationWindowResolver::AccessibilityApplicationWindowResolver(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    // Q_ASSERT checks in debug builds only. bundleIdentifierAtPath and beginWindowListing may be
    // empty and are tested where they are called.
    Q_ASSERT(m_dependencies.runningApplicationProvider && m_dependencies.windowOrderingProvider
        && m_dependencies.allSpacesWindowSnapshotter && m_dependencies.windowObservationStore
        && m_dependencies.privateWindowServer && m_dependencies.windowActivator);
}

std::optional<RunningApplication> AccessibilityApplicationWindowResolver::runningApplicationForPath(
    const QString &applicationPath)
{
    const QList<RunningApplication> processes = runningProcessesForPath(applicationPath);
    return processes.isEmpty() ? std::nullopt : std::optional(processes.first());
}

QList<RunningApplication> AccessibilityApplicationWindowResolver::runningProcessesForPath(const QString &applicationPath)
{
    const QString target = comparableBundlePath(applicationPath);
    const QList<RunningApplication> running = m_dependencies.runningApplicationProvider->runningApplications();
    const std::optional<QString> bundleIdentifier = m_dependencies.bundleIdentifierAtPath
        ? m_dependencies.bundleIdentifierAtPath(applicationPath)
        : std::nullopt;
    // The identifier pass covers the whole list before any path is compared, so an identifier
    // match in third place wins over a path match in first. An empty identifier is skipped, since
    // it would match any process that reports an empty one.
    std::optional<RunningApplication> found;
    if (bundleIdentifier && !bundleIdentifier->isEmpty())
        for (const RunningApplication &application : running)
            if (!found && application.bundleIdentifier == bundleIdentifier)
                found = application;
    for (const RunningApplication &application : running)
        if (!found && application.bundleURL && application.bundleURL->isLocalFile()
            && comparableBundlePath(application.bundleURL->toLocalFile()) == target)
            found = application;
    if (!found)
        return {};
    // The match comes first because makeWindowChoices takes the application's name from the first
    // entry; the process id test keeps it from being listed twice.
    QList<RunningApplication> processes { *found };
    const QString key = runningApplicationGroupKey(*found);
    for (const RunningApplication &application : running)
        if (application.processIdentifier != found->processIdentifier && runningApplicationGroupKey(application) == key)
            processes.append(application);
    return processes;
}

QList<TrackedWindow> AccessibilityApplicationWindowResolver::allSpacesWindows(const RunningApplication &application)
{
    WindowObservationCaching &store = *m_dependencies.windowObservationStore;
    // Read before the snapshot, so markReconciled gets the generation the snapshot started from
    // and not one that may have moved on while the windows were being read.
    const quint64 generation = store.reconciliationGeneration(application.processIdentifier);
    const QList<WindowOrderKey> order = m_dependencies.windowOrderingProvider->orderedWindowKeys();
    QList<TrackedWindow> windows = m_dependencies.allSpacesWindowSnapshotter->windows(application, order);
    store.markReconciled(application.processIdentifier, generation);
    return windows;
}

QList<TrackedWindow> AccessibilityApplicationWindowResolver::observedWindows(const RunningApplication &application)
{
    return observedTrackedWindows(*m_dependencies.windowObservationStore, application.processIdentifier,
        m_dependencies.windowEligibility, *m_dependencies.privateWindowServer);
}

QList<TrackedWindow> AccessibilityApplicationWindowResolver::applicationWindows(const QList<RunningApplication> &processes,
    const std::function<QList<TrackedWindow>(const RunningApplication &)> &windowsOf)
{
    QList<TrackedWindow> windows;
    for (const RunningApplication &process : processes)
        windows += windowsOf(process);
    // A single process keeps the order windowsOf returned, and no window order is fetched for it.
    if (processes.size() > 1)
        windows = mergeApplicationWindows(windows, m_dependencies.windowOrderingProvider->orderedWindowKeys());
    return windows;
}

QList<ApplicationWindowChoice> AccessibilityApplicationWindowResolver::windowChoices(const QString &applicationPath)
{
    // The handle must stay in scope until the method returns, so that the process lookup and all
    // window reads below belong to one listing.
    const std::shared_ptr<void> listing
        = m_dependencies.beginWindowListing ? m_dependencies.beginWindowListing() : nullptr;
    const QList<RunningApplication> processes = runningProcessesForPath(applicationPath);
    if (processes.isEmpty())
        return {};
    WindowObservationCaching &store = *m_dependencies.windowObservationStore;
    QList<TrackedWindow> windows
        = applicationWindows(processes, [this](const RunningApplication &process) { return observedWindows(process); });
    // Two observed windows are enough for a choice, however old the store's view is.
    if (windows.size() <= 1) {
        bool stale = false;
        for (const RunningApplication &process : processes)
            stale = stale || store.needsReconciliation(process.processIdentifier, m_dependencies.cacheMaximumAge);
        if (stale)
            windows = applicationWindows(processes, [&](const RunningApplication &process) {
                // Asked again for each process, so only those with an old view get a snapshot: if
                // A is stale and B is not, A is snapshotted and B is read from the store once
                // more.
                return store.needsReconciliation(process.processIdentifier, m_dependencies.cacheMaximumAge)
                    ? allSpacesWindows(process)
                    : observedWindows(process);
            });
    }
    return makeWindowChoices(processes, applicationPath, windows);
}

// Absent means the application does not run, while an empty list means it runs without windows to
// offer. Unlike windowChoices, this has no shortcut for two or more windows: every stale process
// is snapshotted.
std::optional<QList<ApplicationWindowChoice>> AccessibilityApplicationWindowResolver::refreshedWindowChoices(
    const QString &applicationPath)
{
    const std::shared_ptr<void> listing
        = m_dependencies.beginWindowListing ? m_dependencies.beginWindowListing() : nullptr;
    const QList<RunningApplication> processes = runningProcessesForPath(applicationPath);
    if (processes.isEmpty())
        return std::nullopt;
    WindowObservationCaching &store = *m_dependencies.windowObservationStore;
    const QList<TrackedWindow> windows = applicationWindows(processes, [&](const RunningApplication &process) {
        return store.needsReconciliation(process.processIdentifier, m_dependencies.cacheMaximumAge)
            ? allSpacesWindows(process)
            : observedWindows(process);
    });
    return makeWindowChoices(processes, applicationPath, windows);
}

QList<ApplicationWindowChoice> AccessibilityApplicationWindowResolver::makeWindowChoices(
    const QList<RunningApplication> &processes, const QString &applicationPath, const QList<TrackedWindow> &windows)
{
    // The list must not be empty; both callers return before this point when it is.
    const RunningApplication &application = processes.first();
    QString name = application.localizedName.value_or(QString());
    if (!application.localizedName)
        name = QFileInfo(applicationPath).completeBaseName();
    QHash<qint32, RunningApplication> processOf;
    for (const RunningApplication &process : processes)
        processOf.insert(process.processIdentifier, process);
    QHash<QString, RunningApplicationWindowActivation> activations;
    QList<ApplicationWindowChoice> choices;
    for (qsizetype n = 0; n < windows.size(); ++n) {
        const TrackedWindow &window = windows[n];
        const QString id = window.identity.text();
        // A window whose process is not in the list falls back to the first process.
        activations.insert(id,
            RunningApplicationWindowActivation {
                processOf.value(window.identity.processIdentifier, application), window.identity, window.axElement });
        QString title = window.title.trimmed();
        // The number is the window's place in the whole list, not a count of untitled ones: for
        // "Notes" followed by an untitled window of Foo, the second becomes "Foo Window 2".
        if (title.isEmpty())
            title = name + u" Window "_s + QString::number(n + 1);
        choices.append({ id, title, window.spaceDescription });
    }
    // The new table is filled before the lock is taken. The lock is declared after `activations`,
    // so it is released first and the old targets are destroyed outside it. An empty listing
    // empties the cache too.
    std::lock_guard lock(m_cachedWindowActivationsLock);
    m_cachedWindowActivationsByID.swap(activations);
    return choices;
}

bool AccessibilityApplicationWindowResolver::activateWindow(const QString &choiceID, const QString &applicationPath)
{
    // Cached targets can outlast the application, so one that has quit is refused here.
    if (!runningApplicationForPath(applicationPath))
        return false;
    std::optional<RunningApplicationWindowActivation> activation;
    {
        // The target is copied under the lock and activated after its release, so a listing on
        // another thread does not wait for the activation.
        std::lock_guard lock(m_cachedWindowActivationsLock);
        if (const auto found = m_cachedWindowActivationsByID.constFind(choiceID);
            found != m_cachedWindowActivationsByID.cend())
            activation = *found;
    }
    return activation && m_dependencies.windowActivator->activateRunningApplicationWindow(*activation);
}

} // namespace pellix
