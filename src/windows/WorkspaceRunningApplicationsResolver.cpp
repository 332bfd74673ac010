/*
 * Lists running applications and their windows as choices and later turns a chosen ID back into an
 * activation. A listing groups processes into applications, collects each process's windows from
 * the observation store or a fresh snapshot, and builds the rows together with two maps from
 * choice ID to target. Those maps, guarded by one mutex, are the only link to activation, so an ID
 * works only if the latest finished listing produced it. Activation looks for a window first, then
 * for an application, whose target has several fallbacks.
 */
#include "windows/WorkspaceRunningApplicationsResolver.h"

#include "windows/ObservedTrackedWindows.h"
#include "windows/PrivateWindowServerControlling.h"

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
    // canonicalFilePath is empty for a path that does not exist, so the cleaned path stands in for
    // it.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Takes the first non-blank of bundle identifier, resolved path and process number. The first two
// outlast a restart of the application; the process number does not.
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
    // Only the last suffix is dropped: "/apps/org.example.Term.desktop" gives "org.example.Term".
    const QString baseName = QFileInfo(bundleURL.path()).completeBaseName().trimmed();
    return baseName.isEmpty() ? choiceID : baseName;
}

} // namespace

WorkspaceRunningApplicationsResolver::WorkspaceRunningApplicationsResolver(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    // The optional shown-window provider and listing opener are not asserted; listChoices tests
    // each before using it.
    Q_ASSERT(m_dependencies.runningApplicationProvider && m_dependencies.windowOrderingProvider
        && m_dependencies.allSpacesWindowSnapshotter && m_dependencies.windowObservationStore
        && m_dependencies.privateWindowServer && m_dependencies.applicationActivator
        && m_dependencies.windowActivator);
}

QList<TrackedWindow> WorkspaceRunningApplicationsResolver::windowsOf(
    const RunningApplication &application, const std::function<const QList<WindowOrderKey> &()> &order)
{
    WindowObservationCaching &store = *m_dependencies.windowObservationStore;
    const qint32 pid = application.processIdentifier;
    if (!store.needsReconciliation(pid, m_dependencies.cacheMaximumAge))
        return observedTrackedWindows(store, pid, m_dependencies.windowEligibility, *m_dependencies.privateWindowServer);
    // Read before the snapshot and handed back after it, so the mark names the state the listing
    // started from and not one that arose while it ran.
    const quint64 generation = store.reconciliationGeneration(pid);
    QList<TrackedWindow> windows = m_dependencies.allSpacesWindowSnapshotter->windows(application, order());
    store.markReconciled(pid, generation);
    return windows;
}

