#pragma once

#include "windows/AllSpacesWindowRegistry.h"
#include "windows/ApplicationWindowResolving.h"
#include "windows/RunningApplicationProviding.h"
#include "windows/RunningApplicationWindowActivator.h"

#include <QHash>

#include <functional>
#include <memory>
#include <mutex>

namespace pellix {

/// The windows of one configured application, found among the running applications by its path:
/// the windows of every process of that application (`groupRunningApplications`), so that a
/// terminal that runs a process per window offers all its windows. Each listing (resolve on the
/// main thread, refresh on the command queue) replaces the cached activation targets as a whole
/// under a lock that is held only for the swap or a read; each target names its own process.
class AccessibilityApplicationWindowResolver final : public ApplicationWindowResolving
{
public:
    struct Dependencies
    {
        std::shared_ptr<RunningApplicationProviding> runningApplicationProvider;
        /// The bundle identifier of the bundle at a path (a desktop entry's id), absent when no
        /// bundle opens there.
        std::function<std::optional<QString>(const QString &path)> bundleIdentifierAtPath;
        std::shared_ptr<WindowOrderingProviding> windowOrderingProvider;
        std::shared_ptr<AllSpacesWindowSnapshotting> allSpacesWindowSnapshotter;
        std::shared_ptr<WindowObservationCaching> windowObservationStore;
        std::shared_ptr<PrivateWindowServerControlling> privateWindowServer;
        std::function<bool(const AccessibilityElement &)> windowEligibility;
        std::shared_ptr<RunningApplicationWindowActivator> windowActivator;
        double cacheMaximumAge = 5.0;
        /// Opens a listing: while the handle lives, the window system's answers may be read once
        /// and reused. Optional.
        std::function<std::shared_ptr<void>()> beginWindowListing;
    };

    explicit AccessibilityApplicationWindowResolver(Dependencies dependencies);

    QList<ApplicationWindowChoice> windowChoices(const QString &applicationPath) override;
    std::optional<QList<ApplicationWindowChoice>> refreshedWindowChoices(const QString &applicationPath) override;
    /// Through the last listing's record; never opens the application.
    bool activateWindow(const QString &choiceID, const QString &applicationPath) override;

    /// The first running application with the bundle identifier of the bundle at the path, else
    /// the first whose bundle has the same path (symbolic links resolved, letter case ignored).
    std::optional<RunningApplication> runningApplicationForPath(const QString &applicationPath);

    /// That application's processes: the first one found and every other of its group, in the
    /// workspace's order; empty when it does not run.
    QList<RunningApplication> runningProcessesForPath(const QString &applicationPath);

private:
    QList<TrackedWindow> allSpacesWindows(const RunningApplication &application);
    QList<TrackedWindow> observedWindows(const RunningApplication &application);
    /// The processes' windows as one list, front to back across processes.
    QList<TrackedWindow> applicationWindows(const QList<RunningApplication> &processes,
        const std::function<QList<TrackedWindow>(const RunningApplication &)> &windowsOf);
    QList<ApplicationWindowChoice> makeWindowChoices(const QList<RunningApplication> &processes,
        const QString &applicationPath, const QList<TrackedWindow> &windows);

    Dependencies m_dependencies;
    std::mutex m_cachedWindowActivationsLock;
    QHash<QString, RunningApplicationWindowActivation> m_cachedWindowActivationsByID;
};

/// The path form used to compare bundles: cleaned, symbolic links resolved where the file
/// exists, lowercased.
QString comparableBundlePath(const QString &path);

} // namespace pellix
