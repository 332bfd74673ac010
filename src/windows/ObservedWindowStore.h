#pragma once

#include "core/Clock.h"
#include "core/Executor.h"
#include "windows/AccessibilityBackend.h"
#include "windows/AccessibilityObserving.h"
#include "windows/RunningApplicationProviding.h"
#include "windows/WindowNumberProviding.h"
#include "windows/WindowObservationCaching.h"
#include "windows/WorkspaceNotificationCenter.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <mutex>

namespace pellix {

/// The memory of other applications' windows as the accessibility interface reported them: one
/// record per window and, per process, a freshness account (dirty flag, a generation bumped by
/// every change, the time of the last full listing). It observes every running regular
/// application once started, turning accessibility notifications and workspace notifications
/// into updates of the records.
///
/// Per process: untracked -> dirty (`markDirty`) -> reconciled (`markReconciled` with the
/// generation read before the listing, if no change came in between) -> dirty again on the next
/// change, or stale once older than the caller's maximum age; `removeApplication` makes it
/// untracked again.
///
/// The lock is recursive and held only around the maps, never across an accessibility call, a
/// hop to the main thread or a call into another component.
class ObservedWindowStore final : public WindowObservationCaching
{
public:
    using WindowEligibility = std::function<bool(const AccessibilityElement &)>;

    struct Dependencies
    {
        std::shared_ptr<AccessibilityBackend> backend;
        std::shared_ptr<AccessibilityObserverCreating> observerFactory;
        std::shared_ptr<WindowNumberProviding> windowNumberProvider;
        std::shared_ptr<RunningApplicationProviding> runningApplications;
        std::shared_ptr<WorkspaceNotificationCenter> workspace;
        MainExecutor *mainExecutor = nullptr;
        const Clock *clock = nullptr;
        /// Which elements are windows worth recording; `isEligibleStandardWindow` when empty.
        WindowEligibility windowEligibility;
    };

    static constexpr double kStaleRecordRetentionInterval = 30.0;

    explicit ObservedWindowStore(Dependencies dependencies);
    ~ObservedWindowStore() override;

    ObservedWindowStore(const ObservedWindowStore &) = delete;
    ObservedWindowStore &operator=(const ObservedWindowStore &) = delete;

    /// The process-wide store, made on first use with the dependencies given to
    /// `setSharedDependencies` before that (without them it keeps records but observes nothing).
    static ObservedWindowStore &shared();
    static void setSharedDependencies(Dependencies dependencies);

    // WindowObservationCaching
    void start() override;
    void observeApplications(const QList<RunningApplication> &applications) override;
    void observeWindow(const AccessibilityElement &window, qint32 processIdentifier) override;
    void recordWindow(qint32 processIdentifier, qint64 windowNumber, std::optional<QString> title,
        std::optional<QRectF> frame, std::optional<AccessibilityElement> element) override;
    void reconcileWindows(
        qint32 processIdentifier, const QSet<WindowIdentity> &observedIdentities, bool removesAllUnobserved) override;
    QList<ObservedWindowRecord> observedWindows(qint32 processIdentifier) override;
    std::optional<ObservedWindowRecord> observedWindow(const WindowIdentity &identity) override;
    bool needsReconciliation(qint32 processIdentifier, double maximumAge) override;
    quint64 reconciliationGeneration(qint32 processIdentifier) override;
    void markReconciled(qint32 processIdentifier, quint64 generation) override;

    void touchWindow(qint32 processIdentifier, qint64 windowNumber);
    void markDirty(qint32 processIdentifier);

    /// Application observation.
    void observeApplication(const RunningApplication &application);
    void removeApplication(qint32 processIdentifier);
    void seedWindows(const RunningApplication &application);

    /// What the accessibility interface delivers to an observer's callback (main thread).
    void handleNotification(const QString &notification, const AccessibilityElement &element);

    /// Inspection for the shell and tests.
    bool hasStarted() const;
    bool hasObserver(qint32 processIdentifier) const;
    QSet<QString> completedApplicationNotifications(qint32 processIdentifier) const;
    bool isWindowElementRegistered(const WindowIdentity &identity) const;
    std::optional<double> lastObservedAt(const WindowIdentity &identity) const;
    int workspaceObserverCount() const;

private:
    void installWorkspaceObservers();
    void handleApplicationLaunch(const std::optional<RunningApplication> &application);
    void handleApplicationTermination(const std::optional<RunningApplication> &application);
    void handleApplicationActivation(const std::optional<RunningApplication> &application);
    void pruneObservers(const QSet<qint32> &runningIdentifiers);
    void registerApplicationNotifications(
        const std::shared_ptr<AccessibilityObserver> &observer, const RunningApplication &application);
    void readWindow(const AccessibilityElement &window, qint32 processIdentifier);
    void registerWindowNotifications(const AccessibilityElement &window, qint32 processIdentifier, qint64 windowNumber);
    AccessibilityError addNotification(
        const QString &notification, const AccessibilityElement &element, AccessibilityObserver &observer);
    std::optional<QRectF> readWindowFrame(const AccessibilityElement &window);
    void handleFocusChange(const AccessibilityElement &element, qint32 processIdentifier);
    std::optional<qint32> removeDestroyedWindow(const AccessibilityElement &element);
    void removeWindowLocked(const WindowIdentity &identity);
    bool isTrusted() const;
    bool isEligible(const AccessibilityElement &element) const;
    std::optional<AccessibilityElement> roleWindowOrFocusedWindow(const AccessibilityElement &element) const;
    void onMain(const std::function<void()> &task);
    double now() const;

    const Dependencies m_dependencies;

    mutable std::recursive_mutex m_lock;
    bool m_hasStarted = false;
    QHash<qint32, std::shared_ptr<AccessibilityObserver>> m_observersByProcessIdentifier;
    QHash<qint32, QSet<QString>> m_completedApplicationNotificationsByProcessIdentifier;
    QHash<WindowIdentity, ObservedWindowRecord> m_recordsByIdentity;
    QHash<WindowIdentity, double> m_lastObservedAtByIdentity;
    QHash<WindowIdentity, AccessibilityElement> m_observedWindowElementsByIdentity;
    QSet<qint32> m_dirtyProcessIdentifiers;
    QHash<qint32, quint64> m_reconciliationGenerationsByProcessIdentifier;
    QHash<qint32, double> m_reconciledAtByProcessIdentifier;
    QList<int> m_workspaceObservers;
    /// Callbacks that outlive the store (workspace observers, observers' callbacks) hold this
    /// weakly and do nothing once it is gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace pellix
