/*
 * Follows the windows of other applications over an X connection of its own and turns X events
 * into accessibility and workspace notifications. `drainEvents` reads the queue, and each event
 * first tells the session what to read again. Changes of the root's client list or active window
 * are then compared with the lists kept here, while events of single windows are gathered, merged
 * and delivered at the end of the drain. The lock guards the watched windows, the attached
 * observers and their registrations; it is released before callbacks run, because they may call
 * back into this code.
 */
#include "platform/x11/X11WindowObservation.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "platform/x11/X11Session.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {

template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// xcb returns replies and errors as malloc'ed memory that the caller must free. A null reply is
// fine, since the deleter does not run for null.
template <typename Reply> ReplyPointer<Reply> owned(Reply *reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

constexpr quint8 kBadWindow = 3;

// Only these can be registered on a window element; `registerNotification` handles the ones for an
// application element separately.
bool isWindowNotification(const QString &notification)
{
    return QStringView(notification) == QStringView(kAXTitleChangedNotification)
        || QStringView(notification) == QStringView(kAXMovedNotification)
        || QStringView(notification) == QStringView(kAXResizedNotification)
        || QStringView(notification) == QStringView(kAXUIElementDestroyedNotification);
}

} // namespace

/// One application's observer: its registrations live under the observation's lock.
class X11WindowObserver final : public AccessibilityObserver
{
public:
    X11WindowObserver(
        std::weak_ptr<X11WindowObservation> owner, qint32 processIdentifier, AccessibilityNotificationCallback callback)
        : processIdentifier(processIdentifier)
        , callback(std::move(callback))
        , m_owner(std::move(owner))
    { }

    // The attached set holds plain pointers, so the observer must leave it before its memory goes
    // away.
    ~X11WindowObserver() override
    {
        if (const auto owner = m_owner.lock())
            owner->forget(this);
    }

    AccessibilityError addNotification(const AccessibilityElement &element, const QString &notification) override
    {
        // The observer does not keep the observation alive. Once that is gone, registering fails
        // with an error, and attaching or detaching does nothing.
        const auto owner = m_owner.lock();
        if (!owner)
            return AccessibilityError::InvalidUIElementObserver;
        return owner->registerNotification(*this, element, notification);
    }

    void attachToMainThread() override
    {
        if (const auto owner = m_owner.lock())
            owner->setAttached(this, true);
    }

    void detachFromMainThread() override
    {
        if (const auto owner = m_owner.lock())
            owner->setAttached(this, false);
    }

    const qint32 processIdentifier;
    const AccessibilityNotificationCallback callback;
    /// Guarded by the observation's lock.
    QSet<std::pair<AccessibilityElement, QString>> registrations;

private:
    std::weak_ptr<X11WindowObservation> m_owner;
};

// Instances must be owned by a shared_ptr, because `createObserver` hands out `weak_from_this()`.
// A null clock selects the shared steady clock.
std::shared_ptr<X11WindowObservation> X11WindowObservation::create(std::shared_ptr<X11Session> session,
    std::shared_ptr<RunningApplicationProviding> applications, qint32 ownProcessIdentifier, const char *displayName,
    const Clock *clock)
{
    return std::shared_ptr<X11WindowObservation>(new X11WindowObservation(std::move(session), std::move(applications),
        ownProcessIdentifier, displayName, clock ? *clock : SteadyClock::shared()));
}

