#pragma once

#include "core/Executor.h"
#include "navigation/HintTarget.h"
#include "navigation/HotkeySuspending.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace pellix {

class AppActionRegistry;
class HintTargetSyncQueue;

/// What one overlay host last pushed to the registry and the engine. Pushes never happen inside
/// the update that computed them: they wait in the registry's sync queue for the next turn of the
/// main queue, targets first and suspension second. The remembered state changes at once, so a
/// second update before that turn compares against the new state and queues nothing twice.
class HintTargetSyncCoordinator
{
public:
    /// The engine port is kept alive by the queued pushes; the registry is referenced weakly.
    HintTargetSyncCoordinator(
        AppActionRegistry &registry, std::shared_ptr<HotkeySuspending> engine, MainExecutor &executor);
    /// Tears down when that has not happened yet.
    ~HintTargetSyncCoordinator();

    HintTargetSyncCoordinator(const HintTargetSyncCoordinator &) = delete;
    HintTargetSyncCoordinator &operator=(const HintTargetSyncCoordinator &) = delete;

    /// One update of the host: the visible targets (pushed only while the host supports the current
    /// scope, else an empty list), sorted in hint order, and the suspension pair. Queues what changed
    /// since the last update; the first update counts as a change of both. Returns whether anything
    /// was queued.
    bool update(QList<HintTargetGeometry> visibleTargets, bool supportsCurrentScope, bool shouldSuspend,
        const QString &suspensionKey);
    /// The host goes away: queues an empty push and the removal of the last key (whether or not it
    /// was ever added), and forgets the remembered state.
    void teardown();

    const std::optional<QList<HintTargetGeometry>> &lastTargets() const { return m_lastTargets; }
    std::optional<bool> lastSuspension() const { return m_lastSuspension; }
    const std::optional<QString> &lastSuspensionKey() const { return m_lastSuspensionKey; }

private:
    friend class HintTargetSyncQueue;

    QPointer<HintTargetSyncQueue> m_queue;
    std::shared_ptr<HotkeySuspending> m_engine;
    std::optional<QList<HintTargetGeometry>> m_lastTargets;
    std::optional<bool> m_lastSuspension;
    std::optional<QString> m_lastSuspensionKey;
    bool m_isTornDown = false;
};

/// The pushes of every overlay host of one registry, run together in one pass on the next turn of
/// the main queue. When the scope moves from one window to another, both hosts push: the window
/// that lost the scope an empty list, the one that gained it its targets. Run in arrival order, the
/// empty list could come last and leave the current window without targets, so the pass pushes
/// empty lists first; and when it pushed only empty lists (a host torn down), the targets another
/// live host pushed before are restored. Suspension changes follow, in arrival order.
class HintTargetSyncQueue : public QObject
{
    Q_OBJECT

public:
    /// The registry's queue, created on first use as a child of the registry.
    static HintTargetSyncQueue &of(AppActionRegistry &registry, MainExecutor &executor);

    bool hasPendingPushes() const { return !m_pending.isEmpty() || !m_suspensionChanges.isEmpty(); }

private:
    /// A host's latest list; a later push of the same host replaces its earlier one.
    struct TargetPush
    {
        const HintTargetSyncCoordinator *host = nullptr;
        QList<HintTargetGeometry> targets;
    };
    struct SuspensionChange
    {
        std::shared_ptr<HotkeySuspending> engine;
        QString key;
        bool suspend = false;
    };

    HintTargetSyncQueue(AppActionRegistry &registry, MainExecutor &executor);

    friend class HintTargetSyncCoordinator;
    void pushTargets(const HintTargetSyncCoordinator *host, QList<HintTargetGeometry> targets);
    void changeSuspension(SuspensionChange change);
    void attach(const HintTargetSyncCoordinator *host);
    void detach(const HintTargetSyncCoordinator *host);
    void queueFlush();
    void flush();

    AppActionRegistry &m_registry;
    MainExecutor &m_executor;
    QList<TargetPush> m_pending;
    QList<SuspensionChange> m_suspensionChanges;
    QList<const HintTargetSyncCoordinator *> m_liveHosts;
    bool m_isFlushQueued = false;
};

} // namespace pellix
