#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pellix {

/// The window manager's view of one client window, read in one batch of requests.
struct X11ClientWindowState
{
    QList<xcb_atom_t> types;
    QList<xcb_atom_t> states;
    std::optional<xcb_window_t> transientFor;
    /// WM_STATE is IconicState.
    bool iconic = false;
    /// Mapped and viewable.
    bool viewable = false;
    std::optional<quint32> desktop;
};

/// What a client window says about the application that made it.
struct X11ApplicationIdentity
{
    /// _GTK_APPLICATION_ID.
    QString gtkApplicationId;
    /// _KDE_NET_WM_DESKTOP_FILE.
    QString kdeDesktopFile;
    /// WM_CLASS: the instance name and the class.
    QString instanceName;
    QString windowClass;

    bool operator==(const X11ApplicationIdentity &) const = default;
};

/// pellix's own X connection for queries and actions on other clients' windows, shared by every
/// caller (window server, accessibility reads, window list, activation). It is not Qt's
/// connection, so it is usable from any thread without hopping to the main thread: XCB
/// serialises requests and matches replies itself. Nothing selects events on it except its own
/// private window, whose property changes give the latest server time.
class X11Session
{
public:
    /// Connects to `displayName` ($DISPLAY when null). Check `isValid()`.
    explicit X11Session(const char *displayName = nullptr);
    ~X11Session();

    X11Session(const X11Session &) = delete;
    X11Session &operator=(const X11Session &) = delete;

    /// The process-wide session on $DISPLAY, connected on first use (it may be invalid).
    static std::shared_ptr<X11Session> shared();

    bool isValid() const { return m_valid; }
    xcb_connection_t *connection() const { return m_connection; }
    xcb_ewmh_connection_t *ewmh() { return &m_ewmh; }
    xcb_window_t root() const { return m_root; }
    int screenNumber() const { return m_screenNumber; }
    /// The screen as a display identifier, ":<display>.<screen>".
    QString displayIdentifier() const { return m_displayIdentifier; }

    /// An EWMH window manager runs: _NET_SUPPORTING_WM_CHECK names a window that names itself.
    bool hasWindowManager();
    /// The atoms of _NET_SUPPORTED.
    QSet<xcb_atom_t> supportedAtoms();

    std::optional<xcb_window_t> activeWindow();
    /// _NET_CLIENT_LIST, in mapping order.
    QList<xcb_window_t> clients();
    /// _NET_CLIENT_LIST_STACKING reversed: front to back.
    QList<xcb_window_t> clientsFrontToBack();
    std::optional<quint32> numberOfDesktops();
    std::optional<quint32> currentDesktop();
    /// _NET_WM_DESKTOP (0xFFFFFFFF: every desktop).
    std::optional<quint32> windowDesktop(xcb_window_t window);
    /// The desktops of several windows in one batch of requests.
    QList<std::optional<quint32>> windowDesktops(const QList<xcb_window_t> &windows);
    /// _NET_WM_PID, else the X resource extension's answer for the client that made the window.
    std::optional<qint32> windowProcess(xcb_window_t window);
    /// The owners of several windows in one batch of requests (absent where unknown).
    QList<std::optional<qint32>> windowProcesses(const QList<xcb_window_t> &windows);
    /// The frontmost application's process: the owner of _NET_ACTIVE_WINDOW.
    std::optional<qint32> frontmostProcessIdentifier();
    /// The title: _NET_WM_NAME when it is valid UTF-8, else WM_NAME; absent when neither exists.
    /// `windowExists` is set false when the window is gone.
    std::optional<QString> windowTitle(xcb_window_t window, bool *windowExists = nullptr);
    X11ClientWindowState clientState(xcb_window_t window);
    /// The frame rectangle in root coordinates: the client's area grown by _NET_FRAME_EXTENTS.
    std::optional<QRect> frameGeometry(xcb_window_t window);
    /// _NET_WM_WINDOW_OPACITY as 0...1 (1 when unset).
    double windowOpacity(xcb_window_t window);
    bool windowExists(xcb_window_t window);
    /// _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE and WM_CLASS of each window, in one batch.
    QList<X11ApplicationIdentity> applicationIdentities(const QList<xcb_window_t> &windows);
    /// WM_PROTOCOLS lists WM_TAKE_FOCUS.
    bool takesFocus(xcb_window_t window);

