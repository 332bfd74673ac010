/*
 * Reads window and desktop properties from an X server over one XCB connection, and asks the
 * window manager to activate windows. Many reads are split into a request that sends and a Pending
 * function that collects, so several questions share one round trip. Inside a snapshot, cached on
 * the calling thread, a repeated question gets the same answer until the last handle goes.
 * Snapshots opened for keeping pass their values to a mutex-guarded store, where generation
 * numbers decide which are still current. A session that failed to set up answers with empty or
 * default values.
 */
#include "platform/x11/X11Session.h"

#include "core/KeyTrace.h"

#include "core/Clock.h"
#include "platform/x11/X11NoInputActivation.h"
#include "platform/x11/X11TitleText.h"
#include "platform/x11/X11WindowProcesses.h"
#include "windows/ActivationLog.h"
#include "windows/QtMainLoopPump.h"

#include <QThread>

#include <xcb/xcb_icccm.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {

// The EWMH value of _NET_WM_DESKTOP for a window shown on all desktops. It is not a desktop index,
// so activateWindow must exclude it before asking for a desktop switch.
constexpr quint32 kAllDesktops = 0xFFFFFFFF;
// ICCCM's IconicState, compared with the first 32-bit value of WM_STATE to tell whether a window
// is minimized.
constexpr quint32 kIconicState = 3;
// How long requestServerTime's collecting function waits for its notification, counted from when
// collecting starts. After that it answers XCB_CURRENT_TIME.
constexpr double kServerTimeTimeoutSeconds = 0.2;
// How often an activation's outcome is looked at while the window manager has not answered.
constexpr double kActivationStepSeconds = 0.005;

template<typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// XCB allocates replies and events with malloc, so they go back through free and not delete. A
// null reply gives an empty pointer whose deleter does not run, so callers can wrap first and test
// afterwards.
template<typename Reply>
ReplyPointer<Reply> owned(Reply *reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

// Builds "host:display.screen". The screen is the one the connection reported, not the one parsed
// from the name: ":1" with screenNumber 0 gives ":1.0". A name that is missing or does not parse
// falls back to display 0.
QString displayIdentifierOf(const char *displayName, int screenNumber)
{
    char *host = nullptr;
    int display = 0;
    int screen = 0;
    const char *name = displayName ? displayName : std::getenv("DISPLAY");
    if (!name || !xcb_parse_display(name, &host, &display, &screen))
        return QString::asprintf(":0.%d", screenNumber);
    const QString text = QString::fromLocal8Bit(host) + QString::asprintf(":%d.%d", display, screenNumber);
    // xcb_parse_display allocated the host string; `text` holds its own copy by now.
    std::free(host);
    return text;
}

// A reply of another type or format gives an empty list. That covers an absent property, which the
// server reports with type None and format 0. The length is in bytes, so a 12-byte value holds 3
// atoms.
QList<xcb_atom_t> atomsOf(xcb_get_property_reply_t *reply)
{
    QList<xcb_atom_t> atoms;
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return atoms;
    const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < count; ++i)
        atoms.append(values[i]);
    return atoms;
}

} // namespace

// The answers that both a snapshot and the kept store can hold. A field added here must also be
// handled in openSnapshot, keepFrom, stopKeeping and the matching drop function, which go through
// the fields one by one.
struct X11Session::Values
{
    // An empty optional means not asked yet, while a present but empty list means asked and no
    // clients found.
    std::optional<QList<xcb_window_t>> clients;
    std::optional<QList<xcb_window_t>> clientsFrontToBack;
    // The outer optional tells whether the question was asked, the inner one whether there was an
    // answer. "No active window" is thus remembered and not asked again within the snapshot.
    std::optional<std::optional<xcb_window_t>> activeWindow;
    std::optional<std::optional<quint32>> currentDesktop;
    std::optional<std::optional<quint32>> numberOfDesktops;
    // In the hashes, the presence of a key means the window was asked about; a stored nullopt is
    // an answer too.
    QHash<xcb_window_t, std::optional<quint32>> desktops;
    QHash<xcb_window_t, std::optional<qint32>> processes;
    QHash<xcb_window_t, TitleRead> titles;
    /// Without `viewable`, which a snapshot reads with its `attributes`.
    QHash<xcb_window_t, X11ClientWindowState> states;
    QHash<xcb_window_t, std::optional<QRect>> frames;
    QHash<xcb_window_t, double> opacities;
    QHash<xcb_window_t, X11ApplicationIdentity> identities;
};

// One thread's cached view of one session. It is reached through a thread-local list and so needs
// no lock. Its `attributes` stand outside Values because existence and mapped state are not
// carried over between snapshots.
struct X11Session::Snapshot : Values
{
    const X11Session *session = nullptr;
    quint64 serial = 0;
    // Handles currently open on this snapshot. Nested begins on the thread share it, and the last
    // handle to go ends it.
    int depth = 0;
    // Whether a miss for one window also reads the value for all clients not cached yet. The
    // opener that created the snapshot decides; nested openers do not change it.
    bool batchAllClients = true;
    /// Keeps what it read for kept snapshots.
    bool kept = false;
    /// Answers only until the thread asks for a change (`beginReadsUntilChange`).
    bool endsAtChange = false;
    /// Asked for a change: reads ask the server again.
    bool ended = false;
    /// The kept values' generations when the snapshot began.
    QHash<xcb_window_t, quint64> generations;
    quint64 rootGeneration = 0;
    Snapshot *outer = nullptr;
    QHash<xcb_window_t, Attributes> attributes;
};

// What outlives a snapshot, shared between threads under `mutex`. Values are held only for windows
// listed in `generations`, and for the root only while `rootWatched` is set.
struct X11Session::Kept : Values
{
    std::mutex mutex;
    bool rootWatched = false;
    /// Watched windows and the generation of what is kept of each: a change gives a new one.
    QHash<xcb_window_t, quint64> generations;
    quint64 rootGeneration = 0;
    // Starts at 1, so 0 is never handed out. QHash::value gives 0 for a window that was not
    // watched when a snapshot began, and that must not match a real generation.
    quint64 nextGeneration = 1;

    // The new generation matters as much as the resets: without it, a snapshot still open could
    // put the values it read before the change back when it ends. The caller holds the mutex.
    void dropRoot()
    {
        clients.reset();
        clientsFrontToBack.reset();
        activeWindow.reset();
        currentDesktop.reset();
        numberOfDesktops.reset();
        rootGeneration = nextGeneration++;
    }

    // Leaves the generation alone. The caller must renew or remove it under the same lock, or an
    // open snapshot could bring the dropped values back.
    void dropWindow(xcb_window_t window)
    {
        desktops.remove(window);
        processes.remove(window);
        titles.remove(window);
        states.remove(window);
        frames.remove(window);
        opacities.remove(window);
        identities.remove(window);
    }
};

namespace {

/// The snapshots open on this thread, innermost first (one per session at most).
thread_local X11Session::Snapshot *t_snapshots = nullptr;
// Serials are unique across threads and sessions, so a stored serial identifies one snapshot.
// X11RunningApplicationService keeps one beside its last listing.
std::atomic<quint64> g_nextSnapshotSerial = 1;

} // namespace