// `m_valid` is set only at the very end, once the baseline has been read and the notifier and
// timer exist. Each early return leaves before the session is asked to keep anything.
X11WindowObservation::X11WindowObservation(std::shared_ptr<X11Session> session,
    std::shared_ptr<RunningApplicationProviding> applications, qint32 ownProcessIdentifier, const char *displayName,
    const Clock &clock)
    : m_session(std::move(session))
    , m_applications(std::move(applications))
    , m_clock(clock)
    , m_ownProcessIdentifier(ownProcessIdentifier)
{
    if (!m_session || !m_session->isValid())
        return;
    int screen = 0;
    m_connection = xcb_connect(displayName, &screen);
    if (xcb_connection_has_error(m_connection) != 0) {
        logMessage(LogLevel::Warning, u"WindowObservation"_s,
            u"Cannot open the X connection that observes other windows; their list is read afresh instead."_s);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // xcb has no direct access by screen number, so the iterator is stepped to the screen that
    // `xcb_connect` reported. If it runs out first, there is no root to observe.
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return;
    m_root = it.data->root;
    const xcb_ewmh_connection_t &ewmh = *m_session->ewmh();
    m_clientListAtom = ewmh._NET_CLIENT_LIST;
    m_activeWindowAtom = ewmh._NET_ACTIVE_WINDOW;
    m_netWmNameAtom = ewmh._NET_WM_NAME;

    // An event mask belongs to the connection that sets it, so this selection leaves the masks of
    // the session's connection and of other clients alone.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    // In place before the baseline is read, so that no change of the client list is missed.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));

    // The baseline: what runs now launched before us.
    m_clients = m_session->clients();
    selectOnClients(m_clients);
    m_session->keepRoot();
    const auto owners = m_session->windowProcesses(m_clients);
    // A client whose owner is unknown gets no entry. `refreshClients` therefore treats it as added
    // at the next change of the list and asks for its owner again.
    for (qsizetype i = 0; i < m_clients.size(); ++i)
        if (owners[i])
            m_clientOwners.insert(m_clients[i], *owners[i]);
    // Remembering what is active now keeps the first event about the same window from being
    // reported as an activation.
    m_activeWindow = m_session->activeWindow();
    if (m_activeWindow)
        m_activeProcess = m_clientOwners.contains(*m_activeWindow)
            ? std::optional(m_clientOwners.value(*m_activeWindow))
            : m_session->windowProcess(*m_activeWindow);

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11WindowObservation::socketReadable);
    m_drainTimer = new QTimer(this);
    m_drainTimer->setSingleShot(true);
    connect(m_drainTimer, &QTimer::timeout, this, &X11WindowObservation::drainEvents);
    m_valid = true;
}

X11WindowObservation::~X11WindowObservation()
{
    // From here on nobody reports changes to the session, so what it kept would go stale.
    if (m_valid)
        m_session->stopKeeping();
    // The notifier watches the connection's descriptor, so it goes before the disconnect closes
    // that descriptor.
    delete m_notifier;
    if (m_connection)
        xcb_disconnect(m_connection);
}

AccessibilityObserverCreating::Result X11WindowObservation::createObserver(
    qint32 processIdentifier, AccessibilityNotificationCallback callback)
{
    if (processIdentifier <= 0)
        return { AccessibilityError::IllegalArgument, nullptr };
    if (!isValid())
        return { AccessibilityError::CannotComplete, nullptr };
    return { AccessibilityError::Success,
        std::make_shared<X11WindowObserver>(weak_from_this(), processIdentifier, std::move(callback)) };
}

int X11WindowObservation::addObserver(WorkspaceNotification notification, Observer observer)
{
    const int token = m_nextObserverToken++;
    m_workspaceObservers.emplace(token, std::make_pair(notification, std::move(observer)));
    return token;
}

// The lock is taken twice with a gap between, because `watchWindow` waits for the server and takes
// the same lock itself. Another registration can slip into that gap, which is why the duplicate
// check is repeated before inserting.
AccessibilityError X11WindowObservation::registerNotification(
    X11WindowObserver &observer, const AccessibilityElement &element, const QString &notification)
{
    if (element.processIdentifier != observer.processIdentifier)
        return AccessibilityError::IllegalArgument;
    {
        std::lock_guard guard(m_mutex);
        if (observer.registrations.contains({ element, notification }))
            return AccessibilityError::NotificationAlreadyRegistered;
    }
    if (element.isApplication()) {
        // Application notifications come from properties of the root window, so they can be
        // offered only when the window manager lists the matching property as supported. A
        // notification that matches neither property leaves `needed` at XCB_NONE and is refused.
        xcb_atom_t needed = XCB_NONE;
        if (QStringView(notification) == QStringView(kAXWindowCreatedNotification))
            needed = m_clientListAtom;
        else if (QStringView(notification) == QStringView(kAXFocusedWindowChangedNotification)
            || QStringView(notification) == QStringView(kAXMainWindowChangedNotification))
            needed = m_activeWindowAtom;
        if (needed == XCB_NONE || !m_session->supportedAtoms().contains(needed))
            return AccessibilityError::NotificationUnsupported;
    } else {
        if (!isWindowNotification(notification))
            return AccessibilityError::NotificationUnsupported;
        const AccessibilityError watched = watchWindow(element.window, element.processIdentifier);
        if (watched != AccessibilityError::Success)
            return watched;
    }
    std::lock_guard guard(m_mutex);
    if (observer.registrations.contains({ element, notification }))
        return AccessibilityError::NotificationAlreadyRegistered;
    observer.registrations.insert({ element, notification });
    return AccessibilityError::Success;
}

