#pragma once

#include "windows/AccessibilityObserving.h"
#include "windows/RunningApplicationProviding.h"
#include "windows/WorkspaceNotificationCenter.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSet>

#include <xcb/xcb.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace pellix {

class Clock;
class X11Session;
class X11WindowObserver;

/// The X events behind accessibility and workspace notifications, read on the main thread from
/// a connection of its own. It selects property changes on the root window and property and
/// structure events on every window an observer registers, and translates:
///
/// - "AXTitleChanged": PropertyNotify of _NET_WM_NAME or WM_NAME on the window;
/// - "AXMoved" / "AXResized": ConfigureNotify whose position / size differs from the last one
///   seen (a synthetic event carries root coordinates; a real one is relative to the parent);
/// - "AXUIElementDestroyed": DestroyNotify, or the window leaving _NET_CLIENT_LIST (withdrawn);
/// - "AXWindowCreated" (on the application): _NET_CLIENT_LIST gained a client of the process;
/// - "AXFocusedWindowChanged" / "AXMainWindowChanged" (on the application): _NET_ACTIVE_WINDOW
///   moved to a client of the process.
///
/// Workspace notifications come from the same root events: a process that gains its first
/// client launched, one that loses its last terminated, one whose client became active was
/// activated. This process itself never launches or terminates.
///
/// Registration answers: already registered for a repeated pair, unsupported when the window
/// manager does not list the atom the notification needs, invalid element for a window that no
/// longer exists and failure for any other X error.
///
/// Observers may be made and registrations added on any thread; events are handled and
/// callbacks called on the main thread. A reply-waiting request pulls events into xcb's queue
/// without waking the socket notifier, so every wake-up drains the queue until it is empty and
/// every request made here schedules such a drain.
///
/// A client that changes its windows many times a second would cost a wake-up and a read of the
/// window per change. Drains are at least `kMinimumDrainInterval` apart: events that arrive
/// sooner wait in the socket and are handled together, and one drain notifies each observer of
/// a window's change once, however often the window changed. The first event after a quiet
/// spell is handled at once. `catchUp` handles everything the server sent before it was called,
/// for a reader that must not miss a change (a listing).
class X11WindowObservation final : public QObject,
                                   public AccessibilityObserverCreating,
                                   public WorkspaceNotificationCenter,
                                   public std::enable_shared_from_this<X11WindowObservation>
{
    Q_OBJECT

public:
    /// Connects to `displayName` ($DISPLAY when null). Made on the main thread; check `isValid()`.
    /// `clock` (the live one when null) spaces the drains; it must outlive the observation.
    static std::shared_ptr<X11WindowObservation> create(std::shared_ptr<X11Session> session,
        std::shared_ptr<RunningApplicationProviding> applications, qint32 ownProcessIdentifier,
        const char *displayName = nullptr, const Clock *clock = nullptr);
    ~X11WindowObservation() override;

    bool isValid() const { return m_connection && m_valid; }

    // AccessibilityObserverCreating
    Result createObserver(qint32 processIdentifier, AccessibilityNotificationCallback callback) override;

    // WorkspaceNotificationCenter
    int addObserver(WorkspaceNotification notification, Observer observer) override;

    /// Handles every event that has arrived or is queued (main thread).
    void drainEvents();

    /// Waits for the server to answer one request on the observation connection, so that every
    /// event caused before the call has arrived, then handles them all (main thread).
    void catchUp();

    static constexpr int kMinimumDrainInterval = 50; // ms

    /// Events handled since the start, for the benchmark.
    quint64 handledEvents() const { return m_handledEvents.load(); }
    /// How often `windowsChanged` was sent; counted before it is sent (any thread).
    quint64 windowChanges() const { return m_windowChanges.load(); }

Q_SIGNALS:
    /// A client came or went or an observed window was retitled: lists of windows may differ.
    /// Sent at most once per drain, after its notifications (main thread).
    void windowsChanged();

private:
    friend class X11WindowObserver;

    struct WindowState
    {
        qint32 processIdentifier = 0;
        QRect geometry;
        bool parentIsRoot = false;
    };

    struct Delivery
    {
        const X11WindowObserver *observer = nullptr;
        AccessibilityNotificationCallback callback;
        AccessibilityElement element;
        QString notification;
    };

    X11WindowObservation(std::shared_ptr<X11Session> session, std::shared_ptr<RunningApplicationProviding> applications,
        qint32 ownProcessIdentifier, const char *displayName, const Clock &clock);

    AccessibilityError registerNotification(
        X11WindowObserver &observer, const AccessibilityElement &element, const QString &notification);
    AccessibilityError watchWindow(xcb_window_t window, qint32 processIdentifier);
    void setAttached(X11WindowObserver *observer, bool attached);
    void forget(X11WindowObserver *observer);
    void scheduleDrain();
    void socketReadable();
    /// Delivers the window notifications gathered in this drain.
    void flushWindowDeliveries();

    void handleEvent(xcb_generic_event_t *event);
    /// Selects property and structure events on the clients, then lets the session keep what
    /// it reads about them.
    void selectOnClients(const QList<xcb_window_t> &windows);
    /// What the session kept about the event's window (or the root) is no longer true.
    void tellSession(xcb_generic_event_t *event);
    void refreshClients();
    void refreshActiveWindow();
    void collect(QList<Delivery> &deliveries, qint32 processIdentifier, const AccessibilityElement &registeredOn,
        const AccessibilityElement &element, const QString &notification);
    void deliver(const QList<Delivery> &deliveries);
    void post(WorkspaceNotification notification, const std::optional<RunningApplication> &application);
    RunningApplication applicationFor(qint32 processIdentifier);

    std::shared_ptr<X11Session> m_session;
    std::shared_ptr<RunningApplicationProviding> m_applications;
    const Clock &m_clock;
    /// This drain saw a change that `windowsChanged` tells.
    bool m_windowsChanged = false;
    const qint32 m_ownProcessIdentifier;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_clientListAtom = XCB_NONE;
    xcb_atom_t m_activeWindowAtom = XCB_NONE;
    xcb_atom_t m_netWmNameAtom = XCB_NONE;
    bool m_valid = false;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_drainTimer = nullptr;
    /// When the last drain began (the clock's seconds); none before the first.
    std::optional<double> m_lastDrainAt;
    /// Window notifications of the running drain, each (observer, element, notification) once.
    QList<Delivery> m_windowDeliveries;
    std::atomic<bool> m_drainScheduled = false;
    std::atomic<quint64> m_handledEvents = 0;
    std::atomic<quint64> m_windowChanges = 0;

    // Shared with other threads (registrations), under m_mutex.
    std::mutex m_mutex;
    QHash<xcb_window_t, WindowState> m_windows;
    QSet<X11WindowObserver *> m_attached;

    // Main thread only.
    QList<xcb_window_t> m_clients;
    QHash<xcb_window_t, qint32> m_clientOwners;
    std::optional<xcb_window_t> m_activeWindow;
    std::optional<qint32> m_activeProcess;
    QHash<qint32, RunningApplication> m_knownApplications;
    std::map<int, std::pair<WorkspaceNotification, Observer>> m_workspaceObservers;
    int m_nextObserverToken = 1;
};

} // namespace pellix
