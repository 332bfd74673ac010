#pragma once

#include "windows/AllSpacesWindowRegistry.h"
#include "windows/ApplicationActivating.h"
#include "windows/RunningApplicationProviding.h"
#include "windows/RunningApplicationWindowActivator.h"
#include "windows/RunningApplicationsResolving.h"

#include <QHash>

#include <functional>
#include <memory>
#include <mutex>

namespace pellix {

/// The running regular applications as choices: one per application, or one per window for an
/// application with two or more windows, front to back. Every listing remembers what each choice
/// activates; activation (command queue) reads what the last listing (main thread) left.
///
/// An application choice's id is unique within a listing even when several processes run one
/// application (every terminal window may be its own process): the first keeps the bundle
/// identifier, the others get "#<pid>" appended. An application choice is activated through its
/// own process (its one window, else the process alone); its bundle is opened only when that
/// process is gone.
class WorkspaceRunningApplicationsResolver final : public RunningApplicationsResolving
{
public:
    struct Dependencies
    {
        std::shared_ptr<RunningApplicationProviding> runningApplicationProvider;
        std::shared_ptr<WindowOrderingProviding> windowOrderingProvider;
        std::shared_ptr<AllSpacesWindowSnapshotting> allSpacesWindowSnapshotter;
        std::shared_ptr<WindowObservationCaching> windowObservationStore;
        std::shared_ptr<PrivateWindowServerControlling> privateWindowServer;
        /// Which observed elements count as ordinary windows.
        std::function<bool(const AccessibilityElement &)> windowEligibility;
        std::shared_ptr<ApplicationActivating> applicationActivator;
        std::shared_ptr<RunningApplicationWindowActivator> windowActivator;
        double cacheMaximumAge = 30.0;
    };

    explicit WorkspaceRunningApplicationsResolver(Dependencies dependencies);

    QList<RunningApplicationChoice> listChoices() override;
    bool activateChoice(const QString &choiceID) override;

    /// What an application choice activates.
    struct ApplicationTarget
    {
        RunningApplication application;
        QUrl bundleURL;
        /// Its one listed window, when it had exactly one.
        std::optional<RunningApplicationWindowActivation> window;
    };

private:
    Dependencies m_dependencies;
    /// Both maps are built aside and swapped in together, so an activation during a listing sees
    /// the old or the new listing, never part of one.
    std::mutex m_cacheMutex;
    QHash<QString, ApplicationTarget> m_cachedApplicationsByID;
    QHash<QString, RunningApplicationWindowActivation> m_cachedWindowActivationsByID;
};

} // namespace pellix