AccessibilityError X11WindowObservation::watchWindow(xcb_window_t window, qint32 processIdentifier)
{
    {
        std::lock_guard guard(m_mutex);
        // The window is selected already and its geometry is being tracked by events, so a further
        // registration needs nothing from the server.
        if (m_windows.contains(window))
            return AccessibilityError::Success;
    }
    // Setting a mask replaces the one this connection had on the window. It must stay equal to the
    // mask in `selectOnClients`, or watching a client would silence events the session depends on.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const auto cookie = xcb_change_window_attributes_checked(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    const auto error = owned(xcb_request_check(m_connection, cookie));
    // The check waited for the server, so events may sit in xcb's queue unseen by the notifier.
    scheduleDrain();
    // BadWindow means that the window is already gone, which callers can tell apart from other
    // failures.
    if (error)
        return error->error_code == kBadWindow ? AccessibilityError::InvalidUIElement : AccessibilityError::Failure;

    // The starting geometry, read after the selection so that no later change is missed.
    xcb_connection_t *query = m_session->connection();
    // All three requests are sent before the first reply is awaited, so they cost one round trip
    // together.
    const auto geometryCookie = xcb_get_geometry(query, window);
    // `xcb_get_geometry` gives a position relative to the parent, so the root position is asked
    // for separately: a borderless client at 4,24 inside a frame at 100,100 is stored at 104,124.
    const auto originCookie = xcb_translate_coordinates(query, window, m_root, 0, 0);
    const auto treeCookie = xcb_query_tree(query, window);
    const auto geometry = owned(xcb_get_geometry_reply(query, geometryCookie, nullptr));
    const auto origin = owned(xcb_translate_coordinates_reply(query, originCookie, nullptr));
    const auto tree = owned(xcb_query_tree_reply(query, treeCookie, nullptr));
    if (!geometry || !origin)
        return AccessibilityError::InvalidUIElement;
    WindowState state;
    state.processIdentifier = processIdentifier;
    state.geometry = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    // Without a tree reply the parent counts as not the root, so moves are then taken only from
    // synthetic events.
    state.parentIsRoot = tree && tree->parent == m_root;
    std::lock_guard guard(m_mutex);
    // An entry that appeared in the meantime is kept, since events may already have brought its
    // geometry further than the one read here.
    if (!m_windows.contains(window))
        m_windows.insert(window, state);
    return AccessibilityError::Success;
}

void X11WindowObservation::selectOnClients(const QList<xcb_window_t> &windows)
{
    // The session keeps what it reads about a client only while this connection hears of every
    // change to it, so the selection must be in place on the server before the session is told.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // These requests are unchecked: if a window has vanished, its error arrives in the event queue
    // with type 0, which the event handlers ignore.
    for (const xcb_window_t window : windows)
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    // The server handles requests in order, so the reply to this one proves that the selections
    // before it are in place.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    scheduleDrain();
    // On a broken connection no change would ever be heard, so the session must not be told to
    // keep these windows.
    if (xcb_connection_has_error(m_connection) == 0)
        m_session->keepWindows(windows);
}

// Detaching leaves the registrations as they are; `collect` simply skips observers that are not in
// this set.
void X11WindowObservation::setAttached(X11WindowObserver *observer, bool attached)
{
    std::lock_guard guard(m_mutex);
    if (attached)
        m_attached.insert(observer);
    else
        m_attached.remove(observer);
}

void X11WindowObservation::forget(X11WindowObserver *observer)
{
    std::lock_guard guard(m_mutex);
    m_attached.remove(observer);
}

void X11WindowObservation::scheduleDrain()
{
    // Several calls before the next drain post a single one. The drain clears the flag before it
    // reads, so a call made during the drain posts another.
    if (m_drainScheduled.exchange(true))
        return;
    // Queued, so the drain runs from the event loop of this object's thread and not inside the
    // caller, who may be on another thread.
    QMetaObject::invokeMethod(
        this, [this] { drainEvents(); }, Qt::QueuedConnection);
}

