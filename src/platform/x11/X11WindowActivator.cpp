/*
 * Finds a running program's topmost window, asks the window manager over EWMH to activate it, and
 * polls until that is seen to have happened. The search and the request run under m_mutex; the
 * lock is then released, and confirm takes it again for each look, with X11PendingActivation
 * carrying the state from one phase to the other. These calls share one connection, opened on
 * first use and replaced after an error. The query for the active process stays apart from all
 * this, with a connection of its own and no lock.
 */
#include "platform/x11/X11WindowActivator.h"

#include "core/Clock.h"
#include "platform/x11/X11CommandsEwmh.h"
#include "platform/x11/X11NoInputActivation.h"
#include "platform/x11/X11WindowProcesses.h"
#include "windows/ActivationLog.h"
#include "windows/QtMainLoopPump.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>

namespace pellix {

using namespace Qt::StringLiterals;

namespace {

// The EWMH desktop number of a window shown on every desktop; requestActivation sends no desktop
// switch for it.
constexpr quint32 kAllDesktops = 0xFFFFFFFF;

// The topmost client window of the process; every client's owner is asked for in one round trip.
std::optional<xcb_window_t> topmostClientOf(X11CommandsEwmh &x, qint32 processIdentifier)
{
    const std::vector<xcb_window_t> clients = x.clientsBottomToTop();
    const std::vector<std::optional<qint32>> owners = x.windowProcesses(clients);
    // The index is tested before it is decremented, so three clients are visited as 2, 1, 0 and an
    // empty list is skipped without the unsigned index wrapping. A client with unknown owner never
    // equals the process identifier.
    for (std::size_t i = clients.size(); i-- > 0;)
        if (owners[i] == processIdentifier)
            return clients[i];
    return std::nullopt;
}

xcb_atom_t takeFocusAtom(X11CommandsEwmh &x)
{
    // An array rather than a pointer, so that sizeof counts the text: 14 bytes with the
    // terminator, 13 passed as the name's length.
    static const char name[] = "WM_TAKE_FOCUS";
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        x.connection(), xcb_intern_atom(x.connection(), 0, sizeof name - 1, name), nullptr);
    // A failed request gives no reply and yields XCB_ATOM_NONE; freeing the null pointer is then
    // harmless.
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// How often the outcome is looked at while the window manager has not answered.
constexpr double kConfirmationStepSeconds = 0.005;

} // namespace

/// An activation sent to the window manager whose outcome is not known yet.
struct X11PendingActivation
{
    xcb_window_t window = XCB_NONE;
    // Settled once when the request is sent; isConfirmed relies on it to choose which evidence is
    // enough.
    bool noInput = false;
    // Filled in two stages: the input facts at request time, the desktop and stacking facts again
    // at each look.
    X11NoInputActivationFacts facts;
};

namespace {

// Asks the window manager for the window (switching to its desktop first when it is elsewhere).
X11PendingActivation requestActivation(X11CommandsEwmh &x, xcb_window_t window)
{
    const auto desktop = x.windowDesktop(window);
    const auto current = x.currentDesktop();
    // A window on desktop 2 while 0 is current gets a switch to 2 first. If either desktop is
    // unknown, no switch is sent and only the activation is requested.
    if (desktop && *desktop != kAllDesktops && current && *desktop != *current)
        xcb_ewmh_request_change_current_desktop(x.ewmh(), x.screenNumber(), *desktop, XCB_CURRENT_TIME);
    // The source type presents the request as coming from a pager-like tool acting for the user,
    // not from the application itself. The last argument is the window active now, or XCB_NONE
    // when there is none.
    xcb_ewmh_request_change_active_window(x.ewmh(), x.screenNumber(), window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
        XCB_CURRENT_TIME, x.activeWindow().value_or(XCB_NONE));
    xcb_flush(x.connection());

    // A window that takes no input never becomes the active window; it is activated once the
    // window manager shows it in front on the current desktop.
    X11PendingActivation pending;
    pending.window = window;
    readInputFacts(x.connection(), window, x.ewmh()->WM_PROTOCOLS, takeFocusAtom(x), pending.facts);
    pending.noInput = takesNoInput(pending.facts);
    return pending;
}

// One look at whether the window manager did what was asked.
bool isConfirmed(X11CommandsEwmh &x, X11PendingActivation &pending)
{
    const xcb_window_t window = pending.window;
    // Being the active window settles it for every window; only those that take no input go on to
    // the test below.
    if (x.activeWindow() == window)
        return true;
    if (!pending.noInput)
        return false;
    X11NoInputActivationFacts &facts = pending.facts;
    // Read again at each look, because the desktop switch and the restacking take effect some time
    // after the request.
    facts.windowDesktop = x.windowDesktop(window);
    facts.currentDesktop = x.currentDesktop();
    facts.firstInStacking = isFirstShownInStacking(
        window, readStackedClients(x.ewmh(), x.screenNumber()), facts.currentDesktop);
    if (!isActivatedWithoutFocus(facts))
        return false;
    logActivationEvent(u"windowActivation.noInput window="_s + QString::number(window)
        + u" wmHintsInput=false takeFocus=false currentDesktop=true firstInStacking=true activated=true"_s);
    return true;
}

} // namespace

X11WindowActivator::X11WindowActivator(double confirmationTimeoutSeconds)
    : X11WindowActivator(confirmationTimeoutSeconds, SteadyClock::shared(), QtMainLoopPump::shared())
{ }

X11WindowActivator::X11WindowActivator(double confirmationTimeoutSeconds, const Clock &clock, MainLoopPumping &pump)
    : m_confirmationTimeoutSeconds(confirmationTimeoutSeconds)
    , m_clock(clock)
    , m_pump(pump)
{ }

X11WindowActivator::~X11WindowActivator() = default;

// Call with m_mutex held. The pointer is owned by m_connection and a later call may replace it, so
// it must not be kept once the lock is released.
X11CommandsEwmh *X11WindowActivator::connection()
{
    // An xcb connection does not recover from an error, so it is dropped and a new one opened in
    // the same call.
    if (m_connection && xcb_connection_has_error(m_connection->connection()) != 0)
        m_connection.reset();
    if (!m_connection) {
        auto made = std::make_unique<X11CommandsEwmh>();
        if (!made->isValid())
            return nullptr;
        // Stored only once valid; after a failed attempt the member stays empty and the next call
        // tries again.
        m_connection = std::move(made);
    }
    // The code here reads no events, so queued ones are thrown away on each use instead of piling
    // up on a long-lived connection.
    m_connection->discardQueuedEvents();
    return m_connection.get();
}

bool X11WindowActivator::confirm(X11PendingActivation &pending)
{
    // The lock is not held while waiting: the main thread may pump into another call (activating
    // itself, a launch looking for a running window) and must not wait for this one.
    return waitServingEventLoop(
        [&] {
            std::lock_guard lock(m_mutex);
            // The connection may have been reopened since the request; the pending window still
            // holds, as window ids belong to the server. Without a connection this look counts as
            // unconfirmed and a later one can still succeed.
            X11CommandsEwmh *x = connection();
            return x && isConfirmed(*x, pending);
        },
        m_confirmationTimeoutSeconds, kConfirmationStepSeconds, m_clock, m_pump);
}

// A window matches by class, ignoring case, or by its process's executable, compared exactly, so
// the program must be given in canonical form. An empty result means nothing was requested;
// NotConfirmed means a request was sent but not seen to succeed in time.
DesktopApplicationActivation X11WindowActivator::activateRunningApplication(
    const QStringList &windowClasses, const QString &program)
{
    if (windowClasses.isEmpty() && program.isEmpty())
        return {};
    X11PendingActivation pending;
    qint32 pid = 0;
    {
        std::lock_guard lock(m_mutex);
        X11CommandsEwmh *x = connection();
        if (!x)
            return {};
        // Every client's class and owner in one round trip each, then the topmost match.
        const std::vector<xcb_window_t> clients = x->clientsBottomToTop();
        const std::vector<QStringList> classes = x->windowClasses(clients);
        const std::vector<std::optional<qint32>> owners = x->windowProcesses(clients);
        // Remembers the answer per process, so one with many windows has its executable looked up
        // once.
        QHash<qint32, bool> runsProgram;
        const auto ranByProgram = [&](const std::optional<qint32> &owner) {
            if (program.isEmpty() || !owner)
                return false;
            const auto known = runsProgram.constFind(*owner);
            if (known != runsProgram.cend())
                return *known;
            return *runsProgram.insert(*owner, canonicalExecutableOf(*owner) == program);
        };
        std::optional<std::size_t> found;
        for (std::size_t i = clients.size(); i-- > 0 && !found;) {
            const bool classMatches = std::any_of(classes[i].cbegin(), classes[i].cend(),
                [&](const QString &name) { return windowClasses.contains(name, Qt::CaseInsensitive); });
            // The class is tried first, so the executable is looked up only for windows whose
            // class does not match.
            if (classMatches || ranByProgram(owners[i]))
                found = i;
        }
        if (!found)
            return {};
        // The owner can be unknown only for a match by class, since ranByProgram refuses such
        // windows; the identifier is then reported as 0.
        pid = owners[*found].value_or(0);
        pending = requestActivation(*x, clients[*found]);
    }
    const bool confirmed = confirm(pending);
    return { confirmed ? DesktopApplicationActivation::Outcome::Activated
                       : DesktopApplicationActivation::Outcome::NotConfirmed,
        pid };
}

// False covers an invalid identifier, no connection, no client window and an unconfirmed request
// alike.
bool X11WindowActivator::activateProcess(qint32 processIdentifier)
{
    if (processIdentifier <= 0)
        return false;
    X11PendingActivation pending;
    {
        std::lock_guard lock(m_mutex);
        X11CommandsEwmh *x = connection();
        if (!x)
            return false;
        const auto window = topmostClientOf(*x, processIdentifier);
        if (!window)
            return false;
        pending = requestActivation(*x, *window);
    }
    return confirm(pending);
}

// A process counts as running here only while it has a client window; one without any gives no
// value even if it is alive.
std::optional<RunningApplication> X11WindowActivator::runningApplication(qint32 processIdentifier)
{
    if (processIdentifier <= 0)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    X11CommandsEwmh *x = connection();
    if (!x)
        return std::nullopt;
    const auto window = topmostClientOf(*x, processIdentifier);
    if (!window)
        return std::nullopt;
    return RunningApplication { .processIdentifier = processIdentifier, .bundleURL = std::nullopt };
}

// The options are ignored, and the window activated is the topmost one of the process.
bool X11WindowActivator::activateProcessWindow(qint32 processIdentifier, ApplicationActivationOptions)
{
    return activateProcess(processIdentifier);
}

std::optional<qint32> X11WindowActivator::activeProcessIdentifier()
{
    // Opened for this call alone, so the query does not wait for m_mutex while another call holds
    // it.
    X11CommandsEwmh x;
    if (!x.isValid())
        return std::nullopt;
    const auto window = x.activeWindow();
    return window ? x.windowProcess(*window) : std::nullopt;
}

} // namespace pellix