// Ended snapshots are passed over, so after a change the reads go to the server again although the
// handle is still held. Snapshots of other sessions on the same thread are passed over as well.
X11Session::Snapshot *X11Session::currentSnapshot() const
{
    for (Snapshot *snapshot = t_snapshots; snapshot; snapshot = snapshot->outer)
        if (snapshot->session == this && !snapshot->ended)
            return snapshot;
    return nullptr;
}

// Inside a snapshot that is already open, the handle merely joins it and does not mark it to end
// at a change, since the outer opener relies on its answers staying the same. A snapshot created
// here reads one window at a time and keeps nothing.
std::shared_ptr<void> X11Session::beginReadsUntilChange()
{
    const bool nested = currentSnapshot() != nullptr;
    std::shared_ptr<void> handle = openSnapshot(false, false, false);
    if (!nested)
        static_cast<Snapshot *>(handle.get())->endsAtChange = true;
    return handle;
}

// Marks this thread's change-bound snapshots and leaves them linked, because their handles are
// still held and the handle's deleter unlinks them. Other snapshots go on answering with what they
// read before the change.
void X11Session::endReadsBeforeChange()
{
    for (Snapshot *snapshot = t_snapshots; snapshot; snapshot = snapshot->outer)
        if (snapshot->session == this && snapshot->endsAtChange)
            snapshot->ended = true;
}

// Absent outside a snapshot, where two reads need not agree and a result cannot be tied to one
// view.
std::optional<quint64> X11Session::snapshotSerial() const
{
    const Snapshot *snapshot = currentSnapshot();
    return snapshot ? std::optional(snapshot->serial) : std::nullopt;
}

std::shared_ptr<void> X11Session::beginSnapshot(bool batchAllClients, bool keepReads)
{
    return openSnapshot(batchAllClients, keepReads, false);
}

// Starts out with the kept values, so only what has changed or was never read costs a request.
// beginSnapshot starts empty, even when it hands over its reads at the end.
std::shared_ptr<void> X11Session::beginKeptSnapshot()
{
    return openSnapshot(true, true, true);
}

// `keeps` hands the reads to the store at the end, and `answers` fills the snapshot from the store
// at the start. All three arguments count only when a snapshot is created; joining an open one
// just raises its depth.
std::shared_ptr<void> X11Session::openSnapshot(bool batchAllClients, bool keeps, bool answers)
{
    Snapshot *snapshot = currentSnapshot();
    if (!snapshot) {
        snapshot = new Snapshot;
        snapshot->session = this;
        snapshot->serial = g_nextSnapshotSerial++;
        snapshot->batchAllClients = batchAllClients;
        snapshot->outer = t_snapshots;
        if (keeps && m_kept) {
            snapshot->kept = true;
            std::lock_guard guard(m_kept->mutex);
            const Kept &from = *m_kept;
            // Generations are recorded before values are copied or read. A change arriving later
            // then makes them differ, and keepFrom discards the value. Recorded after a read, they
            // could pass off an old value as current.
            snapshot->generations = from.generations;
            snapshot->rootGeneration = from.rootGeneration;
        }
        if (answers && m_kept) {
            std::lock_guard guard(m_kept->mutex);
            const Kept &from = *m_kept;
            // Kept root values are valid only while root changes are reported. The window hashes
            // need no such test, since keepUnchanged admits only windows that have a generation.
            if (from.rootWatched) {
                snapshot->clients = from.clients;
                snapshot->clientsFrontToBack = from.clientsFrontToBack;
                snapshot->activeWindow = from.activeWindow;
                snapshot->currentDesktop = from.currentDesktop;
                snapshot->numberOfDesktops = from.numberOfDesktops;
            }
            snapshot->desktops = from.desktops;
            snapshot->processes = from.processes;
            snapshot->titles = from.titles;
            snapshot->states = from.states;
            snapshot->frames = from.frames;
            snapshot->opacities = from.opacities;
            snapshot->identities = from.identities;
        }
        t_snapshots = snapshot;
    }
    ++snapshot->depth;
    // The handle ends the snapshot on the thread that opened it.
    return std::shared_ptr<void>(snapshot, [this](void *opaque) {
        // Runs when one handle's last copy goes. It must run on the opening thread, because
        // `t_snapshots` names the current thread's list, and while the session still exists,
        // because `this` is captured.
        auto *ended = static_cast<Snapshot *>(opaque);
        if (--ended->depth > 0)
            return;
        // Walks the links rather than the nodes, so a snapshot can be taken out of the middle of
        // the list. Handles of two sessions on one thread may therefore end in either order.
        for (Snapshot **link = &t_snapshots; *link; link = &(*link)->outer) {
            if (*link == ended) {
                *link = ended->outer;
                break;
            }
        }
        if (ended->kept)
            keepFrom(*ended);
        delete ended;
    });
}

namespace {

/// Copies into `kept` the values of `read` for windows whose generation is still the one the
/// snapshot began with.
template<typename Value>
void keepUnchanged(QHash<xcb_window_t, Value> &kept, const QHash<xcb_window_t, Value> &read,
    const QHash<xcb_window_t, quint64> &now, const QHash<xcb_window_t, quint64> &atStart)
{
    // Example: a window had generation 4 when the snapshot began. If it still has 4, the value is
    // kept. If it changed and now has 9, or is no longer watched, the value is dropped. A window
    // first watched during the snapshot compares its generation with 0 and is dropped too.
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        const auto generation = now.constFind(it.key());
        if (generation != now.cend() && *generation == atStart.value(it.key()) && !kept.contains(it.key()))
            kept.insert(it.key(), it.value());
    }
}

} // namespace

// Called as a snapshot ends, possibly while other threads have ended theirs. Values already in the
// store win over the snapshot's, and `attributes` are not handed over.
void X11Session::keepFrom(const Snapshot &snapshot)
{
    if (!m_kept)
        return;
    Kept &kept = *m_kept;
    std::lock_guard guard(kept.mutex);
    // One generation covers all five root values, so a single root change during the snapshot
    // discards all of them, also those that did not change.
    if (kept.rootWatched && kept.rootGeneration == snapshot.rootGeneration) {
        kept.clients = kept.clients ? kept.clients : snapshot.clients;
        kept.clientsFrontToBack = kept.clientsFrontToBack ? kept.clientsFrontToBack : snapshot.clientsFrontToBack;
        kept.activeWindow = kept.activeWindow ? kept.activeWindow : snapshot.activeWindow;
        kept.currentDesktop = kept.currentDesktop ? kept.currentDesktop : snapshot.currentDesktop;
        kept.numberOfDesktops = kept.numberOfDesktops ? kept.numberOfDesktops : snapshot.numberOfDesktops;
    }
    keepUnchanged(kept.desktops, snapshot.desktops, kept.generations, snapshot.generations);
    keepUnchanged(kept.processes, snapshot.processes, kept.generations, snapshot.generations);
    keepUnchanged(kept.titles, snapshot.titles, kept.generations, snapshot.generations);
    keepUnchanged(kept.states, snapshot.states, kept.generations, snapshot.generations);
    keepUnchanged(kept.frames, snapshot.frames, kept.generations, snapshot.generations);
    keepUnchanged(kept.opacities, snapshot.opacities, kept.generations, snapshot.generations);
    keepUnchanged(kept.identities, snapshot.identities, kept.generations, snapshot.generations);
}