QList<RunningApplicationChoice> WorkspaceRunningApplicationsResolver::listChoices()
{
    // Held in a local until the function returns, so every window query below falls within the one
    // listing.
    const std::shared_ptr<void> listing
        = m_dependencies.beginWindowListing ? m_dependencies.beginWindowListing() : nullptr;
    QHash<QString, ApplicationTarget> applications;
    QHash<QString, RunningApplicationWindowActivation> windowActivations;

    // The front-to-back list is fetched once: the windows' own lists need it and so does the order.
    std::optional<QList<WindowOrderKey>> frontToBack;
    // Returns a reference into frontToBack, which stays valid because the optional is filled once
    // and outlives all callers.
    const std::function<const QList<WindowOrderKey> &()> order = [&]() -> const QList<WindowOrderKey> & {
        if (!frontToBack)
            frontToBack = m_dependencies.windowOrderingProvider->orderedWindowKeys();
        return *frontToBack;
    };
    // Windows that the store answered for carry no desktop yet: they get it from one snapshot.
    std::optional<WindowServerSpaceSnapshot> spaces;
    const auto describeSpace = [&](const TrackedWindow &window) -> QString {
        if (window.spaceDescription)
            return window.spaceDescription->trimmed();
        if (!spaces)
            spaces = m_dependencies.privateWindowServer->spaceSnapshot();
        const qint64 number = window.identity.windowNumber;
        QList<quint64> spaceIDs = window.spaceIDs;
        // The range check comes before the narrowing cast, which would otherwise wrap: -1 would
        // look up window 4294967295, and 4294967301 would look up window 5.
        if (spaceIDs.isEmpty() && number >= 0 && number <= qint64(0xFFFFFFFFu))
            spaceIDs = spaces->spaceIDsByWindowID.value(quint32(number));
        // A window whose desktop nobody knows counts as on the current one, as the registry has it.
        return AllSpacesWindowRegistry::spaceDescription(
            spaceIDs, spaceIDs.isEmpty() || isWindowOnVisibleSpace(*spaces, number), spaces->spaceIndexesByID);
    };

    QList<RunningApplicationChoiceGroup> groups;
    const QList<RunningApplicationGroup> running = groupRunningApplications(
        m_dependencies.runningApplicationProvider->runningApplications(), [](const RunningApplication &application) {
            // The bundle URL is required here because the loop below dereferences it unchecked.
            return application.activationPolicy == ApplicationActivationPolicy::Regular && application.bundleURL;
        });
    for (const RunningApplicationGroup &group : running) {
        const RunningApplication &application = group.application;
        const QUrl bundleURL = *application.bundleURL;
        const QString baseID = applicationChoiceID(application, bundleURL);
        // Two applications may still share a bundle (one program under two window classes).
        const QString id = applications.contains(baseID)
            ? baseID + u'#' + QString::number(application.processIdentifier)
            : baseID;
        const QString title = applicationTitle(application, bundleURL, baseID);

        QList<TrackedWindow> windows;
        QHash<qint32, RunningApplication> processOf;
        for (const RunningApplication &process : group.processes) {
            windows += windowsOf(process, order);
            processOf.insert(process.processIdentifier, process);
        }
        // The lists were appended process by process, so with several processes they must be
        // merged into one front-to-back order; a single process's list is used as it came.
        if (group.processes.size() > 1)
            windows = mergeApplicationWindows(windows, order());

        // Every row says the same kind of thing: the application and where its window is.
        const auto detailOf = [&title](const QString &space) {
            return space.isEmpty() ? title : title + u" \u00B7 "_s + space;
        };
        QList<RunningApplicationChoice> windowChoices;
        QList<QList<WindowOrderKey>> windowKeys;
        // Overwritten by each window, so it is meaningful only when there is exactly one, the only
        // case in which it is read.
        QString onlySpace;
        for (qsizetype n = 0; n < windows.size(); ++n) {
            const TrackedWindow &window = windows[n];
            const QString windowID = window.identity.text();
            // Each window is activated through the process that owns it.
            windowActivations.insert(windowID,
                RunningApplicationWindowActivation {
                    processOf.value(window.identity.processIdentifier, application), window.identity, window.axElement });
            QString windowTitle = window.title.trimmed();
            // The number is the window's position among all of the application's windows, titled
            // ones included: an untitled window after one titled window becomes "Window 2".
            if (windowTitle.isEmpty())
                windowTitle = title + u" Window "_s + QString::number(n + 1);
            const QString space = describeSpace(window);
            onlySpace = space;
            windowChoices.append({ windowID, windowTitle, detailOf(space), bundleURL.path() });
            windowKeys.append({ WindowOrderKey { window.identity.processIdentifier, window.identity.windowNumber } });
        }

        ApplicationTarget target { group.key, application, bundleURL, std::nullopt };
        if (windows.size() == 1)
            target.window = windowActivations.value(windows.first().identity.text());
        // Stored even when the application is offered as window rows, which also keeps its ID
        // reserved for the duplicate check above.
        applications.insert(id, target);

        RunningApplicationChoiceGroup choices { group.originalIndex, {}, {} };
        if (windowChoices.size() >= 2) {
            choices.choices = windowChoices;
            choices.windowsOfChoices = windowKeys;
        } else {
            const QString space = windows.size() == 1 ? onlySpace : QString();
            choices.choices.append({ id, title, detailOf(space), bundleURL.path() });
            // With no windows, value(0) yields an empty key list, so choices and windowsOfChoices
            // keep the same length.
            choices.windowsOfChoices.append(windowKeys.value(0));
        }
        groups.append(choices);
    }

    // Windows shown on the current desktop first, each list front to back.
    QList<WindowOrderKey> placed
        = m_dependencies.shownWindowOrderingProvider ? m_dependencies.shownWindowOrderingProvider->orderedWindowKeys()
                                                     : QList<WindowOrderKey>();
    placed += order();

    {
        std::lock_guard lock(m_cacheMutex);
        // Swapping leaves the previous maps in the locals, which are destroyed after the lock is
        // released, so the mutex is held only briefly.
        m_cachedApplicationsByID.swap(applications);
        m_cachedWindowActivationsByID.swap(windowActivations);
    }
    return orderRunningApplicationChoices(groups, placed);
}

bool WorkspaceRunningApplicationsResolver::activateChoice(const QString &choiceID)
{
    // The targets are copied under the lock and used after it, so a slow activation does not block
    // a listing and a listing cannot replace them midway.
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
    // A window choice is that window or nothing: a gone window fails, never another one.
    if (window)
        return activator.activateRunningApplicationWindow(*window);
    if (!application)
        return false;
    // A failure here is not final, unlike for a window choice: the code goes on to the
    // application's processes.
    if (application->window && activator.activateRunningApplicationWindow(*application->window))
        return true;
    // The application as a whole: its listed process first, else any other process of it.
    const QList<RunningApplication> running = m_dependencies.runningApplicationProvider->runningApplications();
    // Keeps the first process of the group until the listed one turns up. With processes 10, 20
    // and 30 and 20 listed, it takes 10, then 20, and passes over 30; if 20 has exited, it stays
    // at 10.
    std::optional<RunningApplication> process;
    for (const RunningApplication &candidate : running) {
        if (runningApplicationGroupKey(candidate) != application->groupKey)
            continue;
        if (!process || candidate.processIdentifier == application->application.processIdentifier)
            process = candidate;
    }
    // Without a window identity or element, the request names the process alone.
    if (process)
        return activator.activateRunningApplicationWindow(
            RunningApplicationWindowActivation { *process, std::nullopt, std::nullopt });
    // Reached only when no running process has the group key.
    return m_dependencies.applicationActivator->openApplication(application->bundleURL);
}

} // namespace pellix