    /// The server's current time, learnt from a property change on the session's own window;
    /// XCB_CURRENT_TIME when the server does not answer within a bound.
    xcb_timestamp_t serverTime();
    /// `serverTime` in two halves: the change is sent now, and the call answers its time, so
    /// requests sent in between share the round trip. The session's event queue stays held
    /// until the call returns (or is dropped).
    std::function<xcb_timestamp_t()> requestServerTime();

    /// Switches to the window's desktop when it lies on another one, then asks the window manager
    /// to activate it as a pager does (source 2) at the latest server time, and waits at most
    /// `timeoutSeconds` for _NET_ACTIVE_WINDOW to name it, serving the calling thread's event loop
    /// meanwhile. True when confirmed.
    bool activateWindow(xcb_window_t window, double timeoutSeconds);

    xcb_atom_t atom(const char *name);

    /// While the returned handle lives, reads on the calling thread answer from one snapshot: the
    /// root's lists and desktops are read once, and each per-window property once per window.
    /// With `batchAllClients` a property is read for every client at once, in one round trip, the
    /// first time any window needs it, so a listing pays one round trip per property kind; without
    /// it only the windows asked about are read (one window's notification). Nested handles share
    /// the outer snapshot; other threads are not affected. Activation and the server time always
    /// ask the server.
    /// With `keepReads`, what it reads about watched windows is kept for kept snapshots (it still
    /// reads from the server: only a reader that caught up may answer from what was kept).
    [[nodiscard]] std::shared_ptr<void> beginSnapshot(bool batchAllClients = true, bool keepReads = false);
    /// A snapshot for the reads that lead up to one change (an activation): what they ask is
    /// read once, until the calling thread asks the server or the window manager to change
    /// something (`endReadsBeforeChange`), after which its reads ask the server again, so a wait
    /// for the change sees it. Inside another snapshot it is that snapshot.
    [[nodiscard]] std::shared_ptr<void> beginReadsUntilChange();
    /// Called before every request that changes a window or the desktop: ends the calling
    /// thread's `beginReadsUntilChange` snapshot. `activateWindow` calls it itself.
    void endReadsBeforeChange();
    /// The snapshot open on the calling thread: a number no other snapshot of any session had.
    std::optional<quint64> snapshotSerial() const;
    /// A snapshot that also answers from, and keeps for the next such snapshot, what earlier ones
    /// read about the root and the watched windows (see `keepWindows`). Open it only right after
    /// every event the watcher selected has been handled (`X11WindowObservation::catchUp`), so
    /// that nothing changed since is answered from what was kept. Whether a window is mapped and
    /// viewable is read afresh: an ancestor's mapping tells the window nothing.
    [[nodiscard]] std::shared_ptr<void> beginKeptSnapshot();

    // What keeps kept values true: a watcher (the window observation) that selected property and
    // structure events on the root and on windows on a connection of its own calls these, on
    // any thread, once the server has the selection (`keepRoot`, `keepWindows`) and for each
    // event (the rest). A value is kept only for a window watched from before it was read until
    // after it is used, and dropped at the first event on that window.
    void keepRoot();
    void keepWindows(const QList<xcb_window_t> &windows);
    /// Any property of the root changed.
    void rootChanged();
    /// Any property, the geometry, mapping or parent of the window changed.
    void windowChanged(xcb_window_t window);
    /// The window is destroyed or no longer watched.
    void forgetWindow(xcb_window_t window);
    /// The watcher stopped (or its connection broke): nothing is kept any more.
    void stopKeeping();

    /// Within a snapshot, reads what the window's accessibility reads need (the client list, its
    /// owner, state, title, frame and existence) with all requests sent at once: one round trip
    /// instead of one per kind. Does nothing without a snapshot. `withDesktops` adds the root's
    /// active window, current desktop and number of desktops, and the window's desktop.
    void prefetchWindow(xcb_window_t window, bool withDesktops = false);