// Values from before the watch are dropped, as no change would have been reported for them. The
// new generation also shuts out root values from snapshots that are already open.
void X11Session::keepRoot()
{
    if (!m_kept)
        return;
    std::lock_guard guard(m_kept->mutex);
    m_kept->dropRoot();
    m_kept->rootWatched = true;
}

void X11Session::keepWindows(const QList<xcb_window_t> &windows)
{
    if (!m_kept)
        return;
    std::lock_guard guard(m_kept->mutex);
    for (const xcb_window_t window : windows) {
        // A window watched anew has nothing kept: what was read before may be older than the
        // selection.
        m_kept->dropWindow(window);
        // The insert replaces an older generation when the window was watched before, so calling
        // this twice is harmless apart from the values being read again.
        m_kept->generations.insert(window, m_kept->nextGeneration++);
    }
}

void X11Session::rootChanged()
{
    if (!m_kept)
        return;
    std::lock_guard guard(m_kept->mutex);
    m_kept->dropRoot();
}

// Changes of windows that are not watched are ignored; giving them a generation here would start
// keeping values for them. For a watched window, all its values go, whichever property changed.
void X11Session::windowChanged(xcb_window_t window)
{
    if (!m_kept)
        return;
    std::lock_guard guard(m_kept->mutex);
    const auto generation = m_kept->generations.find(window);
    if (generation == m_kept->generations.end())
        return;
    m_kept->dropWindow(window);
    *generation = m_kept->nextGeneration++;
}

// With the generation removed, keepUnchanged finds none for this window, so a snapshot still open
// cannot put its values back. This also keeps the store from growing with windows that are gone.
void X11Session::forgetWindow(xcb_window_t window)
{
    if (!m_kept)
        return;
    std::lock_guard guard(m_kept->mutex);
    m_kept->dropWindow(window);
    m_kept->generations.remove(window);
}

void X11Session::stopKeeping()
{
    if (!m_kept)
        return;
    std::lock_guard guard(m_kept->mutex);
    // Snapshots still open keep nothing of what they read: no generation is the one they began with.
    m_kept->rootWatched = false;
    m_kept->dropRoot();
    // `nextGeneration` is not reset. If a window is watched again later, its generation is a new
    // number, and a snapshot from before the stop cannot match it by chance.
    m_kept->generations.clear();
    m_kept->desktops.clear();
    m_kept->processes.clear();
    m_kept->titles.clear();
    m_kept->states.clear();
    m_kept->frames.clear();
    m_kept->opacities.clear();
    m_kept->identities.clear();
}

// `Owner` is deduced because a pointer to a member inherited from Values has type Values::*, while
// `&Snapshot::attributes` is a Snapshot::*. `read` must return its answers in the order of the
// windows it is given. Without a snapshot, just the one window is read and nothing is cached.
template<typename Value, typename Read, typename Owner>
Value X11Session::perWindow(QHash<xcb_window_t, Value> Owner::*cache, xcb_window_t window, Read read)
{
    Snapshot *snapshot = currentSnapshot();
    if (!snapshot)
        return read(QList<xcb_window_t> { window }).value(0);
    QHash<xcb_window_t, Value> &values = snapshot->*cache;
    if (const auto found = values.constFind(window); found != values.cend())
        return *found;
    // The asked window comes first, then the clients still missing. With clients 5, 6, 7 and 6
    // already cached, asking for 9 reads 9, 5 and 7 together, and later questions about 5 or 7
    // cost nothing.
    QList<xcb_window_t> batch { window };
    if (snapshot->batchAllClients)
        for (const xcb_window_t client : clients())
            if (client != window && !values.contains(client))
                batch.append(client);
    const QList<Value> read_ = read(batch);
    for (qsizetype i = 0; i < batch.size() && i < read_.size(); ++i)
        values.insert(batch[i], read_[i]);
    return values.value(window);
}

// Fills the cache for exactly the given windows, whatever `batchAllClients` says. Cached windows
// and duplicates are left out, and without a snapshot there is nowhere to store the answers, so
// nothing is read.
template<typename Value, typename Read, typename Owner>
void X11Session::readMissing(QHash<xcb_window_t, Value> Owner::*cache, const QList<xcb_window_t> &windows, Read read)
{
    Snapshot *snapshot = currentSnapshot();
    if (!snapshot)
        return;
    QHash<xcb_window_t, Value> &values = snapshot->*cache;
    QList<xcb_window_t> batch;
    for (const xcb_window_t window : windows)
        if (!values.contains(window) && !batch.contains(window))
            batch.append(window);
    if (batch.isEmpty())
        return;
    const QList<Value> read_ = read(batch);
    for (qsizetype i = 0; i < batch.size() && i < read_.size(); ++i)
        values.insert(batch[i], read_[i]);
}

// Sends the request at once and returns the step that stores its reply, or an empty step when the
// value is cached. The step holds a reference to the snapshot, so it must run before the snapshot
// ends.
template<typename Value, typename Owner>
std::function<void()> X11Session::prefetch(QHash<xcb_window_t, Value> Owner::*cache, Snapshot &snapshot,
    xcb_window_t window, Pending<Value> (X11Session::*request)(const QList<xcb_window_t> &))
{
    if ((snapshot.*cache).contains(window))
        return [] {};
    Pending<Value> pending = (this->*request)({ window });
    return [&snapshot, cache, window, pending] { (snapshot.*cache).insert(window, pending().value(0)); };
}

// Fills the open snapshot with what is needed about one window. All requests are issued before the
// first reply is awaited, so they share a round trip; collecting between them would cost one trip
// each. Without a snapshot it does nothing.
void X11Session::prefetchWindow(xcb_window_t window, bool withDesktops)
{
    Snapshot *snapshot = currentSnapshot();
    if (!m_valid || !snapshot || window == XCB_NONE)
        return;
    std::optional<Pending<xcb_window_t>> clients;
    if (!snapshot->clients)
        clients = requestClients();
    std::function<void()> collectDesktops = [] { };
    if (withDesktops) {
        const xcb_get_property_cookie_t active = xcb_ewmh_get_active_window(&m_ewmh, m_screenNumber);
        const xcb_get_property_cookie_t current = xcb_ewmh_get_current_desktop(&m_ewmh, m_screenNumber);
        const xcb_get_property_cookie_t count = xcb_ewmh_get_number_of_desktops(&m_ewmh, m_screenNumber);
        collectDesktops = [this, snapshot, window, active, current, count] {
            xcb_window_t activeWindow = XCB_NONE;
            snapshot->activeWindow = xcb_ewmh_get_active_window_reply(&m_ewmh, active, &activeWindow, nullptr)
                    && activeWindow != XCB_NONE
                ? std::optional<xcb_window_t>(activeWindow)
                : std::nullopt;
            snapshot->currentDesktop = readRootCardinal(current);
            snapshot->numberOfDesktops = readRootCardinal(count);
            // The window's state carries its desktop: read with it, not asked a second time.
            if (!snapshot->desktops.contains(window))
                snapshot->desktops.insert(window, snapshot->states.value(window).desktop);
        };
    }
    // Building this array issues the requests; the replies are stored only when its elements are
    // called below.
    const std::function<void()> collects[] = {
        prefetch(&Snapshot::processes, *snapshot, window, &X11Session::requestWindowProcesses),
        prefetch(&Snapshot::states, *snapshot, window, &X11Session::requestClientStates),
        prefetch(&Snapshot::titles, *snapshot, window, &X11Session::requestTitles),
        prefetch(&Snapshot::frames, *snapshot, window, &X11Session::requestFrames),
        prefetch(&Snapshot::attributes, *snapshot, window, &X11Session::requestAttributes),
    };
    if (clients)
        snapshot->clients = (*clients)();
    for (const auto &collect : collects)
        collect();
    // Must come after the collects above, since it takes the window's desktop from `states`, which
    // they have just filled.
    collectDesktops();
}

