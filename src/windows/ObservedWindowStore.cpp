/*
 * Keeps a cache of other applications' windows that several threads may use. start() hooks into
 * workspace events and observes the regular applications; seeding reads and accessibility
 * notifications then lead to readWindow, which records a window and registers for its changes. A
 * process whose windows may have changed is marked dirty until a caller reports a reconciliation
 * that no newer change has overtaken. m_lock guards the maps and is released before the backend,
 * an observer or the main executor is called, so none of these runs while it is held.
 */
#include "windows/ObservedWindowStore.h"

#include "windows/AccessibilityWindows.h"
#include "windows/ActivationLog.h"

#include <QPointF>
#include <QSizeF>

#include <algorithm>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {

// Registered on every window's own element by registerWindowNotifications.
const QString kWindowNotifications[] = {
    QString::fromUtf16(kAXTitleChangedNotification),
    QString::fromUtf16(kAXMovedNotification),
    QString::fromUtf16(kAXResizedNotification),
    QString::fromUtf16(kAXUIElementDestroyedNotification),
};

// Registered on the application's element by registerApplicationNotifications, so one set serves
// the whole process.
const QString kApplicationNotifications[] = {
    QString::fromUtf16(kAXWindowCreatedNotification),
    QString::fromUtf16(kAXFocusedWindowChangedNotification),
    QString::fromUtf16(kAXMainWindowChangedNotification),
};

// A repeated registration counts as success, because the notification is in place either way.
bool isRegistered(AccessibilityError error)
{
    return error == AccessibilityError::Success || error == AccessibilityError::NotificationAlreadyRegistered;
}

// Settled means that asking again would gain nothing: the registration is in place or the element
// does not support it. Other errors leave it open for another attempt.
bool isSettled(AccessibilityError error)
{
    return isRegistered(error) || error == AccessibilityError::NotificationUnsupported;
}

// A blank title becomes absent, which makes recordWindow keep the title it already has.
std::optional<QString> trimmedTitle(const std::optional<QString> &title)
{
    if (!title)
        return std::nullopt;
    QString trimmed = title->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Kept for the life of the process and never destroyed: its observers hold platform
// connections that must not be torn down after the application object is gone.
ObservedWindowStore *&sharedStore()
{
    static ObservedWindowStore *store = nullptr;
    return store;
}

std::mutex &sharedStoreMutex()
{
    static std::mutex mutex;
    return mutex;
}

ObservedWindowStore::Dependencies &sharedDependencies()
{
    static auto *dependencies = new ObservedWindowStore::Dependencies;
    return *dependencies;
}

} // namespace