    /// The values a snapshot reads and kept snapshots keep.
    struct Values;
    /// What a snapshot holds (private to the session).
    struct Snapshot;
    /// What kept snapshots keep (private to the session).
    struct Kept;

    /// Mapped state and existence of a window, read with one request.
    struct Attributes
    {
        bool exists = false;
        bool viewable = false;
    };

private:
    struct TitleRead
    {
        std::optional<QString> title;
        bool exists = false;
    };

    /// Requests sent whose replies the call collects.
    template<typename Value>
    using Pending = std::function<QList<Value>()>;

    /// The snapshot open on this thread for this session, if any.
    Snapshot *currentSnapshot() const;
    /// A per-window value from the snapshot, reading it for every uncached client (and `window`)
    /// in one batch when missing; without a snapshot the window alone is read.
    template<typename Value, typename Read, typename Owner>
    Value perWindow(QHash<xcb_window_t, Value> Owner::*cache, xcb_window_t window, Read read);
    /// Reads into the snapshot, in one batch, the value of each window it does not hold yet.
    template<typename Value, typename Read, typename Owner>
    void readMissing(QHash<xcb_window_t, Value> Owner::*cache, const QList<xcb_window_t> &windows, Read read);

    std::optional<xcb_window_t> readActiveWindow();
    /// Whether the window is the first in stacking order among those shown on the desktop.
    QList<xcb_window_t> readClients();
    Pending<xcb_window_t> requestClients();
    Pending<std::optional<qint32>> requestWindowProcesses(const QList<xcb_window_t> &windows);
    Pending<TitleRead> requestTitles(const QList<xcb_window_t> &windows);
    QList<TitleRead> collectTitles(
        const QList<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> &cookies);
    Pending<X11ClientWindowState> requestClientStates(const QList<xcb_window_t> &windows);
    Pending<std::optional<QRect>> requestFrames(const QList<xcb_window_t> &windows);
    Pending<Attributes> requestAttributes(const QList<xcb_window_t> &windows);
    Pending<X11ApplicationIdentity> requestIdentities(const QList<xcb_window_t> &windows);
    std::shared_ptr<void> openSnapshot(bool batchAllClients, bool keeps, bool answers);
    /// Stores what a kept snapshot read about windows still watched and unchanged since it began.
    void keepFrom(const Snapshot &snapshot);
    /// The request of one window's value for the snapshot, unless it holds it; call the result
    /// to store the reply.
    template<typename Value, typename Owner>
    std::function<void()> prefetch(QHash<xcb_window_t, Value> Owner::*cache, Snapshot &snapshot, xcb_window_t window,
        Pending<Value> (X11Session::*request)(const QList<xcb_window_t> &));
    QList<xcb_window_t> readClientsFrontToBack();
    std::optional<quint32> readRootCardinal(xcb_get_property_cookie_t cookie);
    QList<std::optional<quint32>> readWindowDesktops(const QList<xcb_window_t> &windows);
    QList<std::optional<qint32>> readWindowProcesses(const QList<xcb_window_t> &windows);
    QList<TitleRead> readTitles(const QList<xcb_window_t> &windows);
    QList<X11ClientWindowState> readClientStates(const QList<xcb_window_t> &windows);
    QList<std::optional<QRect>> readFrames(const QList<xcb_window_t> &windows);
    QList<double> readOpacities(const QList<xcb_window_t> &windows);
    Attributes attributes(xcb_window_t window);

    xcb_connection_t *m_connection = nullptr;
    xcb_ewmh_connection_t m_ewmh {};
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_timeWindow = XCB_NONE;
    int m_screenNumber = 0;
    QString m_displayIdentifier;
    bool m_valid = false;
    bool m_ewmhReady = false;
    /// Serialises readers of the session's event queue (only `serverTime` reads it).
    std::mutex m_eventMutex;
    std::mutex m_atomMutex;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    std::unique_ptr<Kept> m_kept;
};

} // namespace pellix