// `m_valid` is set as the very last step, so an early return leaves a session whose reads answer
// with defaults instead of using a broken connection.
X11Session::X11Session(const char *displayName)
    : m_kept(std::make_unique<Kept>())
{
    m_connection = xcb_connect(displayName, &m_screenNumber);
    if (xcb_connection_has_error(m_connection) != 0)
        return;
    // XCB offers the screens only as an iterator, so the chosen one is reached by stepping. With
    // two screens, number 1 takes one step; number 2 runs `rem` down to 0, and the session stays
    // invalid.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < m_screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return;
    m_root = it.data->root;
    m_displayIdentifier = displayIdentifierOf(displayName, m_screenNumber);
    xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(m_connection, &m_ewmh);
    m_ewmhReady = xcb_ewmh_init_atoms_replies(&m_ewmh, cookies, nullptr) != 0;
    if (!m_ewmhReady)
        return;

    // This window exists so that requestServerTime can change a property on it and receive the
    // notification. It is not mapped here. The X protocol wants depth 0 and border width 0 for an
    // input-only window, hence those arguments.
    m_timeWindow = xcb_generate_id(m_connection);
    const uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_timeWindow, m_root, -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    xcb_flush(m_connection);
    m_valid = true;
}

X11Session::~X11Session()
{
    if (m_ewmhReady)
        xcb_ewmh_connection_wipe(&m_ewmh);
    // xcb_disconnect also frees a connection that failed to connect.
    xcb_disconnect(m_connection);
}

std::shared_ptr<X11Session> X11Session::shared()
{
    static const std::shared_ptr<X11Session> session = std::make_shared<X11Session>();
    return session;
}