// Limits how often a busy desktop causes a drain. The first event is drained at once, as there is
// no earlier drain to measure from. With an interval of 10 ms and a drain 3.4 ms ago, the timer is
// set to 7 ms, rounded up so that it does not fire early; a clock that steps back counts as 0 ms
// elapsed.
void X11WindowObservation::socketReadable()
{
    // Read once: time passes between two reads, and what is left of the interval could come out
    // below zero, a timer Qt refuses, which would leave the events unread for good.
    const double sinceDrain = m_lastDrainAt ? (m_clock.now() - *m_lastDrainAt) * 1000.0 : kMinimumDrainInterval;
    if (sinceDrain < kMinimumDrainInterval) {
        // Too soon after the last drain: the events wait in the socket, unread, until the
        // interval is over.
        m_notifier->setEnabled(false);
        if (!m_drainTimer->isActive())
            m_drainTimer->start(int(std::ceil(kMinimumDrainInterval - std::max(0.0, sinceDrain))));
        return;
    }
    drainEvents();
}

void X11WindowObservation::drainEvents()
{
    if (!m_connection)
        return;
    m_drainScheduled = false;
    // A drain from any path restarts the interval and makes a pending timer needless.
    m_lastDrainAt = m_clock.now();
    if (m_drainTimer)
        m_drainTimer->stop();
    const bool broken = xcb_connection_has_error(m_connection) != 0;
    // A drain ends the pause set by `socketReadable`. A connection already known to be broken
    // stays switched off.
    if (m_notifier && !broken)
        m_notifier->setEnabled(true);
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        handleEvent(event);
        std::free(event);
        ++m_handledEvents;
    }
    flushWindowDeliveries();
    // However many events changed windows, the signal goes out once per drain, after the
    // callbacks. The flag is cleared first, so a drain started from a slot does not repeat it.
    if (std::exchange(m_windowsChanged, false)) {
        ++m_windowChanges;
        Q_EMIT windowsChanged();
    }
    // A closed socket stays readable and would wake the notifier without end. Disabling it stops
    // that and also keeps this branch from logging again at the next drain.
    if (xcb_connection_has_error(m_connection) != 0 && m_notifier && m_notifier->isEnabled()) {
        m_session->stopKeeping();
        m_notifier->setEnabled(false);
        logMessage(LogLevel::Warning, u"WindowObservation"_s,
            u"The X connection that observes other windows broke; window changes are no longer followed."_s);
    }
}

// Brings the state up to date for a caller that cannot wait for the event loop. It blocks for one
// round trip and ignores the minimum interval between drains.
void X11WindowObservation::catchUp()
{
    if (!isValid() || xcb_connection_has_error(m_connection) != 0)
        return;
    // The server answers after it has sent every event of the changes made before this request.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    drainEvents();
}

void X11WindowObservation::flushWindowDeliveries()
{
    // Taken first: a callback may run a nested drain.
    const QList<Delivery> deliveries = std::exchange(m_windowDeliveries, {});
    deliver(deliveries);
}

// Called with `m_mutex` held. The two elements differ for creation and focus changes: these are
// registered on the application, but the callback receives the window concerned. For changes of a
// window itself both are the same.
void X11WindowObservation::collect(QList<Delivery> &deliveries, qint32 processIdentifier,
    const AccessibilityElement &registeredOn, const AccessibilityElement &element, const QString &notification)
{
    for (X11WindowObserver *observer : std::as_const(m_attached))
        if (observer->processIdentifier == processIdentifier
            && observer->registrations.contains({ registeredOn, notification }))
            deliveries.append({ observer, observer->callback, element, notification });
}

// Must be called without `m_mutex`: a callback may register notifications or release its observer,
// and both take that lock.
void X11WindowObservation::deliver(const QList<Delivery> &deliveries)
{
    for (const Delivery &delivery : deliveries) {
        // What the observer reads about the window in answer is read once per notification, all
        // in one round trip (a gone window has nothing left to read).
        // What it reads is kept for the next listing (a window the store just learnt of is then
        // not read again there).
        const auto snapshot = m_session && m_session->isValid() ? m_session->beginSnapshot(false, true) : nullptr;
        if (snapshot && !delivery.element.isApplication()
            && QStringView(delivery.notification) != QStringView(kAXUIElementDestroyedNotification))
            m_session->prefetchWindow(delivery.element.window);
        delivery.callback(delivery.element, delivery.notification);
    }
}

