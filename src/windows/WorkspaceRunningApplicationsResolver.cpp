#include "windows/WorkspaceRunningApplicationsResolver.h"

#include "windows/ObservedTrackedWindows.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace pellix {

namespace {

/// The bundle's path, cleaned and with symbolic links resolved where it exists.
QString resolvedBundlePath(const QUrl &bundleURL)
{
    const QString path = QDir::cleanPath(bundleURL.toLocalFile());
    if (path.isEmpty() || path == u"."_s)
        return {};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QString applicationChoiceID(const RunningApplication &application, const QUrl &bundleURL)
{
    const QString bundleIdentifier = application.bundleIdentifier.value_or(QString()).trimmed();
    if (!bundleIdentifier.isEmpty())
        return bundleIdentifier;
    const QString path = resolvedBundlePath(bundleURL).trimmed();
    if (!path.isEmpty())
        return path;
    return QString::number(application.processIdentifier);
}

QString applicationTitle(const RunningApplication &application, const QUrl &bundleURL, const QString &choiceID)
{
    const QString name = application.localizedName.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    const QString baseName = QFileInfo(bundleURL.path()).completeBaseName().trimmed();
    return baseName.isEmpty() ? choiceID : baseName;
}

} // namespace

WorkspaceRunningApplicationsResolver::WorkspaceRunningApplicationsResolver(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    Q_ASSERT(m_dependencies.runningApplicationProvider && m_dependencies.windowOrderingProvider
        && m_dependencies.allSpacesWindowSnapshotter && m_dependencies.windowObservationStore
        && m_dependencies.privateWindowServer && m_dependencies.applicationActivator
        && m_dependencies.windowActivator);
}

QList<RunningApplicationChoice> WorkspaceRunningApplicationsResolver::listChoices()
{
    QHash<QString, ApplicationTarget> applications;
    QHash<QString, RunningApplicationWindowActivation> windowActivations;

    // The front-to-back list is fetched once, and only when some application needs it.
    std::optional<QList<WindowOrderKey>> frontToBack;
    const auto order = [&]() -> const QList<WindowOrderKey> & {
        if (!frontToBack)
            frontToBack = m_dependencies.windowOrderingProvider->orderedWindowKeys();
        return *frontToBack;
    };

    WindowObservationCaching &store = *m_dependencies.windowObservationStore;
    QList<RunningApplicationChoiceGroup> groups;
    const QList<RunningApplication> running = m_dependencies.runningApplicationProvider->runningApplications();
    for (qsizetype index = 0; index < running.size(); ++index) {
        const RunningApplication &application = running[index];
        if (application.activationPolicy != ApplicationActivationPolicy::Regular || !application.bundleURL)
            continue;
        const QUrl bundleURL = *application.bundleURL;
        const qint32 pid = application.processIdentifier;
        const QString baseID = applicationChoiceID(application, bundleURL);
        const QString id = applications.contains(baseID) ? baseID + u'#' + QString::number(pid) : baseID;
        const QString title = applicationTitle(application, bundleURL, baseID);

        QList<TrackedWindow> windows;
        if (!store.needsReconciliation(pid, m_dependencies.cacheMaximumAge)) {
            windows = observedTrackedWindows(
                store, pid, m_dependencies.windowEligibility, *m_dependencies.privateWindowServer);
        } else {
            const quint64 generation = store.reconciliationGeneration(pid);
            windows = m_dependencies.allSpacesWindowSnapshotter->windows(application, order());
            store.markReconciled(pid, generation);
        }

        QList<RunningApplicationChoice> windowChoices;
        for (qsizetype n = 0; n < windows.size(); ++n) {
            const TrackedWindow &window = windows[n];
            const QString windowID = window.identity.text();
            windowActivations.insert(
                windowID, RunningApplicationWindowActivation { application, window.identity, window.axElement });
            QString windowTitle = window.title.trimmed();
            if (windowTitle.isEmpty())
                windowTitle = title + u" Window "_s + QString::number(n + 1);
            const QString space = window.spaceDescription.value_or(QString()).trimmed();
            windowChoices.append({ windowID, windowTitle,
                space.isEmpty() ? title : title + u" \u00B7 "_s + space, bundleURL.path() });
        }

        ApplicationTarget target { application, bundleURL, std::nullopt };
        if (windows.size() == 1)
            target.window = windowActivations.value(windows.first().identity.text());
        applications.insert(id, target);

        RunningApplicationChoiceGroup group { pid, index, {} };
        if (windowChoices.size() >= 2) {
            group.choices = windowChoices;
        } else {
            const QString bundleIdentifier = application.bundleIdentifier.value_or(QString()).trimmed();
            group.choices.append({ id, title, bundleIdentifier.isEmpty() ? bundleURL.path() : bundleIdentifier,
                bundleURL.path() });
        }
        groups.append(group);
    }

    QList<qint32> frontToBackProcesses;
    if (frontToBack)
        for (const WindowOrderKey &key : std::as_const(*frontToBack))
            frontToBackProcesses.append(key.processIdentifier);

    {
        std::lock_guard lock(m_cacheMutex);
        m_cachedApplicationsByID.swap(applications);
        m_cachedWindowActivationsByID.swap(windowActivations);
    }
    return orderRunningApplicationChoices(groups, frontToBackProcesses);
}

bool WorkspaceRunningApplicationsResolver::activateChoice(const QString &choiceID)
{
    std::optional<RunningApplicationWindowActivation> window;
    std::optional<ApplicationTarget> application;
    {
        std::lock_guard lock(m_cacheMutex);
        if (const auto found = m_cachedWindowActivationsByID.constFind(choiceID);
            found != m_cachedWindowActivationsByID.cend())
            window = *found;
        else if (const auto app = m_cachedApplicationsByID.constFind(choiceID); app != m_cachedApplicationsByID.cend())
            application = *app;
    }
    const RunningApplicationWindowActivator &activator = *m_dependencies.windowActivator;
    if (window)
        return activator.activateRunningApplicationWindow(*window);
    if (!application)
        return false;
    // The listed process, not whichever process of the application is in front.
    if (m_dependencies.runningApplicationProvider->runningApplication(application->application.processIdentifier)) {
        return activator.activateRunningApplicationWindow(application->window.value_or(
            RunningApplicationWindowActivation { application->application, std::nullopt, std::nullopt }));
    }
    return m_dependencies.applicationActivator->openApplication(application->bundleURL);
}

} // namespace pellix