// Asks the server once per name and creates the atom if it does not exist. The lock stays held
// during that round trip, so threads asking meanwhile wait. A failed request gives XCB_ATOM_NONE
// and is not stored, so the next call tries again.
xcb_atom_t X11Session::atom(const char *name)
{
    std::lock_guard guard(m_atomMutex);
    const QByteArray key(name);
    const auto found = m_atoms.constFind(key);
    if (found != m_atoms.constEnd())
        return *found;
    const auto reply = owned(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (reply)
        m_atoms.insert(key, value);
    return value;
}

// EWMH has the window manager name a window on the root and repeat that window's own id on it.
// Both are checked, because the root property can outlast a window manager that exited: its window
// is then gone or does not name itself.
bool X11Session::hasWindowManager()
{
    if (!m_valid)
        return false;
    xcb_window_t check = XCB_NONE;
    if (!xcb_ewmh_get_supporting_wm_check_reply(&m_ewmh, xcb_ewmh_get_supporting_wm_check(&m_ewmh, m_root), &check,
            nullptr)
        || check == XCB_NONE)
        return false;
    xcb_window_t self = XCB_NONE;
    return xcb_ewmh_get_supporting_wm_check_reply(&m_ewmh, xcb_ewmh_get_supporting_wm_check(&m_ewmh, check), &self,
               nullptr)
        && self == check;
}

// Asks the server each time, also inside a snapshot. An empty set means that the property is
// absent or that the read failed.
QSet<xcb_atom_t> X11Session::supportedAtoms()
{
    QSet<xcb_atom_t> atoms;
    if (!m_valid)
        return atoms;
    xcb_ewmh_get_atoms_reply_t reply;
    if (!xcb_ewmh_get_supported_reply(&m_ewmh, xcb_ewmh_get_supported(&m_ewmh, m_screenNumber), &reply, nullptr))
        return atoms;
    for (uint32_t i = 0; i < reply.atoms_len; ++i)
        atoms.insert(reply.atoms[i]);
    xcb_ewmh_get_atoms_reply_wipe(&reply);
    return atoms;
}

std::optional<xcb_window_t> X11Session::activeWindow()
{
    Snapshot *snapshot = currentSnapshot();
    if (!snapshot)
        return readActiveWindow();
    if (!snapshot->activeWindow)
        snapshot->activeWindow = readActiveWindow();
    return *snapshot->activeWindow;
}

// Goes past the snapshot on purpose: activateWindow polls it and must see each change. A window id
// of XCB_NONE is how a window manager reports that nothing is active.
std::optional<xcb_window_t> X11Session::readActiveWindow()
{
    xcb_window_t window = XCB_NONE;
    if (!m_valid
        || !xcb_ewmh_get_active_window_reply(&m_ewmh, xcb_ewmh_get_active_window(&m_ewmh, m_screenNumber), &window,
            nullptr)
        || window == XCB_NONE)
        return std::nullopt;
    return window;
}

QList<xcb_window_t> X11Session::clients()
{
    Snapshot *snapshot = currentSnapshot();
    if (!snapshot)
        return readClients();
    if (!snapshot->clients)
        snapshot->clients = readClients();
    return *snapshot->clients;
}

QList<xcb_window_t> X11Session::readClients()
{
    return requestClients()();
}

// The cookie can be redeemed once, so the returned function is meant to be called a single time,
// while the session exists. A failed reply gives an empty list.
X11Session::Pending<xcb_window_t> X11Session::requestClients()
{
    if (!m_valid)
        return [] { return QList<xcb_window_t>(); };
    const xcb_get_property_cookie_t cookie = xcb_ewmh_get_client_list(&m_ewmh, m_screenNumber);
    return [this, cookie] {
        QList<xcb_window_t> windows;
        xcb_ewmh_get_windows_reply_t reply;
        if (!xcb_ewmh_get_client_list_reply(&m_ewmh, cookie, &reply, nullptr))
            return windows;
        windows = QList<xcb_window_t>(reply.windows, reply.windows + reply.windows_len);
        // The reply owns the array `windows` was copied from, so it is released only after the
        // copy.
        xcb_ewmh_get_windows_reply_wipe(&reply);
        return windows;
    };
}

QList<xcb_window_t> X11Session::clientsFrontToBack()
{
    Snapshot *snapshot = currentSnapshot();
    if (!snapshot)
        return readClientsFrontToBack();
    if (!snapshot->clientsFrontToBack)
        snapshot->clientsFrontToBack = readClientsFrontToBack();
    return *snapshot->clientsFrontToBack;
}

QList<xcb_window_t> X11Session::readClientsFrontToBack()
{
    QList<xcb_window_t> windows;
    xcb_ewmh_get_windows_reply_t reply;
    if (!m_valid
        || !xcb_ewmh_get_client_list_stacking_reply(
            &m_ewmh, xcb_ewmh_get_client_list_stacking(&m_ewmh, m_screenNumber), &reply, nullptr))
        return windows;
    windows.reserve(qsizetype(reply.windows_len));
    // The stacking property runs from bottom to top and is turned round here: 10, 20, 30 becomes
    // 30, 20, 10. Counting from the length down to 1 keeps the unsigned index from wrapping when
    // the list is empty.
    for (uint32_t i = reply.windows_len; i > 0; --i)
        windows.append(reply.windows[i - 1]);
    xcb_ewmh_get_windows_reply_wipe(&reply);
    return windows;
}

// Reads a single cardinal from a cookie sent earlier. activateWindow also passes a window's
// desktop cookie, so it is not limited to the root. An absent property gives nullopt.
std::optional<quint32> X11Session::readRootCardinal(xcb_get_property_cookie_t cookie)
{
    uint32_t value = 0;
    if (!xcb_ewmh_get_cardinal_reply(&m_ewmh, cookie, &value, nullptr))
        return std::nullopt;
    return value;
}

std::optional<quint32> X11Session::numberOfDesktops()
{
    if (!m_valid)
        return std::nullopt;
    Snapshot *snapshot = currentSnapshot();
    if (snapshot && snapshot->numberOfDesktops)
        return *snapshot->numberOfDesktops;
    const auto count = readRootCardinal(xcb_ewmh_get_number_of_desktops(&m_ewmh, m_screenNumber));
    // A missing value is stored as well, so a window manager that does not set the property is
    // asked only once per snapshot.
    if (snapshot)
        snapshot->numberOfDesktops = count;
    return count;
}

std::optional<quint32> X11Session::currentDesktop()
{
    if (!m_valid)
        return std::nullopt;
    Snapshot *snapshot = currentSnapshot();
    if (snapshot && snapshot->currentDesktop)
        return *snapshot->currentDesktop;
    const auto desktop = readRootCardinal(xcb_ewmh_get_current_desktop(&m_ewmh, m_screenNumber));
    if (snapshot)
        snapshot->currentDesktop = desktop;
    return desktop;
}

std::optional<quint32> X11Session::windowDesktop(xcb_window_t window)
{
    if (!m_valid)
        return std::nullopt;
    return perWindow(&Snapshot::desktops, window, [this](const QList<xcb_window_t> &batch) {
        return readWindowDesktops(batch);
    });
}

// The answers line up with `windows`, duplicates included. After readMissing, the loop below finds
// each value in the snapshot.
QList<std::optional<quint32>> X11Session::windowDesktops(const QList<xcb_window_t> &windows)
{
    QList<std::optional<quint32>> desktops;
    desktops.reserve(windows.size());
    if (!currentSnapshot())
        return readWindowDesktops(windows);
    // Several windows asked together are read together, also where a snapshot reads one at a time.
    readMissing(&Snapshot::desktops, windows, [this](const QList<xcb_window_t> &batch) {
        return readWindowDesktops(batch);
    });
    for (const xcb_window_t window : windows)
        desktops.append(windowDesktop(window));
    return desktops;
}

QList<std::optional<quint32>> X11Session::readWindowDesktops(const QList<xcb_window_t> &windows)
{
    // Sized up front with nullopt, so a window whose read fails keeps its place and the indexes
    // still match `windows`.
    QList<std::optional<quint32>> desktops(windows.size());
    if (!m_valid)
        return desktops;
    QList<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    // All requests go out before the first reply is awaited, so the whole list costs about one
    // round trip instead of one per window.
    for (const xcb_window_t window : windows)
        cookies.append(xcb_ewmh_get_wm_desktop(&m_ewmh, window));
    for (qsizetype i = 0; i < windows.size(); ++i) {
        uint32_t desktop = 0;
        if (xcb_ewmh_get_wm_desktop_reply(&m_ewmh, cookies[i], &desktop, nullptr))
            desktops[i] = desktop;
    }
    return desktops;
}

std::optional<qint32> X11Session::windowProcess(xcb_window_t window)
{
    if (!m_valid)
        return std::nullopt;
    return perWindow(&Snapshot::processes, window, [this](const QList<xcb_window_t> &batch) {
        return readWindowProcesses(batch);
    });
}

QList<std::optional<qint32>> X11Session::windowProcesses(const QList<xcb_window_t> &windows)
{
    if (!currentSnapshot())
        return readWindowProcesses(windows);
    readMissing(&Snapshot::processes, windows, [this](const QList<xcb_window_t> &batch) {
        return readWindowProcesses(batch);
    });
    QList<std::optional<qint32>> processes;
    processes.reserve(windows.size());
    for (const xcb_window_t window : windows)
        processes.append(windowProcess(window));
    return processes;
}

QList<std::optional<qint32>> X11Session::readWindowProcesses(const QList<xcb_window_t> &windows)
{
    return requestWindowProcesses(windows)();
}

X11Session::Pending<std::optional<qint32>> X11Session::requestWindowProcesses(const QList<xcb_window_t> &windows)
{
    if (!m_valid)
        return [count = windows.size()] { return QList<std::optional<qint32>>(count); };
    // The qualifier is needed: inside the class, the plain name finds this member and not the
    // namespace function.
    return pellix::requestWindowProcesses(m_connection, &m_ewmh, windows);
}

// Outside a snapshot these are two separate reads, so the active window may change between them.
// Inside one, both answers stay fixed.
std::optional<qint32> X11Session::frontmostProcessIdentifier()
{
    const auto window = activeWindow();
    return window ? windowProcess(*window) : std::nullopt;
}

std::optional<QString> X11Session::windowTitle(xcb_window_t window, bool *windowExists)
{
    // Set before the early return, so an invalid session reports that the window does not exist. A
    // null `windowExists` is allowed. An existing window without a title gives nullopt with the
    // flag true.
    if (windowExists)
        *windowExists = m_valid;
    if (!m_valid)
        return std::nullopt;
    const TitleRead read = perWindow(&Snapshot::titles, window, [this](const QList<xcb_window_t> &batch) {
        return readTitles(batch);
    });
    if (windowExists)
        *windowExists = read.exists;
    return read.title;
}

QList<X11Session::TitleRead> X11Session::readTitles(const QList<xcb_window_t> &windows)
{
    return requestTitles(windows)();
}

X11Session::Pending<X11Session::TitleRead> X11Session::requestTitles(const QList<xcb_window_t> &windows)
{
    // GetProperty counts lengths in 32-bit units, hence the division by 4. Both names are
    // requested together, so falling back to WM_NAME costs no further round trip.
    const quint32 longs = kMaximumWindowTitleBytes / 4;
    QList<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.append({ xcb_get_property(m_connection, 0, window, m_ewmh._NET_WM_NAME, m_ewmh.UTF8_STRING, 0, longs),
            xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, longs) });
    return [this, cookies] { return collectTitles(cookies); };
}