void X11WindowObservation::handleEvent(xcb_generic_event_t *event)
{
    const quint8 type = event->response_type & 0x7F;
    // The top bit marks an event sent by another client with SendEvent, as window managers do to
    // tell a client its position on the root.
    const bool synthetic = (event->response_type & 0x80) != 0;
    QList<Delivery> deliveries;
    // The session hears of the change before anything below reads from it; otherwise
    // `refreshClients`, `refreshActiveWindow` or a callback could be answered with the values from
    // before the event.
    tellSession(event);
    switch (type) {
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (notify->window == m_root) {
            // Window notifications gathered so far go first, in the order the server sent them.
            if (notify->atom == m_clientListAtom) {
                m_windowsChanged = true;
                flushWindowDeliveries();
                refreshClients();
            } else if (notify->atom == m_activeWindowAtom) {
                flushWindowDeliveries();
                refreshActiveWindow();
            }
            return;
        }
        // Many clients set both title properties, which gives two events for one change; the
        // merging at the end turns them into one notification.
        if (notify->atom != m_netWmNameAtom && notify->atom != XCB_ATOM_WM_NAME)
            return;
        std::lock_guard guard(m_mutex);
        const auto state = m_windows.constFind(notify->window);
        if (state == m_windows.cend())
            return;
        m_windowsChanged = true;
        const auto element = AccessibilityElement::windowOf(state->processIdentifier, notify->window);
        collect(
            deliveries, state->processIdentifier, element, element, QString::fromUtf16(kAXTitleChangedNotification));
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto *notify = reinterpret_cast<xcb_configure_notify_event_t *>(event);
        if (notify->event != notify->window)
            return;
        std::lock_guard guard(m_mutex);
        const auto state = m_windows.find(notify->window);
        if (state == m_windows.end())
            return;
        // Take a framed client stored at 104,124 with size 800x600. A real event with 4,24 and
        // 800x700 keeps the position and reports only a resize, while a synthetic one with 204,124
        // and 800x600 reports only a move. An event that changes both reports both.
        const QRect previous = state->geometry;
        // A real event is relative to the parent, which a reparenting window manager's frame
        // moves without telling the client; only synthetic events carry root coordinates.
        const QPoint position = synthetic || state->parentIsRoot ? QPoint(notify->x, notify->y) : previous.topLeft();
        state->geometry = QRect(position, QSize(notify->width, notify->height));
        const auto element = AccessibilityElement::windowOf(state->processIdentifier, notify->window);
        if (position != previous.topLeft())
            collect(deliveries, state->processIdentifier, element, element, QString::fromUtf16(kAXMovedNotification));
        if (state->geometry.size() != previous.size())
            collect(deliveries, state->processIdentifier, element, element, QString::fromUtf16(kAXResizedNotification));
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *notify = reinterpret_cast<xcb_reparent_notify_event_t *>(event);
        std::lock_guard guard(m_mutex);
        const auto state = m_windows.find(notify->window);
        // Once a frame takes the window in, real configure events stop carrying root coordinates,
        // so this flag decides how the next one is read. The stored geometry is left alone.
        if (state != m_windows.end())
            state->parentIsRoot = notify->parent == m_root;
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *notify = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
        if (notify->event != notify->window)
            return;
        std::lock_guard guard(m_mutex);
        const auto state = m_windows.constFind(notify->window);
        if (state == m_windows.cend())
            return;
        const auto element = AccessibilityElement::windowOf(state->processIdentifier, notify->window);
        // Collected before the registrations are removed below, because `collect` finds its
        // recipients through them.
        collect(deliveries, state->processIdentifier, element, element,
            QString::fromUtf16(kAXUIElementDestroyedNotification));
        m_windows.erase(state);
        // X can give a freed window id to a new window, which must not inherit the registrations
        // of the old one.
        for (X11WindowObserver *observer : std::as_const(m_attached))
            observer->registrations.removeIf([&](const auto &entry) { return entry.first == element; });
        break;
    }
    default:
        return;
    }
    // A window that changed several times since the last drain is read once for each observer.
    for (const Delivery &delivery : std::as_const(deliveries)) {
        const bool known = std::any_of(m_windowDeliveries.cbegin(), m_windowDeliveries.cend(), [&](const Delivery &d) {
            return d.observer == delivery.observer && d.element == delivery.element
                && d.notification == delivery.notification;
        });
        if (!known)
            m_windowDeliveries.append(delivery);
    }
}