ObservedWindowStore::ObservedWindowStore(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{ }

ObservedWindowStore::~ObservedWindowStore()
{
    // Observers deliver on the main thread, where the store is destroyed: detach them directly.
    for (const auto &observer : std::as_const(m_observersByProcessIdentifier))
        observer->detachFromMainThread();
}

// The mutex lets only one of several racing callers create the store. The store takes a copy of
// the dependencies set at that moment.
ObservedWindowStore &ObservedWindowStore::shared()
{
    std::lock_guard guard(sharedStoreMutex());
    auto &store = sharedStore();
    if (!store)
        store = new ObservedWindowStore(sharedDependencies());
    return *store;
}

// Must be called before the first shared(): an existing store keeps its own copy and does not
// notice the change.
void ObservedWindowStore::setSharedDependencies(Dependencies dependencies)
{
    std::lock_guard guard(sharedStoreMutex());
    sharedDependencies() = std::move(dependencies);
}

// Every timestamp in the store is taken here, so ages are differences between readings of the same
// clock.
double ObservedWindowStore::now() const
{
    return m_dependencies.clock ? m_dependencies.clock->now() : SteadyClock::shared().now();
}

// A store without a backend answers false, which turns start() and observeApplications() into
// no-ops.
bool ObservedWindowStore::isTrusted() const
{
    return m_dependencies.backend && m_dependencies.backend->isProcessTrusted();
}

// A configured eligibility function replaces the standard check altogether. With neither that
// function nor a backend, no window is eligible.
bool ObservedWindowStore::isEligible(const AccessibilityElement &element) const
{
    if (m_dependencies.windowEligibility)
        return m_dependencies.windowEligibility(element);
    return m_dependencies.backend && isEligibleStandardWindow(*m_dependencies.backend, element);
}

// Without an executor the task runs at once on the calling thread.
void ObservedWindowStore::onMain(const std::function<void()> &task)
{
    if (m_dependencies.mainExecutor)
        m_dependencies.mainExecutor->runOnMain(task);
    else
        task();
}

// Records and freshness

void ObservedWindowStore::recordWindow(qint32 processIdentifier, qint64 windowNumber, std::optional<QString> title,
    std::optional<QRectF> frame, std::optional<AccessibilityElement> element)
{
    // An absent argument means "not known" and not "cleared". If the record has the title "Notes"
    // and a read brings a blank title with a new frame, the frame changes and "Notes" stays.
    title = trimmedTitle(title);
    const double timestamp = now();
    const WindowIdentity identity { processIdentifier, windowNumber };
    std::lock_guard guard(m_lock);
    const auto existing = m_recordsByIdentity.constFind(identity);
    const bool isNew = existing == m_recordsByIdentity.cend();
    // A number with no other data does not create a record, nor does it leave an observation time
    // behind.
    if (isNew && !title && !frame && !element)
        return;
    // Written even when nothing else changes, because reconcileWindows judges age by this time. A
    // window recorded at 10 s and read again unchanged at 50 s has lastSeen 10 but was last
    // observed at 50.
    m_lastObservedAtByIdentity.insert(identity, timestamp);

    ObservedWindowRecord merged = isNew ? ObservedWindowRecord { identity, {}, {}, {}, timestamp } : *existing;
    bool changed = isNew;
    if (title) {
        changed = changed || merged.title != title;
        merged.title = title;
    }
    if (frame) {
        changed = changed || !merged.frame || !windowFramesEqual(*merged.frame, *frame);
        merged.frame = frame;
    }
    if (element) {
        changed = changed || merged.axElement != element;
        merged.axElement = element;
    }
    // Leaving lastSeen alone here keeps a mere re-read from moving the window ahead of others in
    // observedWindows().
    if (!changed)
        return;
    merged.lastSeen = timestamp;
    m_recordsByIdentity.insert(identity, merged);
}

// Moves a known window to the head of the observedWindows() order without altering its data. An
// unknown window is ignored, so this cannot create a record.
void ObservedWindowStore::touchWindow(qint32 processIdentifier, qint64 windowNumber)
{
    const double timestamp = now();
    const WindowIdentity identity { processIdentifier, windowNumber };
    std::lock_guard guard(m_lock);
    const auto record = m_recordsByIdentity.find(identity);
    if (record == m_recordsByIdentity.end())
        return;
    record->lastSeen = timestamp;
    m_lastObservedAtByIdentity.insert(identity, timestamp);
}

// Raising the generation along with the flag lets markReconciled notice a change that arrived
// while a reconciliation was under way.
void ObservedWindowStore::markDirty(qint32 processIdentifier)
{
    std::lock_guard guard(m_lock);
    m_dirtyProcessIdentifiers.insert(processIdentifier);
    // Unsigned arithmetic wraps at 2^64.
    m_reconciliationGenerationsByProcessIdentifier[processIdentifier] += 1;
}

// A caller takes this value before it reads the windows and hands it to markReconciled afterwards.
// A process without any mark has generation 0.
quint64 ObservedWindowStore::reconciliationGeneration(qint32 processIdentifier)
{
    std::lock_guard guard(m_lock);
    return m_reconciliationGenerationsByProcessIdentifier.value(processIdentifier, 0);
}

// A process that is dirty or was not reconciled yet needs it whatever `maximumAge` says.
bool ObservedWindowStore::needsReconciliation(qint32 processIdentifier, double maximumAge)
{
    bool dirty = false;
    std::optional<double> reconciledAt;
    {
        std::lock_guard guard(m_lock);
        dirty = m_dirtyProcessIdentifiers.contains(processIdentifier);
        const auto found = m_reconciledAtByProcessIdentifier.constFind(processIdentifier);
        if (found != m_reconciledAtByProcessIdentifier.cend())
            reconciledAt = *found;
    }
    if (dirty || !reconciledAt)
        return true;
    // The limit itself still counts as fresh: with a maximum age of 5 and a reconciliation at 100,
    // the answer is false at 105 and true at 106.
    return now() - *reconciledAt > maximumAge;
}

void ObservedWindowStore::markReconciled(qint32 processIdentifier, quint64 generation)
{
    std::lock_guard guard(m_lock);
    // If the windows were read at generation 3 and a notification raised it to 4 meanwhile, the
    // result is already outdated, so the process stays dirty and keeps its old reconciliation
    // time.
    if (m_reconciliationGenerationsByProcessIdentifier.value(processIdentifier, 0) != generation)
        return;
    m_dirtyProcessIdentifiers.remove(processIdentifier);
    m_reconciledAtByProcessIdentifier.insert(processIdentifier, now());
}

// The caller must hold m_lock. The three maps are cleared together because a leftover registered
// element would make registerWindowNotifications skip the same element if the window were recorded
// again.
void ObservedWindowStore::removeWindowLocked(const WindowIdentity &identity)
{
    m_recordsByIdentity.remove(identity);
    m_lastObservedAtByIdentity.remove(identity);
    m_observedWindowElementsByIdentity.remove(identity);
}

void ObservedWindowStore::reconcileWindows(
    qint32 processIdentifier, const QSet<WindowIdentity> &observedIdentities, bool removesAllUnobserved)
{
    // Unless `removesAllUnobserved` is set, a record missing from the observed set survives until
    // its last observation is older than the retention interval, so one incomplete listing does
    // not erase it.
    const double cutOff = now() - kStaleRecordRetentionInterval;
    std::lock_guard guard(m_lock);
    // Removal waits until the loop is over, since erasing from the map would disturb the
    // iteration.
    QList<WindowIdentity> removals;
    for (auto it = m_recordsByIdentity.cbegin(); it != m_recordsByIdentity.cend(); ++it) {
        const WindowIdentity &identity = it.key();
        if (identity.processIdentifier != processIdentifier || observedIdentities.contains(identity))
            continue;
        // A record without an observation time is given the cut-off itself, which is not below the
        // cut-off, so it is kept.
        if (removesAllUnobserved || m_lastObservedAtByIdentity.value(identity, cutOff) < cutOff)
            removals.append(identity);
    }
    for (const WindowIdentity &identity : std::as_const(removals))
        removeWindowLocked(identity);
}

std::optional<ObservedWindowRecord> ObservedWindowStore::observedWindow(const WindowIdentity &identity)
{
    std::lock_guard guard(m_lock);
    const auto found = m_recordsByIdentity.constFind(identity);
    if (found == m_recordsByIdentity.cend())
        return std::nullopt;
    return *found;
}

QList<ObservedWindowRecord> ObservedWindowStore::observedWindows(qint32 processIdentifier)
{
    QList<ObservedWindowRecord> records;
    {
        std::lock_guard guard(m_lock);
        for (const ObservedWindowRecord &record : std::as_const(m_recordsByIdentity))
            if (record.identity.processIdentifier == processIdentifier)
                records.append(record);
    }
    // The most recent lastSeen comes first. Equal times fall back to the lower window number, so
    // the result does not depend on the map's own order. The sort works on copies and needs no
    // lock.
    std::sort(records.begin(), records.end(), [](const ObservedWindowRecord &a, const ObservedWindowRecord &b) {
        if (a.lastSeen != b.lastSeen)
            return a.lastSeen > b.lastSeen;
        return a.identity.windowNumber < b.identity.windowNumber;
    });
    return records;
}

// Window reads

void ObservedWindowStore::observeWindow(const AccessibilityElement &window, qint32 processIdentifier)
{
    readWindow(window, processIdentifier);
}

// Seeds, focus changes and other notifications share this path. An ineligible window leaves no
// trace, and neither does any window when there is no backend.
void ObservedWindowStore::readWindow(const AccessibilityElement &window, qint32 processIdentifier)
{
    if (!m_dependencies.backend || !isEligible(window))
        return;
    const auto number = m_dependencies.windowNumberProvider ? m_dependencies.windowNumberProvider->windowNumber(window)
                                                            : std::nullopt;
    // Records are keyed by window number, so a window without one cannot be stored. The dirty mark
    // tells callers that the cache is incomplete for this process.
    if (!number) {
        markDirty(processIdentifier);
        return;
    }
    const auto title = accessibilityText(*m_dependencies.backend, window, QString::fromUtf16(kAXTitleAttribute));
    const auto frame = readWindowFrame(window);
    // The record comes before the registration because removeDestroyedWindow looks for the element
    // among the records: a destruction reported straight after registering can then be matched.
    recordWindow(processIdentifier, *number, title, frame, window);
    registerWindowNotifications(window, processIdentifier, *number);
}

// Requires a backend, which readWindow has checked. Half a frame is of no use, so a failure or an
// unexpected type in either attribute makes the whole frame absent and recordWindow keeps the
// previous one.
std::optional<QRectF> ObservedWindowStore::readWindowFrame(const AccessibilityElement &window)
{
    AccessibilityBackend &backend = *m_dependencies.backend;
    const AccessibilityValue position = backend.copyAttributeValue(window, QString::fromUtf16(kAXPositionAttribute));
    if (!position.isSuccess() || position.value.typeId() != QMetaType::QPointF)
        return std::nullopt;
    const AccessibilityValue size = backend.copyAttributeValue(window, QString::fromUtf16(kAXSizeAttribute));
    if (!size.isSuccess() || size.value.typeId() != QMetaType::QSizeF)
        return std::nullopt;
    return QRectF(position.value.toPointF(), size.value.toSizeF());
}

// Reads the windows an application already has, for which no creation notification will come.
// Windows absent from the list are not removed here; that is left to reconcileWindows.
void ObservedWindowStore::seedWindows(const RunningApplication &application)
{
    if (!m_dependencies.backend)
        return;
    const qint32 processIdentifier = application.processIdentifier;
    const AccessibilityValue windows = m_dependencies.backend->copyAttributeValue(
        AccessibilityElement::application(processIdentifier), QString::fromUtf16(kAXWindowsAttribute));
    // The type must match exactly, because value() on a variant of another type could yield an
    // empty list that looks like an application without windows.
    if (!windows.isSuccess() || windows.value.metaType() != QMetaType::fromType<QList<AccessibilityElement>>())
        return;
    const auto elements = windows.value.value<QList<AccessibilityElement>>();
    for (const AccessibilityElement &element : elements)
        readWindow(element, processIdentifier);
}

AccessibilityError ObservedWindowStore::addNotification(
    const QString &notification, const AccessibilityElement &element, AccessibilityObserver &observer)
{
    const AccessibilityError result = observer.addNotification(element, notification);
    // A repeated registration is ordinary when observation is renewed, so it is not logged as a
    // failure.
    if (!isRegistered(result))
        logActivationEvent(
            u"windowObserver.addNotification "_s + notification + u'=' + QString::number(static_cast<qint32>(result)));
    return result;
}

void ObservedWindowStore::registerWindowNotifications(
    const AccessibilityElement &window, qint32 processIdentifier, qint64 windowNumber)
{
    const WindowIdentity identity { processIdentifier, windowNumber };
    std::shared_ptr<AccessibilityObserver> observer;
    {
        std::lock_guard guard(m_lock);
        // The shared pointer keeps the observer alive after the lock is released, even if
        // removeApplication drops it from the map meanwhile.
        observer = m_observersByProcessIdentifier.value(processIdentifier);
        const auto stored = m_observedWindowElementsByIdentity.constFind(identity);
        // Registrations belong to the element and not to the window number, so the same number
        // with a different element has to be registered again.
        if (stored != m_observedWindowElementsByIdentity.cend() && *stored == window)
            return;
    }
    // Without an observer no change of this window would be reported, so the process is left
    // dirty.
    if (!observer) {
        markDirty(processIdentifier);
        return;
    }
    // The two flags part ways on an unsupported notification. If three succeed and one is
    // unsupported, all are settled, so the element is not tried again, yet not all are registered,
    // so the process is marked dirty. After any other error the element is not stored and the next
    // read retries it.
    bool allSettled = true;
    bool allRegistered = true;
    for (const QString &notification : kWindowNotifications) {
        const AccessibilityError result = addNotification(notification, window, *observer);
        allSettled = allSettled && isSettled(result);
        allRegistered = allRegistered && isRegistered(result);
    }
    if (!allRegistered)
        markDirty(processIdentifier);
    if (allSettled) {
        std::lock_guard guard(m_lock);
        m_observedWindowElementsByIdentity.insert(identity, window);
    }
}

// Notifications

std::optional<AccessibilityElement> ObservedWindowStore::roleWindowOrFocusedWindow(
    const AccessibilityElement &element) const
{
    // Focus notifications may carry a window or an application. A window is returned as it is;
    // anything else is asked for its focused window. The caller must have checked the backend.
    AccessibilityBackend &backend = *m_dependencies.backend;
    if (accessibilityText(backend, element, QString::fromUtf16(kAXRoleAttribute)) == QString::fromUtf16(kAXWindowRole))
        return element;
    const AccessibilityValue focused
        = backend.copyAttributeValue(element, QString::fromUtf16(kAXFocusedWindowAttribute));
    if (focused.isSuccess() && focused.value.metaType() == QMetaType::fromType<AccessibilityElement>())
        return focused.value.value<AccessibilityElement>();
    return std::nullopt;
}

void ObservedWindowStore::handleNotification(const QString &notification, const AccessibilityElement &element)
{
    if (!m_dependencies.backend)
        return;
    // Destruction is handled first and without querying the element, which may no longer answer.
    // An element that matches no record changes nothing, as there is no process to mark.
    if (QStringView(notification) == QStringView(kAXUIElementDestroyedNotification)) {
        if (const auto processIdentifier = removeDestroyedWindow(element))
            markDirty(*processIdentifier);
        return;
    }
    const auto processIdentifier = m_dependencies.backend->processIdentifier(element);
    if (!processIdentifier || *processIdentifier < 1)
        return;
    // Marked before the reads, so the process stays due for reconciliation even when they fail,
    // and a reconciliation already under way is recognised as outdated.
    markDirty(*processIdentifier);
    if (QStringView(notification) == QStringView(kAXFocusedWindowChangedNotification)
        || QStringView(notification) == QStringView(kAXMainWindowChangedNotification)) {
        // A focus change concerns one window, so the application's full window list is not read
        // again.
        handleFocusChange(element, *processIdentifier);
        return;
    }
    AccessibilityBackend &backend = *m_dependencies.backend;
    QList<AccessibilityElement> windows;
    if (accessibilityText(backend, element, QString::fromUtf16(kAXRoleAttribute))
        == QString::fromUtf16(kAXWindowRole)) {
        windows.append(element);
    } else {
        // An element that is not a window leads to the focused window and the full list, since
        // either query may fail on its own. A window found by both is read twice, and the second
        // read merges into the same record.
        const AccessibilityValue focused
            = backend.copyAttributeValue(element, QString::fromUtf16(kAXFocusedWindowAttribute));
        if (focused.isSuccess() && focused.value.metaType() == QMetaType::fromType<AccessibilityElement>())
            windows.append(focused.value.value<AccessibilityElement>());
        const AccessibilityValue all = backend.copyAttributeValue(element, QString::fromUtf16(kAXWindowsAttribute));
        if (all.isSuccess() && all.value.metaType() == QMetaType::fromType<QList<AccessibilityElement>>())
            windows.append(all.value.value<QList<AccessibilityElement>>());
    }
    for (const AccessibilityElement &window : std::as_const(windows))
        readWindow(window, *processIdentifier);
}

void ObservedWindowStore::handleFocusChange(const AccessibilityElement &element, qint32 processIdentifier)
{
    if (!m_dependencies.backend)
        return;
    const auto window = roleWindowOrFocusedWindow(element);
    if (!window || !isEligible(*window))
        return;
    const auto number = m_dependencies.windowNumberProvider ? m_dependencies.windowNumberProvider->windowNumber(*window)
                                                            : std::nullopt;
    // Without a number there is no record to touch. handleNotification has already marked the
    // process dirty.
    if (!number)
        return;
    // The order matters: touchWindow ignores a window without a record, so one first met through
    // focus has to be recorded beforehand. The touch then renews lastSeen even if the read found
    // nothing new.
    observeWindow(*window, processIdentifier);
    touchWindow(processIdentifier, *number);
}

// Finds the window by comparing elements, because a destroyed one may not be able to give its
// number. Records without an element cannot match.
std::optional<qint32> ObservedWindowStore::removeDestroyedWindow(const AccessibilityElement &element)
{
    std::lock_guard guard(m_lock);
    for (auto it = m_recordsByIdentity.cbegin(); it != m_recordsByIdentity.cend(); ++it) {
        if (it->axElement == element) {
            // The identity is copied because the removal destroys the entry the iterator points
            // to. Returning right away means that iterator is not used again.
            const WindowIdentity identity = it.key();
            removeWindowLocked(identity);
            return identity.processIdentifier;
        }
    }
    return std::nullopt;
}

// Application observation

void ObservedWindowStore::start()
{
    // Returning before the flag is set leaves the store unstarted, so a later call can still start
    // it once permission has been granted.
    if (!isTrusted())
        return;
    bool wasStarted = false;
    {
        std::lock_guard guard(m_lock);
        wasStarted = m_hasStarted;
        m_hasStarted = true;
    }
    // Only the caller that flipped the flag installs the handlers, while every permitted call goes
    // on to scan the applications. Installing before the scan means an application launched in
    // between is not missed by both.
    if (!wasStarted)
        onMain([this] { installWorkspaceObservers(); });
    if (m_dependencies.runningApplications)
        observeApplications(m_dependencies.runningApplications->runningApplications());
}

void ObservedWindowStore::installWorkspaceObservers()
{
    if (!m_dependencies.workspace)
        return;
    // The handlers hold only a weak reference to m_lifetime and test it before they touch the
    // store, because the workspace may still call them after the store is gone. They also drop
    // events without an application, which is why the three handlers below dereference theirs
    // unchecked.
    const std::weak_ptr<int> alive = m_lifetime;
    const auto observe = [this, alive](WorkspaceNotification notification,
                             void (ObservedWindowStore::*handler)(const std::optional<RunningApplication> &)) {
        return m_dependencies.workspace->addObserver(
            notification, [this, alive, handler](const std::optional<RunningApplication> &application) {
                if (alive.expired() || !application)
                    return;
                (this->*handler)(application);
            });
    };
    const int launch
        = observe(WorkspaceNotification::DidLaunchApplication, &ObservedWindowStore::handleApplicationLaunch);
    const int terminate
        = observe(WorkspaceNotification::DidTerminateApplication, &ObservedWindowStore::handleApplicationTermination);
    const int activate
        = observe(WorkspaceNotification::DidActivateApplication, &ObservedWindowStore::handleApplicationActivation);
    std::lock_guard guard(m_lock);
    m_workspaceObservers << launch << terminate << activate;
}

void ObservedWindowStore::handleApplicationLaunch(const std::optional<RunningApplication> &application)
{
    // The observer has to exist before seeding. In the reverse order registerWindowNotifications
    // would find none and could only mark the process dirty.
    observeApplication(*application);
    seedWindows(*application);
}

void ObservedWindowStore::handleApplicationTermination(const std::optional<RunningApplication> &application)
{
    removeApplication(application->processIdentifier);
}

void ObservedWindowStore::handleApplicationActivation(const std::optional<RunningApplication> &application)
{
    // Windows may have changed while the application was in the background. Observing it again
    // also retries a failed observer or registration, but no windows are read here.
    markDirty(application->processIdentifier);
    observeApplication(*application);
}

void ObservedWindowStore::observeApplications(const QList<RunningApplication> &applications)
{
    if (!isTrusted())
        return;
    QList<RunningApplication> kept;
    for (const RunningApplication &application : applications)
        if (application.activationPolicy == ApplicationActivationPolicy::Regular)
            kept.append(application);
    // Pruning goes by the provider's current list and not by `applications`, which may name only
    // some of the running ones.
    QSet<qint32> running;
    if (m_dependencies.runningApplications) {
        const auto all = m_dependencies.runningApplications->runningApplications();
        for (const RunningApplication &application : all)
            if (application.activationPolicy == ApplicationActivationPolicy::Regular)
                running.insert(application.processIdentifier);
    }
    pruneObservers(running);
    for (const RunningApplication &application : std::as_const(kept)) {
        observeApplication(application);
        seedWindows(application);
    }
}

// Identifiers are collected under the lock but removed after its release, because
// removeApplication takes the same lock.
void ObservedWindowStore::pruneObservers(const QSet<qint32> &runningIdentifiers)
{
    QList<qint32> gone;
    {
        std::lock_guard guard(m_lock);
        for (auto it = m_observersByProcessIdentifier.cbegin(); it != m_observersByProcessIdentifier.cend(); ++it)
            if (!runningIdentifiers.contains(it.key()))
                gone.append(it.key());
    }
    for (const qint32 processIdentifier : std::as_const(gone))
        removeApplication(processIdentifier);
}

void ObservedWindowStore::observeApplication(const RunningApplication &application)
{
    if (application.activationPolicy != ApplicationActivationPolicy::Regular || !m_dependencies.observerFactory)
        return;
    const qint32 processIdentifier = application.processIdentifier;
    std::shared_ptr<AccessibilityObserver> observer;
    {
        std::lock_guard guard(m_lock);
        observer = m_observersByProcessIdentifier.value(processIdentifier);
    }
    if (observer) {
        // An observer already exists, so this call only retries the application notifications that
        // have not settled yet.
        registerApplicationNotifications(observer, application);
        return;
    }

    // The callback checks m_lifetime for the same reason as the workspace handlers: a late
    // delivery must not reach a destroyed store.
    const std::weak_ptr<int> alive = m_lifetime;
    const auto created = m_dependencies.observerFactory->createObserver(
        processIdentifier, [this, alive](const AccessibilityElement &element, const QString &notification) {
            if (alive.expired())
                return;
            handleNotification(notification, element);
        });
    if (!created.observer) {
        const qint32 code = created.error == AccessibilityError::Success ? 0 : static_cast<qint32>(created.error);
        logActivationEvent(u"windowObserver.create failed="_s + QString::number(code));
        return;
    }

    // Two threads may both have found no observer and made one each: the first to store wins,
    // the other is dropped before it is ever attached, so no duplicate keeps delivering.
    {
        std::lock_guard guard(m_lock);
        if (const auto winner = m_observersByProcessIdentifier.value(processIdentifier)) {
            observer = winner;
        } else {
            m_observersByProcessIdentifier.insert(processIdentifier, created.observer);
            observer = created.observer;
        }
    }
    // Only the thread whose observer was stored attaches it. The other one goes on with the stored
    // observer and may register on it too, which the repeated-registration result makes harmless.
    if (observer == created.observer) {
        onMain([observer] { observer->attachToMainThread(); });
        // A removal that ran between storing and attaching found it not yet attached.
        bool stillStored = false;
        {
            std::lock_guard guard(m_lock);
            stillStored = m_observersByProcessIdentifier.value(processIdentifier) == observer;
        }
        // removeApplication may have taken the observer out and detached it before the attachment
        // above ran. Detaching once more keeps it from delivering for a process the store has
        // dropped.
        if (!stillStored) {
            onMain([observer] { observer->detachFromMainThread(); });
            return;
        }
    }
    registerApplicationNotifications(observer, application);
}

void ObservedWindowStore::registerApplicationNotifications(
    const std::shared_ptr<AccessibilityObserver> &observer, const RunningApplication &application)
{
    const qint32 processIdentifier = application.processIdentifier;
    const AccessibilityElement element = AccessibilityElement::application(processIdentifier);
    for (const QString &notification : kApplicationNotifications) {
        {
            std::lock_guard guard(m_lock);
            // Settled notifications are skipped, so observing an application again repeats only
            // those that failed.
            if (m_completedApplicationNotificationsByProcessIdentifier.value(processIdentifier).contains(notification))
                continue;
        }
        const AccessibilityError result = addNotification(notification, element, *observer);
        if (isSettled(result)) {
            std::lock_guard guard(m_lock);
            m_completedApplicationNotificationsByProcessIdentifier[processIdentifier].insert(notification);
        }
        // An unsupported notification marks the process dirty as well, but just once per
        // observation, because it is settled and later calls skip it.
        if (!isRegistered(result))
            markDirty(processIdentifier);
    }
}

void ObservedWindowStore::removeApplication(qint32 processIdentifier)
{
    std::shared_ptr<AccessibilityObserver> observer;
    {
        std::lock_guard guard(m_lock);
        // Taking the observer out under the lock hands it to a single caller, so two concurrent
        // removals do not both detach it.
        observer = m_observersByProcessIdentifier.take(processIdentifier);
        // All three maps are searched, since a registration finishing late can leave an entry
        // without a record. An identity listed more than once does no harm, as removing it again
        // has no effect.
        QList<WindowIdentity> windows;
        for (auto it = m_recordsByIdentity.cbegin(); it != m_recordsByIdentity.cend(); ++it)
            if (it.key().processIdentifier == processIdentifier)
                windows.append(it.key());
        for (auto it = m_lastObservedAtByIdentity.cbegin(); it != m_lastObservedAtByIdentity.cend(); ++it)
            if (it.key().processIdentifier == processIdentifier)
                windows.append(it.key());
        for (auto it = m_observedWindowElementsByIdentity.cbegin(); it != m_observedWindowElementsByIdentity.cend();
             ++it)
            if (it.key().processIdentifier == processIdentifier)
                windows.append(it.key());
        for (const WindowIdentity &identity : std::as_const(windows))
            removeWindowLocked(identity);
        // The rest of the process's state goes too. If the system reuses the process identifier,
        // the new process starts at generation 0, counts as not yet reconciled and gets its own
        // registrations.
        m_completedApplicationNotificationsByProcessIdentifier.remove(processIdentifier);
        m_dirtyProcessIdentifiers.remove(processIdentifier);
        m_reconciliationGenerationsByProcessIdentifier.remove(processIdentifier);
        m_reconciledAtByProcessIdentifier.remove(processIdentifier);
    }
    // Detached after the lock is released, because this may wait for the main thread, which could
    // itself be waiting for m_lock.
    if (observer)
        onMain([observer] { observer->detachFromMainThread(); });
}

// Inspection

bool ObservedWindowStore::hasStarted() const
{
    // Stays false after a start() that was turned away for lack of permission.
    std::lock_guard guard(m_lock);
    return m_hasStarted;
}

bool ObservedWindowStore::hasObserver(qint32 processIdentifier) const
{
    std::lock_guard guard(m_lock);
    return m_observersByProcessIdentifier.contains(processIdentifier);
}

QSet<QString> ObservedWindowStore::completedApplicationNotifications(qint32 processIdentifier) const
{
    std::lock_guard guard(m_lock);
    return m_completedApplicationNotificationsByProcessIdentifier.value(processIdentifier);
}

// True once every window notification has settled, which includes those the element does not
// support.
bool ObservedWindowStore::isWindowElementRegistered(const WindowIdentity &identity) const
{
    std::lock_guard guard(m_lock);
    return m_observedWindowElementsByIdentity.contains(identity);
}

// Unlike the record's lastSeen, this time also advances when a window is read again without any
// change.
std::optional<double> ObservedWindowStore::lastObservedAt(const WindowIdentity &identity) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_lastObservedAtByIdentity.constFind(identity);
    if (found == m_lastObservedAtByIdentity.cend())
        return std::nullopt;
    return *found;
}

// Counts 0 until the handlers are installed, or when there is no workspace, and 3 afterwards.
int ObservedWindowStore::workspaceObserverCount() const
{
    std::lock_guard guard(m_lock);
    return int(m_workspaceObservers.size());
}

} // namespace pellix