QList<X11Session::TitleRead> X11Session::collectTitles(
    const QList<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> &cookies)
{
    QList<TitleRead> titles;
    titles.reserve(cookies.size());
    for (const auto &[netName, wmName] : cookies) {
        TitleRead read;
        read.exists = true;
        xcb_generic_error_t *error = nullptr;
        const auto netReply = owned(xcb_get_property_reply(m_connection, netName, &error));
        // An error here, such as a bad window id, marks the window as gone. A window that merely
        // lacks _NET_WM_NAME gives an ordinary reply of type None, not an error.
        if (error) {
            std::free(error);
            error = nullptr;
            read.exists = false;
        }
        const auto wmReply = owned(xcb_get_property_reply(m_connection, wmName, &error));
        std::free(error);
        if (netReply && netReply->type == m_ewmh.UTF8_STRING && netReply->format == 8) {
            const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(netReply.get())),
                xcb_get_property_value_length(netReply.get()));
            read.title = decodeX11WindowTitle(bytes, X11TitleEncoding::Utf8);
        }
        // WM_NAME counts only when _NET_WM_NAME gave no title, whether it was absent, of the wrong
        // type or not decodable. The property's type then decides how its bytes are decoded.
        if (!read.title && wmReply && wmReply->type != XCB_ATOM_NONE && wmReply->format == 8) {
            const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(wmReply.get())),
                xcb_get_property_value_length(wmReply.get()));
            const X11TitleEncoding encoding = wmReply->type == m_ewmh.UTF8_STRING ? X11TitleEncoding::Utf8
                : wmReply->type == XCB_ATOM_STRING                                ? X11TitleEncoding::Latin1
                : wmReply->type == atom("COMPOUND_TEXT")                          ? X11TitleEncoding::CompoundText
                                                                                  : X11TitleEncoding::Other;
            read.title = decodeX11WindowTitle(bytes, encoding);
        }
        titles.append(read);
    }
    return titles;
}

X11ClientWindowState X11Session::clientState(xcb_window_t window)
{
    if (!m_valid)
        return {};
    Snapshot *snapshot = currentSnapshot();
    // Applies only when neither part is cached. When the state came from the store but the
    // attributes did not, the two reads below fetch what is missing.
    if (snapshot && !snapshot->states.contains(window) && !snapshot->attributes.contains(window)) {
        // The properties and the mapped state of every window not read yet, in one round trip.
        QList<xcb_window_t> properties { window };
        QList<xcb_window_t> mapped { window };
        if (snapshot->batchAllClients) {
            for (const xcb_window_t client : clients()) {
                if (client == window)
                    continue;
                if (!snapshot->states.contains(client))
                    properties.append(client);
                if (!snapshot->attributes.contains(client))
                    mapped.append(client);
            }
        }
        // Both requests are issued before either is collected; calling pendingStates first would
        // add a round trip.
        const Pending<X11ClientWindowState> pendingStates = requestClientStates(properties);
        const Pending<Attributes> pendingAttributes = requestAttributes(mapped);
        const QList<X11ClientWindowState> stateValues = pendingStates();
        const QList<Attributes> attributeValues = pendingAttributes();
        for (qsizetype i = 0; i < properties.size() && i < stateValues.size(); ++i)
            snapshot->states.insert(properties[i], stateValues[i]);
        for (qsizetype i = 0; i < mapped.size() && i < attributeValues.size(); ++i)
            snapshot->attributes.insert(mapped[i], attributeValues[i]);
    }
    X11ClientWindowState state = perWindow(&Snapshot::states, window, [this](const QList<xcb_window_t> &batch) {
        return readClientStates(batch);
    });
    // The cached state does not carry this flag, so it is filled into the returned copy from the
    // attributes on each call.
    state.viewable = attributes(window).viewable;
    return state;
}

QList<X11ClientWindowState> X11Session::readClientStates(const QList<xcb_window_t> &windows)
{
    return requestClientStates(windows)();
}

X11Session::Pending<X11ClientWindowState> X11Session::requestClientStates(const QList<xcb_window_t> &windows)
{
    // Resolved before the loop, since the first lookup of an atom waits for the server.
    const xcb_atom_t wmState = atom("WM_STATE");
    struct Cookies
    {
        xcb_get_property_cookie_t type;
        xcb_get_property_cookie_t state;
        xcb_get_property_cookie_t transient;
        xcb_get_property_cookie_t iconic;
        xcb_get_property_cookie_t desktop;
    };
    QList<Cookies> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.append({ xcb_ewmh_get_wm_window_type(&m_ewmh, window), xcb_ewmh_get_wm_state(&m_ewmh, window),
            xcb_icccm_get_wm_transient_for(m_connection, window),
            xcb_get_property(m_connection, 0, window, wmState, wmState, 0, 2), xcb_ewmh_get_wm_desktop(&m_ewmh, window) });
    return [this, cookies] {
        QList<X11ClientWindowState> result;
        result.reserve(cookies.size());
        for (const Cookies &cookie : cookies) {
            X11ClientWindowState state;
            const auto types = owned(xcb_get_property_reply(m_connection, cookie.type, nullptr));
            state.types = atomsOf(types.get());
            const auto states = owned(xcb_get_property_reply(m_connection, cookie.state, nullptr));
            state.states = atomsOf(states.get());
            xcb_window_t transientFor = XCB_NONE;
            if (xcb_icccm_get_wm_transient_for_reply(m_connection, cookie.transient, &transientFor, nullptr)
                && transientFor != XCB_NONE)
                state.transientFor = transientFor;
            const auto iconic = owned(xcb_get_property_reply(m_connection, cookie.iconic, nullptr));
            // WM_STATE holds two 32-bit values, of which the first is the state. The length test
            // guards the read, because an absent property gives a reply with no data.
            if (iconic && iconic->format == 32 && xcb_get_property_value_length(iconic.get()) >= 4)
                state.iconic = *static_cast<const uint32_t *>(xcb_get_property_value(iconic.get())) == kIconicState;
            uint32_t desktop = 0;
            if (xcb_ewmh_get_wm_desktop_reply(&m_ewmh, cookie.desktop, &desktop, nullptr))
                state.desktop = desktop;
            result.append(state);
        }
        return result;
    };
}

std::optional<QRect> X11Session::frameGeometry(xcb_window_t window)
{
    if (!m_valid)
        return std::nullopt;
    return perWindow(&Snapshot::frames, window, [this](const QList<xcb_window_t> &batch) {
        return readFrames(batch);
    });
}

QList<std::optional<QRect>> X11Session::readFrames(const QList<xcb_window_t> &windows)
{
    return requestFrames(windows)();
}