// Passes on more kinds of event than `handleEvent` reports: mapping, unmapping and gravity moves
// notify no observer, but they change what the session would answer about the window. Any property
// change on the root counts, not only the two that are followed here.
void X11WindowObservation::tellSession(xcb_generic_event_t *event)
{
    switch (event->response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (notify->window == m_root)
            m_session->rootChanged();
        else
            m_session->windowChanged(notify->window);
        return;
    }
    case XCB_CONFIGURE_NOTIFY:
        m_session->windowChanged(reinterpret_cast<xcb_configure_notify_event_t *>(event)->window);
        return;
    case XCB_MAP_NOTIFY:
        m_session->windowChanged(reinterpret_cast<xcb_map_notify_event_t *>(event)->window);
        return;
    case XCB_UNMAP_NOTIFY:
        m_session->windowChanged(reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window);
        return;
    case XCB_REPARENT_NOTIFY:
        m_session->windowChanged(reinterpret_cast<xcb_reparent_notify_event_t *>(event)->window);
        return;
    case XCB_GRAVITY_NOTIFY:
        m_session->windowChanged(reinterpret_cast<xcb_gravity_notify_event_t *>(event)->window);
        return;
    case XCB_DESTROY_NOTIFY:
        m_session->forgetWindow(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
        return;
    default:
        return;
    }
}

RunningApplication X11WindowObservation::applicationFor(qint32 processIdentifier)
{
    if (m_applications)
        if (auto application = m_applications->runningApplication(processIdentifier))
            return *application;
    // An application that the provider does not know, or that has already exited, is still
    // reported, with nothing but its process identifier filled in.
    RunningApplication application;
    application.processIdentifier = processIdentifier;
    return application;
}

void X11WindowObservation::post(
    WorkspaceNotification notification, const std::optional<RunningApplication> &application)
{
    // Copies: an observer may add observers while it runs.
    std::vector<Observer> observers;
    for (const auto &[token, entry] : m_workspaceObservers)
        if (entry.first == notification)
            observers.push_back(entry.second);
    for (const Observer &observer : observers)
        observer(application);
}

