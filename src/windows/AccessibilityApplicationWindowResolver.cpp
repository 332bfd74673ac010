#include "windows/AccessibilityApplicationWindowResolver.h"

#include "windows/ObservedTrackedWindows.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pellix {

QString comparableBundlePath(const QString &path)
{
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
    Q_ASSERT(m_dependencies.runningApplicationProvider && m_dependencies.windowOrderingProvider
        && m_dependencies.allSpacesWindowSnapshotter && m_dependencies.windowObservationStore
        && m_dependencies.privateWindowServer && m_dependencies.windowActivator);
}

std::optional<RunningApplication> AccessibilityApplicationWindowResolver::runningApplicationForPath(
    const QString &applicationPath)
{
    const QString target = comparableBundlePath(applicationPath);
    const QList<RunningApplication> running = m_dependencies.runningApplicationProvider->runningApplications();
    const std::optional<QString> bundleIdentifier = m_dependencies.bundleIdentifierAtPath
        ? m_dependencies.bundleIdentifierAtPath(applicationPath)
        : std::nullopt;
    if (bundleIdentifier && !bundleIdentifier->isEmpty())
        for (const RunningApplication &application : running)
            if (application.bundleIdentifier == bundleIdentifier)
                return application;
    for (const RunningApplication &application : running)
        if (application.bundleURL && application.bundleURL->isLocalFile()
            && comparableBundlePath(application.bundleURL->toLocalFile()) == target)
            return application;
    return std::nullopt;
}

QList<TrackedWindow> AccessibilityApplicationWindowResolver::allSpacesWindows(const RunningApplication &application)
{
    WindowObservationCaching &store = *m_dependencies.windowObservationStore;
    const quint64 generation = store.reconciliationGeneration(application.processIdentifier);
    const QList<WindowOrderKey> order = m_dependencies.windowOrderingProvider->orderedWindowKeys();
    QList<TrackedWindow> windows = m_dependencies.allSpacesWindowSnapshotter->windows(application, order);
    store.markReconciled(application.processIdentifier, generation);
    return windows;
}

QList<ApplicationWindowChoice> AccessibilityApplicationWindowResolver::windowChoices(const QString &applicationPath)
{
    const std::optional<RunningApplication> application = runningApplicationForPath(applicationPath);
    if (!application)
        return {};
    const qint32 pid = application->processIdentifier;
    QList<TrackedWindow> windows = observedTrackedWindows(*m_dependencies.windowObservationStore, pid,
        m_dependencies.windowEligibility, *m_dependencies.privateWindowServer);
    // Two observed windows are enough for a choice, however old the store's view is.
    if (windows.size() <= 1
        && m_dependencies.windowObservationStore->needsReconciliation(pid, m_dependencies.cacheMaximumAge))
        windows = allSpacesWindows(*application);
    return makeWindowChoices(*application, applicationPath, windows);
}

std::optional<QList<ApplicationWindowChoice>> AccessibilityApplicationWindowResolver::refreshedWindowChoices(
    const QString &applicationPath)
{
    const std::optional<RunningApplication> application = runningApplicationForPath(applicationPath);
    if (!application)
        return std::nullopt;
    const qint32 pid = application->processIdentifier;
    const QList<TrackedWindow> windows
        = m_dependencies.windowObservationStore->needsReconciliation(pid, m_dependencies.cacheMaximumAge)
        ? allSpacesWindows(*application)
        : observedTrackedWindows(*m_dependencies.windowObservationStore, pid, m_dependencies.windowEligibility,
              *m_dependencies.privateWindowServer);
    return makeWindowChoices(*application, applicationPath, windows);
}

QList<ApplicationWindowChoice> AccessibilityApplicationWindowResolver::makeWindowChoices(
    const RunningApplication &application, const QString &applicationPath, const QList<TrackedWindow> &windows)
{
    QString name = application.localizedName.value_or(QString());
    if (!application.localizedName)
        name = QFileInfo(applicationPath).completeBaseName();
    QHash<QString, RunningApplicationWindowActivation> activations;
    QList<ApplicationWindowChoice> choices;
    for (qsizetype n = 0; n < windows.size(); ++n) {
        const TrackedWindow &window = windows[n];
        const QString id = window.identity.text();
        activations.insert(id, RunningApplicationWindowActivation { application, window.identity, window.axElement });
        QString title = window.title.trimmed();
        if (title.isEmpty())
            title = name + u" Window "_s + QString::number(n + 1);
        choices.append({ id, title, window.spaceDescription });
    }
    std::lock_guard lock(m_cachedWindowActivationsLock);
    m_cachedWindowActivationsByID.swap(activations);
    return choices;
}

bool AccessibilityApplicationWindowResolver::activateWindow(const QString &choiceID, const QString &applicationPath)
{
    if (!runningApplicationForPath(applicationPath))
        return false;
    std::optional<RunningApplicationWindowActivation> activation;
    {
        std::lock_guard lock(m_cachedWindowActivationsLock);
        if (const auto found = m_cachedWindowActivationsByID.constFind(choiceID);
            found != m_cachedWindowActivationsByID.cend())
            activation = *found;
    }
    return activation && m_dependencies.windowActivator->activateRunningApplicationWindow(*activation);
}

} // namespace pellix