// Geometry alone gives a position relative to the parent, which under a reparenting window manager
// is its frame. The window's own corner is therefore translated to root coordinates, and the frame
// extents are added around it.
X11Session::Pending<std::optional<QRect>> X11Session::requestFrames(const QList<xcb_window_t> &windows)
{
    struct Cookies
    {
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t translate;
        xcb_get_property_cookie_t extents;
    };
    QList<Cookies> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.append(
            { xcb_get_geometry(m_connection, window), xcb_translate_coordinates(m_connection, window, m_root, 0, 0),
                xcb_ewmh_get_frame_extents(&m_ewmh, window) });
    return [this, cookies] {
        QList<std::optional<QRect>> frames;
        frames.reserve(cookies.size());
        for (const Cookies &cookie : cookies) {
            const auto geometry = owned(xcb_get_geometry_reply(m_connection, cookie.geometry, nullptr));
            const auto origin = owned(xcb_translate_coordinates_reply(m_connection, cookie.translate, nullptr));
            xcb_ewmh_get_extents_reply_t extents {};
            // Collected before the check below, so that a window that has gone does not leave this
            // reply waiting in the connection.
            const bool hasExtents = xcb_ewmh_get_frame_extents_reply(&m_ewmh, cookie.extents, &extents, nullptr);
            if (!geometry || !origin) {
                frames.append(std::nullopt);
                continue;
            }
            // Example: a client at 100,130 of 800 by 600 with extents left 2, right 2, top 30,
            // bottom 2 becomes a frame at 98,100 of 804 by 632.
            QRect frame(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
            // Extents come from the window manager; a value beyond any screen is ignored.
            if (hasExtents && extents.left < 0x8000 && extents.right < 0x8000 && extents.top < 0x8000
                && extents.bottom < 0x8000)
                frame.adjust(-int(extents.left), -int(extents.top), int(extents.right), int(extents.bottom));
            frames.append(frame);
        }
        return frames;
    };
}

double X11Session::windowOpacity(xcb_window_t window)
{
    if (!m_valid)
        return 1.0;
    return perWindow(&Snapshot::opacities, window, [this](const QList<xcb_window_t> &batch) {
        return readOpacities(batch);
    });
}

// The property is a 32-bit fraction: 0xFFFFFFFF is 1.0 and 0x80000000 about 0.5. A window that
// does not set it, or that cannot be read, counts as opaque.
QList<double> X11Session::readOpacities(const QList<xcb_window_t> &windows)
{
    const xcb_atom_t opacityAtom = atom("_NET_WM_WINDOW_OPACITY");
    QList<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.append(xcb_get_property(m_connection, 0, window, opacityAtom, XCB_ATOM_CARDINAL, 0, 1));
    QList<double> opacities;
    opacities.reserve(windows.size());
    for (const xcb_get_property_cookie_t cookie : std::as_const(cookies)) {
        const auto reply = owned(xcb_get_property_reply(m_connection, cookie, nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            opacities.append(1.0);
        else
            opacities.append(
                double(*static_cast<const uint32_t *>(xcb_get_property_value(reply.get()))) / double(0xFFFFFFFFu));
    }
    return opacities;
}

// Inside a snapshot this is the answer from when the attributes were first read; a window
// destroyed since then still counts as existing.
bool X11Session::windowExists(xcb_window_t window)
{
    if (!m_valid || window == XCB_NONE)
        return false;
    return attributes(window).exists;
}

X11Session::Attributes X11Session::attributes(xcb_window_t window)
{
    return perWindow(&Snapshot::attributes, window, [this](const QList<xcb_window_t> &batch) {
        return requestAttributes(batch)();
    });
}

X11Session::Pending<X11Session::Attributes> X11Session::requestAttributes(const QList<xcb_window_t> &windows)
{
    QList<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.append(xcb_get_window_attributes(m_connection, window));
    return [this, cookies] {
        QList<Attributes> attributes;
        attributes.reserve(cookies.size());
        for (const auto cookie : cookies) {
            xcb_generic_error_t *error = nullptr;
            const auto reply = owned(xcb_get_window_attributes_reply(m_connection, cookie, &error));
            std::free(error);
            // Viewable means that the window and all its ancestors are mapped. An unmapped window
            // therefore exists without being viewable, and a failed read gives false for both.
            attributes.append({ reply != nullptr, reply && reply->map_state == XCB_MAP_STATE_VIEWABLE });
        }
        return attributes;
    };
}

// The result has one entry per given window, also for an invalid session, so callers can pair the
// two lists by index. In a snapshot that batches, the first miss reads all clients and the rest
// come from the cache.
QList<X11ApplicationIdentity> X11Session::applicationIdentities(const QList<xcb_window_t> &windows)
{
    QList<X11ApplicationIdentity> identities;
    identities.reserve(windows.size());
    if (!m_valid)
        return QList<X11ApplicationIdentity>(windows.size());
    if (!currentSnapshot())
        return requestIdentities(windows)();
    for (const xcb_window_t window : windows)
        identities.append(perWindow(&Snapshot::identities, window, [this](const QList<xcb_window_t> &batch) {
            return requestIdentities(batch)();
        }));
    return identities;
}

namespace {

// Counted in 32-bit units as GetProperty expects, so at most 1024 bytes of an application id are
// read.
constexpr quint32 kMaximumIdentityLongs = 256;

// Only the format is checked, not the type, as the properties are requested with any type. An
// absent property has format 0 and gives an empty string.
QString utf8Property(xcb_get_property_reply_t *reply)
{
    if (!reply || reply->format != 8)
        return {};
    return QString::fromUtf8(
        static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply))
        .trimmed();
}

} // namespace

X11Session::Pending<X11ApplicationIdentity> X11Session::requestIdentities(const QList<xcb_window_t> &windows)
{
    const xcb_atom_t gtk = atom("_GTK_APPLICATION_ID");
    const xcb_atom_t kde = atom("_KDE_NET_WM_DESKTOP_FILE");
    struct Cookies
    {
        xcb_get_property_cookie_t gtk;
        xcb_get_property_cookie_t kde;
        xcb_get_property_cookie_t windowClass;
    };
    QList<Cookies> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.append(
            { xcb_get_property(m_connection, 0, window, gtk, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaximumIdentityLongs),
                xcb_get_property(m_connection, 0, window, kde, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaximumIdentityLongs),
                xcb_icccm_get_wm_class(m_connection, window) });
    return [this, cookies] {
        // Created at full size, so a property that cannot be read leaves its field empty without
        // shifting the other windows' entries.
        QList<X11ApplicationIdentity> identities(cookies.size());
        for (qsizetype i = 0; i < cookies.size(); ++i) {
            X11ApplicationIdentity &identity = identities[i];
            const auto gtkReply = owned(xcb_get_property_reply(m_connection, cookies[i].gtk, nullptr));
            identity.gtkApplicationId = utf8Property(gtkReply.get());
            const auto kdeReply = owned(xcb_get_property_reply(m_connection, cookies[i].kde, nullptr));
            identity.kdeDesktopFile = utf8Property(kdeReply.get());
            xcb_icccm_get_wm_class_reply_t classReply {};
            if (xcb_icccm_get_wm_class_reply(m_connection, cookies[i].windowClass, &classReply, nullptr)) {
                // The two names point into the reply, so they are converted to QString before the
                // wipe releases it.
                identity.instanceName = QString::fromLocal8Bit(classReply.instance_name);
                identity.windowClass = QString::fromLocal8Bit(classReply.class_name);
                xcb_icccm_get_wm_class_reply_wipe(&classReply);
            }
        }
        return identities;
    };
}

bool X11Session::takesFocus(xcb_window_t window)
{
    if (!m_valid)
        return false;
    xcb_icccm_get_wm_protocols_reply_t protocols;
    if (!xcb_icccm_get_wm_protocols_reply(m_connection,
            xcb_icccm_get_wm_protocols(m_connection, window, m_ewmh.WM_PROTOCOLS), &protocols, nullptr))
        return false;
    const xcb_atom_t takeFocus = atom("WM_TAKE_FOCUS");
    bool found = false;
    // Runs through the whole list instead of returning at a match, so that the wipe below is
    // reached either way.
    for (uint32_t i = 0; i < protocols.atoms_len; ++i)
        found = found || protocols.atoms[i] == takeFocus;
    xcb_icccm_get_wm_protocols_reply_wipe(&protocols);
    return found;
}

xcb_timestamp_t X11Session::serverTime()
{
    return requestServerTime()();
}

// Sends the property change now and returns the function that waits for its timestamp. The lock
// sits in a shared pointer because std::function must be copyable, and it is released when the
// last copy of that function goes. `m_eventMutex` is not recursive, so a thread must not ask again
// while it still holds one.
std::function<xcb_timestamp_t()> X11Session::requestServerTime()
{
    if (!m_valid)
        return [] { return xcb_timestamp_t(XCB_CURRENT_TIME); };
    const xcb_atom_t property = atom("_PELLIX_SERVER_TIME");
    // Held until the time is collected: another caller must not take this change's notification.
    auto guard = std::make_shared<std::unique_lock<std::mutex>>(m_eventMutex);
    // An empty append changes nothing but still makes the server report the time of the change.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_timeWindow, property, XCB_ATOM_STRING, 8, 0, nullptr);
    // Without the flush the change could stay in the output buffer, since polling for events does
    // not send it.
    xcb_flush(m_connection);
    return [this, property, guard] {
        const Clock &clock = SteadyClock::shared();
        const double deadline = clock.now() + kServerTimeTimeoutSeconds;
        for (;;) {
            // The queue is emptied before the deadline is checked, so a notification that has
            // already arrived is used even if it is late. Other events are freed and dropped. The
            // mask 0x7F strips the bit that marks events sent by other clients.
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const auto owner = owned(event);
                if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                    continue;
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                if (notify->window == m_timeWindow && notify->atom == property)
                    return notify->time;
            }
            if (clock.now() >= deadline || xcb_connection_has_error(m_connection))
                return xcb_timestamp_t(XCB_CURRENT_TIME);
            QThread::msleep(1);
        }
    };
}

// Returns whether the activation was seen within the timeout. False does not take the request
// back, so the window manager may still carry it out later.
bool X11Session::activateWindow(xcb_window_t window, double timeoutSeconds)
{
    if (!m_valid)
        return false;
    endReadsBeforeChange();
    // What the request needs is asked for at once, the server's time first: its notification
    // comes before the replies, so the request goes out one round trip after the choice.
    const std::function<xcb_timestamp_t()> serverTimeOfChange = requestServerTime();
    const xcb_get_property_cookie_t desktopCookie = xcb_ewmh_get_wm_desktop(&m_ewmh, window);
    const xcb_get_property_cookie_t currentCookie = xcb_ewmh_get_current_desktop(&m_ewmh, m_screenNumber);
    const xcb_get_property_cookie_t activeCookie = xcb_ewmh_get_active_window(&m_ewmh, m_screenNumber);
    const auto desktop = readRootCardinal(desktopCookie);
    const auto current = readRootCardinal(currentCookie);
    xcb_window_t active = XCB_NONE;
    // A failed read must leave XCB_NONE here, since `active` goes into the request below as the
    // currently active window.
    if (!xcb_ewmh_get_active_window_reply(&m_ewmh, activeCookie, &active, nullptr))
        active = XCB_NONE;
    const xcb_timestamp_t time = serverTimeOfChange();
    // The switch is requested before the activation. With the window on desktop 2 and desktop 0
    // current, desktop 2 is asked for. There is no switch when both match, when either is unknown,
    // or when the window is on all desktops.
    if (desktop && *desktop != kAllDesktops && current && *desktop != *current)
        xcb_ewmh_request_change_current_desktop(&m_ewmh, m_screenNumber, *desktop, time);
    xcb_ewmh_request_change_active_window(
        &m_ewmh, m_screenNumber, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, time, active);
    // No reply is read for these requests, so nothing else would push them out before the wait
    // begins.
    xcb_flush(m_connection);
    keytrace::mark("x11.activation-asked");

    // A window that takes no input never becomes the active window; it is activated once the
    // window manager shows it in front on the current desktop.
    X11NoInputActivationFacts facts;
    // Read after the request has gone out, so it does not delay the activation. These hints are
    // read once; the desktop and stacking facts are refreshed at each step of the wait.
    readInputFacts(m_connection, window, m_ewmh.WM_PROTOCOLS, atom("WM_TAKE_FOCUS"), facts);
    const bool noInput = takesNoInput(facts);

    // The wait serves the main thread's event loop, so the keyboard grab gets its answers while the
    // window manager takes its time.
    const bool activated = waitServingEventLoop(
        [&] {
            // Asks the server directly, not a snapshot, which would repeat the old answer until
            // the timeout. For a window that takes input this is the only test.
            if (readActiveWindow() == window)
                return true;
            if (!noInput)
                return false;
            facts.windowDesktop = readWindowDesktops({ window }).value(0);
            facts.currentDesktop = readRootCardinal(xcb_ewmh_get_current_desktop(&m_ewmh, m_screenNumber));
            facts.firstInStacking = isFirstShownInStacking(
                window, readStackedClients(&m_ewmh, m_screenNumber), facts.currentDesktop);
            if (!isActivatedWithoutFocus(facts))
                return false;
            logActivationEvent(u"windowActivation.noInput window="_s + QString::number(window)
                + u" wmHintsInput=false takeFocus=false currentDesktop=true firstInStacking=true activated=true"_s);
            return true;
        },
        timeoutSeconds, kActivationStepSeconds, SteadyClock::shared(), QtMainLoopPump::shared());
    // Only the windows judged by stacking are logged on failure. The last fact is passed as true,
    // so the stacking condition cannot decide the result, and it reflects the desktop condition on
    // its own. The values are those of the last step.
    if (!activated && noInput)
        logActivationEvent(u"windowActivation.noInput window="_s + QString::number(window) + u" currentDesktop="_s
            + activationLogBool(isActivatedWithoutFocus(
                { facts.inputHint, facts.offersTakeFocus, facts.windowDesktop, facts.currentDesktop, true }))
            + u" firstInStacking="_s + activationLogBool(facts.firstInStacking) + u" activated=false"_s);
    return activated;
}

} // namespace pellix
