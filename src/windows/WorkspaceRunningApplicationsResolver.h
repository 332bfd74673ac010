#pragma once

#include "windows/AllSpacesWindowRegistry.h"
#include "windows/ApplicationActivating.h"
#include "windows/RunningApplicationGroups.h"
#include "windows/RunningApplicationProviding.h"
#include "windows/RunningApplicationWindowActivator.h"
#include "windows/RunningApplicationsResolving.h"

#include <QHash>

#include <functional>
#include <memory>
#include <mutex>

namespace pellix {

/// The running regular applications as choices: one per application, or one per window for an
/// application with two or more windows, front to back. An application is every process of one
/// desktop entry (or window class, without an entry; `groupRunningApplications`), so a terminal
/// that runs a process per window is one application whose windows are offered by title. Every
/// listing remembers what each choice activates; activation (command queue) reads what the last
/// listing (main thread) left.
///
/// A window choice activates its window through its own process, and fails when that window is
/// gone. An application choice means the application: its one listed window while it exists,
/// else any process of the application still running, else its bundle is opened.
class WorkspaceRunningApplicationsResolver final : public RunningApplicationsResolving
{
public:
    struct Dependencies
    {
        std::shared_ptr<RunningApplicationProviding> runningApplicationProvider;
        std::shared_ptr<WindowOrderingProviding> windowOrderingProvider;
        /// The windows shown on the current desktop, front to back: they come before every other
        /// window, whatever layer a window elsewhere has (a full-screen window on another desktop
        /// stays behind the active one). Optional.
        std::shared_ptr<WindowOrderingProviding> shownWindowOrderingProvider;
        std::shared_ptr<AllSpacesWindowSnapshotting> allSpacesWindowSnapshotter;
        std::shared_ptr<WindowObservationCaching> windowObservationStore;
        std::shared_ptr<PrivateWindowServerControlling> privateWindowServer;
        /// Which observed elements count as ordinary windows.
        std::function<bool(const AccessibilityElement &)> windowEligibility;
        std::shared_ptr<ApplicationActivating> applicationActivator;
        std::shared_ptr<RunningApplicationWindowActivator> windowActivator;
        double cacheMaximumAge = 30.0;
        /// Opens a listing: while the handle lives, the window system's answers may be read once
        /// and reused. Optional.
        std::function<std::shared_ptr<void>()> beginWindowListing;
    };

    explicit WorkspaceRunningApplicationsResolver(Dependencies dependencies);

    QList<RunningApplicationChoice> listChoices() override;
    bool activateChoice(const QString &choiceID) override;

    /// What an application choice activates.
    struct ApplicationTarget
    {
        /// The application's group key and its first process.
        QString groupKey;
        RunningApplication application;
        QUrl bundleURL;
        /// Its one listed window, when it had exactly one.
        std::optional<RunningApplicationWindowActivation> window;
    };

private:
    /// The windows of one process: the store's while it is fresh, else a full listing.
    QList<TrackedWindow> windowsOf(
        const RunningApplication &application, const std::function<const QList<WindowOrderKey> &()> &order);

    Dependencies m_dependencies;
    /// Both maps are built aside and swapped in together, so an activation during a listing sees
    /// the old or the new listing, never part of one.
    std::mutex m_cacheMutex;
    QHash<QString, ApplicationTarget> m_cachedApplicationsByID;
    QHash<QString, RunningApplicationWindowActivation> m_cachedWindowActivationsByID;
};

} // namespace pellix
