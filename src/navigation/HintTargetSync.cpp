/*
 * Carries the hint targets and suspension state of several hosts to one registry, a turn after
 * they were computed. Each coordinator compares an update with what it remembers and hands the
 * differences to a queue shared through the registry. The queue posts one flush for a batch of
 * requests; the flush pushes targets, restores a live host's list if only empty ones came in, and
 * then changes the suspension reasons.
 */
#include "navigation/HintTargetSync.h"

#include "navigation/AppActionRegistry.h"

#include <algorithm>

namespace pellix {

HintTargetSyncCoordinator::HintTargetSyncCoordinator(
    AppActionRegistry &registry, std::shared_ptr<HotkeySuspending> engine, MainExecutor &executor)
    : m_queue(&HintTargetSyncQueue::of(registry, executor))
    , m_engine(std::move(engine))
{
    m_queue->attach(this);
}

HintTargetSyncCoordinator::~HintTargetSyncCoordinator()
{
    teardown();
    // The empty push queued by the teardown outlives this object, but the flush uses its host
    // pointer for nothing. The live list is different: the flush reads through its pointers, so
    // this host must leave it before it is destroyed.
    if (m_queue)
        m_queue->detach(this);
}

bool HintTargetSyncCoordinator::update(QList<HintTargetGeometry> visibleTargets, bool supportsCurrentScope,
    bool shouldSuspend, const QString &suspensionKey)
{
    if (m_isTornDown)
        return false;
    QList<HintTargetGeometry> targets = supportsCurrentScope ? std::move(visibleTargets) : QList<HintTargetGeometry>();
    std::stable_sort(targets.begin(), targets.end(), hintOrderLessThan);

    // Compared after sorting, so the same targets arriving in another order are no change unless
    // they tie in hint order.
    const bool targetsChanged = !m_lastTargets || *m_lastTargets != targets;
    const bool suspensionChanged = m_lastSuspension != shouldSuspend || m_lastSuspensionKey != suspensionKey;
    if (!targetsChanged && !suspensionChanged)
        return false;

    m_lastTargets = targets;
    m_lastSuspension = shouldSuspend;
    m_lastSuspensionKey = suspensionKey;
    if (!m_queue)
        return true; // the registry is gone: nothing to push to
    if (targetsChanged)
        m_queue->pushTargets(this, std::move(targets));
    if (suspensionChanged)
        m_queue->changeSuspension({ m_engine, suspensionKey, shouldSuspend });
    return true;
}

void HintTargetSyncCoordinator::teardown()
{
    if (m_isTornDown)
        return;
    m_isTornDown = true;
    // Empty when no update ever ran; then there is no key to remove.
    const std::optional<QString> key = std::exchange(m_lastSuspensionKey, std::nullopt);
    // Also keeps the flush from restoring this host's old targets while it is still attached.
    m_lastTargets.reset();
    m_lastSuspension.reset();
    if (!m_queue)
        return;
    m_queue->pushTargets(this, {});
    if (key)
        m_queue->changeSuspension({ m_engine, *key, false });
}

HintTargetSyncQueue::HintTargetSyncQueue(AppActionRegistry &registry, MainExecutor &executor)
    : QObject(&registry)
    , m_registry(registry)
    , m_executor(executor)
{ }

HintTargetSyncQueue &HintTargetSyncQueue::of(AppActionRegistry &registry, MainExecutor &executor)
{
    // The executor matters on the first call for a registry; later calls get the existing queue
    // with the executor it was built with.
    auto *queue = registry.findChild<HintTargetSyncQueue *>(QString(), Qt::FindDirectChildrenOnly);
    if (!queue)
        queue = new HintTargetSyncQueue(registry, executor);
    return *queue;
}

void HintTargetSyncQueue::attach(const HintTargetSyncCoordinator *host)
{
    m_liveHosts.append(host);
}

void HintTargetSyncQueue::detach(const HintTargetSyncCoordinator *host)
{
    m_liveHosts.removeAll(host);
}

void HintTargetSyncQueue::pushTargets(const HintTargetSyncCoordinator *host, QList<HintTargetGeometry> targets)
{
    const auto earlier = std::find_if(
        m_pending.begin(), m_pending.end(), [host](const TargetPush &push) { return push.host == host; });
    // The replacement keeps the earlier push's place in the list.
    if (earlier != m_pending.end())
        earlier->targets = std::move(targets);
    else
        m_pending.append({ host, std::move(targets) });
    queueFlush();
}

void HintTargetSyncQueue::changeSuspension(SuspensionChange change)
{
    m_suspensionChanges.append(std::move(change));
    queueFlush();
}

void HintTargetSyncQueue::queueFlush()
{
    if (m_isFlushQueued)
        return;
    m_isFlushQueued = true;
    // The guarded pointer turns the task into a no-op if the registry, and this queue with it, is
    // destroyed before it runs.
    m_executor.post([queue = QPointer<HintTargetSyncQueue>(this)] {
        if (queue)
            queue->flush();
    });
}

void HintTargetSyncQueue::flush()
{
    // Cleared before the work, with both lists moved out, so that a push made during this pass
    // posts a new flush and does not alter the lists being walked.
    m_isFlushQueued = false;
    const QList<TargetPush> pending = std::exchange(m_pending, {});
    const QList<SuspensionChange> changes = std::exchange(m_suspensionChanges, {});

    bool pushedEmpty = false;
    bool pushedTargets = false;
    for (const TargetPush &push : pending) {
        if (push.targets.isEmpty()) {
            m_registry.updateHintTargetGeometries({});
            pushedEmpty = true;
        }
    }
    for (const TargetPush &push : pending) {
        if (!push.targets.isEmpty()) {
            m_registry.updateHintTargetGeometries(push.targets);
            pushedTargets = true;
        }
    }
    // Say host A is torn down while host B shows three targets. B's next update finds them
    // unchanged and pushes nothing, so without this step A's empty list would stand. The first
    // attached host with targets supplies them.
    if (pushedEmpty && !pushedTargets) {
        for (const HintTargetSyncCoordinator *host : std::as_const(m_liveHosts)) {
            if (host->m_lastTargets && !host->m_lastTargets->isEmpty()) {
                m_registry.updateHintTargetGeometries(*host->m_lastTargets);
                break;
            }
        }
    }

    for (const SuspensionChange &change : changes) {
        if (!change.engine)
            continue;
        if (change.suspend)
            change.engine->addSuspensionReason(change.key);
        else
            change.engine->removeSuspensionReason(change.key);
    }
}

} // namespace pellix