// Works out what changed since the last client list and reports it in a fixed order: destroyed
// windows, terminated applications, launched applications, created windows. An application counts
// as running while it owns at least one client window with a known owner.
void X11WindowObservation::refreshClients()
{
    const QList<xcb_window_t> clients = m_session->clients();
    const QSet<xcb_window_t> current(clients.cbegin(), clients.cend());
    QSet<qint32> processesBefore;
    for (const qint32 owner : std::as_const(m_clientOwners))
        processesBefore.insert(owner);

    QList<xcb_window_t> added;
    // Compared with the known owners and not with the previous list, so a window whose owner could
    // not be read before gets another chance and is reported once the owner is known.
    for (const xcb_window_t client : clients)
        if (!m_clientOwners.contains(client))
            added.append(client);
    QList<std::pair<xcb_window_t, qint32>> removed;
    for (auto it = m_clientOwners.cbegin(); it != m_clientOwners.cend(); ++it)
        if (!current.contains(it.key()))
            removed.append({ it.key(), it.value() });
    const auto addedOwners = m_session->windowProcesses(added);

    // Withdrawn windows are gone for their observers.
    QList<Delivery> destroyed;
    {
        std::lock_guard guard(m_mutex);
        for (const auto &[window, owner] : std::as_const(removed)) {
            // Taking the entry out also means that a DestroyNotify arriving later finds nothing,
            // so observers hear of the end of a window only once. Windows nobody watched have
            // nothing to report.
            if (!m_windows.remove(window))
                continue;
            const auto element = AccessibilityElement::windowOf(owner, window);
            collect(destroyed, owner, element, element, QString::fromUtf16(kAXUIElementDestroyedNotification));
            for (X11WindowObserver *observer : std::as_const(m_attached))
                observer->registrations.removeIf([&](const auto &entry) { return entry.first == element; });
        }
    }
    for (const auto &[window, owner] : std::as_const(removed))
        m_clientOwners.remove(window);
    // This comparison uses the previous list, unlike the one for `added`: a client that was listed
    // without an owner is selected already and needs only its owner, not a second selection.
    const QSet<xcb_window_t> before(m_clients.cbegin(), m_clients.cend());
    QList<xcb_window_t> newClients;
    for (const xcb_window_t client : clients)
        if (!before.contains(client))
            newClients.append(client);
    for (const xcb_window_t client : std::as_const(m_clients))
        if (!current.contains(client))
            m_session->forgetWindow(client);
    selectOnClients(newClients);
    for (qsizetype i = 0; i < added.size(); ++i)
        if (addedOwners[i])
            m_clientOwners.insert(added[i], *addedOwners[i]);
    m_clients = clients;
    // Delivered only after the client lists are up to date, because a callback can start a nested
    // drain that enters this method again.
    deliver(destroyed);

    QSet<qint32> processesAfter;
    for (const qint32 owner : std::as_const(m_clientOwners))
        processesAfter.insert(owner);
    for (const qint32 processIdentifier : std::as_const(processesBefore)) {
        // A process with windows 1 and 2 that loses only window 1 is still in the later set, so no
        // termination is posted. Our own process is never reported.
        if (processesAfter.contains(processIdentifier) || processIdentifier == m_ownProcessIdentifier)
            continue;
        // Applications that were running at the baseline may have no stored entry; `take` then
        // yields an empty one, and the identifier is filled in so that observers can still tell
        // which process ended.
        RunningApplication application = m_knownApplications.take(processIdentifier);
        application.processIdentifier = processIdentifier;
        post(WorkspaceNotification::DidTerminateApplication, application);
    }
    // Launches in client-list order.
    QSet<qint32> launched;
    for (qsizetype i = 0; i < added.size(); ++i) {
        if (!addedOwners[i])
            continue;
        const qint32 processIdentifier = *addedOwners[i];
        // The set of launched processes lets an application that opens two windows at once be
        // announced a single time.
        if (processesBefore.contains(processIdentifier) || launched.contains(processIdentifier)
            || processIdentifier == m_ownProcessIdentifier)
            continue;
        launched.insert(processIdentifier);
        const RunningApplication application = applicationFor(processIdentifier);
        m_knownApplications.insert(processIdentifier, application);
        post(WorkspaceNotification::DidLaunchApplication, application);
    }

    QList<Delivery> created;
    {
        // Recipients are looked up only after the launches were posted, so an observer that a
        // launch handler attaches and registers on the spot still hears of the application's first
        // window.
        std::lock_guard guard(m_mutex);
        for (qsizetype i = 0; i < added.size(); ++i)
            if (addedOwners[i])
                collect(created, *addedOwners[i], AccessibilityElement::application(*addedOwners[i]),
                    AccessibilityElement::windowOf(*addedOwners[i], added[i]),
                    QString::fromUtf16(kAXWindowCreatedNotification));
    }
    deliver(created);
}

void X11WindowObservation::refreshActiveWindow()
{
    const auto window = m_session->activeWindow();
    if (window == m_activeWindow)
        return;
    m_activeWindow = window;
    // The last active process is remembered while no window is active. Coming back to a window of
    // the same application then reports a focus change but no new activation.
    if (!window)
        return;
    // The active window may be missing from the recorded clients, for instance when its owner was
    // unknown, so the session is asked as a fallback.
    const auto owner = m_clientOwners.contains(*window) ? std::optional(m_clientOwners.value(*window))
                                                        : m_session->windowProcess(*window);
    if (!owner)
        return;
    if (owner != m_activeProcess) {
        m_activeProcess = owner;
        const RunningApplication application = applicationFor(*owner);
        m_knownApplications.insert(*owner, application);
        // Posted before the focus recipients are collected, so an observer attached by an
        // activation handler can receive the focus change that follows.
        post(WorkspaceNotification::DidActivateApplication, application);
    }
    QList<Delivery> focus;
    {
        std::lock_guard guard(m_mutex);
        const auto application = AccessibilityElement::application(*owner);
        const auto element = AccessibilityElement::windowOf(*owner, *window);
        collect(focus, *owner, application, element, QString::fromUtf16(kAXFocusedWindowChangedNotification));
        // X names a single active window, which therefore stands for both the focused and the main
        // window of the application.
        collect(focus, *owner, application, element, QString::fromUtf16(kAXMainWindowChangedNotification));
    }
    deliver(focus);
}

} // namespace pellix
